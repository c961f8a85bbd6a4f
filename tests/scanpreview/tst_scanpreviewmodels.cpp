#include "SitePlanScanPreviewViewModel.h"
#include "SitePlanScanWiredPreviewViewModel.h"
#include "TestMain.h"
#include "map/MapProjection.h"
#include "siteplan/SatellitePlanCapture.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "shell/ScanPreviewFlags.h"

namespace {

// The capture preview's delayed steps, run when the test moves its clock past their
// moment, in the order of their moments: a test waits for nothing to happen
// without waiting.
struct DrivenClock
{
    qint64 now = 0;
    QList<std::pair<qint64, std::function<void()>>> pending;

    SitePlanScanWiredPreviewViewModel::Later later()
    {
        return [this](int ms, std::function<void()> step) { pending.append({now + ms, std::move(step)}); };
    }
    int waiting() const { return int(pending.size()); }
    void advance(qint64 ms)
    {
        const qint64 until = now + ms;
        for (;;) {
            const auto next = std::min_element(pending.begin(), pending.end(),
                                               [](const auto &a, const auto &b) { return a.first < b.first; });
            if (next == pending.end() || next->first > until)
                break;
            now = next->first;
            const std::function<void()> step = std::move(next->second);
            pending.erase(next);
            step();
        }
        now = until;
    }
};

} // namespace

// The two labs' screen models at fixed clocks: the drawn lab's status block
// and chips, and the capture preview's seeding, pins, capture and scan machine.
class TestScanPreviewModels : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tiles;
    QTemporaryDir m_noTiles;

    QString tileTemplate(const QTemporaryDir &dir) const
    {
        return QUrl::fromLocalFile(dir.path()).toString() + QStringLiteral("/{z}/{x}/{y}.png");
    }

    // Every tile the capture of the default region needs, painted in stripes.
    void writeCaptureTiles()
    {
        const auto region = SitePlanScanWiredPreviewViewModel().captureRegion();
        MapCamera camera;
        camera.viewport = QSizeF(2000, 2000);
        camera.showRegion(region.centre, region.side, region.side);
        for (const MapCamera::PlacedTile &t : camera.visibleTiles()) {
            QDir(m_tiles.path()).mkpath(QStringLiteral("%1/%2").arg(t.id.z).arg(t.id.x));
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(QColor(60 + t.id.x % 80, 90 + t.id.y % 80, 50));
            QVERIFY(
                tile.save(QStringLiteral("%1/%2/%3/%4.png").arg(m_tiles.path()).arg(t.id.z).arg(t.id.x).arg(t.id.y)));
        }
    }

    static QVariantMap chip(const QVariantList &chips, int index) { return chips.value(index).toMap(); }

