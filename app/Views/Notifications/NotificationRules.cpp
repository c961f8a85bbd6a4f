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

QString localText(const QString &text, const QLocale &locale)
{
    // The reminders write their dates in this one English form.
    static const QRegularExpression date(
        QStringLiteral("\\b(January|February|March|April|May|June|July|August|September|October|November|"
                       "December) ([1-9]|[12][0-9]|3[01]), ([0-9]{4})\\b"));
    QString pattern;
    QStringList dates;
    qsizetype last = 0;
    for (auto it = date.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QDate day = QLocale(QLocale::English).toDate(m.captured(0), QStringLiteral("MMMM d, yyyy"));
        if (!day.isValid())
            continue;
        pattern += text.mid(last, m.capturedStart() - last);
        pattern += u'{' + QString::number(dates.size()) + u'}';
        dates.append(DateText::longDay(day, locale));
        last = m.capturedEnd();
    }
    if (dates.isEmpty())
        return translated(text);
    pattern += text.mid(last);
    QString sentence = translated(pattern);
    // A translation that lost a date is not shown: the person would miss the day.
    for (qsizetype i = 0; i < dates.size(); ++i) {
        if (!sentence.contains(u'{' + QString::number(i) + u'}'))
            sentence = pattern;
    }
    return Translator::fill(sentence, dates);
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
