#include "HttpClient.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

QJsonValue HttpReply::json() const
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + body + QByteArray("]"));
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

HttpClient::HttpClient(QString baseUrl, QString apiKey) : m_baseUrl(std::move(baseUrl)), m_apiKey(std::move(apiKey)) {}

HttpReply HttpClient::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                           const Headers &headers)
{
    QNetworkRequest request(QUrl::fromEncoded((m_baseUrl + pathAndQuery).toUtf8()));
    if (!m_apiKey.isEmpty())
        request.setRawHeader("apikey", m_apiKey.toUtf8());
    if (!m_bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_bearer.toUtf8());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::Http2DirectAttribute, m_http2);
    request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, m_http2);
    QNetworkReply *reply =
        method == "HEAD" ? m_manager.head(request) : m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    for (const auto &pair : reply->rawHeaderPairs())
        out.headers.insert(pair.first.toLower(), pair.second);
    reply->deleteLater();
    return out;
}

HttpReply HttpClient::postJson(const QString &pathAndQuery, const QJsonValue &body, const Headers &headers)
{
    Headers all{{"Content-Type", "application/json"}};
    all += headers;
    const QByteArray bytes = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return send("POST", pathAndQuery, bytes, all);
}

HttpReply HttpClient::patchJson(const QString &pathAndQuery, const QJsonValue &body, const Headers &headers)
{
    Headers all{{"Content-Type", "application/json"}};
    all += headers;
    return send("PATCH", pathAndQuery, QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact), all);
}

QJsonValue HttpClient::signIn(const QString &email, const QString &password)
{
    const QString previous = m_bearer;
    m_bearer.clear();
    const HttpReply reply =
        postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                 QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    if (reply.status != 200) {
        m_bearer = previous;
        return {};
    }
    const QJsonValue session = reply.json();
    m_bearer = session.toObject().value(QStringLiteral("access_token")).toString();
    return session;
}

HttpReply HttpClient::sendRaw(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                              const Headers &headers)
{
    const QUrl base(m_baseUrl);
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    HttpReply out;
    if (!socket.waitForConnected(10000))
        return out;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() +
                         "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!m_apiKey.isEmpty())
        request += "apikey: " + m_apiKey.toUtf8() + "\r\n";
    if (!m_bearer.isEmpty())
        request += "Authorization: Bearer " + m_bearer.toUtf8() + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        response += socket.readAll();
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = response.left(headerEnd).split('\n');
    out.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            out.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    out.body = headerEnd >= 0 ? response.mid(headerEnd + 4) : QByteArray();
    return out;
}
