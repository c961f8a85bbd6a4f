#pragma once

#include "AwaitTask.h"
#include "backend/ClientError.h"
#include "backend/SupabaseClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

// Calls a procedure of the shared client to its end: the failure, or nothing on
// success (with the reply's object in `reply` when given).
inline std::exception_ptr callRpc(const QString &name, const QJsonObject &params, QJsonObject *reply = nullptr)
{
    try {
        const QByteArray body = awaitTask(SupabaseClient::shared().rpc(name, params));
        if (reply)
            *reply = QJsonDocument::fromJson(body).object();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The backend's message of a ClientError; empty for any other failure (or none).
inline QString messageOf(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const ClientError &c) {
        return c.info().message;
    } catch (...) {
    }
    return {};
}
