#include "NumberText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
// ASCII digits grouped by threes with the locale's separator, where the locale
// groups numbers of that length. Qt 6.4 applies a language's minimum grouping
// (two digits in the leading group for Spanish) to every group, which writes a
// million as "1000.000", so the rule is read off the locale and applied here.
// The C locale an unconfigured machine reports counts as English, grouped as
// English is (its own options leave the separator out).
QString groupedDigits(QString digits, const QLocale &given)
{
    QLocale locale(given);
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    const QString separator = locale.groupSeparator();
    if (separator.isEmpty() || !locale.toString(qint64(10000000)).contains(separator))
        return digits;
    const qsizetype shortest = locale.toString(qint64(1000)).contains(separator) ? 4 : 5;
    if (digits.size() < shortest)
        return digits;
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, separator);
    return digits;
}

// The locale's own digits where it writes others than ASCII ones.
QString localDigits(QString text, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    if (zero == QLatin1String("0") || zero.size() != 1)
        return text;
    for (QChar &c : text) {
        if (c >= u'0' && c <= u'9')
            c = QChar(zero.at(0).unicode() + (c.unicode() - u'0'));
    }
    return text;
}
} // namespace

QString NumberFormat::whole(qint64 n, const QLocale &locale)
{
    const bool negative = n < 0;
    // The magnitude through unsigned arithmetic: -2^63 has no positive qint64.
    const quint64 magnitude = negative ? 0 - quint64(n) : quint64(n);
    const QString digits = localDigits(groupedDigits(QString::number(magnitude), locale), locale);
    return negative ? locale.negativeSign() + digits : digits;
}

QString NumberFormat::fixed(double value, int decimals, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::asprintf("%.*f", std::max(decimals, 0), value);
    bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    // "-0.00" reads as zero.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'0' || c == u'.'; }))
        negative = false;
    const qsizetype point = text.indexOf(u'.');
    QString integral = groupedDigits(point < 0 ? text : text.left(point), locale);
    if (point >= 0)
        integral += locale.decimalPoint() + text.mid(point + 1);
    integral = localDigits(integral, locale);
    return negative ? locale.negativeSign() + integral : integral;
}
