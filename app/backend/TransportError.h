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
    // The certificate a TLS connection was refused for, as "SUBJECT" issued by
    // "ISSUER" names them (common names); empty for any other failure.
    const QString &untrustedSubject() const { return m_untrustedSubject; }
    const QString &untrustedIssuer() const { return m_untrustedIssuer; }
    void setUntrustedCertificate(const QString &subject, const QString &issuer);
    const char *what() const noexcept override { return m_what.constData(); }

    // `text` with the query and fragment cut off every URL in it.
    static QString withoutQueries(const QString &text);

private:
    QNetworkReply::NetworkError m_code;
    QUrl m_url;
    QString m_description;
    QString m_untrustedSubject;
    QString m_untrustedIssuer;
    QByteArray m_what;
};
