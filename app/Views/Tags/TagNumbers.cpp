#include "TagNumbers.h"

#include "TagArithmetic.h"

namespace {
QVariant orUndefined(const auto &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace

QString TagNumbers::normalized(const QString &tag) const
{
    return TagArithmetic::normalizedTag(tag);
}

QString TagNumbers::trimmedWhitespace(const QString &text) const
{
    return TagArithmetic::trimmedWhitespace(text);
}

QVariant TagNumbers::next(const QString &tag) const
{
    return orUndefined(TagArithmetic::nextTag(tag));
}

QStringList TagNumbers::sequence(const QString &first, qint64 count) const
{
    return TagArithmetic::tagSequence(first, count).value_or(QStringList());
}

QVariant TagNumbers::countBetween(const QString &first, const QString &last, qint64 cap) const
{
    return orUndefined(TagArithmetic::tagCountBetween(first, last, cap));
}

QVariant TagNumbers::expandEndTag(const QString &start, const QString &end) const
{
    return orUndefined(TagArithmetic::expandEndTag(start, end));
}

bool TagNumbers::isLotStage(const QString &stage) const
{
    return TagArithmetic::batchTagStages().contains(stage);
}

qint64 TagNumbers::lotTagsNeeded(qint64 plants) const
{
    return TagArithmetic::lotTagsNeeded(plants);
}
