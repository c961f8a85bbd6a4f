// extract-site-plan: reads an uploaded plan drawing (PlanReader: outlines with
// OpenCV, labels with Tesseract) into a site plan draft under review, keeping
// a processing-job row that says how the run went. Honest and local: what the
// drawing does not show is not invented.

#include "ApiError.h"
#include "Database.h"
#include "PlanReader.h"
#include "Registry.h"
#include "Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace {

// The first scan of a source is free, then this many rescans (as site_plan_rescan_status counts).
constexpr qint64 kPlanRescanLimit = 3;

FunctionReply planRefusal(int status, const QString &message)
{
    return {status,
            QJsonObject{{QStringLiteral("code"), QStringLiteral("P0001")}, {QStringLiteral("message"), message}}};
}

QJsonObject readPlanData(const PlanReader::Result &read, const QString &sourceId, const QString &imagePath)
{
    QJsonArray areas;
    for (const PlanReader::Area &a : read.areas) {
        QJsonArray points;
        for (const QPointF &p : a.polygon)
            points.append(QJsonArray{p.x(), p.y()});
        QJsonObject area{{QStringLiteral("key"), a.key},
                         {QStringLiteral("name"), a.name},
                         {QStringLiteral("location_type"), a.locationType},
                         {QStringLiteral("parent_key"), a.parentKey},
                         {QStringLiteral("confidence"), a.confidence},
                         {QStringLiteral("shape"), QJsonObject{{QStringLiteral("type"), QStringLiteral("polygon")},
                                                               {QStringLiteral("points"), points}}}};
        if (a.lengthFt && a.widthFt)
            area.insert(QStringLiteral("scene3d"), QJsonObject{{QStringLiteral("length_ft"), *a.lengthFt},
                                                               {QStringLiteral("width_ft"), *a.widthFt},
                                                               {QStringLiteral("source"), QStringLiteral("drawing")}});
        areas.append(area);
    }
    QJsonObject data{{QStringLiteral("source_id"), sourceId},
                     {QStringLiteral("image_path"), imagePath},
                     {QStringLiteral("summary"), read.summary},
                     {QStringLiteral("plan_confidence"), read.planConfidence},
                     {QStringLiteral("source_kind"), QStringLiteral("drawing")},
                     {QStringLiteral("areas"), areas}};
    if (read.imageSize.height() > 0)
        data.insert(QStringLiteral("image_aspect"), double(read.imageSize.width()) / read.imageSize.height());
    return data;
}

