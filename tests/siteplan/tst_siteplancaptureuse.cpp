#include "CaptureUse.h"
#include "Components/AppearanceSetting.h"
#include "Database.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "SitePlanCapture/SitePlanScanOverlayView.h"
#include "SitePlanCapture/SitePlanTapScanModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "siteplan/SatellitePlanCapture.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

// The tap-scan screen as a person uses it: the farm found on the imagery, the
// view captured, a roof tapped and scanned into the draft, the clear dialog
// opened, the layout at 480 and 1920 px, and the draft handed on; the scan
// stage over the captured picture while a pin is scanned, and its fade-out; a
// pin on bare ground, and a viewer refused. The footprint editor over a capture
// is tst_siteplanfootprintuse, the whole property outlined tst_siteplanoutlineuse.
class TestSitePlanCaptureUse : public QObject
{
    Q_OBJECT
    UseSession use;
    CaptureUse capture{use};

    // A spot of bare field well inside the map, clear of the bars: no
    // structure within 40 m, its search window off the painted tracks.
    std::optional<QPointF> bareFieldOnScreen(GeoMap *map) const
    {
        for (double y = 120; y < map->height() - 80; y += 24) {
            for (double x = 60; x < map->width() - 460; x += 24) {
                const QVariantMap c = map->toCoordinate(x, y);
                const double lat = c.value(QStringLiteral("latitude")).toDouble();
                const double lon = c.value(QStringLiteral("longitude")).toDouble();
                const double wx = (lon + 180) / 360 * 256 * std::exp2(19);
                const double r = lat * std::numbers::pi / 180;
                const double wy =
                    (1 - std::log(std::tan(r) + 1 / std::cos(r)) / std::numbers::pi) / 2 * 256 * std::exp2(19);
                if (std::fmod(wx, 2048) < 140 || std::fmod(wx, 2048) > 1900 || std::fmod(wy, 2048) < 140 ||
                    std::fmod(wy, 2048) > 1900)
                    continue;
                bool clear = true;
                for (const MapTiles::ImageryStructure &o : MapTiles::imageryStructures(lat, lon, 120))
                    if (SatellitePlanCapture::distanceMeters({lat, lon}, {o.latitude, o.longitude}) <
                        40 + std::max(o.widthMeters, o.heightMeters) / 2)
                        clear = false;
                if (clear)
                    return QPointF(x, y);
            }
        }
        return std::nullopt;
    }

    // Stops the clock of the scan stage's overlay the moment the stage is
    // shown, so the test moves its time; the overlay while it is there.
    QPointer<SitePlanScanOverlayView> m_overlay;
    // What the stage showed the moment it came: a scan, one pin marked scanning.
    bool m_stageScanning = false;
    int m_stagePins = 0;
    bool m_stagePinScanning = false;
    void stopStageClockWhenShown(SitePlanTapScanModel *model)
    {
        auto *loader = use.find(QStringLiteral("tapScanScreen"))
                           ->findChild<QQuickItem *>(QStringLiteral("captureScanStageLoader"));
        QVERIFY(loader);
        // Bindings see the change first: the stage is loaded when this runs.
        connect(model, &SitePlanTapScanModel::changed, this, [this, loader = QPointer<QQuickItem>(loader)] {
            if (!m_overlay && loader) {
                auto *stage = loader->property("item").value<QQuickItem *>();
                if (!stage)
                    return;
                m_overlay = stage->findChild<SitePlanScanOverlayView *>(QStringLiteral("captureScanOverlay"));
                if (!m_overlay)
                    return;
                m_overlay->setRunning(false);
                m_stageScanning = m_overlay->isScanning();
            }
            if (!m_overlay)
                return;
            const QVariantList pins = m_overlay->pendingPins();
            m_stagePins = std::max(m_stagePins, int(pins.size()));
            if (!pins.isEmpty() && pins.first().toMap().value(QStringLiteral("scanning")).toBool())
                m_stagePinScanning = true;
        });
    }

