// extract-site-plan: reads an uploaded plan drawing (PlanReader: outlines with
// OpenCV, labels with Tesseract) into a site plan draft under review, keeping
// a processing-job row that says how the run went. Honest and local: what the
// drawing does not show is not invented.

#include "ApiError.h"
#include "Database.h"
#include "FootprintFinder.h"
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

#include <algorithm>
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

// The tap form: finds the footprint of the one structure under a tapped point
// of a satellite capture (FootprintFinder, OpenCV) and appends it to the farm's
// draft, creating the draft on the first tap. Nothing found is still an answer:
// the draft id without a new key.
FunctionReply tapFailure(int status, const QString &message)
{
    return {status, QJsonObject{{QStringLiteral("error"), message}}};
}

bool isTapUuid(const QString &text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

std::optional<std::array<double, 4>> tapRoiOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 4)
        return std::nullopt;
    std::array<double, 4> r{};
    for (int i = 0; i < 4; ++i) {
        if (!a[i].isDouble() || !std::isfinite(a[i].toDouble()))
            return std::nullopt;
        r[size_t(i)] = std::clamp(a[i].toDouble(), 0.0, 1.0);
    }
    if (!(r[0] < r[2] && r[1] < r[3]))
        return std::nullopt;
    return r;
}

// Caps the bytes read of a stored capture: a capture is a few megabytes at most.
constexpr qint64 kLargestCaptureBytes = 40 * 1024 * 1024;

void actAsTapCaller(Database &db, const Caller &caller)
{
    db.actAs(QStringLiteral("authenticated"), Database::userClaims(caller.userId, caller.email, caller.sessionId));
}

