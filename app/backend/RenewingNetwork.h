#pragma once

#include <QNetworkAccessManager>

#include <memory>

class QNetworkReply;

// The network access manager a client sends through, renewed when its connection
// breaks. Qt 6.4's HTTP/2 client does not notice a connection that ends under
// open requests (the server restarted, a proxy or the network dropped it): the
// open requests wait for their transfer time-out, and every later request on the
// same manager fails at once ("failed to send HEADERS frame(s)") because it keeps
// writing to the closed socket, until the app is restarted. So a manager whose
// connection is seen to break is retired: later requests go through a new one,
// on a new connection, and requests still open on the old one are aborted and
// marked, for their callers to send again where that is safe.
class RenewingNetwork
{
public:
    RenewingNetwork();
    ~RenewingNetwork();
    RenewingNetwork(const RenewingNetwork &) = delete;
    RenewingNetwork &operator=(const RenewingNetwork &) = delete;

    QNetworkAccessManager &current() { return *m_current; }

    // Follows a reply just made through `current()`. A request that speaks HTTP/2
    // with prior knowledge has one connection: when the manager opens another for
    // a later request, the first is gone, and requests that were sent on it and
    // still wait are aborted and marked as a retirement's are.
    void follow(QNetworkReply *reply);

    // Looks at a finished reply of this network: if it shows its connection broke,
    // retires the manager it came from (once), aborting the replies still open there.
    void noteFinished(const QNetworkReply &reply);

    // Whether the reply ended without an answer because its connection broke.
    static bool connectionBroke(const QNetworkReply &reply);
    // Whether the reply was aborted because its manager was retired.
    static bool abortedByRenewal(const QNetworkReply &reply);
    // Whether the request never left: refused unprocessed by the server, or its
    // headers could not be written to the broken connection.
    static bool neverSent(const QNetworkReply &reply);

private:
    void retire();
    static void abortMarked(QObject *context, const QList<QNetworkReply *> &replies);

    std::unique_ptr<QNetworkAccessManager> m_current;
};