    // The stage mid-scan, light and dark, as pictures; then its fade reported once.
    void showStageMidScan(const QString &picture, const QVariantList &found)
    {
        QQmlComponent component(qmlEngine(use.window()));
        component.setData("import QtQuick\nimport Tilmora\nSitePlanCaptureScanStage { anchors.fill: parent }\n",
                          QUrl(QStringLiteral("qrc:/scanstage-use.qml")));
        const QVariantList pins{
            QVariantMap{{"id", "a"}, {"nx", 0.3}, {"ny", 0.4}, {"scanning", true}},
            QVariantMap{{"id", "b"}, {"nx", 0.7}, {"ny", 0.6}, {"scanning", false}},
        };
        std::unique_ptr<QObject> stage(component.createWithInitialProperties(
            {{QStringLiteral("image"), picture},
             {QStringLiteral("footprints"), found},
             {QStringLiteral("pendingPins"), pins},
             {QStringLiteral("isScanning"), true},
             {QStringLiteral("parent"), QVariant::fromValue(use.window()->contentItem())}}));
        QVERIFY2(stage, qPrintable(component.errorString()));
        auto *overlay = stage->findChild<SitePlanScanOverlayView *>(QStringLiteral("captureScanOverlay"));
        QVERIFY(overlay);
        overlay->setRunning(false);
        // The picture keeps its shape, centred; the overlay lies exactly on it.
        auto *image = stage->findChild<QQuickItem *>(QStringLiteral("captureScanImage"));
        QVERIFY(image);
        QVERIFY(use.waitFor([&] { return image->width() > 0; }, QStringLiteral("the captured picture")));
        QCOMPARE(overlay->width(), image->width());
        QCOMPARE(overlay->height(), image->height());
        QVERIFY(image->width() <= use.window()->width() && image->height() <= use.window()->height());
        // The footprint was found 0.6 s ago.
        const double t0 = overlay->time();
        overlay->setTime(t0 + 1.8);
        overlay->setProperty("footprints", QVariantList());
        overlay->setProperty("footprints", found);
        overlay->setTime(t0 + 2.4);
        QCOMPARE(overlay->fade(), 1.0);
        use.settle();
        use.grab(QStringLiteral("stage-light"));
        AppearanceSetting::shared().setRaw(QStringLiteral("dark"));
        use.settle();
        use.grab(QStringLiteral("stage-dark"));
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));
        // Stopped, it fades and says so once.
        QSignalSpy faded(overlay, &SitePlanScanOverlayView::fadeComplete);
        stage->setProperty("isScanning", false);
        for (double t = 0.1; t < 2; t += 0.1)
            overlay->setTime(t0 + 2.4 + t);
        QCOMPARE(faded.size(), 1);
        QCOMPARE(overlay->fade(), 0.0);
    }

