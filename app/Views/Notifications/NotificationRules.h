#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <optional>

// One row of `notifications` as the inbox reads it.
struct Notice
{
    QString id;
    QString kind;
    QString title;
    std::optional<QString> body;
    std::optional<QString> entity_type;
    std::optional<QString> entity_id;
    std::optional<QDateTime> read_at;
    QDateTime created_at;

    bool isUnread() const { return !read_at.has_value(); }
    static Notice fromJson(const QJsonObject &o);
};

// The pure rules of the notification screens.
namespace NotificationRules {

// The symbol and tint name of a notice's kind ("mora" for an unknown kind).
QString symbol(const QString &kind);
QString tint(const QString &kind);

// The unread segment's label: "Unread", or "Unread (3)" (the word already translated).
QString unreadLabel(const QString &unreadWord, int unreadCount);

// A device row: its shown name (a source text unless the device has its own
// name) and symbol by platform.
QString deviceName(const std::optional<QString> &displayName, const QString &platform);
bool deviceNameIsSourceText(const std::optional<QString> &displayName);
QString deviceSymbol(const QString &platform);

} // namespace NotificationRules