private slots:
    void initTestCase() { writeCaptureTiles(); }

    void drawnStatusAtFixedClocks_data()
    {
        QTest::addColumn<double>("clock");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("someFound");
        QTest::newRow("start") << 0.0 << "Reading the site…" << false;
        QTest::newRow("tracing") << 2.0 << "Tracing greenhouse footprints…" << true;
        QTest::newRow("all found") << 6.3 << "Footprints locked" << true;
        QTest::newRow("fading") << 10.1 << "Footprints locked" << true;
        // The status block follows its own 0.2 s ticks: 10.5 s still shows the 10.4 s tick.
        QTest::newRow("last tick of the loop") << 10.5 << "Footprints locked" << true;
        QTest::newRow("loop restarted") << 10.6 << "Reading the site…" << false;
        QTest::newRow("between ticks") << 10.69 << "Reading the site…" << false;
    }
    void drawnStatusAtFixedClocks()
    {
        QFETCH(double, clock);
        QFETCH(QString, status);
        QFETCH(bool, someFound);
        SitePlanScanPreviewViewModel model;
        model.setRunning(false);
        model.setStageWidth(1920);
        model.setStageHeight(1080);
        model.setClock(clock);
        QCOMPARE(model.status(), status);
        QCOMPARE(model.found() > 0, someFound);
        QCOMPARE(model.total(), 11);
        if (status == QLatin1String("Footprints locked"))
            QCOMPARE(model.found(), 11);
    }

    void drawnChips()
    {
        SitePlanScanPreviewViewModel model;
        model.setRunning(false);
        model.setStageWidth(1920);
        model.setStageHeight(1080);
        model.setClock(0);
        QCOMPARE(model.chips().size(), 11);
        QVERIFY(!chip(model.chips(), 0).value(QStringLiteral("shown")).toBool());
        // Settled: every chip shown, opaque, 22 points above its structure.
        model.setClock(8);
        for (const QVariant &c : model.chips()) {
            QVERIFY(c.toMap().value(QStringLiteral("shown")).toBool());
            QCOMPARE(c.toMap().value(QStringLiteral("opacity")).toDouble(), 1.0);
        }
        QCOMPARE(chip(model.chips(), 0).value(QStringLiteral("text")).toString(), QStringLiteral("Greenhouse 1"));
        // Narrow: short labels where a structure has one.
        model.setStageWidth(480);
        QCOMPARE(chip(model.chips(), 0).value(QStringLiteral("text")).toString(), QStringLiteral("GH 1"));
        QCOMPARE(chip(model.chips(), 4).value(QStringLiteral("text")).toString(), QStringLiteral("Tank A"));
        // Fading out at the end of the loop.
        model.setClock(10.05);
        QVERIFY(std::abs(chip(model.chips(), 0).value(QStringLiteral("opacity")).toDouble() - 0.5) < 1e-6);
    }

    void drawnReducedMotionIsOneSettledFrame()
    {
        SitePlanScanPreviewViewModel model;
        model.setStageWidth(800);
        model.setStageHeight(600);
        model.setReduceMotion(true);
        QCOMPARE(model.status(), QStringLiteral("Structures mapped"));
        QCOMPARE(model.found(), 11);
        for (const QVariant &c : model.chips())
            QCOMPARE(c.toMap().value(QStringLiteral("opacity")).toDouble(), 1.0);
        // Nothing moves: the clock stands still.
        const double clock = model.clock();
        QTest::qWait(60);
        QCOMPARE(model.clock(), clock);
    }

    void seededStructures()
    {
        const QList<ScanPreview::Structure> seeds = SitePlanScanWiredPreviewViewModel::seedStructures();
        QCOMPARE(seeds.size(), 7);
        QCOMPARE(seeds[0].id, QStringLiteral("seed-0"));
        QCOMPARE(seeds[1].x, 32.0);
        QCOMPARE(seeds[1].y, 14.0);
        QCOMPARE(seeds[1].rotationDeg, -14.0);
        QCOMPARE(seeds[4].y, 50.5);
        QCOMPARE(seeds[4].h, 11.0);
        QCOMPARE(seeds[6].shortLabel.value_or(QString()), QStringLiteral("Nurs."));
    }

    void tappedPins_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("w");
        QTest::newRow("first after the seeds") << 8 << "shed" << -6.0 << 14.0;
        QTest::newRow("mark 1") << 1 << "hoophouse" << -5.0 << 14.0;
        QTest::newRow("mark 2") << 2 << "shed" << 2.0 << 14.0;
        QTest::newRow("mark 3") << 3 << "storage_area" << 9.0 << 14.0;
        QTest::newRow("mark 4") << 4 << "nursery" << -9.0 << 14.0;
        QTest::newRow("mark 5") << 5 << "water_tank" << -2.0 << 8.0;
        QTest::newRow("mark 6") << 6 << "greenhouse" << 5.0 << 14.0;
    }
    void tappedPins()
    {
        QFETCH(int, count);
        QFETCH(QString, type);
        QFETCH(double, rotation);
        QFETCH(double, w);
        const ScanPreview::Structure s =
            SitePlanScanWiredPreviewViewModel::tappedStructure(QStringLiteral("X"), 0.5, 0.5, count);
        QCOMPARE(s.type, type);
        QCOMPARE(s.rotationDeg, rotation);
        QCOMPARE(s.w, w);
        QCOMPARE(s.label, QStringLiteral("Mark %1").arg(count));
        QCOMPARE(s.shortLabel.value_or(QString()), QStringLiteral("M%1").arg(count));
        QCOMPARE(s.x, 50 - w / 2);
    }

    void tapsOnTheStage()
    {
        SitePlanScanWiredPreviewViewModel model;
        model.seedDemoPins();
        model.addPin(0, 0, 800, 600);
        QCOMPARE(model.structureCount(), 8);
        const ScanPreview::Structure corner = model.structureList().last();
        QCOMPARE(corner.x, -7.0);
        QCOMPARE(corner.y, -8.0);
        QCOMPARE(corner.label, QStringLiteral("Mark 8"));
        QCOMPARE(corner.id.size(), 36);
        QCOMPARE(corner.id, corner.id.toUpper());
        // Beyond the stage clamps to its edge; a stage without area takes nothing.
        model.addPin(5000, -40, 800, 600);
        QCOMPARE(model.structureList().last().x, 100 - 7.0);
        QCOMPARE(model.structureList().last().y, -8.0);
        model.addPin(std::nan(""), 10, 800, 600);
        QCOMPARE(model.structureList().last().x, -7.0);
        model.addPin(10, 10, 0, 600);
        QCOMPARE(model.structureCount(), 10);
    }

    // The chip list is kept between reads: every change it is made from makes
    // it again (a list read before the change is not shown after it).
    void chipsFollowEachChange()
    {
        SitePlanScanWiredPreviewViewModel model;
        model.setRunning(false);
        model.setStageWidth(800);
        model.setStageHeight(600);
        QVERIFY(model.chips().isEmpty());
        model.seedDemoPins();
        QCOMPARE(model.chips().size(), 7);
        model.addPin(400, 300, 800, 600);
        QCOMPARE(model.chips().size(), 8);
        QCOMPARE(chip(model.chips(), 7).value(QStringLiteral("text")).toString(), QStringLiteral("Mark 8"));
        QVERIFY(!chip(model.chips(), 0).value(QStringLiteral("shown")).toBool());
        // Narrow: the short labels.
        model.setStageWidth(480);
        QCOMPARE(chip(model.chips(), 7).value(QStringLiteral("text")).toString(), QStringLiteral("M8"));
        model.resetToMap();
        QVERIFY(model.chips().isEmpty());
    }

    void scanRunsToItsEnd()
    {
        SitePlanScanWiredPreviewViewModel model;
        model.setRunning(false);
        model.setStageWidth(900);
        model.setStageHeight(700);
        model.setProperty("imageryUrlTemplate", tileTemplate(m_tiles));
        model.captureView();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 15000);
        // The picture is the capture itself, a square of the region, handed over as an image.
        QVERIFY(!model.captureImage().isNull());
        QCOMPARE(model.captureImage().width(), model.captureImage().height());
        QCOMPARE(model.structureCount(), 7);
        QVERIFY(model.captureError().isEmpty());
        // A capture asked while not in prepare does nothing.
        model.captureView();
        QCOMPARE(model.phase(), QStringLiteral("ready"));

        QSignalSpy counts(&model, &SitePlanScanWiredPreviewViewModel::foundCountChanged);
        model.scanAll();
        QCOMPARE(model.phase(), QStringLiteral("scanning"));
        QCOMPARE(model.foundCount(), 0);
        for (const QVariant &c : model.chips())
            QVERIFY(!c.toMap().value(QStringLiteral("shown")).toBool());
        model.setScanClock(0.5);
        QCOMPARE(model.foundCount(), 1);
        QCOMPARE(model.scanProgress(), 1.0 / 7);
        model.setScanClock(3.9);
        QCOMPARE(model.foundCount(), 7);
        model.setScanClock(8.44);
        QCOMPARE(model.phase(), QStringLiteral("scanning"));
        // The first 0.2 s tick at or past 8.45 s ends it.
        model.setScanClock(8.5);
        QCOMPARE(model.phase(), QStringLiteral("scanning"));
        model.setScanClock(8.6);
        QCOMPARE(model.phase(), QStringLiteral("done"));
        QCOMPARE(model.foundCount(), 7);
        QCOMPARE(model.scanProgress(), 0.0);
        for (const QVariant &c : model.chips())
            QCOMPARE(c.toMap().value(QStringLiteral("opacity")).toDouble(), 1.0);

        // A replay starts from nothing; its own fallback ends it even without frames.
        model.scanAll();
        QCOMPARE(model.phase(), QStringLiteral("scanning"));
        QCOMPARE(model.foundCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("done"), 15000);
        QCOMPARE(model.foundCount(), 7);

        model.resetToMap();
        QCOMPARE(model.phase(), QStringLiteral("prepare"));
        QCOMPARE(model.structureCount(), 0);
        QVERIFY(model.chips().isEmpty());
        QVERIFY(model.captureImage().isNull());
        QVERIFY(!model.didAutoCapture());
    }

    // The scan starts by itself 1.4 s after a capture, only while pins remain.
    void automaticScanNeedsPins_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("phase");
        QTest::newRow("pins kept") << false << "scanning";
        QTest::newRow("pins cleared") << true << "ready";
    }
    void automaticScanNeedsPins()
    {
        QFETCH(bool, clear);
        QFETCH(QString, phase);
        SitePlanScanWiredPreviewViewModel model;
        DrivenClock clock;
        model.setLater(clock.later());
        model.setProperty("imageryUrlTemplate", tileTemplate(m_tiles));
        model.captureView();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 15000);
        if (clear) {
            model.clearPins();
            QCOMPARE(model.structureCount(), 0);
            model.scanAll();
            QCOMPARE(model.phase(), QStringLiteral("ready"));
        }
        clock.advance(1399);
        QCOMPARE(model.phase(), QStringLiteral("ready"));
        QCOMPARE(clock.waiting(), 1);
        clock.advance(1);
        QCOMPARE(model.phase(), phase);
    }

    void reducedMotionScanEndsAtOnce()
    {
        SitePlanScanWiredPreviewViewModel model;
        model.setProperty("reduceMotion", true);
        model.setProperty("imageryUrlTemplate", tileTemplate(m_tiles));
        model.captureView();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 15000);
        model.scanAll();
        QCOMPARE(model.foundCount(), 7);
        QCOMPARE(model.scanProgress(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("done"), 5000);
        QCOMPARE(model.scanProgress(), 0.0);
    }

    void failedCaptureStaysOnTheMap()
    {
        SitePlanScanWiredPreviewViewModel model;
        DrivenClock clock;
        model.setLater(clock.later());
        model.setProperty("imageryUrlTemplate", tileTemplate(m_noTiles));
        QStringList phases;
        connect(&model, &SitePlanScanWiredPreviewViewModel::phaseChanged, this, [&] { phases.append(model.phase()); });
        model.captureView();
        QTRY_COMPARE_WITH_TIMEOUT(phases, QStringList({QStringLiteral("capturing"), QStringLiteral("prepare")}), 15000);
        QCOMPARE(model.captureError(),
                 SatellitePlanCapture::describe(SatellitePlanCapture::CaptureError::SnapshotFailed));
        QVERIFY(model.didAutoCapture());
        QCOMPARE(model.structureCount(), 0);
        // No second automatic capture follows a failed one: its moment passes and nothing starts.
        model.appeared();
        QCOMPARE(clock.waiting(), 1);
        clock.advance(2200);
        QCOMPARE(clock.waiting(), 0);
        QCOMPARE(model.phase(), QStringLiteral("prepare"));
        QCOMPARE(phases, QStringList({QStringLiteral("capturing"), QStringLiteral("prepare")}));
    }

    void launchFlags_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << "" << true << "";
        QTest::newRow("drawn") << "scan" << true << "scan";
        QTest::newRow("wired") << "wired" << true << "wired";
        QTest::newRow("unknown") << "other" << false << "";
    }
    void launchFlags()
    {
        QFETCH(QString, choice);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("flags.ini")), QSettings::IniFormat);
        // A flag left on by an earlier launch is set off by this one.
        settings.setValue(QStringLiteral("showSitePlanScanWiredPreview"), true);
        QCOMPARE(ScanPreviewFlags::applyLaunchChoice(settings, choice), accepted);
        QCOMPARE(ScanPreviewFlags::shownLab(settings), shown);
        settings.setValue(QStringLiteral("showSitePlanScanPreview"), true);
        settings.setValue(QStringLiteral("showSitePlanScanWiredPreview"), true);
        QCOMPARE(ScanPreviewFlags::shownLab(settings), QStringLiteral("wired"));
    }
};

TL_TEST_MAIN(TestScanPreviewModels)
#include "tst_scanpreviewmodels.moc"
