#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QSizeF>
#include <QString>

// The site plan screen's pure rules: list order, the derived plan key, the
// drawing's frame and the zoom bounds.
namespace SitePlanRules {

// Top-level areas by name, each followed by its own children by name; then
// every other area (deeper nesting, unknown parents, cycles) in input order.
QList<PlanArea> hierarchicalOrder(const QList<PlanArea> &areas);

// The legend of a plan without a stored key: areas grouped by type and rounded
// size ("96x30", or "unknown"), named by their shared prefix and number range
// ("Bed 2–10") or the first name and how many more ("Barn (+1)"), sorted by name.
QList<PlanKeyEntry> derivePlanKey(const QList<PlanArea> &areas);

// The name of one group of the key from its areas' names.
QString groupName(QStringList names, const QString &locationType);

constexpr double kDefaultAspect = 4.0 / 3.0;
constexpr double kMinZoom = 1;
constexpr double kMaxZoom = 5;

// Width over height of the plan image, 4/3 without a usable one.
double imageAspect(const QSizeF &imageSize);
// Width over height of the drawn plan's frame: room for its title band above.
double drawingFrameRatio(double aspect);
// The committed zoom times a pinch in progress, kept within 1 to 5.
double effectiveScale(double zoom, double pinch);

} // namespace SitePlanRules
