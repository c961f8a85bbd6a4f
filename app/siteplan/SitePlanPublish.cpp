#include "SitePlanPublish.h"

#include "backend/ClientError.h"
#include "backend/SupabaseClient.h"
#include "models/SitePlanRules.h"

#include <QJsonObject>

namespace SitePlanPublish {

QCoro::Task<Outcome> publish(SitePlanDraft read, QList<PlanArea> areas)
{
    Outcome out;
    const QList<PlanArea> sized =
        DraftReview::refreshGeoDimensions(areas, DraftReview::geoFeetPerCanvas(read.draft_data));
    // Named, not temporaries in the awaited call: the compiler destroys a braced
    // temporary argument of a coroutine twice.
    const SitePlanDraftSave::Stored base{read, {}};
    // A draft read without a legend is published with one, grouped from the areas
    // written; a stored legend stays as the reader wrote it.
    const SitePlanDraftSave::Build build = [](const SitePlanDraftSave::Stored &stored, const QList<PlanArea> &written) {
        return DraftReview::planObject(stored.draft.draft_data, written, SitePlanRules::derivePlanKey(written));
    };
    out.saved = co_await SitePlanDraftSave::write(base, sized, build);
    if (!out.saved.written)
        co_return out;
    // Published only as saved here: a device writing between the save and this call
    // moves the draft past the revision named, and the server refuses it.
    const qint64 reviewed = out.saved.stored->draft.revision;
    const QJsonObject params{{QStringLiteral("p_draft"), read.id}, {QStringLiteral("p_revision"), reviewed}};
    QByteArray body;
    std::exception_ptr refused;
    try {
        body = co_await SupabaseClient::shared().rpc(QStringLiteral("approve_site_plan"), params);
    } catch (const ClientError &) {
        refused = std::current_exception();
    }
    if (refused) {
        std::optional<SitePlanDraftSave::Stored> now;
        try {
            now = co_await SitePlanDraftSave::readBack(read.id);
        } catch (...) {
            std::rethrow_exception(refused);
        }
        // Not moved on (or gone from review): the refusal is about something else.
        if (!now || now->draft.revision == reviewed)
            std::rethrow_exception(refused);
        out.saved.written = false;
        out.saved.stored = now;
        out.saved.merge = DraftReview::mergeAreas(sized, sized, now->draft.draft_data.areas);
        co_return out;
    }
    out.published = DraftReview::ApproveResult::fromJson(DraftReview::answerObject(body));
    co_return out;
}

QCoro::Task<> discard(QString draftId)
{
    // Only while it is under review: a draft the server already took out (a rescan of the
    // same source does) is where this leaves it.
    const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + draftId},
                                      {QStringLiteral("status"), QStringLiteral("eq.in_review")}};
    const QJsonObject values{{QStringLiteral("status"), QStringLiteral("discarded")}};
    co_await SupabaseClient::shared().patch(QStringLiteral("site_plan_drafts"), query, values);
}

} // namespace SitePlanPublish
