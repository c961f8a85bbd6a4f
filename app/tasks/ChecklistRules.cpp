#include "tasks/ChecklistRules.h"

#include <QStringList>

namespace ChecklistRules {

QString metaLabel(const QString &value, const Translate &t)
{
    QString text = QString(value).replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!value.contains(QLatin1Char(' '))) {
        QStringList words = text.split(QLatin1Char(' '));
        for (QString &w : words)
            if (!w.isEmpty())
                w = w.left(1).toUpper() + w.mid(1).toLower();
        text = words.join(QLatin1Char(' '));
    } else if (!text.isEmpty()) {
        text = text.left(1).toUpper() + text.mid(1);
    }
    return t(text);
}

QString cadenceSymbol(const QString &cadence)
{
    if (cadence == QLatin1String("daily"))
        return QStringLiteral("sun.max");
    if (cadence == QLatin1String("weekly"))
        return QStringLiteral("calendar");
    return QStringLiteral("calendar.badge.clock");
}

bool severityMarked(const QString &severity)
{
    return severity == QLatin1String("critical") || severity == QLatin1String("high");
}

QString tileTint(const QString &tile, qint64 count)
{
    if (count <= 0)
        return QStringLiteral("mora");
    if (tile == QLatin1String("overdue"))
        return QStringLiteral("red");
    if (tile == QLatin1String("dueSoon"))
        return QStringLiteral("amber");
    return QStringLiteral("mora");
}

bool tileOpensQueue(qint64 count, bool queueAvailable)
{
    return count > 0 && queueAvailable;
}

QString progressTint(qint64 done, qint64 total)
{
    return total >= 1 && done == total ? QStringLiteral("mora") : QStringLiteral("amber");
}

double progressFraction(qint64 done, qint64 total)
{
    return total < 1 ? 0.0 : double(done) / double(total);
}

} // namespace ChecklistRules
