#pragma once

#include "models/Cultivar.h"
#include "models/DryingPlacementRow.h"
#include "models/Location.h"
#include "models/LocationDetail.h"
#include "models/LocationLiveStatus.h"
#include "models/PlantBatch.h"
#include "models/TagPool.h"
#include "models/WaterReading.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The space page's rules: what kind of space it is, which spaces count with it,
// what its sections say and which lots may merge or move. Pure functions over
// the page's state, so they are tested without a backend or a window.
namespace SpaceDetail {

using Translate = std::function<QString(const QString &)>;
using LiveMap = QHash<QString, LocationLiveStatus>;
using IdName = QPair<QString, QString>;

// --- kind and scope ------------------------------------------------------------------------
// Purposes decide when the space has them (an empty list: neither); otherwise the type.
bool isGrowing(const std::optional<LocationDetail> &location);
bool isDrying(const std::optional<LocationDetail> &location);
bool isTank(const std::optional<LocationDetail> &location);
// Whether the load reads the space's plant lots: a growing type or a growing space, so a
// space used for growing never says it holds no plants while it does.
bool readsLots(const LocationDetail &location);
// Whether the load reads the cultivars (the lot sheets and replant need them).
bool readsCultivars(const LocationDetail &location, bool canCreatePlants);

// The space and its direct children, the space first.
QStringList scopeIds(const QString &locationId, const QList<LocationDetail> &children);
// The space and every active space nested in it at any depth; a loop ends the walk.
QSet<QString> subtreeIds(const QString &locationId, const QList<LocationDetail> &premisesLocations);
// The farm's spaces outside the subtree, in the farm's order.
QList<LocationDetail> parentOptions(const QList<LocationDetail> &premisesLocations, const QSet<QString> &subtree);
QList<Location> pickerLocations(const QList<LocationDetail> &premisesLocations);
// Living plants of the subtree by the live counts (ids without a row add nothing).
qint64 livingCount(const QSet<QString> &subtree, const LiveMap &live);
// The farm's spaces ordered by name as people read names (digits by value, case ignored).
QList<LocationDetail> sortedByName(QList<LocationDetail> spaces);

// --- header, live counts, details ----------------------------------------------------------
struct ScopedCounts
{
    qint64 plants = 0;
    qint64 drying = 0;
    qint64 queue = 0;
    qint64 flowering = 0;
};
ScopedCounts scopedCounts(const QStringList &scope, const LiveMap &live);

// Tags order by prefix, then by the number they end in (B9 before B10).
int compareTags(const QString &a, const QString &b);
// The smallest first tag and the greatest last tag of the lots; none when either is missing.
std::optional<QPair<QString, QString>> tagRange(const QList<PlantBatch> &batches);
// "Drying Room", or "Space" without a type; translated.
QString typeLabel(const std::optional<QString> &type, const Translate &t);
QString subtitle(const LocationDetail &location, const std::optional<QString> &parentName,
                 const std::optional<QString> &premisesName, const QList<TagPool> &pools, const Translate &t);
// "Vegetative 40", largest count first.
QStringList stageChips(const LocationLiveStatus &status, const Translate &t);
// A capacity or area cut to a whole number, with the locale's grouping.
QString wholeNumber(double value, const QLocale &locale);

// --- plant lots -----------------------------------------------------------------------------
QString compatibilityKey(const PlantBatch &batch);
// Lots with a space whose key another lot shares, in the given order.
QList<PlantBatch> mergeableBatches(const QList<PlantBatch> &batches);
// Where a lot may move: the farm's growing spaces (purposes, or the type's defaults when
// a space has none) other than the lot's own.
QList<IdName> splitDestinations(const PlantBatch &batch, const QList<LocationDetail> &premisesLocations);
std::optional<QString> batchLocationName(const PlantBatch &batch, const QString &locationId,
                                         const QList<LocationDetail> &children,
                                         const std::optional<LocationDetail> &location);
std::optional<QString> cultivarName(const std::optional<QString> &id, const QList<Cultivar> &cultivars);
// "1 plant", "0 plants", "12 plants" (the words translated).
QString plants(qint64 count, const Translate &t);

// --- water tank -----------------------------------------------------------------------------
// An internet date-time with or without fractional seconds.
std::optional<QDateTime> readTimestamp(const QString &text);
// "yesterday", "3 days ago", "hace 3 días": empty when the text is no timestamp.
QString relativeDate(const QString &text, const QDateTime &now, const QLocale &locale);
qint64 roundHalfAway(double value);

struct WaterAlert
{
    QString title;
    QString subtitle;
    QString tint; // Theme colour name
    QString symbol;
};
std::optional<WaterAlert> waterAlert(const std::optional<LocationDetail> &location, const QList<WaterReading> &readings,
                                     const QDateTime &now, const Translate &t, const QLocale &locale);

struct WaterDelta
{
    double change = 0;
    bool gallons = true;
};
std::optional<WaterDelta> delta(const QList<WaterReading> &readings, const QString &readingId);
// "+120 gal since last reading", "-3%"; empty when the change rounds below 1.
QString deltaText(const WaterDelta &delta, bool sincePrevious, const Translate &t, const QLocale &locale);
QString readingLabel(const WaterReading &reading, const Translate &t, const QLocale &locale);
// The bar's share of the track (before its 8-point minimum) and its colour.
double fillFraction(double percent);
QString fillTint(double percent);

// --- completion lines -----------------------------------------------------------------------
QString addedFlash(qint64 count, const Translate &t);
QString replantedFlash(qint64 count, const QString &spaceName, const Translate &t);
QString mergedFlash(qint64 plantCount, qint64 lots, const Translate &t);
// A negative count: the move's reply gave none, and the line says no number.
QString movedFlash(qint64 count, const QString &destination, const Translate &t);

} // namespace SpaceDetail