FunctionReply tapScan(FunctionCall &call)
{
    const Caller caller = *call.caller;
    const QString sourceId = call.body.value(QStringLiteral("source_id")).toString();
    const QString draftId = call.body.value(QStringLiteral("draft_id")).toString();
    const QString pinId = call.body.value(QStringLiteral("tap_pin_id")).toString();
    const std::optional<std::array<double, 4>> roi = tapRoiOf(call.body.value(QStringLiteral("roi")));
    const QJsonArray tapArray = call.body.value(QStringLiteral("tap_point")).toArray();
    if (!isTapUuid(sourceId) || (call.body.contains(QStringLiteral("draft_id")) && !isTapUuid(draftId)) || !roi ||
        tapArray.size() != 2 || !tapArray[0].isDouble() || !tapArray[1].isDouble() ||
        (!pinId.isEmpty() && pinId.size() > 64))
        return tapFailure(400, QStringLiteral("Send a source, a region and a tap point inside it."));
    const QPointF tap(tapArray[0].toDouble(), tapArray[1].toDouble());

    // The source as the caller sees it: another organization's is missing.
    std::optional<QJsonObject> source;
    {
        Database &db = call.db();
        Database::Transaction tx(db);
        actAsTapCaller(db, caller);
        source = db.queryOne(QStringLiteral("SELECT id::text, organization_id::text, premises_id::text, storage_path, "
                                            "geo FROM site_plan_sources WHERE id = $1::uuid"),
                             {sourceId});
    }
    call.releaseDatabase();
    if (!source)
        return tapFailure(404, QStringLiteral("That capture could not be found."));

    QByteArray bytes;
    try {
        const QString path = Storage::normalizePath(source->value(QStringLiteral("storage_path")).toString());
        QFile file(QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/site-plans/") + path));
        if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestCaptureBytes)
            bytes = file.readAll();
    } catch (const ApiError &) {
    }
    if (bytes.isEmpty())
        return tapFailure(404, QStringLiteral("The captured image could not be read."));

    const std::optional<FootprintFinder::Footprint> found = FootprintFinder::find(bytes, *roi, tap);

    Database &db = call.db();
    Database::Transaction tx(db);
    actAsTapCaller(db, caller);
    const QString premisesId = source->value(QStringLiteral("premises_id")).toString();
    QString draft = draftId;
    if (draft.isEmpty()) {
        QJsonObject data{{QStringLiteral("areas"), QJsonArray()},
                         {QStringLiteral("source_id"), sourceId},
                         {QStringLiteral("image_path"), source->value(QStringLiteral("storage_path"))},
                         {QStringLiteral("source_kind"), QStringLiteral("satellite")},
                         {QStringLiteral("summary"),
                          QStringLiteral("Footprints outlined on this device from a satellite capture.")}};
        if (source->value(QStringLiteral("geo")).isObject())
            data.insert(QStringLiteral("geo"), source->value(QStringLiteral("geo")));
        draft = db.scalar(QStringLiteral("INSERT INTO site_plan_drafts (organization_id, premises_id, source_id, "
                                         "title, draft_data) VALUES ($1::uuid, $2::uuid, $3::uuid, $4, $5::jsonb) "
                                         "RETURNING id::text"),
                          {source->value(QStringLiteral("organization_id")).toString(), premisesId, sourceId,
                           QStringLiteral("Satellite capture"),
                           QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))})
                    .toString();
    } else {
        // The draft must be one of the same farm, under review, that the caller may change.
        const std::optional<QJsonObject> row =
            db.queryOne(QStringLiteral("SELECT id FROM site_plan_drafts WHERE id = $1::uuid AND premises_id = $2::uuid "
                                       "AND status = 'in_review' FOR UPDATE"),
                        {draft, premisesId});
        if (!row)
            return tapFailure(404, QStringLiteral("That draft could not be found."));
    }

    QJsonArray newKeys;
    if (found) {
        const qint64 count =
            db.scalar(QStringLiteral("SELECT jsonb_array_length(draft_data -> 'areas') FROM site_plan_drafts "
                                     "WHERE id = $1::uuid"),
                      {draft})
                .toInteger();
        const QString key = QStringLiteral("tap-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QJsonArray points;
        for (const QPointF &p : found->outline)
            points.append(QJsonArray{p.x(), p.y()});
        QJsonObject area{{QStringLiteral("key"), key},
                         {QStringLiteral("name"), QStringLiteral("Structure %1").arg(count + 1)},
                         {QStringLiteral("location_type"),
                          found->brightRoof ? QStringLiteral("greenhouse") : QStringLiteral("shed")},
                         {QStringLiteral("parent_key"), QString()},
                         {QStringLiteral("confidence"), 0.5},
                         {QStringLiteral("shape"), QJsonObject{{QStringLiteral("type"), QStringLiteral("polygon")},
                                                               {QStringLiteral("points"), points}}}};
        if (!pinId.isEmpty())
            area.insert(QStringLiteral("tap_pin_id"), pinId);
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                               "(draft_data -> 'areas') || jsonb_build_array($2::jsonb)), updated_at = now() "
                               "WHERE id = $1::uuid"),
                {draft, QString::fromUtf8(QJsonDocument(area).toJson(QJsonDocument::Compact))});
        newKeys.append(key);
    }
    const qint64 areaCount =
        db.scalar(QStringLiteral("SELECT jsonb_array_length(draft_data -> 'areas') FROM site_plan_drafts "
                                 "WHERE id = $1::uuid"),
                  {draft})
            .toInteger();
    tx.commit();
    return {200, QJsonObject{{QStringLiteral("draft_id"), draft},
                             {QStringLiteral("area_count"), areaCount},
                             {QStringLiteral("new_area_keys"), newKeys}}};
}

FunctionReply extractSitePlan(FunctionCall &call)
{
    if (!call.caller)
        return planRefusal(401, QStringLiteral("Sign in again to read this plan."));
    if (call.body.value(QStringLiteral("mode")).toString() == QLatin1String("tap"))
        return tapScan(call);
    const QString given = call.body.value(QStringLiteral("source_id")).toString();
    const QUuid id = QUuid::fromString(given);
    if (id.isNull() || given.size() != 36)
        return planRefusal(404, QStringLiteral("That plan upload could not be found."));
    if (call.body.contains(QStringLiteral("mode")))
        return planRefusal(400, QStringLiteral("That way of reading a site plan is not known."));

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
            return planRefusal(400,
                               QStringLiteral("This plan has no rescans left. Upload the plan again to start over."));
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

    return {200,
            QJsonObject{{QStringLiteral("draft_id"), draftId},
                        {QStringLiteral("area_count"), read.areas.size()},
                        {QStringLiteral("rescans_remaining"), std::max<qint64>(0, kPlanRescanLimit - (scans - 1))}}};
}

} // namespace

void registerSitePlans(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("extract-site-plan"), &extractSitePlan);
}
