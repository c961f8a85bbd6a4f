// extract-site-plan, tap form: finds the footprint of the one structure under a
// tapped point of a satellite capture (FootprintFinder, OpenCV, on this
// machine) and appends it to the farm's draft, creating the draft on the first
// tap. Nothing found is still an answer: the draft id without a new key.

#include "ApiError.h"
#include "Database.h"
#include "FootprintFinder.h"
#include "Registry.h"
#include "Storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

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
        return tapFailure(401, QStringLiteral("Sign in again to read this site plan."));
    if (call.body.value(QStringLiteral("mode")).toString() == QLatin1String("tap"))
        return tapScan(call);
    return tapFailure(501, QStringLiteral("This backend reads site plans only footprint by footprint (the tap form)."));
}

} // namespace

void registerSitePlans(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("extract-site-plan"), &extractSitePlan);
}
