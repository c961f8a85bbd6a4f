#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Translator;

// The plant stage machine shared by plants and plant lots: 16 stages in canonical
// order, the legal changes from each, and the stages that fill flowering capacity.
// Stage values match exactly (no trimming, no case folding).
namespace PlantLifecycle {

// The 16 stages in canonical order.
const QStringList &stages();
// Stages legal from `from`, in canonical order; empty for "archived" and unknown values.
QStringList legalTargets(const QString &from);
// The union of the legal targets of every given stage, in canonical order.
QStringList legalTargets(const QSet<QString> &fromAny);
QStringList legalTargets(const QStringList &fromAny);
// "From Mother you can move to: Vegetative, Destroyed, Removed, Archived.", each
// fragment and stage label translated on its own; none when nothing is legal.
// Main thread only, like every use of the translator.
std::optional<QString> transitionSummary(const QString &from, Translator &i18n);
// Whether a plant in `stage` no longer grows anywhere (harvested, destroyed,
// transferred, removed, archived): nothing more is done with it as a plant.
bool isGone(const QString &stage);
// Stages that count against a space's flowering capacity.
const QSet<QString> &floweringOccupancyStages();

} // namespace PlantLifecycle
