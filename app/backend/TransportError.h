#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <exception>

// A request that got no HTTP reply (no connection, time-out, TLS failure...).
// The URL and description never carry a query string: signed links hold live tokens.
class TransportError : public std::exception
{
public:
    TransportError(QNetworkReply::NetworkError code, const QUrl &url, const QString &description);

    QNetworkReply::NetworkError code() const { return m_code; }
    const QUrl &url() const { return m_url; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    // `text` with the query and fragment cut off every URL in it.
    static QString withoutQueries(const QString &text);

private:
    QNetworkReply::NetworkError m_code;
    QUrl m_url;
    QString m_description;
    QByteArray m_what;
};
