#pragma once

#include "models/Location.h"
#include "models/LocationLiveStatus.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The farm page's derivations from its spaces and live counts: type groups in
// tree order, the type filter's choices, the rows' texts and counts, nested
// spaces, and the input rules of the farm and space sheets. Texts are the
// English source texts; the screen models translate them.
namespace FarmRules {

// The order of the page's type groups and filter choices ("shed" after "water_tank").
const QStringList &typeOrder();
// A space's type, "other" when it has none.
QString typeKey(const Location &location);
// "drying_room" -> "Drying Room": blanks for "_", each word capitalised.
QString typeLabel(const QString &rawType);

// The type choices of the filter: typeOrder's types present, then unknown ones in code-point order.
QStringList availableTypes(const QList<Location> &locations);

struct Group
{
    QString type;
    QList<Location> items; // tree order
};
// The spaces whose name contains the trimmed search (case-insensitive) and whose
// type matches the filter (empty: all), in tree order, split by type.
QList<Group> groups(const QList<Location> &locations, const QString &search, const QString &typeFilter);

// What the trailing number of a row counts.
enum class Stat { Plants, Drying, None };
Stat statOf(const std::optional<QString> &type);

// The row's second line before translation: {type label, parent name or empty}.
QPair<QString, QString> subtitleParts(const Location &location, const QHash<QString, QString> &nameById);

// The space and every space nested below it; a parent loop ends the walk.
QSet<QString> subtreeIds(const QString &id, const QList<Location> &locations);
// Living plants in the space and below it; spaces without counts add nothing.
qint64 livingCount(const QSet<QString> &subtree, const QHash<QString, LocationLiveStatus> &live);
// Spaces outside the subtree that may receive moved plants, sorted by name.
QList<Location> archiveDestinations(const QSet<QString> &subtree, const QList<Location> &locations);

// Live counts keyed by space; a repeated space keeps its first row.
QHash<QString, LocationLiveStatus> liveById(const QList<LocationLiveStatus> &rows);

// A whole-number field: empty text is no value; otherwise an optional sign and
// digits within the signed 64-bit range, zero or more.
// The largest capacity a space takes, as the backend bounds it: a few extra
// digits typed by mistake are refused instead of saved.
inline constexpr qint64 kMaxCapacity = 1'000'000;
struct WholeNumber
{
    bool empty = true;
    bool valid = true;
    // A whole number above kMaxCapacity (then not valid).
    bool tooLarge = false;
    qint64 value = 0;
};
WholeNumber readWholeNumber(const QString &text);

// A farm's or space's name as sent: trimmed of blanks and line breaks. An empty
// result (a name of only blanks or line breaks) is refused by the sheets.
QString cleanName(const QString &text);
// An optional text field: trimmed of blanks; empty gives no value.
std::optional<QString> optionalText(const QString &text);

// The space purposes in the order the switches list them.
const QStringList &purposeOrder();

} // namespace FarmRules
