#pragma once

#include <QNetworkReply>

#include <memory>

// Owns a network reply across a co_await. The awaiting coroutine resumes inside
// the reply's finished() signal, and a reply that is aborted (a transfer
// time-out) keeps using itself after emitting it, so a reply is never deleted in
// place: its deletion waits for the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using NetworkReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;
