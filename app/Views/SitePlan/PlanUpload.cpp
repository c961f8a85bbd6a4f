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

namespace {

QJsonArray planSourceRow(const QString &orgId, const QString &premisesId, const QString &path, const QString &fileName)
{
    return QJsonArray{QJsonObject{{QStringLiteral("organization_id"), orgId},
                                  {QStringLiteral("premises_id"), premisesId},
                                  {QStringLiteral("storage_path"), path},
                                  {QStringLiteral("file_name"), fileName},
                                  {QStringLiteral("content_type"), QStringLiteral("image/jpeg")}}};
}

} // namespace

namespace PlanUpload {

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
    // A new name every time, so a second upload never replaces the first one's image.
    const QString path = QStringLiteral("org/") + orgId + u'/' + premisesId + QStringLiteral("/siteplan-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    co_await client.uploadStorage(QStringLiteral("site-plans"), path, *bytes, QStringLiteral("image/jpeg"));
    if (!wanted())
        co_return std::nullopt;
    const QJsonArray rows = planSourceRow(orgId, premisesId, path, fileName);
    const QByteArray inserted = co_await client.insert(QStringLiteral("site_plan_sources"), rows, true);
    if (!wanted())
        co_return std::nullopt;
    const auto ids = Decode::rows<IdRow>(inserted);
    if (ids.isEmpty() || ids.first().id.isEmpty())
        throw ClientError::http(500, QStringLiteral("Couldn't register the upload."));
    registered();
    const QJsonObject body{{QStringLiteral("source_id"), ids.first().id}};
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
