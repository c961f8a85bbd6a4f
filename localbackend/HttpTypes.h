#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

// One HTTP exchange, independent of the server library.
struct HttpRequest
{
    QString method;
    QString path;                         // decoded, without the query
    QList<QPair<QString, QString>> query; // decoded items, in order
    QHash<QString, QString> headers;      // lower-case names
    QByteArray body;
    QString remoteAddress; // the socket's peer, or the client a trusted proxy names (ClientAddress.h)

    QString header(const QString &name) const { return headers.value(name.toLower()); }
    QString queryValue(const QString &key) const
    {
        for (const auto &item : query)
            if (item.first == key)
                return item.second;
        return {};
    }
    bool hasQuery(const QString &key) const
    {
        for (const auto &item : query)
            if (item.first == key)
                return true;
        return false;
    }
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    // What may happen only once the request's transaction has committed (a
    // stored file moved into place or removed); dropped when it rolls back.
    std::vector<std::function<void()>> afterCommit;
};
