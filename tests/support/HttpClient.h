#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

// A small synchronous HTTP client for tests that talk to the local backend
// without the app's client: raw requests, raw replies.
struct HttpReply
{
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    bool http2 = false;                   // the answer came over HTTP/2

    QJsonValue json() const;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

class HttpClient
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Every request carries `apikey` when one is given, and the bearer once set.
    explicit HttpClient(QString baseUrl, QString apiKey = {});

    void setBearer(const QString &accessToken) { m_bearer = accessToken; }
    void setApiKey(const QString &apiKey) { m_apiKey = apiKey; }
    const QString &bearer() const { return m_bearer; }
    // Speaks HTTP/2 with prior knowledge (over plain http) instead of HTTP/1.1.
    void setHttp2(bool on) { m_http2 = on; }

    // `pathAndQuery` is sent as given (already percent-encoded), e.g. "/rest/v1/plants?id=eq.x".
    HttpReply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                   const Headers &headers = {});
    HttpReply get(const QString &pathAndQuery, const Headers &headers = {})
    {
        return send("GET", pathAndQuery, {}, headers);
    }
    HttpReply postJson(const QString &pathAndQuery, const QJsonValue &body, const Headers &headers = {});
    HttpReply patchJson(const QString &pathAndQuery, const QJsonValue &body, const Headers &headers = {});

    // Sends the request target byte for byte over a plain socket, bypassing the URL
    // normalisation of QNetworkAccessManager (for crafted paths such as "a/../b").
    HttpReply sendRaw(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                      const Headers &headers = {});

    // Password sign-in; sets the bearer and returns the whole session object (empty on failure).
    QJsonValue signIn(const QString &email, const QString &password);

private:
    QNetworkAccessManager m_manager;
    QString m_baseUrl;
    QString m_apiKey;
    QString m_bearer;
    bool m_http2 = false;
};
