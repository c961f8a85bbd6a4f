#include "TransportError.h"

#include <QRegularExpression>

TransportError::TransportError(QNetworkReply::NetworkError code, const QUrl &url, const QString &description)
    : m_code(code), m_url(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)),
      m_description(withoutQueries(description))
{
    m_what = QStringLiteral("%1 (%2)").arg(m_description, m_url.toString()).toUtf8();
}

void TransportError::setUntrustedCertificate(const QString &subject, const QString &issuer)
{
    m_untrustedSubject = subject;
    m_untrustedIssuer = issuer;
    m_what = QStringLiteral("%1 (%2; certificate \"%3\" issued by \"%4\")")
                 .arg(m_description, m_url.toString(), subject, issuer)
                 .toUtf8();
}

QString TransportError::withoutQueries(const QString &text)
{
    // Any URL-looking run: scheme "://" then everything up to white space; the part from
    // the first "?" or "#" on is dropped.
    static const QRegularExpression url(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#]*)[?#][^\s]*)"));
    QString out = text;
    out.replace(url, QStringLiteral("\\1"));
    return out;
}
