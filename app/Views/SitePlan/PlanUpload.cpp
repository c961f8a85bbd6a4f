#include "PlanUpload.h"

#include "PlanIntake.h"
#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/OffThread.h"
#include "backend/SupabaseClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <chrono>

namespace PlanUpload {

QCoro::Task<std::optional<QString>> store(Source source, QString orgId, QString premisesId,
                                          std::function<bool()> wanted)
{
    SupabaseClient &client = SupabaseClient::shared();
    const bool satellite = !source.geo.isEmpty();
    // A new name every time, so a second upload never replaces the first one's image.
    const QString path = QStringLiteral("org/") + orgId + u'/' + premisesId + u'/' + source.namePrefix +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    // Everything a request needs is named before it is awaited (GCC keeps the
    // temporaries of an awaited expression in the coroutine frame).
    const QString bucket = QStringLiteral("site-plans");
    const QString jpegType = QStringLiteral("image/jpeg");
    const QString table = QStringLiteral("site_plan_sources");
    QJsonObject row{{QStringLiteral("organization_id"), orgId},
                    {QStringLiteral("premises_id"), premisesId},
                    {QStringLiteral("storage_path"), path},
                    {QStringLiteral("file_name"), source.fileName},
                    {QStringLiteral("content_type"), jpegType}};
    if (satellite) {
        row.insert(QStringLiteral("kind"), QStringLiteral("satellite"));
        row.insert(QStringLiteral("geo"), source.geo);
    }
    const QJsonArray rows{row};
    co_await client.uploadStorage(bucket, path, source.jpeg, jpegType);
    if (!wanted())
        co_return std::nullopt;
    const QByteArray inserted = co_await client.insert(table, rows, true);
    if (!wanted())
        co_return std::nullopt;
    const auto ids = Decode::rows<IdRow>(inserted);
    if (ids.isEmpty() || ids.first().id.isEmpty())
        throw ClientError::http(500, satellite ? QStringLiteral("Couldn't register the satellite capture.")
                                               : QStringLiteral("Couldn't register the upload."));
    co_return ids.first().id;
}

QCoro::Task<std::optional<DraftReview::ExtractResult>> uploadAndRead(QImage image, QString fileName, QString orgId,
                                                                     QString premisesId, std::function<bool()> wanted,
                                                                     std::function<void()> registered)
{
    SupabaseClient &client = SupabaseClient::shared();
    // Scaled and encoded on the pool: a plan may be a very large picture.
    const QImage plan = image;
    auto encode = [plan] { return PlanIntake::jpeg(PlanIntake::downscaled(plan, PlanIntake::kUploadEdge), 85); };
    const std::optional<QByteArray> bytes = co_await offThread(std::move(encode));
    if (!bytes)
        throw ClientError::http(422, QStringLiteral("Couldn't encode the image."));
    const Source picked{*bytes, fileName, QStringLiteral("siteplan-"), {}};
    const std::optional<QString> sourceId = co_await store(picked, orgId, premisesId, wanted);
    if (!sourceId)
        co_return std::nullopt;
    registered();
    const QJsonObject body{{QStringLiteral("source_id"), *sourceId}};
    const std::chrono::milliseconds limit = std::chrono::seconds(kExtractSeconds);
    const QByteArray reply = co_await client.invokeFunction(QStringLiteral("extract-site-plan"), body, limit);
    if (!wanted())
        co_return std::nullopt;
    co_return DraftReview::ExtractResult::fromJson(DraftReview::answerObject(reply));
}

QCoro::Task<DraftReview::ExtractResult> readAgain(QString sourceId)
{
    // The source alone: the reader finds the image and the farm from it.
    const QJsonObject body{{QStringLiteral("source_id"), sourceId}};
    const std::chrono::milliseconds limit = std::chrono::seconds(kExtractSeconds);
    const QByteArray reply =
        co_await SupabaseClient::shared().invokeFunction(QStringLiteral("extract-site-plan"), body, limit);
    co_return DraftReview::ExtractResult::fromJson(DraftReview::answerObject(reply));
}

} // namespace PlanUpload