FunctionReply extractSitePlan(FunctionCall &call)
{
    if (!call.caller)
        return planRefusal(401, QStringLiteral("Sign in again to read this plan."));
    const QString given = call.body.value(QStringLiteral("source_id")).toString();
    const QUuid id = QUuid::fromString(given);
    if (id.isNull() || given.size() != 36)
        return planRefusal(404, QStringLiteral("That plan upload could not be found."));
    if (call.body.contains(QStringLiteral("mode")))
        return planRefusal(400,
                       QStringLiteral("Tapping single buildings is not available yet. Upload the whole plan instead."));

    // The source as the caller sees it: another organization's, or a farm the
    // caller may not read, is missing; reading a plan needs the right to add one.
    std::optional<QJsonObject> source;
    QString jobId;
    {
        Database &db = call.db();
        Database::Transaction tx(db);
        db.actAs(QStringLiteral("authenticated"),
                 Database::userClaims(call.caller->userId, call.caller->email, call.caller->sessionId));
        source = db.queryOne(QStringLiteral("SELECT id::text, organization_id::text, premises_id::text, storage_path, "
                                            "file_name, premises_id = ANY (public.permitted_farms('siteplans.create')) "
                                            "AS may_create FROM site_plan_sources WHERE id = $1::uuid"),
                             {id.toString(QUuid::WithoutBraces)});
        tx.commit();
    }
    if (!source)
        return planRefusal(404, QStringLiteral("That plan upload could not be found."));
    if (!source->value(QStringLiteral("may_create")).toBool())
        return planRefusal(403, QStringLiteral("You don't have permission to add site plans for this farm."));
    const QString sourceId = source->value(QStringLiteral("id")).toString();
    const QString orgId = source->value(QStringLiteral("organization_id")).toString();
    const QString farmId = source->value(QStringLiteral("premises_id")).toString();
    const QString storagePath = source->value(QStringLiteral("storage_path")).toString();

    {
        Database &db = call.db();
        Database::Transaction tx(db);
        // One run per source at a time; the count of earlier scans decides the quota.
        db.exec(QStringLiteral("SELECT 1 FROM site_plan_sources WHERE id = $1::uuid FOR UPDATE"), {sourceId});
        const qint64 scans = db.scalar(QStringLiteral("SELECT count(*) FROM site_plan_processing_jobs "
                                                      "WHERE source_id = $1::uuid AND status <> 'failed'"),
                                       {sourceId})
                                 .toVariant()
                                 .toLongLong();
        if (scans > kPlanRescanLimit)
            return planRefusal(400, QStringLiteral("This plan has no rescans left. Upload the plan again to start over."));
        jobId =
            db.scalar(QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, "
                                     "stage, status) VALUES ($1::uuid, $2::uuid, $3::uuid, 'reading', 'processing') "
                                     "RETURNING id::text"),
                      {orgId, farmId, sourceId})
                .toString();
        tx.commit();
    }
    call.releaseDatabase();

    auto fail = [&](int status, const QString &message) {
        Database &db = call.db();
        Database::Transaction tx(db);
        db.exec(QStringLiteral("UPDATE site_plan_processing_jobs SET status = 'failed', stage = 'failed', "
                               "error_message = $2, updated_at = now() WHERE id = $1::uuid"),
                {jobId, message});
        tx.commit();
        return planRefusal(status, message);
    };

    QString path;
    try {
        path = Storage::normalizePath(storagePath);
    } catch (const ApiError &) {
        return fail(404, QStringLiteral("The uploaded plan image is missing. Upload it again."));
    }
    const PlanReader::Limits limits;
    QFile file(QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/site-plans/") + path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return fail(404, QStringLiteral("The uploaded plan image is missing. Upload it again."));
    if (file.size() > limits.maxBytes)
        return fail(
            422, QStringLiteral(
                     "The plan image is larger than the reader accepts. Export it at a smaller size and try again."));
    const QByteArray bytes = file.readAll();
    file.close();

    PlanReader::Result read;
    try {
        read = PlanReader::read(bytes, limits);
    } catch (const PlanReader::Refused &refused) {
        return fail(422, QString::fromUtf8(refused.what()));
    } catch (const std::exception &) {
        return fail(500, QStringLiteral("The plan could not be read. Try a clearer export of the drawing."));
    }

    const QJsonObject data = readPlanData(read, sourceId, storagePath);
    const QString title = source->value(QStringLiteral("file_name")).toString().isEmpty()
                              ? QStringLiteral("Plan read from the drawing")
                              : source->value(QStringLiteral("file_name")).toString();
    Database &db = call.db();
    Database::Transaction tx(db);
    // A new reading of a source replaces the draft an earlier one left under review.
    db.exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded', updated_at = now() "
                           "WHERE source_id = $1::uuid AND status = 'in_review'"),
            {sourceId});
    const QString draftId =
        db.scalar(
              QStringLiteral("INSERT INTO site_plan_drafts (organization_id, premises_id, source_id, title, status, "
                             "draft_data, created_by) VALUES ($1::uuid, $2::uuid, $3::uuid, $4, 'in_review', "
                             "$5::jsonb, $6::uuid) RETURNING id::text"),
              {orgId, farmId, sourceId, title.left(200),
               QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), call.caller->userId})
            .toString();
    db.exec(QStringLiteral("UPDATE site_plan_processing_jobs SET status = 'completed', stage = 'done', "
                           "draft_id = $2::uuid, updated_at = now() WHERE id = $1::uuid"),
            {jobId, draftId});
    const qint64 scans = db.scalar(QStringLiteral("SELECT count(*) FROM site_plan_processing_jobs "
                                                  "WHERE source_id = $1::uuid AND status <> 'failed'"),
                                   {sourceId})
                             .toVariant()
                             .toLongLong();
    tx.commit();

    return {200, QJsonObject{{QStringLiteral("draft_id"), draftId},
                             {QStringLiteral("area_count"), read.areas.size()},
                             {QStringLiteral("rescans_remaining"), std::max<qint64>(0, kPlanRescanLimit - (scans - 1))}}};
}

} // namespace

void registerSitePlans(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("extract-site-plan"), &extractSitePlan);
}
