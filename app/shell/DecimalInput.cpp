#include "DecimalInput.h"

#include <QRegularExpression>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// strtod in the POSIX locale, accepted only when it consumes the whole text.
std::optional<double> strictConvert(const QString &text)
{
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    const char first = bytes.front();
    if (first == ' ' || first == '\t' || first == '\n' || first == '\v' || first == '\f' || first == '\r')
        return std::nullopt;
    if (bytes.contains('\0'))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, posix);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<double> finiteOnly(std::optional<double> value)
{
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

QString DecimalInput::trimHorizontal(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<double> DecimalInput::parse(const QString &text, const QLocale &locale)
{
    const QString trimmed = trimHorizontal(text);
    if (trimmed.isEmpty())
        return std::nullopt;

    // Where "." is the decimal separator, commas between groups of three
    // digits are thousands separators: reading them as decimals would make a
    // typed 1,500 g into 1.5 g.
    if (locale.decimalPoint() == QStringLiteral(".")) {
        static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
        if (grouped.match(trimmed).hasMatch())
            return finiteOnly(strictConvert(QString(trimmed).remove(u',')));
    }

    QString replaced = trimmed;
    replaced.replace(u',', u'.');
    if (auto value = strictConvert(replaced))
        return finiteOnly(value);

    // The locale's reader skips surrounding white space; a line break left
    // after trimming is not part of a number.
    if (trimmed.front().isSpace() || trimmed.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = locale.toDouble(trimmed, &ok);
    if (!ok)
        return std::nullopt;
    return finiteOnly(value);
}
