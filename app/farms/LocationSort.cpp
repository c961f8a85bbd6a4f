#include "LocationSort.h"

#include <QRegularExpression>

namespace LocationSort {

namespace {

QString withoutLeadingZeros(const QString &digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.sliced(i);
}

} // namespace

NameCompare::NameCompare(const QLocale &locale) : m_collator(locale)
{
    m_collator.setNumericMode(false);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameCompare::operator()(const QString &a, const QString &b) const
{
    // Runs of digits compare by value, the text between them as the locale
    // orders it.
    static const QRegularExpression runs(QStringLiteral("\\d+|\\D+"));
    auto left = runs.globalMatch(a);
    auto right = runs.globalMatch(b);
    while (left.hasNext() && right.hasNext()) {
        const QString x = left.next().captured(0);
        const QString y = right.next().captured(0);
        if (x.front().isDigit() && y.front().isDigit()) {
            const QString xs = withoutLeadingZeros(x);
            const QString ys = withoutLeadingZeros(y);
            if (xs.size() != ys.size())
                return xs.size() < ys.size() ? -1 : 1;
            if (const int c = xs.compare(ys); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        if (const int c = m_collator.compare(x, y); c != 0)
            return c < 0 ? -1 : 1;
    }
    if (left.hasNext() != right.hasNext())
        return left.hasNext() ? 1 : -1;
    return 0;
}

int compareNames(const QString &a, const QString &b)
{
    return NameCompare()(a, b);
}

} // namespace LocationSort
