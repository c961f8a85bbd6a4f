#include "CaptureUse.h"
#include "Database.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "SitePlan/SitePlanAreaGeometryEditorModel.h"
#include "SitePlanCapture/SitePlanTapScanModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "models/AreaGeometry.h"
#include "models/Premises.h"
#include "models/SitePlan.h"
#include "shell/AppModel.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

// The footprint editor over a captured view, as a person uses it: a long-pressed
// roof scanned at once and opened in the editor, kept or removed; the same on
// another farm after a farm switch; and its size steps, which change only the
// side they name.
class TestSitePlanFootprintUse : public QObject
{
    Q_OBJECT
    UseSession use;
    CaptureUse capture{use};

    // The edited footprint's sides, as the editor measures them.
    static AreaGeometry::Dims editedSides(SitePlanAreaGeometryEditorModel *editor)
    {
        for (const QVariant &v : editor->property("areas").toList()) {
            const PlanArea area = PlanArea::fromJson(QJsonObject::fromVariantMap(v.toMap()));
            if (area.key == editor->property("areaKey").toString())
                return AreaGeometry::edgeDims(area.shape.safePoints());
        }
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(capture.start()); }
    void cleanup() { use.cleanup(); }

    // A long press on a roof scans it at once and opens the footprint in the
    // geometry editor over the captured picture; "Done" closes it with the
    // edit kept, a second long press opens the next one, and removing it
    // takes it off the map. While the view is captured the wait is a card in
    // the middle; the pins are map pins that turn into checks once scanned.
    void longPressOpensTheFootprintEditor()
    {
        QVERIFY(capture.openCover());
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        auto *screen = use.find(QStringLiteral("tapScanScreen"));
        auto *model = screen->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);
        auto *chrome = screen->findChild<QQuickItem *>(QStringLiteral("tapScanChrome"));
        QVERIFY(chrome);
        QVERIFY(!chrome->isVisible());
        bool chromeWhileCapturing = false;
        const auto watch = connect(model, &SitePlanTapScanModel::changed, this, [&] {
            if (model->phase() == QLatin1String("capturing"))
                chromeWhileCapturing |= chrome->isVisible();
        });
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);
        disconnect(watch);
        QVERIFY(chromeWhileCapturing);
        QVERIFY(!chrome->isVisible());

        // A tapped roof shows a pin standing on it.
        const auto roof = capture.greenhouseOnScreen(map);
        QVERIFY(roof);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*roof).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("1 marked — Scan all when ready, or keep tapping.")));
        QCOMPARE(map->property("markers").toList().first().toMap().value("symbol").toString(),
                 QStringLiteral("mappin"));
        QVERIFY(use.click(QStringLiteral("Clear pins")));
        QVERIFY(use.click(QStringLiteral("Clear pins only")));
        QVERIFY(use.waitForGone(QStringLiteral("Clear marked work?")));

        for (int round = 1; round <= 2; ++round) {
            QVERIFY(capture.longPressARoof(map));
            QVERIFY(model->showGeometryEditor());
            QVERIFY(!model->editingKey().isEmpty());
            QVERIFY(model->geoFeetWidth() > 0);
            use.grab(QStringLiteral("editor-%1").arg(round));
            if (round == 1) {
                QVERIFY(use.click(QStringLiteral("Done")));
                QVERIFY(use.waitFor([&] { return !model->showGeometryEditor() && !model->busy(); },
                                    QStringLiteral("the editor to close")));
                QVERIFY(model->editingKey().isEmpty());
                QVERIFY(use.waitForText(QStringLiteral("1 building saved")));
            } else {
                const int before = model->areaCount();
                QVERIFY(use.click(QStringLiteral("Remove area")));
                QVERIFY(use.waitForText(QStringLiteral("Remove this area from the draft?")));
                QQuickItem *confirm = nullptr;
                for (QQuickItem *item : use.findAllNow(QStringLiteral("Remove area")))
                    if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == "Remove area")
                        confirm = item;
                QVERIFY(confirm);
                QVERIFY(use.click(confirm));
                QVERIFY(use.waitFor([&] { return !model->showGeometryEditor() && !model->busy(); },
                                    QStringLiteral("the editor to close")));
                QCOMPARE(model->areaCount(), before - 1);
            }
        }
        QVERIFY(model->errorText().isEmpty());
    }

    // After a switch to another farm the screen works on that farm: its view is
    // captured, a long-pressed roof opens in the editor over that farm's
    // picture, and the draft handed on is that farm's.
    void footprintEditorAfterAFarmSwitch()
    {
        const QList<Premises> farms = use.app()->farms();
        QVERIFY(farms.size() >= 2);
        const Premises other = farms.at(1);
        use.app()->setSelectedFarmId(other.id);
        QObject *cover = capture.openCover(other);
        QVERIFY(cover);
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);
        auto *model = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);
        QCOMPARE(model->areaCount(), 0);
        QVERIFY(capture.longPressARoof(map));
        QVERIFY(model->showGeometryEditor());
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitFor([&] { return !model->showGeometryEditor() && !model->busy(); },
                            QStringLiteral("the editor to close")));
        QVERIFY(use.waitForText(QStringLiteral("1 building saved")));
        QSignalSpy ready(cover, SIGNAL(draftReady(QString, int)));
        QVERIFY(use.click(QStringLiteral("Done — review draft")));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 15000);
        const Database db(use.backend().databaseUrl());
        QCOMPARE(db.scalar(QStringLiteral("SELECT premises_id::text FROM site_plan_drafts WHERE id = $1"),
                           {ready.first().at(0).toString()})
                     .toString(),
                 other.id);
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
        use.app()->setSelectedFarmId(farms.at(0).id);
    }

    // "Longer" pressed three times on a found footprint, turned first: the
    // length grows by a foot and a half and the width stays exactly as it
    // was; then "Wider" the other way round. Twice, on two footprints.
    void sizeStepsChangeOnlyTheirSide()
    {
        QVERIFY(capture.openCover());
        GeoMap *map = capture.captureTheView();
        QVERIFY(map);
        auto *model = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanTapScanModel *>();
        QVERIFY(model);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(capture.longPressARoof(map));
            auto *editor = use.find(QStringLiteral("tapScanScreen"))->findChild<SitePlanAreaGeometryEditorModel *>();
            QVERIFY(editor);
            QVERIFY(use.waitFor([&] { return editor->property("hasArea").toBool(); }, QStringLiteral("the footprint")));
            // Turned well round first, as a person lines a footprint up.
            for (int turn = 0; turn < 6; ++turn)
                QVERIFY(use.click(QStringLiteral("Rotate right 5 degrees")));
            const double feetWide = model->geoFeetWidth();
            QVERIFY(feetWide > 0);
            const double feetAcross = (model->geoFeetWidth() + model->geoFeetHeight()) / 2;
            for (const bool longer : {true, false}) {
                const AreaGeometry::Dims before = editedSides(editor);
                for (int press = 0; press < 3; ++press)
                    QVERIFY(use.click(longer ? QStringLiteral("Longer") : QStringLiteral("Wider")));
                const AreaGeometry::Dims after = editedSides(editor);
                const double grown =
                    longer ? (after.length - before.length) * feetWide : (after.width - before.width) * feetAcross;
                const double other =
                    longer ? (after.width - before.width) * feetAcross : (after.length - before.length) * feetWide;
                QVERIFY2(std::abs(grown - 1.5) < 1e-6, qPrintable(QString::number(grown)));
                QVERIFY2(std::abs(other) < 1e-6, qPrintable(QString::number(other) + QStringLiteral(" ft")));
            }
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitFor([&] { return !model->showGeometryEditor() && !model->busy(); },
                                QStringLiteral("the editor to close")));
        }
        QVERIFY(model->errorText().isEmpty());
    }
};

TL_TEST_MAIN(TestSitePlanFootprintUse)
#include "tst_siteplanfootprintuse.moc"
