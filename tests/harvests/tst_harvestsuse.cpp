#include "Database.h"
#include "Harvests/HarvestsViewModel.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

// Harvests as people use them: a harvest opened from the list, a wet weight
// and a waste weight recorded, drying conditions recorded, and the drying
// room, packing and finish sheets opened; the list and a harvest fit a narrow
// and a wide window.
class TestHarvestsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The harvest's row of the list (a drying room's card above it names its
    // harvest too, and opens the room).
    QQuickItem *harvestRow(const QString &name)
    {
        QQuickItem *row = nullptr;
        use.waitFor(
            [&] {
                for (QQuickItem *item : use.findAllNow(name))
                    for (QQuickItem *p = item; p; p = p->parentItem())
                        if (p->inherits("QQuickItemDelegate")) {
                            row = p;
                            return true;
                        }
                return false;
            },
            QStringLiteral("the row of ") + name);
        return row;
    }

    // Clicks the harvest's row, looked up again when the list was read anew meanwhile.
    bool clickHarvestRow(const QString &name)
    {
        return use.clickFound([&] { return harvestRow(name); }, QStringLiteral("The row of ") + name);
    }

    // The list's own model, to read its error line.
    HarvestsViewModel *harvestsModel() const
    {
        QQuickItem *view = const_cast<UseSession &>(use).findType(QStringLiteral("HarvestsView"));
        return view ? view->findChild<HarvestsViewModel *>() : nullptr;
    }

    bool openHarvest(const QString &name)
    {
        return use.openTab(QStringLiteral("harvests")) && clickHarvestRow(name) &&
               use.waitForText(QStringLiteral("Wet weights"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1400))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // "Needs a wet weight" keeps every harvest without a selected wet weight, one past
    // cutting too, and each such row says "weight needed"; the dashboard counts only the
    // active ones still being weighed.
    void everyHarvestWithoutAWetWeightIsNamed()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForText(QStringLiteral("1 harvest needs a wet weight")));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
        QCOMPARE(use.count(QStringLiteral("weight needed"), harvestRow(QStringLiteral("HG-2026-003"))), 1);
        QCOMPARE(use.count(QStringLiteral("weight needed"), harvestRow(QStringLiteral("GV-2026-015"))), 0);
        QVERIFY(use.click(QStringLiteral("Needs a wet weight")));
        // The switch is the screen's own state: left on, it would hide rows from the next test.
        auto switchOff = qScopeGuard([this] { use.click(QStringLiteral("Needs a wet weight")); });
        // The active harvest with a weight goes; the drying one without stays beside the active one.
        QVERIFY(use.waitForGone(QStringLiteral("GV-2026-015")));
        QVERIFY(use.waitForText(QStringLiteral("Demo Harvest 12-A")));
        QVERIFY(use.waitForText(QStringLiteral("HG-2026-003")));
        QCOMPARE(use.count(QStringLiteral("weight needed"), harvestRow(QStringLiteral("HG-2026-003"))), 1);
        switchOff.dismiss();
        QVERIFY(use.click(QStringLiteral("Needs a wet weight")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
    }

    // Coming back to the list shows what is true now: a batch renamed on another
    // device meanwhile, and no more the failure of a load made while the backend
    // could not be read.
    void theListShownAgainShowsWhatIsTrueNow()
    {
        Database db(use.backend().databaseUrl());
        const auto restore = qScopeGuard([&] {
            db.exec(QStringLiteral("GRANT SELECT ON harvest_batches TO authenticated"));
            db.exec(QStringLiteral("UPDATE harvest_batches SET batch_name = 'HG-2026-003' "
                                   "WHERE batch_name = 'HG-2026-003 (Hill)'"));
        });
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("HG-2026-003")));
        use.allowWarning(QRegularExpression(QStringLiteral("permission denied for table harvest_batches")),
                         "the list read while its table is closed to the app");
        db.exec(QStringLiteral("REVOKE SELECT ON harvest_batches FROM authenticated"));
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(harvestsModel());
        QVERIFY(use.waitFor([&] { return !harvestsModel()->errorText().isEmpty(); }, QStringLiteral("a failed load")));
        QVERIFY(use.openTab(QStringLiteral("certificates")));
        db.exec(QStringLiteral("GRANT SELECT ON harvest_batches TO authenticated"));
        db.exec(QStringLiteral("UPDATE harvest_batches SET batch_name = 'HG-2026-003 (Hill)' "
                               "WHERE batch_name = 'HG-2026-003'"));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("HG-2026-003 (Hill)")));
        QVERIFY(use.waitFor([&] { return harvestsModel()->errorText().isEmpty(); }, QStringLiteral("no error line")));
    }

    void recordAWetWeight()
    {
        QVERIFY(openHarvest(QStringLiteral("GV-2026-015")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Record (another )?wet weight$"))));
        QVERIFY(use.waitForText(QStringLiteral("Method")));
        QVERIFY(use.type(QStringLiteral("weight"), QStringLiteral("1250")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Method")));
        QVERIFY(use.waitForText(QStringLiteral("Record another wet weight")));
    }

    void recordWasteAndDryingConditions()
    {
        QVERIFY(openHarvest(QStringLiteral("GV-2026-014")));
        QVERIFY(use.click(QStringLiteral("Record waste weight")));
        QVERIFY(use.type(QStringLiteral("weight"), QStringLiteral("300")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForText(QStringLiteral("Update waste weight")));

        QVERIFY(use.click(QRegularExpression(QStringLiteral("^(Record|Update) conditions$"))));
        QVERIFY(use.type(QStringLiteral("e.g. 68"), QStringLiteral("68")));
        QVERIFY(use.type(QStringLiteral("e.g. 55"), QStringLiteral("55")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForText(QStringLiteral("Update conditions")));
    }

    // A photo opened large closes with Escape, as a sheet does.
    void aPhotoPreviewClosesWithEscape()
    {
        QVERIFY(openHarvest(QStringLiteral("GV-2026-014")));
        QVERIFY(use.click(QStringLiteral("Open photo")));
        QVERIFY(use.waitFor([this] { return use.popupOpen(); }, QStringLiteral("the photo preview")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.waitFor([this] { return !use.popupOpen(); }, QStringLiteral("the preview closed")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-014")));
    }

    // The sheets whose action ends or moves the harvest are opened and left.
    void roomPackAndFinishSheetsOpen()
    {
        QVERIFY(openHarvest(QStringLiteral("GV-2026-014")));
        QVERIFY(use.click(QStringLiteral("Change drying room")));
        QVERIFY(use.waitForText(QStringLiteral("Current")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Current")));

        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Pack (into|more) boxes$"))));
        QVERIFY(use.waitForText(QStringLiteral("Boxes to pack")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Boxes to pack")));

        QVERIFY(use.click(QStringLiteral("Mark harvest finished")));
        QVERIFY(use.waitForText(QStringLiteral("Notes (optional)")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Notes (optional)")));
    }

    // A box packed unweighed is weighed from its row, which then shows its weight; a
    // finished harvest offers no packing and says why.
    void aBoxWeighedLaterAndNoPackingAfterTheFinish()
    {
        QVERIFY(openHarvest(QStringLiteral("GV-2026-011")));
        QVERIFY(use.waitForText(QStringLiteral("Not weighed")));
        QVERIFY(use.click(QStringLiteral("Weigh Box 1")));
        QVERIFY(use.waitForText(QStringLiteral("Weigh box")));
        QVERIFY(use.type(QStringLiteral("weight"), QStringLiteral("1250")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Weigh box")));
        QVERIFY(use.waitForText(QStringLiteral("Box weighed.")));
        QVERIFY(use.waitForCount(QStringLiteral("Not weighed"), 2));
        QVERIFY(use.findNow(QStringLiteral("Weigh Box 1")) == nullptr);
        QVERIFY(use.findNow(QStringLiteral("Pack more boxes")) != nullptr);
        QVERIFY(use.click(QStringLiteral("Back")));

        QVERIFY(openHarvest(QStringLiteral("GV-2026-008")));
        QVERIFY(use.waitForText(QStringLiteral(
            "A finished harvest can't be packed: Metrc takes new packages only from a harvest that isn't finished.")));
        QVERIFY(use.findNow(QStringLiteral("Pack into boxes")) == nullptr);
        QVERIFY(use.findNow(QStringLiteral("Pack more boxes")) == nullptr);
    }

    // A filter that shrinks the list while the rows below the last one shown
    // are still being made (a window just resized makes more) warns nothing
    // and shows the filtered rows: at several sizes, the filters in quick turns.
    void filtersWhileRowsAreMade()
    {
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 1400)); });
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
        // The rows past the last one shown are made a little after the list
        // grows, in the background: the filter comes at one moment after
        // another of that.
        for (int height : {600, 760}) {
            QVERIFY(use.resize(QSize(1100, height)));
            for (int wait = 0; wait <= 40; wait += 4) {
                QVERIFY(use.click(QStringLiteral("All")));
                QTest::qWait(wait);
                QVERIFY(use.click(QStringLiteral("Drying")));
            }
        }
        QVERIFY(use.click(QStringLiteral("Drying")));
        QVERIFY(use.waitFor([this] { return use.findNow(QStringLiteral("GV-2026-015")) == nullptr; },
                            QStringLiteral("the active harvest to leave the drying list")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-014")));
        QVERIFY(use.click(QStringLiteral("All")));
    }

    // A page made in a narrow window lays its top bar out again once the
    // window is widened: the search field and the buttons' words that come
    // back take their own places, not the farm's or the title's, and the farm
    // switcher under them can be clicked. Signed in again at the narrow size,
    // so the pages are made there.
    void barsOfPagesMadeNarrowThenWidened_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("harvests") << QStringLiteral("harvests");
        QTest::newRow("a harvest") << QStringLiteral("a harvest");
    }
    void barsOfPagesMadeNarrowThenWidened()
    {
        QFETCH(QString, page);
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 1400)); });
        QVERIFY(use.resize(QSize(560, 900)));
        QVERIFY(use.signInAs(DemoUser::Owner));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
        if (page == QLatin1String("a harvest")) {
            QVERIFY(clickHarvestRow(QStringLiteral("GV-2026-014")));
            QVERIFY(use.waitForText(QStringLiteral("Wet weights")));
        }
        QVERIFY(use.fits());
        QVERIFY(use.resize(QSize(1192, 1066)));
        QVERIFY(use.fits());
        if (page == QLatin1String("harvests")) {
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(QStringLiteral("North Field Farm")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.fits());
            QVERIFY(use.type(QStringLiteral("Search batch names"), QStringLiteral("GV-2026-014")));
            QVERIFY(use.waitForGone(QStringLiteral("GV-2026-015")));
            QVERIFY(use.press(Qt::Key_Escape));
            QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(QStringLiteral("All farms")));
            QVERIFY(use.waitForLoads());
        } else {
            QVERIFY(use.waitForText(QStringLiteral("Record weight")));
            QVERIFY(use.click(QStringLiteral("Back")));
        }
    }

    void pagesFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void pagesFit()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-015")));
        QVERIFY(use.fits());
        QVERIFY(clickHarvestRow(QStringLiteral("GV-2026-014")));
        QVERIFY(use.waitForText(QStringLiteral("Wet weights")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestHarvestsUse)
#include "tst_harvestsuse.moc"
