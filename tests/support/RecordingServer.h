#pragma once

#include "backend/Loopback.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP/1.1 server for wire-format tests: it records every request as
// it arrived (method, path, raw query text, headers in order, body) and answers
// with what the test's handler returns. While it lives, the app's requests to
// servers on this computer stay HTTP/1.1.
class RecordingServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;     // as sent, still percent-encoded
        QByteArray rawQuery; // the text after "?", as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        // The names of the given headers in the order they arrived.
        QList<QByteArray> headerOrder(const QList<QByteArray> &names) const;
        // The query items, split at "&" and "=" and percent-decoded ("+" stays "+").
        QList<QPair<QString, QString>> queryItems() const;
    };
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Never answer (time-out tests).
        bool hold = false;
        // Answer this much later (a slow backend); a connection still answers in order.
        int delayMs = 0;
    };
    using Handler = std::function<Response(const Request &)>;

    explicit RecordingServer(QObject *parent = nullptr);
    ~RecordingServer() override;

    QUrl url() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers every request with this status and JSON body.
    void reply(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {});

    const QList<Request> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

    static Response json(int status, const QByteArray &body);

signals:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);

    LoopbackHttp1Hold m_http1Only;
    QTcpServer *m_server;
    Handler m_handler;
    QList<Request> m_requests;
};
