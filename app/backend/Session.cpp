#include "Session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace {
// Stored expiries count seconds from 2001-01-01T00:00:00Z, the reference date of the stored form.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
} // namespace

QByteArray Session::toStoredJson() const
{
    const QJsonObject o{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("expires_at"), kReferenceDate.msecsTo(expiresAt) / 1000.0},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("email"), email},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Session> Session::fromStoredJson(const QByteArray &data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    for (const char *key : {"access_token", "refresh_token", "user_id", "email"}) {
        if (!o.value(QString::fromLatin1(key)).isString())
            return std::nullopt;
    }
    const QJsonValue expires = o.value(QStringLiteral("expires_at"));
    if (!expires.isDouble())
        return std::nullopt;
    const double seconds = expires.toDouble();
    // About ±285,000 years either side; anything beyond is no expiry this program can hold.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12)
        return std::nullopt;
    Session s;
    s.accessToken = o.value(QStringLiteral("access_token")).toString();
    s.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    s.userId = o.value(QStringLiteral("user_id")).toString();
    s.email = o.value(QStringLiteral("email")).toString();
    s.expiresAt = kReferenceDate.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
    return s;
}
