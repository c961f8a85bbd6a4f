#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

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

// Whether the server refused the request without processing it: an HTTP/2 server
// ending its connection (GOAWAY, as when closing it for idleness) as a request
// crossed it on the wire. Qt reports such a stream so, with nothing of an answer.
// The request may be sent again as it was; Qt opens a new connection for it.
inline bool refusedUnprocessed(const QNetworkReply &reply)
{
    return reply.error() == QNetworkReply::ContentReSendError &&
           !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && reply.bytesAvailable() == 0;
}
