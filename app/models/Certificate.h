#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A licence, permit, policy, report or other certificate, a row of `certificates`.
struct Certificate
{
    // From most to least urgent; the raw values are stored and compared.
    enum class Urgency { Expired = 0, Critical = 1, Soon = 2, Upcoming = 3, Ok = 4 };
    static std::optional<Urgency> urgencyFromRaw(int raw);
    static QList<Urgency> allUrgencies();

    QString id;
    QString kind;
    QString title;
    std::optional<QString> issuer;
    std::optional<QString> certificate_number;
    std::optional<QDate> issue_date;
    std::optional<QDate> expiration_date;
    QString status;
    std::optional<QString> premises_id;
    std::optional<QString> location_id;
    std::optional<QString> attachment_id;
    QList<qint64> reminder_intervals_days;
    std::optional<QString> notes;

    static Certificate fromJson(const QJsonObject &o);
    QJsonObject toJson() const;

    // Whole calendar days from `today` to the expiry day (negative once past);
    // counted by dates, so neither daylight saving nor a time-zone change moves it.
    std::optional<qint64> daysRemaining(const QDate &today = QDate::currentDate()) const;
    // English countdown: "Expired", "No expiration date", "Expired 2 days ago", "Expires today", "1 day left".
    QString countdownLabel(const QDate &today = QDate::currentDate()) const;
    Urgency urgency(const QDate &today = QDate::currentDate()) const;

    bool operator==(const Certificate &) const = default;
};

size_t qHash(const Certificate &certificate, size_t seed = 0);
