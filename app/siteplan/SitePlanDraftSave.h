#pragma once

#include "models/DraftReview.h"
#include "models/SitePlan.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

// Writing a draft's plan from one device while others may tap footprints into the
// same draft: a write lands only on the revision the device read, so nothing
// stored meanwhile is overwritten unseen.
namespace SitePlanDraftSave {

// A draft as stored: decoded, and its plan as the JSON it is (with any keys this
// app does not read), for a write that must keep them.
struct Stored
{
    SitePlanDraft draft;
    QJsonObject draftData;

    static Stored fromJson(const QJsonObject &row);
};

struct Outcome
{
    // The draft as stored after the call: the written one, or, when another device
    // was first, the newer one as read back. Nothing when it is gone or has left review.
    std::optional<Stored> stored;
    bool written = false;
    // After a refused write: the stored areas with this device's own changes applied,
    // and what the other device changed. Empty when written.
    DraftReview::Merge merge;
};

// Makes the plan to write from a draft as stored and the areas to write into it.
using Build = std::function<QJsonObject(const Stored &base, const QList<PlanArea> &areas)>;

// Writes build(read, areas) over the draft when it is still at the revision `read`
// has. When another device was first: if it changed no area, the plan is made again
// from the stored draft (keeping what that device wrote) and written over the new
// revision; if it changed areas, nothing is written and the outcome carries the
// stored draft and the merge of `read`'s areas, `areas` and the stored ones for the
// person to check. Throws as the client does.
QCoro::Task<Outcome> write(Stored read, QList<PlanArea> areas, Build build);

// The draft as stored now, or nothing when it is gone or has left review.
QCoro::Task<std::optional<Stored>> readBack(QString draftId);

} // namespace SitePlanDraftSave
