// The demo's past plant checks: photos drawn here, screened by the same colour
// screening the plant-diagnosis function runs, with one follow-up question.

#include "Database.h"
#include "Seed.h"
#include "analysis/PlantScreening.h"
#include "codecs/ImageCodecs.h"

#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace {

// A leaf on a light bench, with a patch of `patch` (BGR) over `share` of it.
QByteArray drawLeaf(const cv::Scalar &patch, double share)
{
    cv::Mat image(600, 800, CV_8UC3, cv::Scalar(224, 232, 236));
    cv::Mat leaf = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::ellipse(leaf, cv::Point(400, 300), cv::Size(250, 200), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    image.setTo(cv::Scalar(48, 140, 52), leaf);
    if (share > 0) {
        cv::Mat band = cv::Mat::zeros(image.size(), CV_8UC1);
        cv::rectangle(band, cv::Rect(150, 100, int(500 * share), 400), cv::Scalar(255), cv::FILLED);
        image.setTo(patch, band & leaf);
    }
    std::vector<uchar> jpeg;
    ImageCodecs::encode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
    return QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size()));
}

void store(const QString &dataDir, const QString &path, const QByteArray &bytes)
{
    const QString file = QDir(dataDir).filePath(QStringLiteral("storage/photos/") + path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("A demo plant photo could not be stored.");
}

} // namespace

void seedDiagnoses(Database &db, const QString &dataDir)
{
    const auto plant = db.queryOne(
        QStringLiteral("SELECT p.id::text AS id, p.organization_id::text AS org, p.premises_id::text AS farm, "
                       "p.location_id::text AS space, (SELECT c.created_by::text FROM certificates c "
                       "WHERE c.organization_id = p.organization_id AND c.created_by IS NOT NULL LIMIT 1) AS owner "
                       "FROM plants p JOIN organizations o ON o.id = p.organization_id "
                       "WHERE o.name = 'Green Valley Cultivation' AND p.location_id IS NOT NULL "
                       "ORDER BY p.internal_code LIMIT 1"));
    if (!plant)
        return;
    const QString orgId = plant->value(QStringLiteral("org")).toString();
    struct Check
    {
        cv::Scalar patch;
        double share;
        int daysAgo;
        bool forPlant;
    };
    const Check checks[] = {
        {cv::Scalar(255, 255, 255), 0.22, 2, true}, // white powdery patches
        {cv::Scalar(0, 0, 0), 0.0, 20, false},      // a healthy leaf
    };
    QString firstId;
    for (const Check &c : checks) {
        const QByteArray photo = drawLeaf(c.patch, c.share);
        const PlantScreening::Report report = PlantScreening::screen(photo);
        if (!report.complete)
            throw std::runtime_error("A demo plant photo did not screen.");
        const QString path = QStringLiteral("org/") + orgId + QStringLiteral("/plant-diagnosis/") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
        store(dataDir, path, photo);
        db.exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ('photos', $1, "
                               "$2::uuid, jsonb_build_object('mimetype', 'image/jpeg', 'size', $3::bigint))"),
                {path, plant->value(QStringLiteral("owner")).toString(), qint64(photo.size())});
        const QString id =
            db.scalar(
                  QStringLiteral(
                      "INSERT INTO plant_diagnoses (organization_id, premises_id, location_id, plant_id, "
                      "photo_path, status, summary, severity, findings, treatment_plan, confidence, created_at, "
                      "created_by) VALUES ($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5, 'complete', $6, $7, "
                      "$8::jsonb, $9::jsonb, $10, now() - make_interval(days => $11), $12::uuid) RETURNING id::text"),
                  {orgId, plant->value(QStringLiteral("farm")).toString(),
                   c.forPlant ? plant->value(QStringLiteral("space")) : QVariant(),
                   c.forPlant ? plant->value(QStringLiteral("id")) : QVariant(), path, report.summary, report.severity,
                   QString::fromUtf8(QJsonDocument(report.findingsJson()).toJson(QJsonDocument::Compact)),
                   QString::fromUtf8(QJsonDocument(report.treatmentPlanJson()).toJson(QJsonDocument::Compact)),
                   report.confidence, c.daysAgo, plant->value(QStringLiteral("owner")).toString()})
                .toString();
        if (firstId.isEmpty())
            firstId = id;
    }
    db.exec(QStringLiteral(
                "INSERT INTO plant_diagnosis_messages (diagnosis_id, role, content, created_at) VALUES "
                "($1::uuid, 'user', 'Should I move this plant away from the others?', now() - interval '2 days'), "
                "($1::uuid, 'assistant', $2, now() - interval '2 days' + interval '1 second')"),
            {firstId, QStringLiteral("A search of this check and the plant-problem notes (not an AI answer) found:\n\n"
                                     "**Powdery mildew**: White powder that wipes off the leaf. Isolate the plant, "
                                     "remove the worst leaves, lower humidity below 55 % and keep air moving.")});
}
