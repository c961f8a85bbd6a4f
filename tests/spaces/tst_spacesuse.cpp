#include "Database.h"
#include "HttpClient.h"
#include "TestMain.h"
#include "UseSession.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

// A farm's spaces as people use them, each reached from the farm's list of
// spaces: a tank's water level recorded, a drying batch's rack set, plants
// replanted in a bed and the two lots merged, sheets opened before the page's
// reads landed, and a plant lot opened from below the fold of its space with
// each of its sheets opened.
class TestSpacesUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The page of the space `name` of the first farm. Its audit trail is
    // offered only to a person who may read the history (not a Viewer).
    bool openSpace(const QString &name, bool seesHistory = true)
    {
        return use.openTab(QStringLiteral("spaces")) && use.click(QStringLiteral("North Field Farm")) &&
               use.click(name) && (!seesHistory || use.waitForText(QStringLiteral("Audit trail"))) &&
               use.waitForText(QStringLiteral("Details"));
    }

    // Opens a sheet from the page, checks it loaded by a text of its own and cancels it.
    bool openAndCancel(const QString &action, const QString &shows)
    {
        return use.click(action) && use.waitForText(shows) && use.click(QStringLiteral("Cancel")) &&
               use.waitForGone(shows);
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // A farm's page made in a narrow window lays its top bar out again once
    // the window is widened: the search field that comes back takes its own
    // place, not the farm's or the title's, and searches.
    void farmBarMadeNarrowThenWidened()
    {
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 760)); });
        QVERIFY(use.resize(QSize(560, 900)));
        QVERIFY(use.openTab(QStringLiteral("spaces")));
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Search spaces")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.fits());
        QVERIFY(use.resize(QSize(1192, 1066)));
        QVERIFY(use.fits());
        QVERIFY(use.type(QStringLiteral("Search spaces"), QStringLiteral("Water")));
        QVERIFY(use.waitForGone(QStringLiteral("Drying Room")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.waitForText(QStringLiteral("Drying Room")));
    }

    // A farm chosen in a tall window, the window made shorter, then every
    // farm: the farm cards' rows are taken out and the column resized in the
    // same pass, before its layouts were polished (crashed in Qt's layouts).
    void everyFarmAfterAFarmAndAShorterWindow()
    {
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 760)); });
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.resize(QSize(1100, 1400)));
            QVERIFY(use.openTab(QStringLiteral("spaces")));
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(QStringLiteral("Hillside Greenhouses")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.resize(QSize(1200, 900)));
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(QStringLiteral("All farms")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
            QVERIFY(use.fits());
        }
    }

    void recordAWaterLevel()
    {
        QVERIFY(openSpace(QStringLiteral("Water Tank")));
        QVERIFY(use.click(QStringLiteral("Record water level")));
        QVERIFY(use.waitForText(QStringLiteral("Water level")));
        QVERIFY(use.type(QStringLiteral("Gallons in tank"), QStringLiteral("1800")));
        QVERIFY(use.type(QStringLiteral("Notes (optional)"), QStringLiteral("Topped up after the use test")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Gallons in tank")));
        // The new reading is the tank's level now.
        QVERIFY(use.waitForText(QStringLiteral("1,800 / 2,500 gal")));
    }

    void setADryingBatchsRack()
    {
        QVERIFY(openSpace(QStringLiteral("Drying Room")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-014")));
        QVERIFY(use.click(QStringLiteral("Rack")));
        QVERIFY(use.type(QStringLiteral("e.g. Rack 3"), QStringLiteral("Rack 7")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("e.g. Rack 3")));
        QVERIFY(use.waitForText(QStringLiteral("Rack 7")));
    }

    // The line confirming a change reports the past: it goes when the page is read
    // again, by F5 or on coming back to it from another tab, and a later change's
    // line takes its place.
    void aChangesLineGoesWhenThePageIsReadAgain()
    {
        const QString done = QStringLiteral("Rack updated.");
        const auto setRack = [&](const QString &rack) {
            return use.click(QStringLiteral("Rack")) && use.type(QStringLiteral("e.g. Rack 3"), rack) &&
                   use.click(QStringLiteral("Save")) && use.waitForGone(QStringLiteral("e.g. Rack 3")) &&
                   use.waitForText(rack) && use.waitForText(done);
        };
        QVERIFY(openSpace(QStringLiteral("Drying Room")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-014")));
        QVERIFY(setRack(QStringLiteral("Rack 8")));
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForGone(done));
        QVERIFY(setRack(QStringLiteral("Rack 9")));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.openTab(QStringLiteral("spaces")));
        QVERIFY(use.waitForText(QStringLiteral("Rack 9")));
        QVERIFY(use.waitForGone(done));
    }

    // Replanting makes a second lot of the bed's cultivar and stage, which the
    // merge sheet then folds into the first.
    void replantThenMerge()
    {
        QVERIFY(openSpace(QStringLiteral("Bed C")));
        QVERIFY(use.waitForText(QStringLiteral("60 plants")));
        QVERIFY(use.click(QStringLiteral("Replanted")));
        QVERIFY(use.waitForText(QStringLiteral("Quantity")));
        QVERIFY(use.type(QStringLiteral("1–10,000"), QStringLiteral("6")));
        QVERIFY(use.click(QStringLiteral("Cultivar")));
        QVERIFY(use.click(QStringLiteral("Granddaddy Purple")));
        QVERIFY(use.click(QStringLiteral("Replant")));
        QVERIFY(use.waitForGone(QStringLiteral("Quantity")));
        QVERIFY(use.waitForText(QStringLiteral("6 plants")));

        QVERIFY(use.click(QStringLiteral("Merge batches…")));
        QVERIFY(use.waitForText(QStringLiteral("Keep this batch")));
        QVERIFY(use.click(QStringLiteral("Untagged · 6 plants")));
        QVERIFY(use.click(QStringLiteral("Merge")));
        QVERIFY(use.waitForGone(QStringLiteral("Keep this batch")));
        QVERIFY(use.waitForText(QStringLiteral("66 plants")));
        QVERIFY(use.waitForGone(QStringLiteral("6 plants")));
    }

    // The farm's cultivars are the page's last read: a sheet opened before they
    // land offers them once they do. A lock on their table holds the read, as a
    // slow connection would.
    void cultivarsLandingAfterASheetOpened_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("field");
        QTest::newRow("add plants") << QStringLiteral("Add plants here") << QStringLiteral("Add plants");
        QTest::newRow("replant") << QStringLiteral("Replanted") << QStringLiteral("Quantity");
    }
    void cultivarsLandingAfterASheetOpened()
    {
        QFETCH(QString, action);
        QFETCH(QString, field);
        // Held only from the space's opening to its sheet's: a read waiting on it
        // longer than the gateway's statement budget fails, as it would for anyone.
        QVERIFY(use.openTab(QStringLiteral("spaces")));
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Bed C")));
        Database locker(use.backend().databaseUrl());
        locker.exec(QStringLiteral("BEGIN"));
        locker.exec(QStringLiteral("LOCK TABLE cultivars IN ACCESS EXCLUSIVE MODE"));
        QVERIFY(use.click(QStringLiteral("Bed C")));
        QVERIFY(use.waitForText(QStringLiteral("Details")));
        QVERIFY(use.click(action));
        QVERIFY(use.waitForText(field));
        locker.exec(QStringLiteral("COMMIT"));
        QVERIFY(use.click(QStringLiteral("Cultivar")));
        QVERIFY(use.click(QStringLiteral("Granddaddy Purple")));
        QVERIFY(use.waitForText(QStringLiteral("Granddaddy Purple")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(field));
    }

    // The edit sheet offers the farm's spaces as the parent, read after the
    // page shows: opened before they land it would save the space as having
    // none. The page offers it once they landed, and saving keeps the parent.
    void editingASpaceKeepsItsParent()
    {
        Database db(use.backend().databaseUrl());
        const QString parentOfBedC =
            QStringLiteral("SELECT l.parent_id::text FROM locations l JOIN premises p ON p.id = l.premises_id "
                           "WHERE p.name = 'North Field Farm' AND l.name = 'Bed C'");
        const QString parent = db.scalar(parentOfBedC).toString();
        QVERIFY(!parent.isEmpty());
        Database locker(use.backend().databaseUrl());
        locker.exec(QStringLiteral("BEGIN"));
        locker.exec(QStringLiteral("LOCK TABLE tag_pools IN ACCESS EXCLUSIVE MODE"));
        QVERIFY(openSpace(QStringLiteral("Bed C")));
        QVERIFY2(!use.findNow(QStringLiteral("Edit space")) && !use.findNow(QStringLiteral("More")),
                 "the space's menu is offered before the farm's spaces landed");
        locker.exec(QStringLiteral("COMMIT"));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit space")));
        QVERIFY(use.waitForText(QStringLiteral("Tag set")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Tag set")));
        QCOMPARE(db.scalar(parentOfBedC).toString(), parent);
    }

    // The nursery's lots sit below the fold of its page: scrolled to, one opens
    // on its own page, where each of its sheets opens.
    void aLotsSheetsFromItsPage()
    {
        QVERIFY(openSpace(QStringLiteral("Nursery")));
        QQuickItem *lot = use.find(QRegularExpression(QStringLiteral("^\\d+ plants Blue Dream$")));
        QVERIFY(lot);
        QVERIFY(use.click(lot));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        QVERIFY(openAndCancel(QStringLiteral("Harvest entire lot"), QStringLiteral("Batch name, e.g. RT-2026-07-A")));
        QVERIFY(openAndCancel(QStringLiteral("Harvest partial…"), QStringLiteral("Harvest partial")));
        QVERIFY(openAndCancel(QStringLiteral("Move / split…"), QStringLiteral("Move / split batch")));
        QVERIFY(openAndCancel(QStringLiteral("Change stage…"), QStringLiteral("New stage")));
        QVERIFY(openAndCancel(QStringLiteral("Destroy / kill out…"),
                              QStringLiteral("Plants are marked destroyed with today's date. This is "
                                             "Metrc-reportable and will appear in the submission queue.")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.waitForText(QStringLiteral("Details")));
    }

    // A clone lot is no harvest: its whole-lot harvest is refused in the sheet
    // with the sentence a vegetative lot gets, and the lot stays as it was.
    void aCloneLotIsNotHarvested()
    {
        QVERIFY(openSpace(QStringLiteral("Nursery")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^80 plants Blue Dream$"))));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        QVERIFY(use.click(QStringLiteral("Harvest entire lot")));
        QVERIFY(use.type(QStringLiteral("Batch name, e.g. RT-2026-07-A"), QStringLiteral("CLONES-1")));
        QVERIFY(use.click(QStringLiteral("Create")));
        QVERIFY(use.waitForText(
            QStringLiteral("Only flowering or mature plants can be harvested; some selected plants are clone.")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForText(QStringLiteral("80 plants")));
    }

    // A lot's header ("80 plants") follows a change of language made while its page is open.
    void aLotsHeaderFollowsTheLanguage()
    {
        QVERIFY(openSpace(QStringLiteral("Nursery")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^80 plants Blue Dream$"))));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        QVERIFY(use.waitForText(QStringLiteral("80 plants")));
        const auto english = qScopeGuard([this] {
            use.app()->setLanguage(QStringLiteral("en"));
            use.waitFor([] { return Translator::shared().locale() == QLatin1String("en"); },
                        QStringLiteral("the English language"));
        });
        use.app()->setLanguage(QStringLiteral("es"));
        QVERIFY(use.waitForText(QStringLiteral("80 plantas")));
    }

    // Split off from its own page, a lot's header, tags and list show what is
    // left of it at once. Bed A's vegetative lot holds 31 plants: the demo's
    // day of history moved five of its forty out and four on to flowering.
    void aLotsPageFollowsASplit()
    {
        QVERIFY(openSpace(QStringLiteral("Bed A")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^31 plants Blue Dream$"))));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        QVERIFY(use.click(QStringLiteral("Move / split…")));
        QVERIFY(use.waitForText(QStringLiteral("Move / split batch")));
        QVERIFY(use.click(QStringLiteral("Quantity")));
        QVERIFY(use.type(QStringLiteral("How many plants"), QStringLiteral("12")));
        QVERIFY(use.click(QStringLiteral("Destination")));
        QVERIFY(use.click(QStringLiteral("Bed B")));
        QVERIFY(use.click(QStringLiteral("Move")));
        QVERIFY(use.waitForGone(QStringLiteral("Move / split batch")));
        QVERIFY(use.waitForText(QStringLiteral("19 plants")));
        QVERIFY(use.waitForGone(QStringLiteral("31 plants")));
    }

    // A move that takes an immature lot on to vegetative asks for a tag per
    // plant before it moves them: "Move" waits for the first plant tag, and the
    // plants moved carry the run from it.
    void aMoveOutOfTheImmatureStagesGivesEachPlantATag()
    {
        Database db(use.backend().databaseUrl());
        const QString first =
            db.scalar(QStringLiteral("SELECT t.uid FROM tag_inventory t JOIN premises p ON p.id = t.premises_id "
                                     "WHERE p.name = 'North Field Farm' AND t.tag_type = 'plant' "
                                     "AND t.status = 'available' ORDER BY t.uid LIMIT 1"))
                .toString();
        QVERIFY(!first.isEmpty());
        // Bed C holds one immature lot, untagged (earlier cases may have added to it).
        const int plants = db.scalar(QStringLiteral("SELECT count(*) FROM plants p JOIN locations l ON l.id = "
                                                    "p.location_id WHERE l.name = 'Bed C' AND p.deleted_at IS NULL "
                                                    "AND p.lifecycle_stage = 'immature'"))
                               .toInt();
        QVERIFY(plants > 3);
        QVERIFY(openSpace(QStringLiteral("Bed C")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^%1 plants( |$)").arg(plants))));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        QVERIFY(use.click(QStringLiteral("Move / split…")));
        QVERIFY(use.waitForText(QStringLiteral("Move / split batch")));
        QVERIFY(use.type(QStringLiteral("How many plants"), QStringLiteral("3")));
        QVERIFY(use.click(QStringLiteral("Destination")));
        QVERIFY(use.click(QStringLiteral("Bed B")));
        QVERIFY(use.click(QStringLiteral("New stage")));
        QVERIFY(use.click(QStringLiteral("Vegetative")));
        QVERIFY(use.waitForText(QStringLiteral("Vegetative plants need one tag each. Enter the first plant tag: the 3 "
                                               "plants get it and the tags after it, in order.")));
        QVERIFY2(!use.findNow(QStringLiteral("Move")), "Move is offered before the first plant tag is given");
        QVERIFY(use.type(QStringLiteral("First plant tag"), first));
        QVERIFY(use.click(QStringLiteral("Move")));
        QVERIFY(use.waitForGone(QStringLiteral("Move / split batch")));
        QVERIFY(use.waitForText(QStringLiteral("%1 plants").arg(plants - 3)));
        // The first tag is a plant's own now, on a vegetative plant in Bed B outside any lot.
        const auto plant = db.queryOne(QStringLiteral("SELECT l.name, p.lifecycle_stage, p.lot_id IS NULL AS alone "
                                                      "FROM plants p JOIN locations l ON l.id = p.location_id "
                                                      "WHERE p.official_uid = $1"),
                                       {first});
        QVERIFY(plant);
        QCOMPARE(plant->value("name").toString(), QStringLiteral("Bed B"));
        QCOMPARE(plant->value("lifecycle_stage").toString(), QStringLiteral("vegetative"));
        QVERIFY(plant->value("alone").toBool());
    }

    // A Viewer, who may do none of a lot's quick actions, gets no menu on a
    // right-click: an empty one would be a dead end. Nor does the right click
    // open the lot as a left click would: it does nothing.
    void aViewersRightClickOpensNoMenu()
    {
        QVERIFY(use.signInAs(DemoUser::Viewer));
        QVERIFY(openSpace(QStringLiteral("Bed A"), false));
        QQuickItem *space = use.currentPage();
        QVERIFY(space);
        // Any of its lots (an earlier case split one).
        QQuickItem *lot = use.find(QRegularExpression(QStringLiteral("^[0-9]+ plants Blue Dream$")));
        QVERIFY(lot);
        QVERIFY(use.scrollTo(lot));
        const QPointF centre = lot->mapToScene(QPointF(lot->width() / 2, lot->height() / 2));
        QTest::mouseClick(use.window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
        QTest::qWait(300);
        QVERIFY(!use.popupOpen());
        QCOMPARE(use.currentPage(), space);
        QVERIFY(use.signInAs(DemoUser::Owner));
    }

    // The nursery's clone lot open on its page while another person moves it
    // whole to Bed B: the destruction asked for from the page is refused, and
    // once its sheet is closed the page, read again, says where the lot went.
    // Then its plants are removed elsewhere: read again (F5), the page says
    // none are left and offers none of the lot's actions.
    void aLotChangedElsewhereIsSaidOnItsPage()
    {
        Database db(use.backend().databaseUrl());
        const QString farm = QStringLiteral("(SELECT id FROM premises WHERE name = 'North Field Farm')");
        const QString group = db.scalar(QStringLiteral("SELECT b.group_id::text FROM plant_batches b JOIN locations l "
                                                       "ON l.id = b.location_id WHERE l.name = 'Nursery' AND "
                                                       "b.plant_count = 80 AND b.premises_id = ") +
                                        farm)
                                  .toString();
        QVERIFY(!group.isEmpty());
        const QString bedB =
            db.scalar(QStringLiteral("SELECT id::text FROM locations WHERE name = 'Bed B' AND premises_id = ") + farm)
                .toString();
        const QJsonArray plants =
            QJsonDocument::fromJson(
                db.scalar(QStringLiteral("SELECT json_agg(id::text)::text FROM plants WHERE "
                                         "coalesce(batch_id, id) = $1::uuid AND deleted_at IS NULL"),
                          {group})
                    .toString()
                    .toUtf8())
                .array();
        QCOMPARE(plants.size(), 80);

        QVERIFY(openSpace(QStringLiteral("Nursery")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^80 plants Blue Dream$"))));
        QVERIFY(use.waitForText(QStringLiteral("Actions")));
        const std::unique_ptr<HttpClient> manager = use.otherPerson(DemoUser::Manager);
        QVERIFY(manager);
        const HttpReply moved = manager->postJson(
            QStringLiteral("/rest/v1/rpc/move_plants"),
            QJsonObject{{QStringLiteral("p_plant_ids"), plants}, {QStringLiteral("p_to_location"), bedB}});
        QVERIFY2(moved.status < 300, moved.body.constData());

        use.allowWarning(QRegularExpression(QStringLiteral("This lot could not be found")),
                         "the backend's refusal, logged by the client");
        QVERIFY(use.click(QStringLiteral("Destroy / kill out…")));
        QVERIFY(use.type(QStringLiteral("Reason, e.g. male plants, hermied, died"), QStringLiteral("Died")));
        QVERIFY(use.click(QStringLiteral("Mark destroyed")));
        QVERIFY(
            use.waitForText(QStringLiteral("This lot could not be found. It may have changed; reload and try again.")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForText(QStringLiteral("This lot has moved to Bed B since.")));
        QVERIFY(use.waitForText(QStringLiteral("Bed B")));

        const QString gone = QStringLiteral("removed on another device");
        db.exec(QStringLiteral("UPDATE plants SET deleted_at = now(), notes = $2 WHERE coalesce(batch_id, id) = "
                               "$1::uuid AND deleted_at IS NULL"),
                {group, gone});
        const auto putBack = qScopeGuard(
            [&] { db.exec(QStringLiteral("UPDATE plants SET deleted_at = NULL WHERE notes = $1"), {gone}); });
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(
            use.waitForText(QStringLiteral("None of this lot's plants are left: they were removed or undone since.")));
        QCOMPARE(use.count(QStringLiteral("Move / split…")), 0);
        QCOMPARE(use.count(QStringLiteral("Destroy / kill out…")), 0);
    }

    // A space deleted on another device, read again (F5): its page says so and
    // offers nothing more to do with it.
    void aSpaceDeletedElsewhereOffersNothing()
    {
        Database db(use.backend().databaseUrl());
        const QString name = QStringLiteral("Shade house");
        db.exec(QStringLiteral("INSERT INTO locations (organization_id, premises_id, name, location_type, purposes) "
                               "SELECT organization_id, premises_id, $1, location_type, purposes FROM locations "
                               "WHERE name = 'Bed C' AND premises_id = (SELECT id FROM premises WHERE name = "
                               "'North Field Farm')"),
                {name});
        const auto putBack =
            qScopeGuard([&] { db.exec(QStringLiteral("DELETE FROM locations WHERE name = $1"), {name}); });
        QVERIFY(openSpace(name));
        QVERIFY(use.waitForText(QStringLiteral("Add plants here")));
        db.exec(QStringLiteral("DELETE FROM locations WHERE name = $1"), {name});
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(QStringLiteral("This space no longer exists.")));
        QCOMPARE(use.count(QStringLiteral("Add plants here")), 0);
        QCOMPARE(use.count(QStringLiteral("Replanted")), 0);
        QCOMPARE(use.count(QStringLiteral("More")), 0);
    }
};

TL_TEST_MAIN(TestSpacesUse)
#include "tst_spacesuse.moc"
