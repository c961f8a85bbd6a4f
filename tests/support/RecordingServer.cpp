#include "RecordingServer.h"

#include <QTimer>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

QByteArray RecordingServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordingServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> RecordingServer::Request::headerOrder(const QList<QByteArray> &names) const
{
    QList<QByteArray> out;
    for (const auto &entry : headers) {
        for (const QByteArray &name : names) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
                out.append(name);
        }
    }
    return out;
}

QList<QPair<QString, QString>> RecordingServer::Request::queryItems() const
{
    QList<QPair<QString, QString>> out;
    if (rawQuery.isEmpty())
        return out;
    for (const QByteArray &part : rawQuery.split('&')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

RecordingServer::RecordingServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    reply(200, "[]");
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

RecordingServer::~RecordingServer() = default;

QUrl RecordingServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

RecordingServer::Response RecordingServer::json(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

void RecordingServer::reply(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers)
{
    Response r = json(status, body);
    r.headers += headers;
    m_handler = [r](const Request &) { return r; };
}

void RecordingServer::onReadyRead(QTcpSocket *socket)
{
    // Requests may arrive in pieces and several may share one connection.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype q = target.indexOf('?');
        request.path = q < 0 ? target : target.left(q);
        request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);

        m_requests.append(request);
        const Response response = m_handler(request);
        emit requestReceived();
        if (response.hold)
            continue;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        const bool head = request.method == "HEAD";
        out += "Content-Length: " + QByteArray::number(head ? 0 : response.body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        if (!head)
            out += response.body;
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, socket, [socket, out] { socket->write(out); });
        else
            socket->write(out);
    }
    socket->setProperty("buffer", buffer);
}
