#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP/2 server (prior knowledge, as the app speaks to a backend on
// this computer) whose first connections end the way a server closing an idle
// connection does when a request crosses its GOAWAY: the first stream of each of
// them is answered with GOAWAY (NO_ERROR, last stream 0), so it was never
// processed. Later connections answer every request with 200 and a JSON body.
class GoawayServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        int connection = 0; // 1 for the first connection accepted
    };

    // `refusing`: how many connections, from the first, refuse their first stream.
    explicit GoawayServer(int refusing, QObject *parent = nullptr);
    ~GoawayServer() override;

    QUrl url() const;
    void setAnswer(const QByteArray &json) { m_answer = json; }
    // The requests served, in the order they were complete.
    const QList<Request> &served() const { return m_served; }
    // The requests refused with GOAWAY (their method and path; their bodies go unread).
    const QList<Request> &refused() const { return m_refused; }
    int connections() const { return m_connections; }

private:
    struct Connection;
    void accept();

    QTcpServer *m_server;
    int m_refusing;
    int m_connections = 0;
    QByteArray m_answer = "{}";
    QList<Request> m_served;
    QList<Request> m_refused;
    std::vector<std::unique_ptr<Connection>> m_open;
};
