#pragma once

#include "SitePlanDraftSave.h"
#include "models/DraftReview.h"
#include "models/SitePlan.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// Publishing a reviewed draft as the farm's next site plan, and putting a draft out of
// review: the one way the site plan screen and the new-farm setup do either.
namespace SitePlanPublish {

struct Outcome
{
    // What publishing made; nothing when the save was refused (see `saved`).
    std::optional<DraftReview::ApproveResult> published;
    // The save of the reviewed areas: when another device changed the draft meanwhile
    // (before the save, or between the save and the publish), nothing is published,
    // `written` is false and this carries the stored draft and the merge.
    SitePlanDraftSave::Outcome saved;
};

// Writes `areas` into the draft as `read` holds it (each area's sizes in feet refreshed
// from the draft's ground frame, and the legend grouped from the areas when the draft
// has none), then publishes it. Throws as the client does, and a decoding error when
// the answer is not the published version's numbers.
QCoro::Task<Outcome> publish(SitePlanDraft read, QList<PlanArea> areas);

// Takes the draft out of review (nothing when it has left review already); throws as the client does.
QCoro::Task<> discard(QString draftId);

} // namespace SitePlanPublish
