#include "Formatting.h"

#include "DecimalInput.h"
#include "TranslationMemory.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

bool EmailValidation::isValid(const QString &text)
{
    const QString trimmed = DecimalInput::trimHorizontal(text);
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed) {
        if (c.isSpace())
            return false;
    }
    const qsizetype at = trimmed.indexOf(u'@');
    if (at <= 0)
        return false;
    const QString domain = trimmed.mid(at + 1);
    if (domain.isEmpty() || !domain.contains(u'.') || domain.startsWith(u'.') || domain.endsWith(u'.'))
        return false;
    return trimmed.count(u'@') == 1;
}

double WeightFormat::gramsPerUnit(const QString &unit)
{
    if (unit == QLatin1String("kg"))
        return 1000.0;
    if (unit == QLatin1String("lb"))
        return 453.59237;
    if (unit == QLatin1String("oz"))
        return 28.349523125;
    return 1.0;
}

QString WeightFormat::trimmed(double value, int maxDecimals)
{
    QString text = QString::asprintf("%.*f", maxDecimals, value);
    if (!text.contains(u'.'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

namespace {
// A number written with "." as the decimal point, in the decimal sign of the
// language chosen now ("1,25" in Spanish); never grouped.
QString weightInLocale(QString number)
{
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        number.replace(u'.', point);
    return number;
}
} // namespace

QString WeightFormat::grams(double g)
{
    if (!std::isfinite(g))
        return QStringLiteral("— g");
    if (g >= 1000.0)
        return weightInLocale(QString::asprintf("%.2f", g / 1000.0)) + QStringLiteral(" kg");
    const double rounded = std::round(g); // halves away from zero
    // Whole grams through a 64-bit integer only where it fits; beyond that
    // range the conversion would be undefined.
    if (rounded < double(std::numeric_limits<qint64>::min()))
        return QString::asprintf("%.0f g", rounded);
    return QString::number(qint64(rounded)) + QStringLiteral(" g");
}

QString WeightFormat::display(double g, const QString &unit)
{
    if (unit == QLatin1String("lb"))
        return weightInLocale(trimmed(g / gramsPerUnit(unit), 2)) + QStringLiteral(" lb");
    if (unit == QLatin1String("oz"))
        return weightInLocale(trimmed(g / gramsPerUnit(unit), 1)) + QStringLiteral(" oz");
    if (unit == QLatin1String("kg"))
        return weightInLocale(trimmed(g / gramsPerUnit(unit), 2)) + QStringLiteral(" kg");
    return grams(g);
}

QString WeightFormat::convertFieldText(const QString &text, const QString &from, const QString &to,
                                       const QLocale &locale)
{
    const auto value = DecimalInput::parse(text, locale);
    if (!value)
        return text;
    const double result = *value * gramsPerUnit(from) / gramsPerUnit(to);
    int decimals = 1;
    if (to == QLatin1String("kg") || to == QLatin1String("lb"))
        decimals = 4;
    else if (to == QLatin1String("oz"))
        decimals = 3;
    return trimmed(result, decimals);
}

namespace {

struct Unit
{
    qint64 seconds;
    const char *en;
    const char *enPlural;
    const char *es;
    const char *esPlural;
    // Named forms for one unit ahead and behind, where the language has them.
    const char *enNext;
    const char *enLast;
    const char *esNext;
    const char *esLast;
};

constexpr qint64 kDay = 86400;

const Unit kUnits[] = {
    {365 * kDay, "year", "years", "año", "años", "next year", "last year", "el próximo año", "el año pasado"},
    {30 * kDay, "month", "months", "mes", "meses", "next month", "last month", "el próximo mes", "el mes pasado"},
    {7 * kDay, "week", "weeks", "semana", "semanas", "next week", "last week", "la próxima semana", "la semana pasada"},
    {kDay, "day", "days", "día", "días", "tomorrow", "yesterday", "mañana", "ayer"},
    {3600, "hour", "hours", "hora", "horas", nullptr, nullptr, nullptr, nullptr},
    {60, "minute", "minutes", "minuto", "minutos", nullptr, nullptr, nullptr, nullptr},
    {1, "second", "seconds", "segundo", "segundos", nullptr, nullptr, nullptr, nullptr},
};

} // namespace

QString DueFormat::relativePhrase(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const bool spanish = locale.language() == QLocale::Spanish;
    const qint64 delta = now.secsTo(date);
    const qint64 magnitude = delta < 0 ? -delta : delta;
    if (magnitude < 1)
        return spanish ? QStringLiteral("ahora") : QStringLiteral("now");
    for (const Unit &unit : kUnits) {
        const qint64 count = magnitude / unit.seconds;
        if (count < 1)
            continue;
        const bool future = delta > 0;
        if (count == 1 && unit.enNext)
            return QString::fromUtf8(spanish ? (future ? unit.esNext : unit.esLast)
                                             : (future ? unit.enNext : unit.enLast));
        const QString name = QString::fromUtf8(spanish ? (count == 1 ? unit.es : unit.esPlural)
                                                       : (count == 1 ? unit.en : unit.enPlural));
        const QString amount = QString::number(count) + u' ' + name;
        if (spanish)
            return future ? QStringLiteral("dentro de ") + amount : QStringLiteral("hace ") + amount;
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    return {};
}

DueFormat::Label DueFormat::label(const QDateTime &due, const QDateTime &now, const Translate &t, const QLocale &locale)
{
    const QString phrase = relativePhrase(due, now, locale);
    if (due < now)
        return {TranslationMemory::fill(t(QStringLiteral("Overdue — was due {0}")), {phrase}), Tone::Overdue};
    const double hours = double(now.msecsTo(due)) / 1000.0 / 3600.0;
    return {t(QStringLiteral("Due")) + u' ' + phrase, hours <= 24.0 ? Tone::Soon : Tone::Later};
}

QString StatusChipText::label(const QString &text)
{
    QString result = text;
    result.replace(u'_', u' ');
    if (text.contains(u' ')) {
        if (!result.isEmpty())
            result[0] = result.at(0).toUpper();
        return result;
    }
    bool startOfWord = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            startOfWord = true;
            continue;
        }
        c = startOfWord ? c.toUpper() : c.toLower();
        startOfWord = false;
    }
    return result;
}

QString DateText::abbreviatedDate(const QDateTime &date, const QLocale &locale)
{
    return abbreviatedDay(date.toLocalTime().date(), locale);
}

QString DateText::abbreviatedDay(const QDate &day, const QLocale &locale)
{
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return locale.toString(day, QStringLiteral("MMM d, yyyy"));
    return locale.toString(day, QStringLiteral("d MMM yyyy"));
}

QString DateText::longDay(const QDate &day, const QLocale &locale)
{
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return locale.toString(day, QStringLiteral("MMMM d, yyyy"));
    if (locale.language() == QLocale::Spanish)
        return locale.toString(day, QStringLiteral("d 'de' MMMM 'de' yyyy"));
    // Other languages: the locale's long form without its weekday.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    return locale.toString(day, format.trimmed());
}

QString DateText::shortTime(const QTime &time, const QLocale &locale)
{
    // Some locales' short form (C, and English under it) still carries seconds:
    // a person reads hours and minutes.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?(?=\\W|$)"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time, format);
}

QString DateText::abbreviatedDateTime(const QDateTime &date, const QLocale &locale)
{
    return abbreviatedDate(date, locale) + QStringLiteral(", ") + shortTime(date.toLocalTime().time(), locale);
}

qint64 DateText::daysSince(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    return seconds > 0 ? seconds / 86400 : 0;
}
