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
#include "analysis/ImageIntake.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

FunctionReply planRefusal(int status, const QString &message)
{
    return {status,
            QJsonObject{{QStringLiteral("code"), QStringLiteral("P0001")}, {QStringLiteral("message"), message}}};
}

// What the reader found, as PlanData; the procedure that files it adds what the
// source says (its id, image, kind and geographic frame).
QJsonObject readPlanData(const PlanReader::Result &read)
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
    QJsonObject data{{QStringLiteral("summary"), read.summary},
                     {QStringLiteral("plan_confidence"), read.planConfidence},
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

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FunctionReply tapScan(FunctionCall &call)
{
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

    // The capture as the caller sees it (another organization's is missing), and
    // whether they may draw on its farm's drafts: asked before the image is read,
    // so someone who may only look costs the gateway nothing.
    QJsonObject source;
    bool mayDraw = false;
    {
        Database::Transaction tx(call.db());
        call.actAsCaller();
        source = call.db().scalar(QStringLiteral("SELECT public.site_plan_capture($1::uuid)"), {sourceId}).toObject();
        if (!source.isEmpty())
            mayDraw = call.db()
                          .scalar(QStringLiteral("SELECT $1::uuid = ANY (public.permitted_farms('siteplans.create', "
                                                 "'siteplans.update'))"),
                                  {source.value(QStringLiteral("premises_id")).toString()})
                          .toBool();
    }
    call.releaseDatabase();
    if (source.isEmpty())
        return tapFailure(404, QStringLiteral("That capture could not be found."));
    if (!mayDraw)
        return tapFailure(403, QStringLiteral("You don't have permission to add site plans for this farm."));

    std::optional<FootprintFinder::Footprint> found;
    try {
        std::optional<QByteArray> bytes;
        try {
            const QString path = Storage::normalizePath(source.value(QStringLiteral("storage_path")).toString());
            bytes =
                ImageIntake::readFile(QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/site-plans/") + path),
                                      FootprintFinder::kLimits.maxBytes);
        } catch (const ApiError &) {
        }
        if (!bytes)
            return tapFailure(404, QStringLiteral("The captured image could not be read."));
        found = FootprintFinder::find(*bytes, *roi, tap);
    } catch (const ImageIntake::Refused &refused) {
        const bool tooLarge = refused.reason() == ImageIntake::Reason::TooManyBytes ||
                              refused.reason() == ImageIntake::Reason::TooManyPixels;
        return tapFailure(422, tooLarge ? QStringLiteral("The captured image is larger than a capture can be. "
                                                         "Capture the farm again.")
                                        : QStringLiteral("The captured image is damaged or is not a PNG or JPEG "
                                                         "image. Capture the farm again."));
    }
    // The procedure names the area and gives it its key.
    QVariant area;
    if (found) {
        QJsonArray points;
        for (const QPointF &p : found->outline)
            points.append(QJsonArray{p.x(), p.y()});
        QJsonObject object{{QStringLiteral("location_type"),
                            found->brightRoof ? QStringLiteral("greenhouse") : QStringLiteral("shed")},
                           {QStringLiteral("parent_key"), QString()},
                           {QStringLiteral("confidence"), 0.5},
                           {QStringLiteral("shape"), QJsonObject{{QStringLiteral("type"), QStringLiteral("polygon")},
                                                                 {QStringLiteral("points"), points}}}};
        if (!pinId.isEmpty())
            object.insert(QStringLiteral("tap_pin_id"), pinId);
        area = compactJson(object);
    }

    Database::Transaction tx(call.db());
    call.actAsCaller();
    QJsonObject added;
    try {
        added = call.db()
                    .scalar(QStringLiteral("SELECT public.add_tapped_footprint($1::uuid, $2::uuid, $3::jsonb)"),
                            {sourceId, draftId.isEmpty() ? QVariant() : QVariant(draftId), area})
                    .toObject();
    } catch (const ApiError &refused) {
        if (refused.status() >= 500)
            throw;
        return tapFailure(refusalStatus(refused), refusalMessage(refused));
    }
    tx.commit();
    return {200, added};
}

// The reading of an opened job's image, up to the finished draft. `fail` ends
// the job with a reason and gives the answer for it.
template <typename Fail>
FunctionReply readOpenedPlan(FunctionCall &call, const QString &storagePath, const QString &jobId, Fail &fail)
{
    QString path;
    try {
        path = Storage::normalizePath(storagePath);
    } catch (const ApiError &) {
        return fail(404, QStringLiteral("The uploaded plan image is missing. Upload it again."));
    }
    const PlanReader::Limits limits;
    std::optional<QByteArray> bytes;
    try {
        bytes = ImageIntake::readFile(QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/site-plans/") + path),
                                      limits.maxBytes);
    } catch (const ImageIntake::Refused &) {
        return fail(
            422, QStringLiteral(
                     "The plan image is larger than the reader accepts. Export it at a smaller size and try again."));
    }
    if (!bytes)
        return fail(404, QStringLiteral("The uploaded plan image is missing. Upload it again."));

    PlanReader::Result read;
    try {
        read = PlanReader::read(*bytes, limits);
    } catch (const PlanReader::Refused &refused) {
        return fail(422, QString::fromUtf8(refused.what()));
    } catch (const cv::Exception &) {
        return fail(500, QStringLiteral("The plan could not be read. Try a clearer export of the drawing."));
    }
    bytes.reset();

    // Refused now (the caller lost the right to add plans while the image was read,
    // or the plan's shapes are refused): the job ends failed with the reason, so
    // the farm's screen stops waiting on it.
    QJsonObject finished;
    try {
        Database::Transaction tx(call.db());
        call.actForCaller();
        finished = call.db()
                       .scalar(QStringLiteral("SELECT public.finish_site_plan_reading($1::uuid, $2::jsonb)"),
                               {jobId, compactJson(readPlanData(read))})
                       .toObject();
        tx.commit();
    } catch (const ApiError &refused) {
        if (refused.status() >= 500)
            throw;
        return fail(refusalStatus(refused), refusalMessage(refused));
    }

    return {200,
            QJsonObject{{QStringLiteral("draft_id"), finished.value(QStringLiteral("draft_id"))},
                        {QStringLiteral("area_count"), read.areas.size()},
                        {QStringLiteral("rescans_remaining"), finished.value(QStringLiteral("rescans_remaining"))}}};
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

    // The procedure decides whether the caller may read this source now (their
    // farm, their right to add plans, the rescans left) and opens its job.
    QJsonObject started;
    {
        Database::Transaction tx(call.db());
        call.actForCaller();
        try {
            started = call.db()
                          .scalar(QStringLiteral("SELECT public.start_site_plan_reading($1::uuid)"),
                                  {id.toString(QUuid::WithoutBraces)})
                          .toObject();
        } catch (const ApiError &refused) {
            if (refused.status() >= 500)
                throw;
            return planRefusal(refusalStatus(refused), refusalMessage(refused));
        }
        tx.commit();
    }
    call.releaseDatabase();
    const QString jobId = started.value(QStringLiteral("job_id")).toString();
    const QString storagePath = started.value(QStringLiteral("storage_path")).toString();

    auto fail = [&](int status, const QString &message) {
        Database::Transaction tx(call.db());
        call.actForCaller();
        call.db().exec(QStringLiteral("SELECT public.fail_site_plan_reading($1::uuid, $2)"), {jobId, message});
        tx.commit();
        return planRefusal(status, message);
    };
    // From here on the job is open: whatever goes wrong ends it failed, which
    // gives the source its scan back and stops the farm's screen waiting on it.
    try {
        return readOpenedPlan(call, storagePath, jobId, fail);
    } catch (const std::exception &) {
        try {
            fail(500, QStringLiteral("The plan could not be read. Try again."));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "a plan reading could not be marked failed: %s\n", e.what());
        }
        throw;
    }
}

} // namespace

void registerSitePlans(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("extract-site-plan"), &extractSitePlan);
}
