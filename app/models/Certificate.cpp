#include "Certificate.h"

#include "RecordHash.h"
#include "TranslationMemory.h"
#include "backend/Decoding.h"

#include <QJsonArray>

std::optional<Certificate::Urgency> Certificate::urgencyFromRaw(int raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<Urgency>(raw);
}

QList<Certificate::Urgency> Certificate::allUrgencies()
{
    return {Urgency::Expired, Urgency::Critical, Urgency::Soon, Urgency::Upcoming, Urgency::Ok};
}

Certificate Certificate::fromJson(const QJsonObject &o)
{
    Certificate c;
    c.id = Decode::string(o, QStringLiteral("id"));
    c.kind = Decode::string(o, QStringLiteral("kind"));
    c.title = Decode::string(o, QStringLiteral("title"));
    c.issuer = Decode::optString(o, QStringLiteral("issuer"));
    c.certificate_number = Decode::optString(o, QStringLiteral("certificate_number"));
    c.issue_date = Decode::optCalendarDate(o, QStringLiteral("issue_date"));
    c.expiration_date = Decode::optCalendarDate(o, QStringLiteral("expiration_date"));
    c.status = Decode::string(o, QStringLiteral("status"));
    c.premises_id = Decode::optString(o, QStringLiteral("premises_id"));
    c.location_id = Decode::optString(o, QStringLiteral("location_id"));
    c.attachment_id = Decode::optString(o, QStringLiteral("attachment_id"));
    c.reminder_intervals_days = Decode::integerArray(o, QStringLiteral("reminder_intervals_days"));
    c.notes = Decode::optString(o, QStringLiteral("notes"));
    return c;
}

QJsonObject Certificate::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("kind"), kind);
    Encode::put(o, QStringLiteral("title"), title);
    Encode::putOpt(o, QStringLiteral("issuer"), issuer);
    Encode::putOpt(o, QStringLiteral("certificate_number"), certificate_number);
    Encode::putOptCalendarDate(o, QStringLiteral("issue_date"), issue_date);
    Encode::putOptCalendarDate(o, QStringLiteral("expiration_date"), expiration_date);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::putOpt(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("location_id"), location_id);
    Encode::putOpt(o, QStringLiteral("attachment_id"), attachment_id);
    QJsonArray reminders;
    for (qint64 d : reminder_intervals_days)
        reminders.append(d);
    Encode::put(o, QStringLiteral("reminder_intervals_days"), reminders);
    Encode::putOpt(o, QStringLiteral("notes"), notes);
    return o;
}

std::optional<qint64> Certificate::daysRemaining(const QDate &today) const
{
    if (!expiration_date)
        return std::nullopt;
    return today.daysTo(*expiration_date);
}

Certificate::Urgency Certificate::urgency(const QDate &today) const
{
    if (status == QLatin1String("expired"))
        return Urgency::Expired;
    const auto days = daysRemaining(today);
    if (!days)
        return Urgency::Ok;
    if (*days < 0)
        return Urgency::Expired;
    if (*days <= 7)
        return Urgency::Critical;
    if (*days <= 30)
        return Urgency::Soon;
    if (*days <= 90)
        return Urgency::Upcoming;
    return Urgency::Ok;
}

QString Certificate::countdownLabel(const QDate &today) const
{
    if (status == QLatin1String("expired"))
        return QStringLiteral("Expired");
    const auto days = daysRemaining(today);
    if (!days)
        return QStringLiteral("No expiration date");
    // Whole sentences (shown through the translator, which keys them so).
    if (*days < 0)
        return TranslationMemory::fill(QStringLiteral("Expired {0} {0:day|days} ago"), {QString::number(-*days)});
    if (*days == 0)
        return QStringLiteral("Expires today");
    return TranslationMemory::fill(QStringLiteral("{0} {0:day|days} left"), {QString::number(*days)});
}

size_t qHash(const Certificate &c, size_t seed)
{
    return RecordHash(seed)
        .add(c.id)
        .add(c.kind)
        .add(c.title)
        .add(c.issuer)
        .add(c.certificate_number)
        .add(c.issue_date)
        .add(c.expiration_date)
        .add(c.status)
        .add(c.premises_id)
        .add(c.location_id)
        .add(c.attachment_id)
        .add(c.reminder_intervals_days)
        .add(c.notes)
        .value();
}
