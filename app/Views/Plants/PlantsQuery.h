#pragma once

#include "backend/SupabaseClient.h"
#include "models/Plant.h"
#include "models/PlantBatch.h"

#include <QString>

#include <optional>

// The register's reads as PostgREST query items, in the order they are sent.
namespace PlantsQuery {

using Query = SupabaseClient::Query;

// What narrows every read of the register besides its own items.
struct Scope
{
    QString orgId;
    std::optional<QPair<QString, QString>> farm; // premises_id = eq.<farm> while one farm is selected
    QString stageFilter;
    QString locationFilter;
};

inline const QString kPlantColumns = QStringLiteral(
    "id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,lot:plant_lots(official_uid)");
inline const QString kLivingLotStages = QStringLiteral("in.(immature,vegetative,flowering,seed,clone,mother)");

// The typed search as searched: surrounding blanks and tabs, ",", "(" and ")" removed.
QString searchTerm(const QString &typed);
// A LIKE pattern "*<text>*" that matches the text literally, as one double-quoted
// PostgREST value: "%", "_" and "\" are escaped for LIKE, "\" and "\"" for the quotes.
// "*" is PostgREST's wildcard in every position, so a typed "*" matches any one character.
QString quotedContainsPattern(const QString &text);
// Empty, or the one "or" item matching official tag or internal code.
Query searchFilter(const QString &typed);
// The three items that pick one lot's plants.
Query batchQueryItems(const PlantBatch &batch);

Query plantsPage(const Scope &scope, const QString &search, const std::optional<PlantBatch> &batchFilter, int offset,
                 int limit);
// The next plants of plantsPage's order from `from` on (`from` included), at most
// `limit`: while `from` has a tag, the tagged plants from that tag on; else the
// untagged plants (listed after every tagged one) from its id on, or from the
// first when `from` has no id either. Each is one range of the register's index,
// where a page read by offset walks every row before it again.
Query plantsFrom(const Scope &scope, const QString &search, const std::optional<PlantBatch> &batchFilter,
                 const Plant &from, int limit);
Query batchesPage(const Scope &scope, int offset, int limit);
Query locations(const Scope &scope);
Query cultivars(const QString &orgId);
Query batchMembers(const QString &orgId, const PlantBatch &batch, int offset, int limit);

// The stage, space and farm items that the tag suggestions, first tag and range add.
Query scopeFilters(const Scope &scope);
// Nullopt when nothing is left of the text to search (no request then).
std::optional<Query> tagSuggestions(const Scope &scope, const QString &typed);
Query firstAvailableTag(const Scope &scope);

struct RangeBounds
{
    QString lower;
    std::optional<QString> upper;
};
// Trimmed, upper-cased and ordered bounds (TagArithmetic::tagBefore); nullopt when
// the first tag is blank.
std::optional<RangeBounds> rangeBounds(const QString &first, const QString &last);
Query tagRange(const Scope &scope, const RangeBounds &bounds, int offset, int limit);
// The official_uid items that keep the tags within the bounds in tag order: a plain
// text range within one digit-run length, else one text range per run length
// (AB98..AB101 is AB98..AB99 of two digits and AB100..AB101 of three).
Query tagRangeItems(const RangeBounds &bounds);

// One lot's reads: the lot filter (organization and the three lot items), a page
// of its plants by tag (untagged last, then id), its plant ids in that order, and
// its own tags containing typed text or within a range.
Query lotFilter(const QString &orgId, const PlantBatch &batch);
Query lotTagPage(const QString &orgId, const PlantBatch &batch, int offset, int limit);
// The living lot rows of the lot's group, in whatever space and stage they are now.
Query lotRows(const QString &orgId, const PlantBatch &batch);
Query lotPlantIds(const QString &orgId, const PlantBatch &batch, int offset, int limit);
// Where one plant of a lot stands now (its group, stage and space), unless it was removed.
Query plantWhereabouts(const QString &orgId, const QString &plantId);
// The lot row of that group, stage and space.
Query lotRowAt(const QString &orgId, const QString &groupId, const QString &stage,
               const std::optional<QString> &locationId);
std::optional<Query> lotTagSuggestions(const QString &orgId, const PlantBatch &batch, const QString &typed);
Query lotTagRange(const QString &orgId, const PlantBatch &batch, const RangeBounds &bounds, int offset, int limit);

} // namespace PlantsQuery
