#include "NotificationRules.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QHash>
#include <QRegularExpression>

Notice Notice::fromJson(const QJsonObject &o)
{
    Notice n;
    n.id = Decode::string(o, QStringLiteral("id"));
    n.kind = Decode::string(o, QStringLiteral("kind"));
    n.title = Decode::string(o, QStringLiteral("title"));
    n.body = Decode::optString(o, QStringLiteral("body"));
    n.entity_type = Decode::optString(o, QStringLiteral("entity_type"));
    n.entity_id = Decode::optString(o, QStringLiteral("entity_id"));
    n.read_at = Decode::optDate(o, QStringLiteral("read_at"));
    n.created_at = Decode::date(o, QStringLiteral("created_at"));
    return n;
}

namespace NotificationRules {

QString symbol(const QString &kind)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("org_notice"), QStringLiteral("megaphone.fill")},
        {QStringLiteral("certificate_expiration"), QStringLiteral("checkmark.seal.fill")},
        {QStringLiteral("water_report_due"), QStringLiteral("drop.fill")},
        {QStringLiteral("metrc_queue"), QStringLiteral("checklist")},
        {QStringLiteral("tag_request_nudge"), QStringLiteral("tag.fill")},
    };
    return symbols.value(kind, QStringLiteral("bell"));
}

QString tint(const QString &kind)
{
    if (kind == QLatin1String("certificate_expiration") || kind == QLatin1String("metrc_queue"))
        return QStringLiteral("amber");
    if (kind == QLatin1String("water_report_due"))
        return QStringLiteral("water");
    return QStringLiteral("mora");
}

QString unreadLabel(const QString &unreadWord, int unreadCount)
{
    if (unreadCount < 1)
        return unreadWord;
    return unreadWord + QStringLiteral(" (") + QString::number(unreadCount) + u')';
}

bool deviceNameIsSourceText(const std::optional<QString> &displayName)
{
    return !displayName.has_value();
}

QString deviceName(const std::optional<QString> &displayName, const QString &platform)
{
    if (displayName)
        return *displayName;
    if (platform == QLatin1String("ipad"))
        return QStringLiteral("iPad");
    if (platform == QLatin1String("mac"))
        return QStringLiteral("Mac");
    if (platform == QLatin1String("web"))
        return QStringLiteral("Web browser");
    if (platform == QLatin1String("linux"))
        return QStringLiteral("Linux computer");
    return QStringLiteral("iPhone");
}

QString deviceSymbol(const QString &platform)
{
    if (platform == QLatin1String("ipad"))
        return QStringLiteral("ipad");
    if (platform == QLatin1String("mac"))
        return QStringLiteral("laptopcomputer");
    if (platform == QLatin1String("web"))
        return QStringLiteral("globe");
    if (platform == QLatin1String("linux"))
        return QStringLiteral("desktopcomputer");
    return QStringLiteral("iphone");
}

} // namespace NotificationRules
