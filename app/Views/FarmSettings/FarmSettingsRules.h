#pragma once

#include "models/FarmAccess.h"
#include "models/TagPool.h"

#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The farm settings page's rules that need no backend: the order of a member's
// role chips, the wording of the removal question, the tag sets offered as merge
// targets, and the assign-spaces sheet's order, labels and summary.
namespace FarmSettingsRules {

// Farm roles (anything not "organization") before organization-wide ones, each
// group by role name ascending; equal names keep their order.
QList<FarmAccessRole> chipOrder(const QList<FarmAccessRole> &roles);
// Whether the member holds a role on this farm alone, which a removal can take.
bool hasFarmRole(const FarmAccessMember &member);
// "Remove access for <name>?" ("this member" without a name; an empty name stays empty).
QString revokeTitle(const FarmAccessMember &member);
// Names the farm roles taken (untranslated, joined with ", ") and says the
// organization-wide ones stay.
QString revokeMessage(const FarmAccessMember &member, const QString &farmName);

// The farm settings page's form of its sets ({id, premises_id, name, is_default,
// license_number, hasLicense}), back as rows for the sheets it hands them to.
// The columns every read of a farm's tag sets selects, licence number included.
extern const QString kPoolColumns;

QList<TagPool> poolsFromVariant(const QVariantList &pools);

// Every set but the edited one, in the given order (a new set: all of them).
QList<TagPool> mergeTargets(const std::optional<TagPool> &pool, const QList<TagPool> &allPools);

// One space of the assign-spaces sheet.
struct SpaceRow
{
    QString id;
    QString name;
    std::optional<QString> location_type;
    std::optional<QString> parent_id;
    std::optional<QString> tag_pool_id;

    static SpaceRow fromJson(const QJsonObject &o);
    bool operator==(const SpaceRow &) const = default;
};

// By name under the locale's collation, ignoring case, digit runs by their value
// ("Bed 2" before "Bed 10"); equal names keep their order.
QList<SpaceRow> sortedSpaces(const QList<SpaceRow> &spaces, const QLocale &locale = QLocale());
// The set a space draws its tags from: its own, else the farm default's name
// with " · farm default", else "Farm default".
QString currentPoolName(const SpaceRow &space, const QList<TagPool> &pools);
// A set as the picker offers it: the name, then the licence number in brackets.
QString poolLabel(const TagPool &pool);
// The set first chosen as the target: the first that is not the default, else
// the first; empty for none.
QString initialTarget(const QList<TagPool> &pools);
// A space type as people read it, translated: "drying_room" -> "Drying Room".
QString typeLabel(const std::optional<QString> &locationType);

// What a move sent, kept from the moment it was sent.
struct MoveRequest
{
    QString poolId;
    QString poolName; // the target's name when the move was sent; empty when unknown
    qsizetype spaceCount = 0;
    bool reattribute = false;
};
// The move's answer; absent members are counts the backend did not give.
struct MoveResult
{
    std::optional<qint64> spaces;
    std::optional<qint64> plants;
    std::optional<qint64> lots;
    std::optional<qint64> tags;

    // A body that is not such an object reads as one without counts.
    static MoveResult fromBody(const QByteArray &body);
};
// "Moved 3 structures, 14 plant records, 8 assigned tags to “Flower”."
QString moveSummary(const MoveRequest &sent, const MoveResult &result);

} // namespace FarmSettingsRules
