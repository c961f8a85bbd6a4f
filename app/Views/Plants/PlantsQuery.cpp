#include "PlantsQuery.h"

#include "TagArithmetic.h"
#include "backend/FilterText.h"

#include <QRegularExpression>

namespace PlantsQuery {

namespace {

QString eq(const QString &value)
{
    return QStringLiteral("eq.") + value;
}

} // namespace

QString searchTerm(const QString &typed)
{
    QString term = TagArithmetic::trimmedWhitespace(typed);
    term.remove(QLatin1Char(','));
    term.remove(QLatin1Char('('));
    term.remove(QLatin1Char(')'));
    return term;
}

QString quotedContainsPattern(const QString &text)
{
    return FilterText::quoted(QLatin1Char('*') + FilterText::likeLiteral(text) + QLatin1Char('*'));
}

Query searchFilter(const QString &typed)
{
    const QString term = searchTerm(typed);
    if (term.isEmpty())
        return {};
    const QString pattern = quotedContainsPattern(term);
    return {{QStringLiteral("or"), QStringLiteral("(official_uid.ilike.") + pattern +
                                       QStringLiteral(",internal_code.ilike.") + pattern + QLatin1Char(')')}};
}

Query batchQueryItems(const PlantBatch &batch)
{
    Query q{{QStringLiteral("lifecycle_stage"), eq(batch.lifecycle_stage)},
            {QStringLiteral("location_id"), batch.location_id ? eq(*batch.location_id) : QStringLiteral("is.null")}};
    if (batch.batch_id)
        q.append({QStringLiteral("batch_id"), eq(*batch.batch_id)});
    else
        q.append({QStringLiteral("id"), eq(batch.group_id)});
    return q;
}

Query plantsPage(const Scope &scope, const QString &search, const std::optional<PlantBatch> &batchFilter, int offset,
                 int limit)
{
    Query q{{QStringLiteral("select"), kPlantColumns},
            {QStringLiteral("organization_id"), eq(scope.orgId)},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc.nullslast,id.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    if (!scope.stageFilter.isEmpty())
        q.append({QStringLiteral("lifecycle_stage"), eq(scope.stageFilter)});
    if (!scope.locationFilter.isEmpty() && !batchFilter)
        q.append({QStringLiteral("location_id"), eq(scope.locationFilter)});
    if (scope.farm)
        q.append(*scope.farm);
    q.append(searchFilter(search));
    if (batchFilter)
        q.append(batchQueryItems(*batchFilter));
    return q;
}

Query plantsFrom(const Scope &scope, const QString &search, const std::optional<PlantBatch> &batchFilter,
                 const Plant &from, int limit)
{
    Query q = plantsPage(scope, search, batchFilter, 0, limit);
    q.removeIf([](const auto &item) { return item.first == QLatin1String("offset"); });
    if (from.official_uid)
        return SupabaseClient::rangeQuery(q, QStringLiteral("official_uid"), {*from.official_uid}, 1);
    q.append({QStringLiteral("official_uid"), QStringLiteral("is.null")});
    if (from.id.isEmpty())
        return q;
    return SupabaseClient::rangeQuery(q, QStringLiteral("id"), {from.id}, 1);
}

const QString kBatchColumns = QStringLiteral("group_id,batch_id,premises_id,location_id,cultivar_id,lifecycle_stage,"
                                             "planting_date,plant_count,untagged_count,first_tag,last_tag,created_at");

Query batchesPage(const Scope &scope, int offset, int limit)
{
    Query q{
        {QStringLiteral("select"), kBatchColumns},
        {QStringLiteral("organization_id"), eq(scope.orgId)},
        {QStringLiteral("order"), QStringLiteral("created_at.desc")},
        {QStringLiteral("offset"), QString::number(offset)},
        {QStringLiteral("limit"), QString::number(limit)},
        {QStringLiteral("lifecycle_stage"), scope.stageFilter.isEmpty() ? kLivingLotStages : eq(scope.stageFilter)}};
    if (!scope.locationFilter.isEmpty())
        q.append({QStringLiteral("location_id"), eq(scope.locationFilter)});
    if (scope.farm)
        q.append(*scope.farm);
    return q;
}

Query locations(const Scope &scope)
{
    Query q{{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
            {QStringLiteral("organization_id"), eq(scope.orgId)},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
    if (scope.farm)
        q.append(*scope.farm);
    return q;
}

Query cultivars(const QString &orgId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,category,is_active,premises_id")},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

Query batchMembers(const QString &orgId, const PlantBatch &batch, int offset, int limit)
{
    Query q{{QStringLiteral("select"), kPlantColumns},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("order"), QStringLiteral("id.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    q.append(batchQueryItems(batch));
    return q;
}

Query scopeFilters(const Scope &scope)
{
    Query q;
    if (!scope.stageFilter.isEmpty())
        q.append({QStringLiteral("lifecycle_stage"), eq(scope.stageFilter)});
    if (!scope.locationFilter.isEmpty())
        q.append({QStringLiteral("location_id"), eq(scope.locationFilter)});
    if (scope.farm)
        q.append(*scope.farm);
    return q;
}

namespace {

// The first eight tags containing the typed text (without ",", "(", ")" and "%"),
// after `filters`; nullopt when nothing is left of the text.
std::optional<Query> tagSuggestionsWith(const QString &typed, const Query &filters)
{
    QString text = typed;
    for (const QChar c : {QLatin1Char(','), QLatin1Char('('), QLatin1Char(')'), QLatin1Char('%')})
        text.remove(c);
    if (text.isEmpty())
        return std::nullopt;
    Query q{{QStringLiteral("select"), QStringLiteral("official_uid")}};
    q.append(filters.mid(0, 1));
    q.append({{QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
              {QStringLiteral("official_uid"), FilterText::ilikeContains(text)},
              {QStringLiteral("order"), QStringLiteral("official_uid.asc")},
              {QStringLiteral("limit"), QStringLiteral("8")}});
    q.append(filters.mid(1));
    return q;
}

} // namespace

std::optional<Query> tagSuggestions(const Scope &scope, const QString &typed)
{
    Query filters{{QStringLiteral("organization_id"), eq(scope.orgId)}};
    filters.append(scopeFilters(scope));
    return tagSuggestionsWith(typed, filters);
}

Query firstAvailableTag(const Scope &scope)
{
    Query q{{QStringLiteral("select"), QStringLiteral("official_uid")},
            {QStringLiteral("organization_id"), eq(scope.orgId)},
            {QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc")},
            {QStringLiteral("limit"), QStringLiteral("1")}};
    q.append(scopeFilters(scope));
    return q;
}

std::optional<RangeBounds> rangeBounds(const QString &first, const QString &last)
{
    const QString a = TagArithmetic::trimmedWhitespace(first).toUpper();
    const QString b = TagArithmetic::trimmedWhitespace(last).toUpper();
    if (a.isEmpty())
        return std::nullopt;
    if (b.isEmpty())
        return RangeBounds{a, std::nullopt};
    return TagArithmetic::tagBefore(b, a) ? RangeBounds{b, a} : RangeBounds{a, b};
}

Query tagRangeItems(const RangeBounds &bounds)
{
    const Query plain = bounds.upper ? Query{{QStringLiteral("official_uid"), QStringLiteral("gte.") + bounds.lower},
                                             {QStringLiteral("official_uid"), QStringLiteral("lte.") + *bounds.upper}}
                                     : Query{{QStringLiteral("official_uid"), QStringLiteral("gte.") + bounds.lower}};
    // Named copies, not a structured binding: the lambdas below capture them,
    // which Clang 14 does not allow for a binding.
    const auto lowSplit = TagArithmetic::splitDigitRun(bounds.lower);
    const QString prefix = lowSplit.first;
    const QString lowDigits = lowSplit.second;
    static const QRegularExpression plainText(QStringLiteral("^[A-Z0-9-]*$"));
    if (lowDigits.isEmpty() || !plainText.match(prefix).hasMatch())
        return plain;
    const auto quoted = [](const QString &v) { return QLatin1Char('"') + v + QLatin1Char('"'); };
    const auto runOf = [&](qsizetype length) {
        return QStringLiteral("official_uid.like.") + quoted(prefix + QString(length, QLatin1Char('_')));
    };
    QStringList groups;
    if (bounds.upper) {
        const auto [upperPrefix, highDigits] = TagArithmetic::splitDigitRun(*bounds.upper);
        if (upperPrefix != prefix || highDigits.size() == lowDigits.size() || highDigits.size() - lowDigits.size() > 8)
            return plain;
        for (qsizetype length = lowDigits.size(); length <= highDigits.size(); ++length) {
            const QString low = length == lowDigits.size() ? bounds.lower : prefix + QString(length, QLatin1Char('0'));
            const QString high =
                length == highDigits.size() ? *bounds.upper : prefix + QString(length, QLatin1Char('9'));
            groups.append(QStringLiteral("and(") + runOf(length) + QStringLiteral(",official_uid.gte.") + quoted(low) +
                          QStringLiteral(",official_uid.lte.") + quoted(high) + QLatin1Char(')'));
        }
    } else {
        // This tag and after: the rest of its run length, every longer run of its prefix,
        // and every tag of a later prefix.
        groups.append(QStringLiteral("and(") + runOf(lowDigits.size()) + QStringLiteral(",official_uid.gte.") +
                      quoted(bounds.lower) + QLatin1Char(')'));
        groups.append(QStringLiteral("and(official_uid.like.") +
                      quoted(prefix + QString(lowDigits.size() + 1, QLatin1Char('_')) + QLatin1Char('*')) +
                      QStringLiteral(",official_uid.gte.") + quoted(prefix + QLatin1Char('0')) +
                      QStringLiteral(",official_uid.lt.") + quoted(prefix + QLatin1Char(':')) + QLatin1Char(')'));
        groups.append(QStringLiteral("official_uid.gte.") + quoted(prefix + QLatin1Char(':')));
    }
    return {{QStringLiteral("or"), QLatin1Char('(') + groups.join(QLatin1Char(',')) + QLatin1Char(')')}};
}

Query tagRange(const Scope &scope, const RangeBounds &bounds, int offset, int limit)
{
    Query q{{QStringLiteral("select"), kPlantColumns},
            {QStringLiteral("organization_id"), eq(scope.orgId)},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    q.append(tagRangeItems(bounds));
    q.append(scopeFilters(scope));
    return q;
}

Query lotFilter(const QString &orgId, const PlantBatch &batch)
{
    Query q{{QStringLiteral("organization_id"), eq(orgId)}};
    q.append(batchQueryItems(batch));
    return q;
}

Query lotTagPage(const QString &orgId, const PlantBatch &batch, int offset, int limit)
{
    Query q{{QStringLiteral("select"),
             QStringLiteral("id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,flowering_date,"
                            "lot:plant_lots(official_uid)")},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc.nullslast,id.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    q.append(lotFilter(orgId, batch));
    return q;
}

Query lotRows(const QString &orgId, const PlantBatch &batch)
{
    return {{QStringLiteral("select"), kBatchColumns},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("group_id"), eq(batch.group_id)},
            {QStringLiteral("lifecycle_stage"),
             QStringLiteral("not.in.(harvested,destroyed,transferred,removed,archived)")},
            {QStringLiteral("order"), QStringLiteral("created_at.asc")}};
}

Query plantWhereabouts(const QString &orgId, const QString &plantId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,batch_id,lifecycle_stage,location_id")},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("id"), eq(plantId)},
            {QStringLiteral("deleted_at"), QStringLiteral("is.null")}};
}

Query lotRowAt(const QString &orgId, const QString &groupId, const QString &stage,
               const std::optional<QString> &locationId)
{
    return {{QStringLiteral("select"), kBatchColumns},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("group_id"), eq(groupId)},
            {QStringLiteral("lifecycle_stage"), eq(stage)},
            {QStringLiteral("location_id"), locationId ? eq(*locationId) : QStringLiteral("is.null")}};
}

Query lotPlantIds(const QString &orgId, const PlantBatch &batch, int offset, int limit)
{
    Query q{{QStringLiteral("select"), QStringLiteral("id")},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc.nullslast,id.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    q.append(lotFilter(orgId, batch));
    return q;
}

std::optional<Query> lotTagSuggestions(const QString &orgId, const PlantBatch &batch, const QString &typed)
{
    return tagSuggestionsWith(typed, lotFilter(orgId, batch));
}

Query lotTagRange(const QString &orgId, const PlantBatch &batch, const RangeBounds &bounds, int offset, int limit)
{
    Query q{{QStringLiteral("select"), QStringLiteral("official_uid")},
            {QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
            {QStringLiteral("order"), QStringLiteral("official_uid.asc")},
            {QStringLiteral("offset"), QString::number(offset)},
            {QStringLiteral("limit"), QString::number(limit)}};
    q.append(tagRangeItems(bounds));
    q.append(lotFilter(orgId, batch));
    return q;
}

} // namespace PlantsQuery
