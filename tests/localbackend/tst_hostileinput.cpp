#include "ClientAddress.h"
#include "Database.h"
#include "EngineFixture.h"
#include "FailureLog.h"
#include "HostileFiles.h"
#include "TestMain.h"
#include "analysis/ImageIntake.h"
#include "analysis/PlantScreening.h"
#include "handlers/ChildProcess.h"
#include "handlers/DocumentReader.h"
#include "handlers/FootprintFinder.h"
#include "handlers/PlanReader.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Fixture;

namespace {

// A small drawing with a few outlines, encoded.
QByteArray encoded(QSize size, const char *format, int quality = -1)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(size.width() / 8, size.height() / 8, size.width() / 3, size.height() / 3);
    painter.setBrush(QColor(60, 140, 60));
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() * 2 / 3), size.width() / 6, size.height() / 6);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A real PNG whose header declares `side` x `side` pixels: a few hundred bytes
// that would take gigabytes to decode.
QByteArray pngDeclaring(int side)
{
    QByteArray png = encoded({64, 64}, "PNG");
    const char dims[] = {char(side >> 24), char(side >> 16), char(side >> 8), char(side)};
    png.replace(16, 4, QByteArray(dims, 4));
    png.replace(20, 4, QByteArray(dims, 4));
    return png;
}

// A JPEG whose frame header declares another size.
QByteArray jpegDeclaring(QByteArray jpeg, int width, int height)
{
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    if (frame >= 0) {
        jpeg[frame + 5] = char(height >> 8);
        jpeg[frame + 6] = char(height);
        jpeg[frame + 7] = char(width >> 8);
        jpeg[frame + 8] = char(width);
    }
    return jpeg;
}

QByteArray cutShort(const QByteArray &bytes)
{
    return bytes.left(bytes.size() * 2 / 3);
}

} // namespace

