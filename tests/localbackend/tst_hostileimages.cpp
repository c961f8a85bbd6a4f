#include "Database.h"
#include "EngineFixture.h"
#include "HostileFiles.h"
#include "TestMain.h"
#include "analysis/ImageIntake.h"
#include "analysis/PlantScreening.h"
#include "handlers/DocumentReader.h"
#include "handlers/FootprintFinder.h"
#include "handlers/PlanReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <opencv2/core/mat.hpp>

#include <signal.h>

using namespace Fixture;

namespace {

using namespace HostileFiles;

constexpr int kAccepted = -1;

} // namespace

// Small files that would cost a reader far more than their size: JPEGs padded
// with scans, PNG data that inflates past what the header declares, scan data
// cut short behind an end marker. Each is refused by every reader as damaged,
// at once; honest images of the same kinds are still read. And what a reading
// leaves behind when the gateway is killed: helper programs, rendered pages,
// plant checks left pending.
class TestHostileImages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    LocalBackend m_backend;

    void write(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Fixture::start(m_backend));
    }

    void hostileFilesAreRefusedByEveryReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("reason");
        const int damaged = int(ImageIntake::Reason::Damaged);

        // Scans.
        QTest::newRow("a progressive jpeg") << jpeg({640, 480}, true) << kAccepted;
        QTest::newRow("a progressive jpeg padded with 2000 empty scans")
            << paddedWithEmptyScans(jpeg({640, 480}, true), 2000) << damaged;
        QTest::newRow("declaring 4000 x 4000, padded with 20000 empty scans")
            << declaringSide(paddedWithEmptyScans(jpeg({600, 600}, true), 20000), 4000) << damaged;
        QTest::newRow("a baseline jpeg padded with 50 empty scans")
            << paddedWithEmptyScans(jpeg({640, 480}, false), 50) << damaged;

        // Scan data cut short behind an end marker.
        QTest::newRow("a jpeg cut in half, its end marker put back") << halfWithEnd(jpeg({800, 600}, false)) << damaged;
        QTest::newRow("a progressive jpeg cut in half, its end marker put back")
            << halfWithEnd(jpeg({800, 600}, true)) << damaged;
        QTest::newRow("a photo turned by its exif block") << turnedByExif(jpeg({300, 200}, false)) << kAccepted;

        // Image data against the declared size.
        QTest::newRow("a png") << honestPng({}) << kAccepted;
        QTest::newRow("an interlaced png") << honestPng({101, 67, 8, 2, true}) << kAccepted;
        QTest::newRow("an interlaced 16-bit grey and alpha png") << honestPng({37, 90, 16, 4, true}) << kAccepted;
        QTest::newRow("a 4-bit palette png") << honestPng({99, 41, 4, 3, false}) << kAccepted;
        const PngShape small{100, 100, 8, 2, false};
        QTest::newRow("a 100 x 100 png whose data inflates to 2 GB") << png(small, zlibOfZeros(2048)) << damaged;
        QTest::newRow("a png whose data inflates to one row too many")
            << png(small, zlib(pngRows(small) + QByteArray(301, '\0'))) << damaged;
        QTest::newRow("a png whose data stops a row short") << png(small, zlib(pngRows(small).chopped(301))) << damaged;
        QTest::newRow("a png whose text chunk inflates to 64 MB")
            << png(small, zlib(pngRows(small)), chunk("zTXt", QByteArray("Comment\0\0", 9) + zlibOfZeros(64)))
            << damaged;
        QTest::newRow("a png with a short compressed comment")
            << png(small, zlib(pngRows(small)), chunk("zTXt", QByteArray("Comment\0\0", 9) + zlib("grown indoors")))
            << kAccepted;
    }
    void hostileFilesAreRefusedByEveryReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, reason);
        QVERIFY(bytes.size() < 3 * 1024 * 1024);

        if (reason == kAccepted) {
            const QSize declared = ImageIntake::header(bytes)->size;
            const cv::Mat image = ImageIntake::decode(bytes, PlantScreening::kLimits, true);
            const bool turned = QByteArray(QTest::currentDataTag()).contains("exif");
            QCOMPARE(QSize(image.cols, image.rows), turned ? declared.transposed() : declared);
            QCOMPARE(ImageIntake::check(bytes, PlantScreening::kLimits).size, declared);
            QVERIFY(!ImageIntake::decode(bytes, PlantScreening::kLimits, false, 16).empty());
            return;
        }
        const auto expected = ImageIntake::Reason(reason);
        // Every reader answers at once: a file like these once held one for minutes.
        QElapsedTimer clock;
        clock.start();
        try {
            FootprintFinder::find(bytes, {0.1, 0.1, 0.9, 0.9}, QPointF(0.5, 0.5));
            QFAIL("the footprint finder read it");
        } catch (const ImageIntake::Refused &refused) {
            QCOMPARE(refused.reason(), expected);
        }
        try {
            PlanReader::read(bytes);
            QFAIL("the plan reader read it");
        } catch (const PlanReader::Refused &refused) {
            QVERIFY2(QString::fromUtf8(refused.what()).contains("damaged or cut short"), refused.what());
        }
        const PlantScreening::Report screened = PlantScreening::screen(bytes);
        QVERIFY(!screened.complete);
        QVERIFY2(screened.error.contains("damaged or cut short"), qPrintable(screened.error));
        const QString file = m_dir.filePath(QStringLiteral("photo"));
        write(file, bytes);
        try {
            DocumentReader::readText(file);
            QFAIL("document reading read it");
        } catch (const DocumentReader::Unreadable &unreadable) {
            QVERIFY2(QString::fromUtf8(unreadable.what()).contains("damaged or cut short"), unreadable.what());
        }
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }

    // --- what a killed gateway leaves -------------------------------------------------------------

    // A plant check whose screening a run of the gateway began is failed, with
    // the reason, by the next start once that run has ended; one a live run
    // screens, one never begun and one finished are left alone.
    void interruptedPlantChecksFailAtStart()
    {
        LocalBackend backend;
        QVERIFY(Fixture::start(backend));
        auto db = admin(backend);
        db->exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, "
                                "permissions p WHERE r.name = 'Manager' AND p.key = 'plants.create' "
                                "ON CONFLICT DO NOTHING"));
        auto check = [&](const QString &status, const QVariant &run) {
            return db
                ->scalar(
                    QStringLiteral("INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path, status, "
                                   "screening_run) VALUES ($1, $2, $3, $4, $5::uuid) RETURNING id::text"),
                    {kOrgA, kFarmA1, QStringLiteral("org/%1/plant-diagnosis/p.jpg").arg(kOrgA), status, run})
                .toString();
        };
        const QString liveRun = Database::newId();
        db->exec(QStringLiteral("SELECT pg_advisory_lock(public.tl_gateway_run_lock($1::uuid))"), {liveRun});
        const QString ended = check(QStringLiteral("pending"), Database::newId());
        const QString running = check(QStringLiteral("pending"), liveRun);
        const QString notBegun = check(QStringLiteral("pending"), QVariant());
        const QString finished = check(QStringLiteral("complete"), Database::newId());

        // A screening names its run as it begins (a missing photo fails it at once).
        auto alice = signedIn(backend, QStringLiteral("alice"));
        const HttpReply screened =
            alice->postJson(QStringLiteral("/functions/v1/plant-diagnosis"), QJsonObject{{"diagnosis_id", notBegun}});
        QCOMPARE(screened.status, 200);
        QVERIFY(!db->scalar(QStringLiteral("SELECT screening_run FROM plant_diagnoses WHERE id = $1::uuid"), {notBegun})
                     .isNull());
        db->exec(QStringLiteral("UPDATE plant_diagnoses SET status = 'pending', error = NULL, screening_run = NULL "
                                "WHERE id = $1::uuid"),
                 {notBegun});

        backend.stop();
        QVERIFY(backend.start({}, false));
        auto statusOf = [&](const QString &id) {
            return db
                ->scalar(QStringLiteral("SELECT status || '/' || coalesce(error, '') FROM plant_diagnoses "
                                        "WHERE id = $1::uuid"),
                         {id})
                .toString();
        };
        QCOMPARE(statusOf(ended),
                 QStringLiteral("failed/The check was interrupted before it finished. Check the photo again."));
        QCOMPARE(statusOf(running), QStringLiteral("pending/"));
        QCOMPARE(statusOf(notBegun), QStringLiteral("pending/"));
        QCOMPARE(statusOf(finished), QStringLiteral("complete/"));
    }

    // A gateway killed while a scanned page is rendered: the rendering program
    // ends with it, and the next start removes the folder it rendered into.
    void helperProgramsAndTheirFilesEndWithTheGateway()
    {
        // A stand-in for the renderer that notes its process and waits.
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString pidFile = m_dir.filePath(QStringLiteral("renderer.pid"));
        write(bin + QStringLiteral("/pdftoppm"),
              QStringLiteral("#!/bin/sh\necho $$ > %1.part && mv %1.part %1\nexec sleep 120\n").arg(pidFile).toUtf8());
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/pdftoppm"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        LocalBackend backend;
        const bool started = Fixture::start(backend);
        qputenv("PATH", path);
        QVERIFY(started);

        // A PDF of one page with no text, so its page is rendered for OCR.
        const QByteArray pdf = textlessPdf(0, 300);

        auto alice = signedIn(backend, QStringLiteral("alice"));
        const QString stored = QStringLiteral("org/%1/documents/scan.pdf").arg(kOrgA);
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + stored, pdf,
                            {{"Content-Type", "application/pdf"}})
                     .status,
                 200);
        const QString attachment = alice
                                       ->postJson(QStringLiteral("/rest/v1/attachments"),
                                                  QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                         {"entity_type", "certificate"},
                                                                         {"entity_id", "scan"},
                                                                         {"storage_path", stored},
                                                                         {"file_name", "scan.pdf"},
                                                                         {"content_type", "application/pdf"},
                                                                         {"size_bytes", pdf.size()},
                                                                         {"uploaded_by", kAlice}}},
                                                  {{"Prefer", "return=representation"}})
                                       .json()
                                       .toArray()
                                       .first()
                                       .toObject()
                                       .value("id")
                                       .toString();
        QVERIFY(!attachment.isEmpty());

        // The reading is asked for and left running.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(backend.url()).port()));
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = QStringLiteral("{\"attachment_id\":\"%1\"}").arg(attachment).toUtf8();
        socket.write("POST /functions/v1/extract-document HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                     backend.publishableKey().toUtf8() + "\r\nAuthorization: Bearer " + alice->bearer().toUtf8() +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        QVERIFY(socket.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        QFile pidIn(pidFile);
        QVERIFY(pidIn.open(QIODevice::ReadOnly));
        const pid_t renderer = pid_t(pidIn.readAll().trimmed().toInt());
        QVERIFY(renderer > 0);
        const QDir scratch(backend.dataDir() + QStringLiteral("/scratch"));
        QCOMPARE(scratch.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

        ::kill(pid_t(backend.processId()), SIGKILL);
        // Gone, or a zombie waiting to be reaped by whoever inherited it.
        auto ended = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(renderer));
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 5000);
        backend.stop();

        QVERIFY(backend.start({}, false));
        QCOMPARE(scratch.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // --- translation ------------------------------------------------------------------------------

    void translationIsBounded_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("status");
        QTest::newRow("one text of 10,001 characters") << QStringList{QString(10'001, u'a')} << 413;
        QTest::newRow("60 notes of 4,000 characters") << QStringList(60, QString(4000, u'a')) << 413;
        QTest::newRow("201 texts") << QStringList(201, QStringLiteral("Water the plants")) << 400;
        QTest::newRow("a text of the memory") << QStringList{QStringLiteral("Cancel")} << 200;
    }
    void translationIsBounded()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, status);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply =
            alice->postJson(QStringLiteral("/functions/v1/translate"),
                            QJsonObject{{"texts", QJsonArray::fromStringList(texts)}, {"target", "es"}});
        QCOMPARE(reply.status, status);
        QVERIFY(clock.elapsed() < 10'000);
    }
};

TL_TEST_MAIN(TestHostileImages)
#include "tst_hostileimages.moc"
