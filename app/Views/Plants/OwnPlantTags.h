#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Plants of the immature stages share lot tags; a plant leaving them needs a tag
// of its own. A sheet that takes a lot out of those stages (a stage change, a
// move with a new stage) asks for the first tag of a run, one tag per plant in
// tag order, and sends it; the backend refuses the change without one.
namespace OwnPlantTags {

// Plants of `stage` share lot tags.
bool sharesLotTags(const QString &stage);
// Plants of `stage` need a tag each.
bool needsOwnTag(const QString &stage);
// A change of a lot from `fromStage` to `toStage` asks for a tag per plant.
bool asked(const QString &fromStage, const QString &toStage);
// The run of `count` tags counted up from `firstTag` (as typed); none while it
// is empty or does not end in a number.
std::optional<QStringList> run(const QString &firstTag, qint64 count);
// The line under the field: what to type, what the run gives, or why it cannot
// count up. `stageLabel` is the new stage as shown.
QString footer(const QString &firstTag, const QString &stageLabel, qint64 count);
// The footer says the typed tag cannot count up.
bool footerIsError(const QString &firstTag, qint64 count);

} // namespace OwnPlantTags