// Hostile files and requests: images that declare more than they hold, files
// cut short or damaged, huge PDF pages, forged client addresses, ambiguous
// request framing. Each reader refuses what is past its caps before it
// decodes anything, and says why.
class TestHostileInput : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;
    QTemporaryDir m_dir;

    QString upload(HttpClient &client, const QString &bucket, const QString &path, const QByteArray &bytes,
                   const QByteArray &type)
    {
        const HttpReply stored = client.send("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, path),
                                             bytes, {{"Content-Type", type}});
        return stored.status == 200 ? path : QString();
    }

    QString planSource(HttpClient &client, const QString &name, const QByteArray &bytes, const QString &kind = {})
    {
        const QString path = QStringLiteral("org/%1/%2/%3").arg(kOrgA, kFarmA1, name);
        if (upload(client, QStringLiteral("site-plans"), path, bytes, "image/png").isEmpty())
            return {};
        QJsonObject row{{"organization_id", kOrgA},
                        {"premises_id", kFarmA1},
                        {"storage_path", path},
                        {"file_name", name},
                        {"content_type", "image/png"}};
        if (!kind.isEmpty())
            row.insert("kind", kind);
        const HttpReply made = client.postJson(QStringLiteral("/rest/v1/site_plan_sources"), QJsonArray{row},
                                               {{"Prefer", "return=representation"}});
        return made.json().toArray().first().toObject().value("id").toString();
    }

    QString document(HttpClient &client, const QString &name, const QByteArray &bytes, const QByteArray &type)
    {
        const QString path = QStringLiteral("org/%1/documents/%2").arg(kOrgA, name);
        if (upload(client, QStringLiteral("documents"), path, bytes, type).isEmpty())
            return {};
        const HttpReply row = client.postJson(QStringLiteral("/rest/v1/attachments"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"entity_type", "certificate"},
                                                                     {"entity_id", name},
                                                                     {"storage_path", path},
                                                                     {"file_name", name},
                                                                     {"content_type", QString::fromLatin1(type)},
                                                                     {"size_bytes", bytes.size()},
                                                                     {"uploaded_by", kAlice}}},
                                              {{"Prefer", "return=representation"}});
        return row.json().toArray().first().toObject().value("id").toString();
    }

    // The statuses of a source's reading jobs, oldest first.
    QStringList jobsOf(const QString &sourceId)
    {
        QStringList out;
        const QJsonArray rows = admin(m_backend)->query(
            QStringLiteral("SELECT status || '/' || coalesce(stage, '') AS s FROM site_plan_processing_jobs "
                           "WHERE source_id = $1::uuid ORDER BY created_at"),
            {sourceId});
        for (const QJsonValue &row : rows)
            out.append(row.toObject().value("s").toString());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("--trusted-proxy"), QStringLiteral("10.9.0.0/16")}));
        // Managers read, add and change site plans and add plant checks; viewers read site plans.
        admin(m_backend)->exec(QStringLiteral(
            "INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p "
            "WHERE (r.name = 'Manager' AND p.key IN ('siteplans.read', 'siteplans.create', 'siteplans.update', "
            "'plants.create')) OR (r.name = 'Viewer' AND p.key = 'siteplans.read') ON CONFLICT DO NOTHING"));
    }

    // --- the one image intake --------------------------------------------------------------------

    void headersAreReadWithoutDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<bool>("whole");
        const QByteArray png = encoded({300, 200}, "PNG");
        const QByteArray jpeg = encoded({300, 200}, "JPEG");
        QTest::newRow("png") << png << QSize(300, 200) << true;
        QTest::newRow("jpeg") << jpeg << QSize(300, 200) << true;
        QTest::newRow("png cut short") << cutShort(png) << QSize(300, 200) << false;
        QTest::newRow("jpeg cut short") << cutShort(jpeg) << QSize(300, 200) << false;
        QTest::newRow("png declaring 30000 px a side") << pngDeclaring(30000) << QSize(30000, 30000) << true;
        QTest::newRow("jpeg declaring 7000 x 7000, cut short")
            << cutShort(jpegDeclaring(encoded({640, 480}, "JPEG"), 7000, 7000)) << QSize(7000, 7000) << false;
    }
    void headersAreReadWithoutDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, declared);
        QFETCH(bool, whole);
        const auto header = ImageIntake::header(bytes);
        QVERIFY(header);
        QCOMPARE(header->size, declared);
        QCOMPARE(ImageIntake::complete(bytes, header->format), whole);
    }

    // Each reader with its own caps: what declares more pixels than it takes is
    // refused from the header, a file cut short or damaged as such, and
    // anything but PNG and JPEG as no image.
    void everyReaderRefusesBeforeDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("reason");
        QTest::newRow("a tiny png declaring 30000 x 30000")
            << pngDeclaring(30000) << int(ImageIntake::Reason::TooManyPixels);
        QTest::newRow("a png declaring 12000 x 12000")
            << pngDeclaring(12000) << int(ImageIntake::Reason::TooManyPixels);
        QTest::newRow("a jpeg declaring 12 megapixels, cut short")
            << cutShort(jpegDeclaring(encoded({640, 480}, "JPEG"), 4000, 3000)) << int(ImageIntake::Reason::Damaged);
        QTest::newRow("a jpeg cut short") << cutShort(encoded({800, 600}, "JPEG")) << int(ImageIntake::Reason::Damaged);
        QTest::newRow("a png cut short") << cutShort(encoded({800, 600}, "PNG")) << int(ImageIntake::Reason::Damaged);
        QTest::newRow("a gif") << QByteArray("GIF89a\x10\x00\x10\x00", 10) << int(ImageIntake::Reason::NotAnImage);
    }
    void everyReaderRefusesBeforeDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, reason);
        const auto expected = ImageIntake::Reason(reason);

        // The tap form's footprint finder.
        try {
            FootprintFinder::find(bytes, {0.1, 0.1, 0.9, 0.9}, QPointF(0.5, 0.5));
            QFAIL("the footprint finder read it");
        } catch (const ImageIntake::Refused &refused) {
            QCOMPARE(refused.reason(), expected);
        }
        // The plan reader.
        try {
            PlanReader::read(bytes);
            QFAIL("the plan reader read it");
        } catch (const PlanReader::Refused &refused) {
            const QString why = QString::fromUtf8(refused.what());
            QVERIFY2(expected == ImageIntake::Reason::TooManyPixels ? why.contains("more pixels")
                     : expected == ImageIntake::Reason::Damaged     ? why.contains("damaged or cut short")
                                                                    : why.contains("not a PNG or JPEG"),
                     qPrintable(why));
        }
        // The plant screening.
        const PlantScreening::Report screened = PlantScreening::screen(bytes);
        QVERIFY(!screened.complete);
        QVERIFY2(screened.error.contains(expected == ImageIntake::Reason::TooManyPixels ? "too large"
                                         : expected == ImageIntake::Reason::Damaged     ? "damaged or cut short"
                                                                                        : "could not be read"),
                 qPrintable(screened.error));
        // Document reading's photos, handed to OCR only past the intake.
        const QString file = m_dir.filePath(QStringLiteral("hostile-photo"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QVERIFY_THROWS_EXCEPTION(DocumentReader::Unreadable, DocumentReader::readText(file));
    }

    void largeImagesAreDecodedSmallerForSmallWork_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("fraction");
        QTest::newRow("no working edge") << QSize(1600, 1200) << 0 << 1;
        QTest::newRow("twice the edge") << QSize(1600, 1200) << 640 << 2;
        QTest::newRow("below twice the edge") << QSize(1000, 700) << 640 << 1;
        QTest::newRow("an eighth at most") << QSize(40000, 3000) << 100 << 8;
        QTest::newRow("the longer side counts") << QSize(700, 2600) << 640 << 4;
    }
    void largeImagesAreDecodedSmallerForSmallWork()
    {
        QFETCH(QSize, size);
        QFETCH(int, edge);
        QFETCH(int, fraction);
        QCOMPARE(ImageIntake::reduction(size, edge), fraction);
        // And the screening reads such a photo (decoded smaller, not refused as damaged).
        if (edge == 640 && fraction > 1) {
            const PlantScreening::Report r = PlantScreening::screen(encoded(size, "JPEG"));
            QVERIFY2(r.complete || r.error.contains("No plant"), qPrintable(r.error));
        }
    }

    // --- bounded PDF pages and helper programs ---------------------------------------------------

    void largePagesRenderAtALowerResolution_data()
    {
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<int>("dpi");
        QTest::newRow("letter") << QSizeF(612, 792) << 300;
        QTest::newRow("a0 poster") << QSizeF(2384, 3370) << 87;
        QTest::newRow("a 9000 pt square") << QSizeF(9000, 9000) << 27;
        QTest::newRow("the largest page a pdf may have") << QSizeF(14400, 14400) << 17;
        QTest::newRow("no size") << QSizeF(0, 0) << 300;
    }
    void largePagesRenderAtALowerResolution()
    {
        QFETCH(QSizeF, points);
        QFETCH(int, dpi);
        const DocumentReader::Limits limits;
        QCOMPARE(DocumentReader::renderDpi(points, limits), dpi);
        const double pixels = points.width() / 72 * dpi * points.height() / 72 * dpi;
        QVERIFY(pixels <= double(limits.pagePixels));
    }

    void helperProgramsRunWithinMemoryAndProcessorLimits()
    {
        const auto out = ChildProcess::output(QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QStringLiteral("ulimit -v; ulimit -t")},
                                              std::chrono::seconds(5), {}, 256LL * 1024 * 1024);
        QVERIFY(out);
        QCOMPARE(out->split('\n').mid(0, 2), (QList<QByteArray>{"262144", "5"}));
    }

    // A PDF of one 9000-point page with no text: read at the lowered resolution,
    // never refused for its size.
    void aHugePageIsReadAtALowerResolution()
    {
        const QString file = m_dir.filePath(QStringLiteral("huge-page.pdf"));
        const QByteArray pdf = HostileFiles::textlessPdf(9000, 8800);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        // A blank page gives no text; what matters is that it is read and answered.
        const std::optional<QString> text = DocumentReader::readText(file);
        QVERIFY(!text || text->trimmed().isEmpty());
    }

    // --- the readers through the gateway ---------------------------------------------------------

    void hostileImagesAreRefusedByEachFunction()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QByteArray bomb = pngDeclaring(30000);

        // The whole-image reading: 422 with the reason; its job failed, so the scan is given back.
        const QString upload = planSource(*alice, QStringLiteral("bomb.png"), bomb);
        QVERIFY(!upload.isEmpty());
        const HttpReply read =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", upload}});
        QCOMPARE(read.status, 422);
        QVERIFY2(read.json()["message"].toString().contains("more pixels"), read.body.constData());
        QCOMPARE(jobsOf(upload), QStringList{QStringLiteral("failed/failed")});

        // The tap form.
        const QString capture = planSource(*alice, QStringLiteral("bomb-sat.png"), bomb, QStringLiteral("satellite"));
        const QJsonObject tap{{"source_id", capture},
                              {"mode", "tap"},
                              {"max_structures", 1},
                              {"roi", QJsonArray{0.1, 0.1, 0.9, 0.9}},
                              {"tap_point", QJsonArray{0.5, 0.5}}};
        const HttpReply tapped = alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), tap);
        QCOMPARE(tapped.status, 422);
        QVERIFY2(tapped.json()["error"].toString().contains("larger than a capture"), tapped.body.constData());

        // Document reading.
        const QString photo = document(*alice, QStringLiteral("bomb.png"), bomb, "image/png");
        QVERIFY(!photo.isEmpty());
        const HttpReply extracted =
            alice->postJson(QStringLiteral("/functions/v1/extract-document"), QJsonObject{{"attachment_id", photo}});
        QCOMPARE(extracted.status, 422);
        QVERIFY2(extracted.json()["error"].toString().contains("more pixels"), extracted.body.constData());

        // Plant screening: the check fails with the reason.
        const QString photoPath = QStringLiteral("org/%1/plant-diagnosis/bomb.png").arg(kOrgA);
        QVERIFY(
            QDir().mkpath(m_backend.dataDir() + QStringLiteral("/storage/photos/org/%1/plant-diagnosis").arg(kOrgA)));
        QFile stored(m_backend.dataDir() + QStringLiteral("/storage/photos/") + photoPath);
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(bomb);
        stored.close();
        const QString check =
            admin(m_backend)
                ->scalar(QStringLiteral("INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) "
                                        "VALUES ($1, $2, $3) RETURNING id::text"),
                         {kOrgA, kFarmA1, photoPath})
                .toString();
        const HttpReply screened =
            alice->postJson(QStringLiteral("/functions/v1/plant-diagnosis"), QJsonObject{{"diagnosis_id", check}});
        QCOMPARE(screened.status, 200);
        QCOMPARE(screened.json()["status"].toString(), QStringLiteral("failed"));
        QVERIFY(admin(m_backend)
                    ->scalar(QStringLiteral("SELECT error FROM plant_diagnoses WHERE id = $1::uuid"), {check})
                    .toString()
                    .contains("too large"));

        // A Viewer may read the check but gets 403 before the photo is read, and the check stays as it was.
        auto bob = signedIn(m_backend, QStringLiteral("bob"));
        admin(m_backend)->exec(QStringLiteral("UPDATE plant_diagnoses SET error = 'kept' WHERE id = $1::uuid"),
                               {check});
        const HttpReply viewer =
            bob->postJson(QStringLiteral("/functions/v1/plant-diagnosis"), QJsonObject{{"diagnosis_id", check}});
        QCOMPARE(viewer.status, 403);
        QCOMPARE(
            admin(m_backend)->scalar(QStringLiteral("SELECT error FROM plant_diagnoses WHERE id = $1::uuid"), {check}),
            QJsonValue(QStringLiteral("kept")));
    }

    // A damaged file is answered 422 with the reason, and a plan's scan is kept.
    void damagedFilesAreRefusedAndKeepTheScan()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        // A JPEG declaring 49 megapixels (within the plan reader's cap) but cut short.
        const QString source = planSource(*alice, QStringLiteral("cut.jpg"),
                                          cutShort(jpegDeclaring(encoded({1200, 900}, "JPEG"), 7000, 7000)));
        for (int attempt = 0; attempt < 5; ++attempt) {
            const HttpReply read =
                alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", source}});
            QCOMPARE(read.status, 422);
            QVERIFY2(read.json()["message"].toString().contains("damaged or cut short"), read.body.constData());
        }
        // Five refusals, none counted: the source still has its first scan and every rescan.
        const HttpReply status =
            alice->postJson(QStringLiteral("/rest/v1/rpc/site_plan_rescan_status"), QJsonObject{{"p_source", source}});
        QCOMPARE(status.json()["rescans_used"].toInt(), 0);

        const QString pdf =
            document(*alice, QStringLiteral("broken.pdf"), "%PDF-1.7\n1 0 obj << /Type /Cat", "application/pdf");
        const HttpReply extracted =
            alice->postJson(QStringLiteral("/functions/v1/extract-document"), QJsonObject{{"attachment_id", pdf}});
        QCOMPARE(extracted.status, 422);
        QVERIFY2(extracted.json()["error"].toString().contains("damaged or protected"), extracted.body.constData());
        QCOMPARE(
            admin(m_backend)
                ->scalar(QStringLiteral("SELECT count(*) FROM ai_extractions WHERE attachment_id = $1::uuid"), {pdf})
                .toInteger(),
            0);
    }

    // The right to draw on a farm's drafts is asked before the capture is read:
    // with the capture gone from the disk, a Viewer still hears 403, a manager 404.
    void aViewersTapIsRefusedBeforeTheFileIsRead()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString capture =
            planSource(*alice, QStringLiteral("gone.png"), encoded({400, 400}, "PNG"), QStringLiteral("satellite"));
        QVERIFY(QFile::remove(m_backend.dataDir() +
                              QStringLiteral("/storage/site-plans/org/%1/%2/gone.png").arg(kOrgA, kFarmA1)));
        const QJsonObject tap{{"source_id", capture},
                              {"mode", "tap"},
                              {"max_structures", 1},
                              {"roi", QJsonArray{0.1, 0.1, 0.9, 0.9}},
                              {"tap_point", QJsonArray{0.5, 0.5}}};
        auto bob = signedIn(m_backend, QStringLiteral("bob"));
        const HttpReply viewer = bob->postJson(QStringLiteral("/functions/v1/extract-site-plan"), tap);
        QCOMPARE(viewer.status, 403);
        QCOMPARE(viewer.json()["error"].toString(),
                 QStringLiteral("You don't have permission to add site plans for this farm."));
        QCOMPARE(alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), tap).status, 404);
    }

    // --- readings cut off by a restart -----------------------------------------------------------

    void readingsOfEndedRunsFailAtStart()
    {
        LocalBackend restarted;
        QVERIFY(Fixture::start(restarted));
        auto db = admin(restarted);
        const QString source =
            db->scalar(QStringLiteral("INSERT INTO site_plan_sources (organization_id, premises_id, storage_path, "
                                      "file_name) VALUES ($1, $2, 'org/x/plan.png', 'plan.png') RETURNING id::text"),
                       {kOrgA, kFarmA1})
                .toString();
        // One reading of a run that ended, one of a run that still lives (this test holds its lock).
        const QString liveRun = Database::newId();
        db->exec(QStringLiteral("SELECT pg_advisory_lock(public.tl_gateway_run_lock($1::uuid))"), {liveRun});
        const QString ended =
            db->scalar(QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, "
                                      "stage, status, gateway_run) VALUES ($1, $2, $3, 'reading', 'processing', $4) "
                                      "RETURNING id::text"),
                       {kOrgA, kFarmA1, source, Database::newId()})
                .toString();
        const QString running =
            db->scalar(QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, "
                                      "stage, status, gateway_run) VALUES ($1, $2, $3, 'reading', 'processing', $4) "
                                      "RETURNING id::text"),
                       {kOrgA, kFarmA1, source, liveRun})
                .toString();
        restarted.stop();
        QVERIFY(restarted.start({}, false));
        auto statusOf = [&](const QString &job) {
            return db
                ->scalar(QStringLiteral("SELECT status || '/' || stage FROM site_plan_processing_jobs "
                                        "WHERE id = $1::uuid"),
                         {job})
                .toString();
        };
        QCOMPARE(statusOf(ended), QStringLiteral("failed/interrupted"));
        QCOMPARE(statusOf(running), QStringLiteral("processing/reading"));
        // The failed reading no longer counts against the source.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM site_plan_processing_jobs WHERE source_id = $1::uuid "
                                           "AND status <> 'failed'"),
                            {source})
                     .toInteger(),
                 1);
    }

    // --- behind a proxy ----------------------------------------------------------------------------

    void forwardedAddresses_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("forwarded");
        QTest::addColumn<QString>("client");
        QTest::newRow("no header") << "127.0.0.1"
                                   << ""
                                   << "127.0.0.1";
        QTest::newRow("from the proxy") << "127.0.0.1"
                                        << "203.0.113.7"
                                        << "203.0.113.7";
        QTest::newRow("a client's own entry is not believed") << "127.0.0.1"
                                                              << "1.2.3.4, 203.0.113.7"
                                                              << "203.0.113.7";
        QTest::newRow("through two trusted proxies") << "127.0.0.1"
                                                     << "203.0.113.7, 10.9.4.4"
                                                     << "203.0.113.7";
        QTest::newRow("from a peer that is no proxy") << "127.0.0.2"
                                                      << "203.0.113.7"
                                                      << "127.0.0.2";
        QTest::newRow("garbage") << "127.0.0.1"
                                 << "203.0.113.7, not-an-address"
                                 << "127.0.0.1";
        QTest::newRow("only proxies") << "127.0.0.1"
                                      << "10.9.0.1, 10.9.0.2"
                                      << "127.0.0.1";
        QTest::newRow("ipv6 client") << "127.0.0.1"
                                     << "2001:db8::7"
                                     << "2001:db8::7";
        QTest::newRow("ipv4 inside ipv6 peer") << "::ffff:127.0.0.1"
                                               << "203.0.113.9"
                                               << "203.0.113.9";
    }
    void forwardedAddresses()
    {
        QFETCH(QString, peer);
        QFETCH(QString, forwarded);
        QFETCH(QString, client);
        const QList<ClientAddress::Subnet> proxies{*ClientAddress::parseProxy(QStringLiteral("127.0.0.1")),
                                                   *ClientAddress::parseProxy(QStringLiteral("10.9.0.0/16"))};
        QCOMPARE(ClientAddress::of(peer, forwarded, proxies), client);
        QCOMPARE(ClientAddress::of(peer, forwarded, {}), peer);
    }

    void proxyOptionsAreChecked_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "127.0.0.1" << true;
        QTest::newRow("subnet") << "10.0.0.0/8" << true;
        QTest::newRow("ipv6 subnet") << "fd00::/8" << true;
        QTest::newRow("host name") << "proxy.example" << false;
        QTest::newRow("bad prefix") << "10.0.0.0/40" << false;
        QTest::newRow("empty") << "" << false;
    }
    void proxyOptionsAreChecked()
    {
        QFETCH(QString, given);
        QFETCH(bool, valid);
        QCOMPARE(ClientAddress::parseProxy(given).has_value(), valid);
    }

    // A failed sign-in from `source` (bound locally) naming `forwarded` as its client: the status.
    int forwardedSignIn(const char *source, const QByteArray &forwarded, const QString &who)
    {
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(QLatin1String(source))))
            return -1;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(m_backend.url()).port()));
        if (!socket.waitForConnected(5000))
            return -1;
        const QByteArray body = QJsonDocument(QJsonObject{{"email", who}, {"password", "wrong"}}).toJson();
        socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "X-Forwarded-For: " +
                     forwarded + "\r\napikey: " + m_backend.publishableKey().toUtf8() +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
    }

    // Thirty failed sign-ins from one forwarded client hold back that client only.
    void signInLimitsKeyOnTheForwardedClient()
    {
        for (int i = 0; i < Auth::SignInLimiter::kAddressFailures; ++i)
            QCOMPARE(
                forwardedSignIn("127.0.0.1", "1.1.1.1, 203.0.113.50", QStringLiteral("nobody%1@example.test").arg(i)),
                400);
        QCOMPARE(forwardedSignIn("127.0.0.1", "203.0.113.50", QStringLiteral("someone@example.test")), 429);
        // Another client behind the same proxy is not held back, whatever it claims further left.
        QCOMPARE(forwardedSignIn("127.0.0.1", "203.0.113.50, 203.0.113.51", QStringLiteral("someone@example.test")),
                 400);
        // From a peer that is no proxy the header counts for nothing.
        QCOMPARE(forwardedSignIn("127.0.0.3", "203.0.113.50", QStringLiteral("someone@example.test")), 400);
    }

    // An IPv6 client may draw a new address of its /64 for every attempt: the
    // failures of the whole /64 count together. IPv4 inside IPv6 counts as the
    // IPv4 address it is.
    void signInLimitsCountAnIpv6NetworkAsOne_data()
    {
        QTest::addColumn<QString>("failing");    // each attempt's address, %1 its number
        QTest::addColumn<QString>("sameClient"); // counted with them
        QTest::addColumn<QString>("neighbour");  // counted apart
        QTest::newRow("IPv6 /64") << "2001:db8:7:9::%1"
                                  << "2001:db8:7:9:ffff::1"
                                  << "2001:db8:7:a::1";
        QTest::newRow("IPv4 inside IPv6") << "::ffff:203.0.113.7 %1"
                                          << "203.0.113.7"
                                          << "::ffff:203.0.113.8";
    }
    void signInLimitsCountAnIpv6NetworkAsOne()
    {
        QFETCH(QString, failing);
        QFETCH(QString, sameClient);
        QFETCH(QString, neighbour);
        for (int i = 0; i < Auth::SignInLimiter::kAddressFailures; ++i)
            QCOMPARE(forwardedSignIn("127.0.0.1", failing.arg(i + 1).section(u' ', 0, 0).toLatin1(),
                                     QStringLiteral("v6-%1-%2@example.test").arg(QTest::currentDataTag()).arg(i)),
                     400);
        const QString someone = QStringLiteral("v6-%1@example.test").arg(QTest::currentDataTag());
        QCOMPARE(forwardedSignIn("127.0.0.1", sameClient.toLatin1(), someone), 429);
        QCOMPARE(forwardedSignIn("127.0.0.1", neighbour.toLatin1(), someone), 400);
    }

    // --- request framing -----------------------------------------------------------------------------

    void aBodyFramedTwoWaysIsRefused()
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(m_backend.url()).port()));
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray smuggled = "GET /rest/v1/plants HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray chunked = "0\r\n\r\n" + smuggled;
        socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                     m_backend.publishableKey().toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(chunked.size()) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.constData());
        // One answer, and the connection closed: the bytes after the body never ran as a request.
        QCOMPARE(answer.count("HTTP/1.1 "), 1);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // Heads up to the 16 KB HTTP/2 advertises are served over either protocol,
    // in many fields or in one; larger heads get 431.
    void headSizes_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<int>("longLineBytes"); // one more field of this size; 0: none
        QTest::addColumn<int>("status");
        for (const bool http2 : {false, true}) {
            const char *protocol = http2 ? "HTTP/2" : "HTTP/1.1";
            QTest::addRow("%s, 12 KB in short lines", protocol) << http2 << 100 << 120 << 0 << 401;
            QTest::addRow("%s, one 7 KB line", protocol) << http2 << 0 << 0 << 7000 << 401;
            QTest::addRow("%s, one 9 KB line", protocol) << http2 << 0 << 0 << 9000 << 401;
            QTest::addRow("%s, one 15 KB line", protocol) << http2 << 0 << 0 << 15000 << 401;
            QTest::addRow("%s, a 9 KB line among 5 KB of short ones", protocol) << http2 << 40 << 120 << 9000 << 401;
            QTest::addRow("%s, 17 KB in short lines", protocol) << http2 << 140 << 120 << 0 << 431;
            QTest::addRow("%s, one 17 KB line", protocol) << http2 << 0 << 0 << 17000 << 431;
        }
    }
    void headSizes()
    {
        QFETCH(bool, http2);
        QFETCH(int, lines);
        QFETCH(int, lineBytes);
        QFETCH(int, longLineBytes);
        QFETCH(int, status);
        HttpClient client(m_backend.url()); // no key: a served request is answered 401
        client.setHttp2(http2);
        HttpClient::Headers headers;
        for (int i = 0; i < lines; ++i)
            headers.append({"x-padding-" + QByteArray::number(i), QByteArray(lineBytes - 16, 'a')});
        if (longLineBytes > 0)
            headers.append({"x-long", QByteArray(longLineBytes - 16, 'b')});
        const HttpReply reply = client.get(QStringLiteral("/rest/v1/plants"), headers);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.http2, http2);
    }

    // A field longer than the server library's own line reaches the request
    // whole: a count asked for at the end of a 10 KB Prefer field is given.
    void aLongFieldIsReadWhole_data()
    {
        QTest::addColumn<bool>("http2");
        QTest::newRow("HTTP/1.1") << false;
        QTest::newRow("HTTP/2") << true;
    }
    void aLongFieldIsReadWhole()
    {
        QFETCH(bool, http2);
        // A client of its own, so no connection of the other protocol is reused.
        HttpClient alice(m_backend.url(), m_backend.publishableKey());
        alice.setBearer(signedIn(m_backend, QStringLiteral("alice"))->bearer());
        alice.setHttp2(http2);
        const QByteArray prefer = "x-pad=" + QByteArray(10'000, 'p') + ", count=exact";
        const HttpReply counted =
            alice.get(QStringLiteral("/rest/v1/locations?select=id&limit=1"), {{"Prefer", prefer}});
        QCOMPARE(counted.status, 200);
        QCOMPARE(counted.http2, http2);
        const QByteArray range = counted.header("content-range");
        QVERIFY2(range.startsWith("0-0/") && !range.endsWith("/*"), range.constData());
    }

    // A database that restarts fails every request: the log gets one line per
    // kind of failure a second, the next one counting those left out.
    void failuresAreLoggedOncePerKindASecond()
    {
        const QString kind = QStringLiteral("test kind ") + Database::newId();
        QStringList written;
        for (qint64 ms = 0; ms < 2500; ms += 2)
            if (const auto line = FailureLog::admit(kind, QStringLiteral("cannot connect"), 100'000 + ms))
                written.append(*line);
        QCOMPARE(written, (QStringList{QStringLiteral("cannot connect"),
                                       QStringLiteral("cannot connect (and 499 more like it left out)"),
                                       QStringLiteral("cannot connect (and 499 more like it left out)")}));
        // Another kind is written in the same second.
        QVERIFY(FailureLog::admit(kind + QStringLiteral(" other"), QStringLiteral("x"), 102'400));
    }

    // --- links and sign-ins of a removed member ----------------------------------------------------

    void aRemovedMembersLinksAndSignInsEnd()
    {
        LocalBackend own;
        QVERIFY(Fixture::start(own));
        auto dave = signedIn(own, QStringLiteral("dave"));
        const QString path = QStringLiteral("org/%1/plants/p1/dave.jpg").arg(kOrgA);
        QCOMPARE(dave->send("POST", QStringLiteral("/storage/v1/object/photos/") + path, "jpeg",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        // No lifetime asked: an hour; a year asked: a week.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto expiryOf = [](const HttpReply &signedReply) {
            const QString url = signedReply.json()["signedURL"].toString();
            return url.mid(url.indexOf(QStringLiteral("token=")) + 6).section(u'.', 0, 0).toLongLong();
        };
        const HttpReply hour = dave->postJson(QStringLiteral("/storage/v1/object/sign/photos/") + path, QJsonObject{});
        QCOMPARE(hour.status, 200);
        QVERIFY(qAbs(expiryOf(hour) - (now + 3600)) <= 60);
        const HttpReply year = dave->postJson(QStringLiteral("/storage/v1/object/sign/photos/") + path,
                                              QJsonObject{{"expiresIn", 31536000}});
        QVERIFY(qAbs(expiryOf(year) - (now + 7 * 24 * 3600)) <= 60);

        HttpClient anonymous(own.url());
        const QString link = QStringLiteral("/storage/v1") + year.json()["signedURL"].toString();
        QCOMPARE(anonymous.get(link).status, 200);
        // A link whose signer is changed no longer matches its signature.
        QString forged = link;
        forged.replace(kDave, kAlice);
        QCOMPARE(anonymous.get(forged).status, 400);

        admin(own)->exec(QStringLiteral("UPDATE organization_memberships SET status = 'removed' WHERE user_id = $1"),
                         {kDave});
        QCOMPARE(anonymous.get(link).status, 400);
        HttpClient again(own.url(), own.publishableKey());
        const QJsonValue session = again.signIn(email(QStringLiteral("dave")), kPassword);
        QVERIFY(session.toObject().value("access_token").toString().isEmpty());
    }
};

TL_TEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
