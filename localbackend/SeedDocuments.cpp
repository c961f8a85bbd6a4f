// The demo's document library: a few files of the first organization, stored
// in the bucket as an upload would store them, and the licence's scanned copy
// on its certificate.

#include "Database.h"
#include "Seed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace {

struct DemoDocument
{
    const char *fileName;
    const char *contentType;
    const char *body;
    const char *farm; // farm name, or nullptr for organization-wide
    int daysAgo;
    bool archived;
};

const DemoDocument kDemoDocuments[] = {
    {"Site security plan.txt", "text/plain",
     "Site security plan\nCameras cover every entrance and the vault.\nVisitors sign in at the office.\n",
     "North Field Farm", 40, false},
    {"Water test results.csv", "text/csv", "sample,date,ph,ec\nWell 1,2026-11-02,6.4,0.8\nWell 2,2026-11-02,6.7,0.9\n",
     "North Field Farm", 12, false},
    {"Staff training log.txt", "text/plain", "Pesticide handling refresher: all growers, November.\n", nullptr, 90,
     true},
};

void storeDemoFile(const QString &dataDir, const QString &path, const QByteArray &bytes)
{
    const QString file = QDir(dataDir).filePath(QStringLiteral("storage/documents/") + path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("A demo document could not be stored.");
}

} // namespace

void seedDocuments(Database &db, const QString &dataDir)
{
    const auto org = db.queryOne(QStringLiteral("SELECT id::text AS id FROM organizations WHERE name = "
                                                "'Green Valley Cultivation'"));
    if (!org)
        return;
    const QString orgId = org->value(QStringLiteral("id")).toString();
    // The demo's owner, who recorded its certificates.
    const QString owner = db.scalar(QStringLiteral("SELECT created_by::text FROM certificates WHERE "
                                                   "organization_id = $1::uuid AND created_by IS NOT NULL LIMIT 1"),
                                    {orgId})
                              .toString();
    for (const DemoDocument &d : kDemoDocuments) {
        const QString fileName = QString::fromUtf8(d.fileName);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QString cleaned = fileName;
        cleaned.replace(u' ', u'_');
        const QString path = QStringLiteral("org/") + orgId + QStringLiteral("/documents/") + uuid + u'-' + cleaned;
        const QByteArray bytes(d.body);
        storeDemoFile(dataDir, path, bytes);
        db.exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ('documents', "
                               "$1, $2::uuid, jsonb_build_object('mimetype', $3::text, 'size', $4::bigint))"),
                {path, owner, QString::fromUtf8(d.contentType), qint64(bytes.size())});
        db.exec(
            QStringLiteral("INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, "
                           "content_type, size_bytes, uploaded_by, premises_id, created_at, archived_at) "
                           "VALUES ($1::uuid, 'document', $2, $3, $4, $5, $6, $7::uuid, "
                           "(SELECT id FROM premises WHERE organization_id = $1::uuid AND name = $8), "
                           "now() - make_interval(days => $9), CASE WHEN $10 THEN now() - interval '2 days' END)"),
            {orgId, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), path, fileName,
             QString::fromUtf8(d.contentType), qint64(bytes.size()), owner,
             d.farm ? QVariant(QString::fromUtf8(d.farm)) : QVariant(), d.daysAgo, d.archived});
    }
}
