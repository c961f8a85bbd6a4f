#include "SitePlanScans.h"

#include "Access.h"
#include "ApiError.h"
#include "Registry.h"

#include <algorithm>

ScanAllowance ScanAllowance::of(const Database &db, const QString &sourceId)
{
    ScanAllowance a;
    a.scan_count = db.scalar(QStringLiteral("SELECT count(*) FROM site_plan_processing_jobs "
                                            "WHERE source_id = ?1 AND status <> 'failed'"),
                             {sourceId})
                       .toInteger();
    a.rescans_used = std::max<qint64>(0, a.scan_count - 1);
    a.rescans_remaining = std::max<qint64>(0, kRescanLimit - a.rescans_used);
    a.can_rescan = a.rescans_remaining > 0;
    return a;
}

QJsonObject ScanAllowance::toJson() const
{
    return QJsonObject{{QStringLiteral("scan_count"), scan_count},
                       {QStringLiteral("rescan_limit"), kRescanLimit},
                       {QStringLiteral("rescans_used"), rescans_used},
                       {QStringLiteral("rescans_remaining"), rescans_remaining},
                       {QStringLiteral("can_rescan"), can_rescan}};
}

namespace {

QJsonValue rescanStatus(RpcCall &call)
{
    const QJsonValue source = call.params.value(QStringLiteral("p_source"));
    if (!source.isString())
        throw ApiError::raise(QStringLiteral("Choose a site plan source."));
    const auto row =
        call.db.queryOne(QStringLiteral("SELECT organization_id, premises_id FROM site_plan_sources WHERE id = ?1"),
                         {source.toString()});
    if (!row)
        throw ApiError::raise(QStringLiteral("That site plan source no longer exists."));
    const QString org = row->value(QStringLiteral("organization_id")).toString();
    Access::requireFarm(call.db, call.caller, org, row->value(QStringLiteral("premises_id")).toString());
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("siteplans.read"));
    return ScanAllowance::of(call.db, source.toString()).toJson();
}

} // namespace

void registerSitePlanScans(Registry &registry)
{
    registry.addRpc(QStringLiteral("site_plan_rescan_status"), &rescanStatus);
}
