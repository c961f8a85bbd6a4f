#include "TagArithmetic.h"

#include <algorithm>

namespace TagArithmetic {

namespace {

bool isWhitespace(QChar c)
{
    return c == QChar(0x0009) || c.category() == QChar::Separator_Space;
}

bool isWhitespaceOrLineBreak(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 0x0009 && u <= 0x000D) || u == 0x0085)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

template <typename Pred> QString trimmedBy(const QString &text, Pred isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Index where the trailing digit run starts (text.size() when there is none).
qsizetype digitRunStart(const QString &text)
{
    qsizetype i = text.size();
    while (i > 0 && isTagDigit(text.at(i - 1)))
        --i;
    return i;
}

} // namespace

bool isTagDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

std::pair<QString, QString> splitDigitRun(const QString &tag)
{
    qsizetype i = tag.size();
    while (i > 0 && isTagDigit(tag.at(i - 1)))
        --i;
    return {tag.left(i), tag.mid(i)};
}

bool tagBefore(const QString &a, const QString &b)
{
    const auto [prefixA, digitsA] = splitDigitRun(a);
    const auto [prefixB, digitsB] = splitDigitRun(b);
    if (prefixA != prefixB)
        return prefixA < prefixB;
    if (digitsA.size() != digitsB.size())
        return digitsA.size() < digitsB.size();
    return a < b;
}

bool endsInDigit(const QString &text)
{
    return !text.isEmpty() && isTagDigit(text.back());
}

QString trimmedWhitespace(const QString &text)
{
    return trimmedBy(text, isWhitespace);
}

QString trimmedWhitespaceAndLineBreaks(const QString &text)
{
    return trimmedBy(text, isWhitespaceOrLineBreak);
}

QString normalizedTag(const QString &text)
{
    return trimmedWhitespaceAndLineBreaks(text).toUpper();
}

std::optional<QString> nextTag(const QString &tag)
{
    if (!endsInDigit(tag))
        return std::nullopt;
    const qsizetype runStart = digitRunStart(tag);
    QString result = tag;
    for (qsizetype i = result.size() - 1; i >= runStart; --i) {
        const char16_t d = result.at(i).unicode();
        if (d != u'9') {
            result[i] = QChar(char16_t(d + 1));
            return result;
        }
        result[i] = QLatin1Char('0');
    }
    // Every digit was 9: the run grows by one digit.
    result.insert(runStart, QLatin1Char('1'));
    return result;
}

std::optional<QStringList> tagSequence(const QString &first, qint64 count)
{
    const QString start = trimmedWhitespace(first);
    if (!endsInDigit(start) || count < 1 || count > kMaxSequence)
        return std::nullopt;
    QStringList tags;
    tags.reserve(count);
    tags.append(start);
    while (tags.size() < count)
        tags.append(*nextTag(tags.constLast()));
    return tags;
}

std::optional<qint64> tagCountBetween(const QString &first, const QString &last, qint64 cap)
{
    const QString from = normalizedTag(first);
    const QString to = normalizedTag(last);
    if (!endsInDigit(from) || !endsInDigit(to))
        return std::nullopt;
    if (from == to)
        return 1;
    // A tag of the walk is never shorter than the first tag; a shorter last
    // tag is never met, so the full walk can be skipped with the same answer.
    if (to.size() < from.size())
        return std::nullopt;
    const qint64 limit = std::min(cap, kMaxWalk);
    qint64 count = 1;
    QString current = from;
    while (count <= limit) {
        current = *nextTag(current);
        ++count;
        if (current == to)
            return count;
    }
    return std::nullopt;
}

std::optional<QString> expandEndTag(const QString &start, const QString &end)
{
    const QString typed = normalizedTag(end);
    if (typed.isEmpty())
        return std::nullopt;
    const QString first = normalizedTag(start);
    if (!endsInDigit(first))
        return typed;
    if (!std::all_of(typed.cbegin(), typed.cend(), isTagDigit))
        return typed;
    const qsizetype runStart = digitRunStart(first);
    const qsizetype runLength = first.size() - runStart;
    if (typed.size() > runLength)
        return typed;
    return first.left(first.size() - typed.size()) + typed;
}

const QSet<QString> &batchTagStages()
{
    static const QSet<QString> stages{QStringLiteral("seed"), QStringLiteral("clone"), QStringLiteral("immature")};
    return stages;
}

qint64 lotTagsNeeded(qint64 plants)
{
    if (plants <= 0)
        return 0;
    return plants / 100 + (plants % 100 != 0 ? 1 : 0);
}

} // namespace TagArithmetic
