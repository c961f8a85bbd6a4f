#include "CertificateRules.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace CertificateRules {

QStringList kinds()
{
    return {QStringLiteral("license"),
            QStringLiteral("permit"),
            QStringLiteral("certificate"),
            QStringLiteral("insurance"),
            QStringLiteral("inspection_report"),
            QStringLiteral("registration"),
            QStringLiteral("other")};
}

QString kindLabel(const QString &kind)
{
    QStringList words = kind.split(u'_', Qt::SkipEmptyParts);
    for (QString &w : words)
        w[0] = w[0].toUpper();
    return words.join(u' ');
}

QString kindWords(const QString &kind)
{
    return QString(kind).replace(u'_', u' ');
}

QString kindSymbol(const QString &kind)
{
    if (kind == QLatin1String("license"))
        return QStringLiteral("doc.text");
    if (kind == QLatin1String("permit"))
        return QStringLiteral("checkmark.shield");
    if (kind == QLatin1String("insurance"))
        return QStringLiteral("umbrella");
    if (kind == QLatin1String("inspection_report"))
        return QStringLiteral("magnifyingglass");
    if (kind == QLatin1String("registration"))
        return QStringLiteral("signature");
    return QStringLiteral("checkmark.seal");
}

QString sectionTitle(Certificate::Urgency urgency)
{
    switch (urgency) {
    case Certificate::Urgency::Expired:
        return QStringLiteral("Expired");
    case Certificate::Urgency::Critical:
        return QStringLiteral("Expiring this week");
    case Certificate::Urgency::Soon:
        return QStringLiteral("Within 30 days");
    case Certificate::Urgency::Upcoming:
        return QStringLiteral("Within 90 days");
    case Certificate::Urgency::Ok:
        break;
    }
    return QStringLiteral("Active");
}

QString tintName(Certificate::Urgency urgency)
{
    switch (urgency) {
    case Certificate::Urgency::Expired:
    case Certificate::Urgency::Critical:
        return QStringLiteral("red");
    case Certificate::Urgency::Soon:
        return QStringLiteral("amber");
    default:
        return QStringLiteral("mora");
    }
}

std::optional<double> gaugeFraction(const Certificate &certificate, const QDate &today)
{
    const auto days = certificate.daysRemaining(today);
    if (!days || certificate.urgency(today) == Certificate::Urgency::Expired)
        return std::nullopt;
    return *days <= 0 ? 0.0 : double(std::min<qint64>(*days, 90)) / 90.0;
}

QList<qint64> reminderPresets()
{
    return {1, 3, 7, 14, 30, 60, 90, 180, 365};
}

QString reminderLabel(qint64 days)
{
    switch (days) {
    case 1:
        return QStringLiteral("1 day before");
    case 7:
        return QStringLiteral("1 week before");
    case 14:
        return QStringLiteral("2 weeks before");
    case 180:
        return QStringLiteral("6 months before");
    case 365:
        return QStringLiteral("1 year before");
    default:
        return QString::number(days) + QStringLiteral(" days before");
    }
}

std::optional<qint64> customReminder(const QString &typed, const QList<qint64> &listed)
{
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    static const QRegularExpression number(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = QString(typed).remove(blanks);
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 1 || listed.contains(value))
        return std::nullopt;
    return value;
}

QList<qint64> displayOrder(QList<qint64> days)
{
    std::stable_sort(days.begin(), days.end(), std::greater<>());
    return days;
}

QDate renewalDefault(const QDate &today)
{
    if (today.month() == 2 && today.day() == 29)
        return QDate(today.year() + 1, 2, 28);
    return today.addYears(1);
}

void applyDocumentType(PrefillForm &form, const QString &documentType)
{
    if (kinds().contains(documentType))
        form.kind = documentType;
}

void applyFields(PrefillForm &form, const QList<ExtractedField> &fields)
{
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    for (const ExtractedField &f : fields) {
        const QString key = f.key.toLower();
        const QString value = f.normalized.value_or(f.raw.value_or(QString())).remove(blanks);
        if (value.isEmpty())
            continue;
        const QDate date = QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
        if (key.contains(QLatin1String("expiration")) || key.contains(QLatin1String("expiry")) ||
            key.contains(QLatin1String("valid_until"))) {
            if (date.isValid()) {
                form.expirationDate = date;
                form.hasExpiration = true;
            }
        } else if (key.contains(QLatin1String("issue")) && key.contains(QLatin1String("date"))) {
            if (date.isValid()) {
                form.issueDate = date;
                form.hasIssue = true;
            }
        } else if ((key.contains(QLatin1String("number")) || key == QLatin1String("license_id")) &&
                   form.number.isEmpty()) {
            form.number = value;
        } else if ((key.contains(QLatin1String("issuer")) || key.contains(QLatin1String("authority")) ||
                    key.contains(QLatin1String("agency"))) &&
                   form.issuer.isEmpty()) {
            form.issuer = value;
        }
    }
}

QString titleFromFileName(const QString &name)
{
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? last : last.left(dot);
}

} // namespace CertificateRules
