#include "SitePlanDraftSave.h"

#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"

#include <QJsonArray>

namespace SitePlanDraftSave {

namespace {

const QString kTable = QStringLiteral("site_plan_drafts");

std::optional<Stored> storedRow(const QJsonArray &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    if (!rows.first().isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("[0]"),
                            QStringLiteral("expected an object"));
    return Stored::fromJson(rows.first().toObject());
}

} // namespace

Stored Stored::fromJson(const QJsonObject &row)
{
    return {SitePlanDraft::fromJson(row), row.value(QStringLiteral("draft_data")).toObject()};
}

QCoro::Task<std::optional<Stored>> readBack(QString draftId)
{
    const SupabaseClient::Query query{{QStringLiteral("select"), SitePlanDraft::kColumns},
                                      {QStringLiteral("id"), QStringLiteral("eq.") + draftId},
                                      {QStringLiteral("status"), QStringLiteral("eq.in_review")}};
    const QJsonArray rows = co_await SupabaseClient::shared().selectJson(kTable, query);
    co_return storedRow(rows);
}

QCoro::Task<Outcome> write(Stored read, QList<PlanArea> areas, Build build)
{
    // Bounded: a draft rewritten without pause on another device ends as a conflict.
    constexpr int kAttempts = 3;
    Outcome out;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Only into a draft still under review: one discarded or published meanwhile on
        // another device keeps what it had (a discard leaves the revision as it was).
        const SupabaseClient::Query query{
            {QStringLiteral("id"), QStringLiteral("eq.") + read.draft.id},
            {QStringLiteral("revision"), QStringLiteral("eq.") + QString::number(read.draft.revision)},
            {QStringLiteral("status"), QStringLiteral("eq.in_review")}};
        const QJsonObject values{{QStringLiteral("draft_data"), build(read, areas)}};
        const QJsonArray rows =
            co_await SupabaseClient::shared().patchReturning(kTable, query, values, SitePlanDraft::kColumns);
        if (!rows.isEmpty()) {
            out.stored = storedRow(rows);
            out.written = true;
            out.merge = {};
            co_return out;
        }
        out.stored = co_await readBack(read.draft.id);
        if (!out.stored)
            co_return out;
        // Still the revision that was read: no one wrote in between, the caller may
        // not change this draft (its row policy matched nothing to update).
        if (out.stored->draft.revision == read.draft.revision) {
            ServerErrorInfo refused;
            refused.status = 403;
            refused.code = QStringLiteral("42501");
            refused.message = QStringLiteral("permission denied for table site_plan_drafts");
            throw ClientError::server(refused);
        }
        out.merge = DraftReview::mergeAreas(read.draft.draft_data.areas, areas, out.stored->draft.draft_data.areas);
        if (out.merge.otherChangedAreas())
            co_return out;
        read = *out.stored;
    }
    co_return out;
}

} // namespace SitePlanDraftSave
