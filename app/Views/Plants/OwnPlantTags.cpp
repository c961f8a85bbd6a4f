#include "OwnPlantTags.h"

#include "TagArithmetic.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QJsonDocument>
#include <QSet>

#include <stdexcept>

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

QString footer(const QString &firstTag, const QString &stageLabel, qint64 count, qint64 chosen)
{
    const QString plants = NumberFormat::whole(count);
    // Some of the plants changed keep a tag of their own: the sentence says which take the run.
    const bool someKeepTheirs = count < chosen;
    if (TagArithmetic::normalizedTag(firstTag).isEmpty()) {
        if (someKeepTheirs)
            return translatedWith(
                QStringLiteral(
                    "{0} plants need one tag each; {1} of these {2} {1:has no tag|have no tags} of {1:its|their} "
                    "own. Enter the first plant tag: {1:that plant gets it|they get it and the tags after "
                    "it, in order}."),
                {stageLabel, plants, NumberFormat::whole(chosen)});
        return translatedWith(QStringLiteral("{0} plants need one tag each. Enter the first plant tag: the {1} "
                                             "plants get it and the tags after it, in order."),
                              {stageLabel, plants});
    }
    const auto tags = run(firstTag, count);
    if (!tags || tags->isEmpty())
        return translated(QStringLiteral("The first tag must end in a number so it can count up."));
    if (someKeepTheirs)
        return translatedWith(QStringLiteral("Tags {0} through {1} go on the {2} {2:plant|plants} without a tag of "
                                             "{2:its|their} own, in order; {3} other {3:plant keeps its|plants keep "
                                             "their} own."),
                              {tags->first(), tags->last(), plants, NumberFormat::whole(chosen - count)});
    return translatedWith(QStringLiteral("Tags {0} through {1} go on the {2} plants, in order."),
                          {tags->first(), tags->last(), plants});
}

bool footerIsError(const QString &firstTag, qint64 count)
{
    return !TagArithmetic::normalizedTag(firstTag).isEmpty() && !run(firstTag, count);
}

void Count::ask(const QJsonObject &params)
{
    if (params == m_params)
        return;
    // A count for other parameters is no count for these.
    const LoadGuard::Ticket ticket = m_asks.begin();
    m_params = params;
    const bool had = m_needing || !m_failure.isEmpty();
    m_plants.reset();
    m_needing.reset();
    m_lotPart.reset();
    m_failure.clear();
    if (had)
        emit changed();
    if (!params.isEmpty())
        run(params, ticket);
}

QString Count::footer(const QString &firstTag, const QString &stageLabel) const
{
    if (m_needing)
        return OwnPlantTags::footer(firstTag, stageLabel, *m_needing, m_plants.value_or(*m_needing));
    if (m_params.isEmpty())
        return {};
    return m_failure.isEmpty() ? translated(QStringLiteral("Counting the plants without a tag of their own…"))
                               : m_failure;
}

bool Count::footerIsError(const QString &firstTag) const
{
    return m_needing ? OwnPlantTags::footerIsError(firstTag, *m_needing) : !m_failure.isEmpty();
}

QCoro::Task<> Count::run(QJsonObject params, LoadGuard::Ticket ticket)
{
    std::optional<qint64> plants, needing, lotPart;
    QString failure;
    try {
        const QJsonObject reply = QJsonDocument::fromJson(co_await SupabaseClient::shared().rpc(
                                                              QStringLiteral("get_own_tags_needed"), params))
                                      .object();
        const auto whole = [&reply](const char *key) -> std::optional<qint64> {
            const QJsonValue v = reply.value(QLatin1String(key));
            if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() != double(v.toInteger()))
                return std::nullopt;
            return v.toInteger();
        };
        plants = whole("plants");
        needing = whole("needing");
        if (!plants || !needing)
            throw std::runtime_error("get_own_tags_needed gave no count");
        lotPart = whole("lot_part");
    } catch (...) {
        plants.reset();
        needing.reset();
        failure = UserFacingError::message(std::current_exception());
    }
    if (!ticket)
        co_return;
    m_plants = plants;
    m_needing = needing;
    m_lotPart = lotPart;
    m_failure = failure;
    emit changed();
}

} // namespace OwnPlantTags
