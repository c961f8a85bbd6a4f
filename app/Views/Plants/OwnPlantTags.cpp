#include "OwnPlantTags.h"

#include "TagArithmetic.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QSet>

namespace OwnPlantTags {

bool sharesLotTags(const QString &stage)
{
    return TagArithmetic::batchTagStages().contains(stage) || stage == QLatin1String("immature_lot") ||
           stage == QLatin1String("planned");
}

bool needsOwnTag(const QString &stage)
{
    static const QSet<QString> stages{QStringLiteral("mother"),          QStringLiteral("vegetative"),
                                      QStringLiteral("moved_to_canopy"), QStringLiteral("flowering"),
                                      QStringLiteral("mature"),          QStringLiteral("partially_harvested")};
    return stages.contains(stage);
}

bool asked(const QString &fromStage, const QString &toStage)
{
    return sharesLotTags(fromStage) && needsOwnTag(toStage);
}

std::optional<QStringList> run(const QString &firstTag, qint64 count)
{
    const QString first = TagArithmetic::normalizedTag(firstTag);
    if (first.isEmpty())
        return std::nullopt;
    return TagArithmetic::tagSequence(first, count);
}

QString footer(const QString &firstTag, const QString &stageLabel, qint64 count)
{
    const QString plants = NumberFormat::whole(count);
    if (TagArithmetic::normalizedTag(firstTag).isEmpty())
        return translatedWith(QStringLiteral("{0} plants need one tag each. Enter the first plant tag: the {1} "
                                             "plants get it and the tags after it, in order."),
                              {stageLabel, plants});
    const auto tags = run(firstTag, count);
    if (!tags || tags->isEmpty())
        return translated(QStringLiteral("The first tag must end in a number so it can count up."));
    return translatedWith(QStringLiteral("Tags {0} through {1} go on the {2} plants, in order."),
                          {tags->first(), tags->last(), plants});
}

bool footerIsError(const QString &firstTag, qint64 count)
{
    return !TagArithmetic::normalizedTag(firstTag).isEmpty() && !run(firstTag, count);
}

} // namespace OwnPlantTags
