#include "WidgetFormat.h"

#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {
const QString kNotANumber = QStringLiteral("—");

// Rounds half away from zero and saturates at the ends of the 64-bit range.
std::optional<qint64> rounded(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    if (r >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}
} // namespace

QString WidgetFormat::gallons(double value, const QLocale &locale)
{
    const auto whole = rounded(value);
    return whole ? NumberFormat::whole(*whole, locale) : kNotANumber;
}

QString WidgetFormat::percent(double fraction)
{
    const auto whole = rounded(fraction * 100.0);
    return whole ? QString::number(*whole) + u'%' : kNotANumber;
}

QString WidgetFormat::localePercent(double fraction, const QLocale &locale)
{
    const auto whole = rounded(fraction * 100.0);
    if (!whole)
        return kNotANumber;
    const QString number = NumberFormat::whole(*whole, locale);
    // The locales the app speaks put the sign after the number; a few put a space before it.
    if (locale.language() == QLocale::Spanish || locale.language() == QLocale::French ||
        locale.language() == QLocale::German)
        return number + QChar(0x00A0) + locale.percent();
    return number + locale.percent();
}

QString WidgetFormat::integer(qint64 value, const QLocale &locale)
{
    return NumberFormat::whole(value, locale);
}

QString WidgetFormat::compact(qint64 value, const QLocale &locale)
{
    struct Unit
    {
        double from;    // the smallest magnitude written with this unit
        double divisor; // what one shown unit stands for
        QString suffix;
    };
    // Each language's short names: English "1.3K", "12M", "1.5B"; Spanish "1,3 mil",
    // "12 M", "1235 M", "12 mil M", "1,5 B" (a no-break space before the name).
    static const QList<Unit> kEnglish = {{1e12, 1e12, QStringLiteral("T")},
                                         {1e9, 1e9, QStringLiteral("B")},
                                         {1e6, 1e6, QStringLiteral("M")},
                                         {1e3, 1e3, QStringLiteral("K")}};
    static const QList<Unit> kSpanish = {{1e12, 1e12, QStringLiteral("\u00A0B")},
                                         {1e10, 1e9, QStringLiteral("\u00A0mil\u00A0M")},
                                         {1e6, 1e6, QStringLiteral("\u00A0M")},
                                         {1e3, 1e3, QStringLiteral("\u00A0mil")}};
    const QList<Unit> &units = locale.language() == QLocale::Spanish ? kSpanish : kEnglish;
    const double magnitude = std::fabs(static_cast<double>(value));
    for (qsizetype i = 0; i < units.size(); ++i) {
        const Unit &unit = units.at(i);
        if (magnitude < unit.from)
            continue;
        const double scaled = magnitude / unit.divisor;
        // Two significant digits below ten of a unit (1.3K), whole units above (12K).
        const int decimals = scaled < 10 ? 1 : 0;
        const double step = decimals == 1 ? 10 : 1;
        const double shown = std::round(scaled * step) / step;
        // Rounding up into the next unit writes it there: 999,960 is 1M, not 1000K.
        if (i > 0 && shown * unit.divisor >= units.at(i - 1).from)
            return compact(value < 0 ? -static_cast<qint64>(units.at(i - 1).from)
                                     : static_cast<qint64>(units.at(i - 1).from),
                           locale);
        const bool whole = decimals == 0 || std::fmod(shown, 1.0) == 0;
        // Short forms hold at most four digits, written ungrouped ("1235 M").
        QLocale plain = locale;
        plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
        const QString number = plain.toString(value < 0 ? -shown : shown, 'f', whole ? 0 : 1);
        return number + unit.suffix;
    }
    return NumberFormat::whole(value, locale);
}

QString WidgetFormat::fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return kNotANumber;
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString WidgetFormat::pounds(double value, const QLocale &locale)
{
    return fixed(value, !(value >= 100) ? 1 : 0).replace(u'.', locale.decimalPoint());
}

bool WidgetFormat::isStale(const QDateTime &updatedAt, const QDateTime &now)
{
    return updatedAt.isValid() && updatedAt.msecsTo(now) > kStaleSeconds * 1000;
}

QString WidgetFormat::ageLabel(const QDateTime &updatedAt, const QDateTime &now)
{
    const qint64 hours = std::max<qint64>(0, updatedAt.msecsTo(now) / 1000 / 3600);
    if (hours > 47)
        return QString::number(hours / 24) + QStringLiteral("d old");
    return QString::number(hours) + QStringLiteral("h old");
}

QString WidgetFormat::relative(const QDateTime &at, const QDateTime &now)
{
    const qint64 minutes = std::max<qint64>(0, at.secsTo(now) / 60);
    if (minutes < 1)
        return QStringLiteral("now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        const qint64 rest = minutes % 60;
        const QString h = QString::number(hours) + QStringLiteral(" hr");
        return rest == 0 ? h : h + QStringLiteral(", ") + QString::number(rest) + QStringLiteral(" min");
    }
    const qint64 days = hours / 24;
    return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}