private slots:
    void initTestCase() { QVERIFY(capture.start()); }
    void cleanup() { use.cleanup(); }

    void captureTapScanAndHandOver()
    {
        QObject *cover = capture.openCover();
        QVERIFY(cover);
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        QVERIFY(use.find(QStringLiteral("Aerial imagery painted by this app's own map service; outlines are found by "
                                        "image analysis (edges and colour around each pin), not by AI.")));
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);

        auto *model = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);

        // A double click on a roof zooms in and marks nothing.
        const auto zoomedOn = capture.greenhouseOnScreen(map);
        QVERIFY(zoomedOn);
        const double zoom = map->zoom();
        QTest::mouseDClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*zoomedOn).toPoint());
        capture.waitPastDoubleClick();
        QCOMPARE(map->zoom(), zoom + 1);
        QVERIFY(model->pins().isEmpty());
        QCOMPARE(model->problem(), QString());
        QVERIFY(use.findNow(QStringLiteral(
            "Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan.")));

        const auto roof = capture.greenhouseOnScreen(map);
        QVERIFY(roof);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*roof).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("1 marked — Scan all when ready, or keep tapping.")));
        stopStageClockWhenShown(model);
        QVERIFY(use.click(QStringLiteral("Scan 1 building")));
        // The captured picture replaces the map, the pin marked on it as scanning.
        QVERIFY(use.waitFor([&] { return m_stageScanning; }, QStringLiteral("the scan stage")));
        QCOMPARE(m_stagePins, 1);
        QVERIFY(m_stagePinScanning);
        if (model->showCaptureScanStage())
            QCOMPARE(map->opacity(), 0.0);
        QVERIFY(use.waitForText(QStringLiteral("1 building saved"), 30000));
        // The scan ends: the found footprint stays on the stage while it fades.
        QVERIFY(use.waitFor([&] { return !model->captureScanActive(); }, QStringLiteral("the scan's end"), 30000));
        QCOMPARE(model->stageFootprints().size(), 1);
        // (On a slow machine the stage may already have gone on its own,
        // 1.05 s after the end; the fade is then seen on the stage below.)
        if (m_overlay) {
            QVERIFY(!m_overlay->isScanning());
            QCOMPARE(m_overlay->footprints().size(), 1);
            QCOMPARE(m_overlay->fade(), 1.0);
            const double stopped = m_overlay->time();
            m_overlay->setTime(stopped + 0.45);
            QVERIFY(std::abs(m_overlay->fade() - 0.5) < 1e-6);
            // Faded out: the stage goes and the map is back.
            m_overlay->setTime(stopped + 1.0);
        }
        QVERIFY(use.waitFor([&] { return !model->showCaptureScanStage(); }, QStringLiteral("the stage to go")));
        QVERIFY(use.waitForGone(QStringLiteral("captureScanStage")));
        QCOMPARE(map->opacity(), 1.0);
        const QString picture = model->captureImageUrl();
        const QVariantList found = model->stageFootprints();
        use.grab(QStringLiteral("light"));
        AppearanceSetting::shared().setRaw(QStringLiteral("dark"));
        use.settle();
        use.grab(QStringLiteral("dark"));
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));

        // The clear dialog offers what there is to clear.
        QVERIFY(use.click(QStringLiteral("Clear draft footprints")));
        QVERIFY(use.waitForText(QStringLiteral("Clear marked work?")));
        QVERIFY(!use.findNow(QStringLiteral("Clear pins only")));
        QVERIFY(use.click(QStringLiteral("Cancel"), use.find(QStringLiteral("clearMarkedWorkSheet"))));
        QVERIFY(use.waitForGone(QStringLiteral("Clear marked work?")));

        for (const QSize size : {QSize(480, 760), QSize(1920, 1080)}) {
            QVERIFY(use.resize(size));
            QVERIFY(use.fits(use.find(QStringLiteral("tapScanScreen"))));
        }
        QVERIFY(use.resize(QSize(1100, 760)));

        QSignalSpy ready(cover, SIGNAL(draftReady(QString, int)));
        QVERIFY(use.click(QStringLiteral("Done — review draft")));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 15000);
        QCOMPARE(ready.first().at(1).toInt(), 1);
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));

        // The stage mid-scan, as pictures: the found footprint easing in, one
        // pin scanning and one waiting, the sweep 2.4 s in.
        QVERIFY(!picture.isEmpty());
        showStageMidScan(picture, found);
    }

    // A farm with no address goes straight to framing by hand, the locate
    // warning shown and the capture offered, never a search that cannot end.
    void aFarmWithoutAddressIsFramedByHand()
    {
        Premises farm = use.app()->farms().value(0);
        farm.address_line1.reset();
        farm.city.reset();
        farm.state.reset();
        farm.postal_code.reset();
        QVERIFY(farm.fullAddress().isEmpty());
        QVERIFY(capture.openCover(farm));
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        QVERIFY(use.findNow(QStringLiteral("Couldn't locate the farm address automatically — find it by hand.")));
        QVERIFY(!use.findNow(QStringLiteral("Finding your farm…")));
        QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(use.waitForText(
            QStringLiteral("Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan."),
            30000));
        QVERIFY(use.click(QStringLiteral("Cancel"), use.find(QStringLiteral("tapScanScreen"))));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
    }

    // A pin on bare ground finds no building and says so; "Clear pins only"
    // takes the pin and that summary away together.
    void clearingPinsClearsTheirFailures()
    {
        QVERIFY(capture.openCover());
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);
        const auto field = bareFieldOnScreen(map);
        QVERIFY(field);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*field).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("1 marked — Scan all when ready, or keep tapping.")));
        QVERIFY(use.click(QStringLiteral("Scan 1 building")));
        const QString summary = QStringLiteral("1 spot(s) found no building — adjust those pins and Scan all again.");
        QVERIFY(use.waitForText(summary, 30000));

        QVERIFY(use.click(QStringLiteral("Clear pins")));
        QVERIFY(use.waitForText(QStringLiteral("Clear marked work?")));
        QVERIFY(use.click(QStringLiteral("Clear pins only")));
        QVERIFY(use.waitForGone(QStringLiteral("Clear marked work?")));
        QVERIFY(use.waitForGone(summary));
        QVERIFY(use.waitForText(QStringLiteral(
            "Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan.")));
    }

    // The failure summary is old news once a tap is taken, and once the
    // draft's footprints are cleared: neither leaves it on the screen.
    void takenTapsAndClearingDropTheFailureLine()
    {
        QVERIFY(capture.openCover());
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);
        const QString summary = QStringLiteral("1 spot(s) found no building — adjust those pins and Scan all again.");
        const auto failOnBareField = [&](const QString &scanButton) {
            const auto field = bareFieldOnScreen(map);
            if (!field)
                return false;
            QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*field).toPoint());
            capture.waitPastDoubleClick();
            return use.click(scanButton) && use.waitForText(summary, 30000);
        };
        QVERIFY(failOnBareField(QStringLiteral("Scan 1 building")));

        // A roof tapped: the pin is taken, the summary goes.
        const auto roof = capture.greenhouseOnScreen(map);
        QVERIFY(roof);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*roof).toPoint());
        QVERIFY(use.waitForGone(summary));
        auto *model = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);
        QVERIFY(use.click(QStringLiteral("Scan all (2)")));
        QVERIFY(use.waitForText(summary, 30000));
        QVERIFY(model->areaCount() > 0);

        // The draft's footprints cleared (the failed pin kept): no summary.
        QVERIFY(use.click(QStringLiteral("Clear pins / drafts")));
        QVERIFY(use.click(QStringLiteral("Clear draft footprints"), use.find(QStringLiteral("clearMarkedWorkSheet"))));
        QVERIFY(use.waitForGone(QStringLiteral("Clear marked work?")));
        QVERIFY(use.waitForGone(summary));
        QVERIFY(use.click(QStringLiteral("Cancel"), use.find(QStringLiteral("tapScanScreen"))));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
    }

    // A viewer may not author plans: the entry is not offered to them, and a
    // capture forced on them is refused by the server and said so, twice,
    // with nothing stored and no roof to press.
    void aViewerCannotCapture()
    {
        QVERIFY(use.signInAs(DemoUser::Viewer));
        // The refusal is logged as every error shown is; here it is the point.
        use.allowWarning(QRegularExpression(QStringLiteral("^Supabase error: HTTP 403 \\| .*row-level security")),
                         "the refusal this case provokes");
        const Database db(use.backend().databaseUrl());
        const auto sources = [&] {
            return db.scalar(QStringLiteral("SELECT count(*) FROM site_plan_sources")).toInt();
        };
        const int before = sources();
        QVERIFY(capture.openCover());
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        auto *model = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(use.click(QStringLiteral("Capture this view")));
            QVERIFY(use.waitFor([&] { return model->phase() == QLatin1String("prepare") && !model->busy(); },
                                QStringLiteral("the capture to be refused"), 30000));
            QVERIFY(!model->errorText().isEmpty());
            QVERIFY(use.findNow(model->errorText()));
            QVERIFY(model->captureImageUrl().isEmpty());
        }
        QCOMPARE(sources(), before);
        QVERIFY(use.click(QStringLiteral("Cancel"), use.find(QStringLiteral("tapScanScreen"))));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
        QVERIFY(use.signInAs(DemoUser::Owner));
    }
};

TL_TEST_MAIN(TestSitePlanCaptureUse)
#include "tst_siteplancaptureuse.moc"
