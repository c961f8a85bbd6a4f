#include "RenewingNetwork.h"

#include "NetworkReply.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

constexpr const char *kAbortedByRenewal = "tl_abortedByRenewal";
constexpr const char *kSent = "tl_sent";

// A retired manager is deleted once the last of its replies is: the replies are
// its children and their owners delete them later.
void deleteWhenUnused(QNetworkAccessManager *manager)
{
    const auto replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        manager->deleteLater();
        return;
    }
    auto remaining = std::make_shared<qsizetype>(replies.size());
    for (QNetworkReply *reply : replies) {
        QObject::connect(reply, &QObject::destroyed, manager, [manager, remaining] {
            if (--*remaining == 0)
                manager->deleteLater();
        });
    }
}

} // namespace

RenewingNetwork::RenewingNetwork() : m_current(std::make_unique<QNetworkAccessManager>()) {}

RenewingNetwork::~RenewingNetwork() = default;

bool RenewingNetwork::connectionBroke(const QNetworkReply &reply)
{
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || abortedByRenewal(reply))
        return false;
    switch (reply.error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return true;
    default:
        return false;
    }
}

bool RenewingNetwork::abortedByRenewal(const QNetworkReply &reply)
{
    return reply.property(kAbortedByRenewal).toBool();
}

bool RenewingNetwork::neverSent(const QNetworkReply &reply)
{
    if (refusedUnprocessed(reply))
        return true;
    // Qt's words for a new stream it could not start on a dead connection; the
    // request's first bytes never left, so nothing of it reached the server.
    return reply.error() == QNetworkReply::UnknownNetworkError &&
           !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           reply.errorString().startsWith(QLatin1String("failed to send HEADERS"));
}

void RenewingNetwork::noteFinished(const QNetworkReply &reply)
{
    if (reply.parent() != m_current.get())
        return;
    if (connectionBroke(reply)) {
        retire();
    } else if (refusedUnprocessed(reply)) {
        // The server is closing the connection gracefully (GOAWAY): what it took
        // before is still answered there, so nothing is aborted, but Qt may write
        // the next request to that connection once it has closed, where it would
        // wait for its time-out. Later requests go through a new manager.
        deleteWhenUnused(m_current.release());
        m_current = std::make_unique<QNetworkAccessManager>();
    }
}

void RenewingNetwork::follow(QNetworkReply *reply)
{
    if (!reply->request().attribute(QNetworkRequest::Http2DirectAttribute).toBool())
        return;
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [reply] { reply->setProperty(kSent, true); });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [reply] {
        QNetworkAccessManager *manager = reply->manager();
        if (!manager)
            return;
        QList<QNetworkReply *> stranded;
        for (QNetworkReply *other : manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
            if (other != reply && other->isRunning() && other->property(kSent).toBool())
                stranded.append(other);
        }
        abortMarked(manager, stranded);
    });
}

void RenewingNetwork::retire()
{
    QNetworkAccessManager *old = m_current.release();
    m_current = std::make_unique<QNetworkAccessManager>();
    QList<QNetworkReply *> open;
    for (QNetworkReply *reply : old->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        if (reply->isRunning())
            open.append(reply);
    }
    deleteWhenUnused(old);
    abortMarked(old, open);
}

void RenewingNetwork::abortMarked(QObject *context, const QList<QNetworkReply *> &replies)
{
    QList<QPointer<QNetworkReply>> marked;
    for (QNetworkReply *reply : replies) {
        reply->setProperty(kAbortedByRenewal, true);
        marked.append(reply);
    }
    if (marked.isEmpty())
        return;
    // Aborted from the event loop: an abort finishes its reply at once, and the
    // coroutine awaiting it may send again, which must not happen inside Qt's
    // signal or the caller's own handling of a finished reply.
    QTimer::singleShot(0, context, [marked] {
        for (const QPointer<QNetworkReply> &reply : marked) {
            if (reply && reply->isRunning())
                reply->abort();
        }
    });
}
