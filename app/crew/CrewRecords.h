#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Up to two initials of a name: the first whole character (grapheme) of each of
// its first two space-separated words, upper-cased with full Unicode mapping
// (so "ß" becomes "SS"). Only the space character separates words.
QString crewInitials(const QString &name);
// The address an operator's picture is loaded from: a valid address that
// begins with "http", else empty (the initials stand in).
QString crewPictureUrl(const std::optional<QString> &avatarUrl);

// One unlockable operator of the lock screen's roster. Read leniently: each
// field takes the first non-empty string among its keys, anything else counts
// as missing.
struct CrewOperator
{
    QString id;
    QString displayName;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
    std::optional<QDateTime> lockedUntil;

    static CrewOperator fromJson(const QJsonObject &row);
    // A body that is no JSON array of objects throws DecodingError; rows without an id are left out.
    static QList<CrewOperator> rosterFromJson(const QByteArray &body);
    QString initials() const { return crewInitials(displayName); }
    bool lockedOutAt(const QDateTime &now) const { return lockedUntil && *lockedUntil > now; }
    QVariantMap toVariantMap(const QDateTime &now) const;
    bool operator==(const CrewOperator &) const = default;
};

// The administrator's record of an operator. A key that is missing or null
// takes its fallback; a farm list that is present but unreadable marks the
// record's access as unknown, never as every farm.
struct ManagedCrewOperator
{
    QString id;
    QString displayName;
    std::optional<QString> avatarUrl;
    bool isActive = true;
    std::optional<QDateTime> lockedUntil;
    qint64 sortOrder = 0;
    QStringList roleIds;
    QStringList farmIds;
    bool hasAllFarms = true;
    // False when "farm_ids" or the farm flags could not be read: such a record
    // opens no edit sheet, so a save cannot widen the operator's access.
    bool accessReadable = true;

    static ManagedCrewOperator fromJson(const QJsonObject &row);
    // Unreadable bodies give an empty list; rows without an id are left out; in roster order.
    static QList<ManagedCrewOperator> listFromJson(const QByteArray &body);
    static void sortForRoster(QList<ManagedCrewOperator> &operators);
    QString initials() const { return crewInitials(displayName); }
    bool lockedAt(const QDateTime &now) const { return lockedUntil && *lockedUntil > now; }
    bool operator==(const ManagedCrewOperator &) const = default;
};

// One role of the organization, read strictly: "id" and "name" strings, "description" optional.
struct CrewRole
{
    QString id;
    QString name;
    std::optional<QString> description;
    // Throws DecodingError for any other shape.
    static QList<CrewRole> listFromJson(const QByteArray &body);
};
