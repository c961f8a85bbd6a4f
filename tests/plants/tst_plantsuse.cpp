#include "Database.h"
#include "FarmGrants.h"
#include "Plants/PlantsViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "UseSessionItems.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QLocale>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// The plant register and its sheets as people use them: the register's views
// and filter, a lot filtering it, lots selected with the bar under them, a plant
// opened, edited and its move, stage, health and destroy sheets opened; the
// register and a plant fit a narrow and a wide window.
class TestPlantsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    PlantsViewModel *registerModel() const
    {
        QQuickItem *view = use.findType(QStringLiteral("PlantsView"));
        return view ? view->findChild<PlantsViewModel *>() : nullptr;
    }

    // The shown lot rows, in list order.
    QList<QQuickItem *> lotRows() const
    {
        QList<QQuickItem *> rows;
        for (QQuickItem *item : useitems::shownItems(use.window()->contentItem()))
            if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("PlantBatchRow")))
                rows.append(item);
        return rows;
    }

    // The first shown lot row whose lot is on `farm` (any farm when empty).
    QQuickItem *lotRowOn(PlantsViewModel *vm, const QString &farm) const
    {
        for (QQuickItem *row : lotRows()) {
            const PlantBatch *lot = vm->batches().find(row->property("rowKey").toString());
            if (lot && (farm.isEmpty() || lot->premises_id == farm))
                return row;
        }
        return nullptr;
    }

    // The shown lot row of the lot `key`, looked up now: the list lays its rows
    // out anew as it is read again, so a row found before a click may be gone.
    QQuickItem *lotRowKeyed(const QString &key) const
    {
        for (QQuickItem *row : lotRows())
            if (row->property("rowKey").toString() == key)
                return row;
        return nullptr;
    }

    // The register lists lots, all of them on the farm of that name.
    bool showsOnlyLotsOf(const QString &farmName) const
    {
        PlantsViewModel *vm = registerModel();
        QString farm;
        for (const Premises &p : use.app()->farms())
            if (p.name == farmName)
                farm = p.id;
        if (!vm || vm->loading() || farm.isEmpty() || vm->batches().rows().isEmpty())
            return false;
        for (const PlantBatch &lot : vm->batches().rows())
            if (lot.premises_id != farm)
                return false;
        return true;
    }

    bool showsLots()
    {
        return use.openTab(QStringLiteral("plants")) && use.click(QStringLiteral("Batches")) &&
               use.waitFor([this] { return !lotRows().isEmpty(); }, QStringLiteral("the lots' rows")) &&
               use.waitForLoads();
    }

    bool beginSelectingLots()
    {
        return use.click(QStringLiteral("Select")) && use.click(QStringLiteral("Select batches")) &&
               use.waitForText(
                   QStringLiteral("Tap batches to select them (or use Select All), then choose an action."));
    }

    bool openSheetFromMenu(const QString &menu, const QString &item, const QString &shows)
    {
        return use.click(menu) && use.click(item) && use.waitForText(shows) && use.click(QStringLiteral("Cancel")) &&
               use.waitForGone(shows);
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1200))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void registerViewsAndSearch()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantRegisterRow")) != nullptr; },
                            QStringLiteral("the plants' rows")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("the lots' rows")));
        QVERIFY(use.click(QStringLiteral("Filter")));
        QVERIFY(use.waitForText(QStringLiteral("All spaces")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.click(QStringLiteral("Add plants")));
        QVERIFY(use.waitForText(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
    }

    // A lot's row filters the register to its plants; the chip clears it.
    void aBatchFiltersTheRegister()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(use.clickType(QStringLiteral("PlantBatchRow")));
        QQuickItem *chip = use.find(QRegularExpression(QStringLiteral("^Batch .* plants$")));
        QVERIFY(chip);
        QVERIFY(use.click(chip));
        QVERIFY(use.waitForText(QStringLiteral("Batches")));
    }

    // A lot's filter ends when another farm is chosen: the lot is not on that
    // farm, and the register shows that farm's lots rather than "No plants".
    // From each farm to the other, twice.
    void aBatchFilterEndsWithItsFarm()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        const QStringList farms{QStringLiteral("North Field Farm"), QStringLiteral("Hillside Greenhouses"),
                                QStringLiteral("North Field Farm"), QStringLiteral("Hillside Greenhouses")};
        for (qsizetype i = 0; i + 1 < farms.size(); ++i) {
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(farms.at(i)));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.click(QStringLiteral("Batches")));
            // The lot opened is one of that farm's, not a row of the list shown before it.
            QVERIFY(use.waitFor([&] { return showsOnlyLotsOf(farms.at(i)); }, farms.at(i) + QStringLiteral("'s lots")));
            QVERIFY(use.clickType(QStringLiteral("PlantBatchRow")));
            const QRegularExpression chip(QStringLiteral("^Batch .* plants$"));
            QVERIFY(use.find(chip));
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(farms.at(i + 1)));
            QVERIFY(use.waitForLoads());
            const auto chipShown = [&] {
                for (const QString &text : use.shownTexts())
                    if (chip.match(text).hasMatch())
                        return true;
                return false;
            };
            QVERIFY2(use.waitFor([&] { return !chipShown(); }, QStringLiteral("the lot's filter to end")),
                     qPrintable(farms.at(i) + QStringLiteral(" to ") + farms.at(i + 1)));
            QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                                farms.at(i + 1) + QStringLiteral("'s lots")));
            QVERIFY(!use.findNow(QStringLiteral("No plants")));
        }
        QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.waitFor([this] { return use.app()->selectedFarmId().isEmpty(); }, QStringLiteral("all farms")));
        QVERIFY(use.waitForLoads());
    }

    // Lots ticked one by one and all at once, with the count and the tip on the
    // bar under them; Done ends it. Twice, and then a farm chosen elsewhere
    // ends a selection of the farms left behind.
    void selectingLotsAndTheBar()
    {
        const QString tip =
            QStringLiteral("Tip: Select tag range, then Unassign tags to clear a sticker run in one step.");
        QVERIFY(showsLots());
        PlantsViewModel *vm = registerModel();
        QVERIFY(vm);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(beginSelectingLots());
            QVERIFY(vm->selection().active());
            QQuickItem *row = lotRowOn(vm, {});
            QVERIFY(row);
            const QString key = row->property("rowKey").toString();
            const qint64 plants = row->property("plantCount").toLongLong();
            QVERIFY(use.clickFound([&] { return lotRowKeyed(key); }, QStringLiteral("The lot's row")));
            QVERIFY(use.waitForText(tip));
            QVERIFY(lotRowKeyed(key));
            QVERIFY(lotRowKeyed(key)->property("selected").toBool());
            QVERIFY(use.findNow(QString::number(plants)));
            QVERIFY(use.findNow(QStringLiteral("Move")));
            QVERIFY(use.findNow(QStringLiteral("Harvest")));
            // Clicked again, the lot leaves the selection.
            QVERIFY(use.clickFound([&] { return lotRowKeyed(key); }, QStringLiteral("The lot's row")));
            QVERIFY(use.waitForText(
                QStringLiteral("Tap batches to select them (or use Select All), then choose an action.")));
            QVERIFY(lotRowKeyed(key));
            QVERIFY(!lotRowKeyed(key)->property("selected").toBool());
            QVERIFY(use.click(QStringLiteral("Select All")));
            QVERIFY(use.waitForText(QStringLiteral("Deselect All"), 30000));
            QCOMPARE(vm->selection().size(), vm->batches().rowCount());
            qint64 all = 0;
            for (const PlantBatch &lot : vm->batches().rows())
                all += lot.plant_count;
            QCOMPARE(vm->selection().plantCount(), all);
            QVERIFY(use.findNow(QString::number(all)));
            QVERIFY(use.click(QStringLiteral("Deselect All")));
            QVERIFY(use.waitForText(QStringLiteral("Select All")));
            QCOMPARE(vm->selection().size(), 0);
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitForText(QStringLiteral("Select")));
            QVERIFY(!vm->selection().active());
        }

        // Another farm chosen while lots are selected (from the overview, the
        // register's own farm menu being hidden meanwhile): the selection ends.
        const QString farm = use.app()->farms().value(1).id;
        QVERIFY(!farm.isEmpty());
        QVERIFY(beginSelectingLots());
        QVERIFY(use.clickFound([&] { return lotRowOn(vm, {}); }, QStringLiteral("A lot's row")));
        QVERIFY(use.waitForText(tip));
        use.app()->setSelectedFarmId(farm);
        QVERIFY(use.waitForGone(tip));
        QVERIFY(!vm->selection().active());
        QVERIFY(vm->selection().isEmpty());
        QVERIFY(use.waitForText(QStringLiteral("Select")));
        QVERIFY(use.waitForLoads());
        // On the new farm, selecting works as before.
        QVERIFY(beginSelectingLots());
        QQuickItem *row = nullptr;
        QVERIFY(
            use.waitFor([&] { return (row = lotRowOn(vm, farm)) != nullptr; }, QStringLiteral("a lot of that farm")));
        const QString key = row->property("rowKey").toString();
        QVERIFY(use.clickFound([&] { return lotRowKeyed(key); }, QStringLiteral("The lot's row")));
        QVERIFY(use.waitForText(tip));
        row = lotRowKeyed(key);
        QVERIFY(row);
        QCOMPARE(vm->selection().plantCount(), row->property("plantCount").toLongLong());
        QVERIFY(use.click(QStringLiteral("Done")));
        use.app()->setSelectedFarmId(QString());
        QVERIFY(use.waitForLoads());
    }

    // A viewer made manager of one farm sees every farm's lots: a lot of the
    // farm they manage offers the actions and the tip; one of another farm
    // offers neither, not even the tip about an action it does not offer.
    void aSelectionWithoutActionsHasNoTip()
    {
        const QString tip =
            QStringLiteral("Tip: Select tag range, then Unassign tags to clear a sticker run in one step.");
        Database db(use.backend().databaseUrl());
        const QString hillside =
            db.scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = 'Hillside Greenhouses'")).toString();
        const QString north =
            db.scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = 'North Field Farm'")).toString();
        QVERIFY(!hillside.isEmpty() && !north.isEmpty());
        const QString grant = FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), hillside);
        const auto restore = qScopeGuard([&] {
            db.exec(QStringLiteral("DELETE FROM membership_roles WHERE id = $1::uuid"), {grant});
            QVERIFY(use.signInAs(DemoUser::Owner));
        });
        QVERIFY(use.signInAs(DemoUser::Viewer));
        use.app()->setSelectedFarmId(QString());
        QVERIFY(showsLots());
        PlantsViewModel *vm = registerModel();
        QVERIFY(vm);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(beginSelectingLots());
            QQuickItem *elsewhere = nullptr;
            QVERIFY(use.waitFor([&] { return (elsewhere = lotRowOn(vm, north)) != nullptr; },
                                QStringLiteral("a lot of North Field Farm")));
            const QString elsewhereKey = elsewhere->property("rowKey").toString();
            QVERIFY(use.clickFound([&] { return lotRowKeyed(elsewhereKey); }, QStringLiteral("The North lot's row")));
            QVERIFY(use.waitFor([&] { return vm->selection().size() == 1 && !vm->canUpdateSelection(); },
                                QStringLiteral("the lot selected")));
            QVERIFY(use.waitForGone(QStringLiteral("Move")));
            QVERIFY(!use.findNow(QStringLiteral("Harvest")));
            QVERIFY(!use.findNow(tip));
            QCOMPARE(vm->hint(), QString());
            QVERIFY(use.clickFound([&] { return lotRowKeyed(elsewhereKey); }, QStringLiteral("The North lot's row")));
            QVERIFY(use.waitForText(
                QStringLiteral("Tap batches to select them (or use Select All), then choose an action.")));
            QQuickItem *managed = nullptr;
            QVERIFY(use.waitFor([&] { return (managed = lotRowOn(vm, hillside)) != nullptr; },
                                QStringLiteral("a lot of Hillside Greenhouses")));
            const QString managedKey = managed->property("rowKey").toString();
            QVERIFY(use.clickFound([&] { return lotRowKeyed(managedKey); }, QStringLiteral("The Hillside lot's row")));
            QVERIFY(use.waitForText(tip));
            QVERIFY(use.findNow(QStringLiteral("Move")));
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitForGone(tip));
        }
    }

    // Every lot selected at once, over what one plant call takes: each action that
    // sends plant ids says so in words, with the number selected, before any sheet
    // opens; the line goes once the selection changes, not left naming plants no
    // longer selected.
    void overTheLimitIsSaidFirstAndGoesWithTheSelection()
    {
        Database db(use.backend().databaseUrl());
        const QString marker = QStringLiteral("register over the limit");
        db.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, batch_id, "
                               "lifecycle_stage, planting_date, notes, internal_code) SELECT p.organization_id, "
                               "p.premises_id, p.location_id, $3::uuid, 'vegetative', p.planting_date, $2, "
                               "'over-limit-' || g FROM plants p CROSS JOIN generate_series(1, 10001) g WHERE p.id = "
                               "(SELECT id FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = "
                               "'vegetative' AND location_id IS NOT NULL AND deleted_at IS NULL ORDER BY id LIMIT 1)"),
                {use.app()->orgId(), marker, Database::newId()});
        const auto removeAdded = qScopeGuard(
            [&] { db.exec(QStringLiteral("UPDATE plants SET deleted_at = now() WHERE notes = $1"), {marker}); });
        QVERIFY(showsLots());
        PlantsViewModel *vm = registerModel();
        QVERIFY(vm);
        QSignalSpy sheets(vm, &PlantsViewModel::sheetRequested);
        QVERIFY(beginSelectingLots());
        // The next case starts from the register, not from a selection left open.
        const auto endSelecting = qScopeGuard([&] {
            if (vm->selection().active())
                use.click(QStringLiteral("Done"));
        });
        const QList<QPair<QString, QString>> actions{{QString(), QStringLiteral("Move")},
                                                     {QString(), QStringLiteral("Harvest")},
                                                     {QStringLiteral("More"), QStringLiteral("Assign tags…")},
                                                     {QStringLiteral("More"), QStringLiteral("Unassign tags…")},
                                                     {QStringLiteral("More"), QStringLiteral("Flag disease / pests…")}};
        for (const auto &[menu, action] : actions) {
            QVERIFY(use.click(QStringLiteral("Select All")));
            QVERIFY(use.waitForText(QStringLiteral("Deselect All"), 30000));
            const qint64 selected = vm->selection().plantCount();
            QVERIFY(selected > PlantsViewModel::kMaxPlantsAtOnce);
            const QString refusal =
                QStringLiteral("At most 10,000 plants are taken at once, and %1 are selected. Select fewer, or "
                               "select whole lots to change their stage or destroy them.")
                    .arg(QLocale().toString(selected));
            if (!menu.isEmpty())
                QVERIFY(use.click(menu));
            QVERIFY2(use.click(action), qPrintable(action));
            QVERIFY2(use.waitForText(refusal), qPrintable(action));
            QCOMPARE(sheets.size(), 0);
            QVERIFY(use.click(QStringLiteral("Deselect All")));
            QVERIFY2(use.waitForGone(refusal), qPrintable(action));
        }
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForLoads());
    }

    // A lot harvested on another device while its harvest sheet is open here: the
    // sheet is refused, and once it is closed the register shows the lot gone and
    // holds no selection of it.
    void aLotHarvestedElsewhereLeavesTheRegister()
    {
        QVERIFY(showsLots());
        PlantsViewModel *vm = registerModel();
        QVERIFY(vm);
        QString key;
        PlantBatch lot;
        for (QQuickItem *row : lotRows()) {
            const PlantBatch *shown = vm->batches().find(row->property("rowKey").toString());
            if (shown && shown->lifecycle_stage == QLatin1String("flowering") && shown->location_id) {
                key = row->property("rowKey").toString();
                lot = *shown;
                break;
            }
        }
        QVERIFY2(!key.isEmpty(), "a flowering lot in the register");
        QVERIFY(beginSelectingLots());
        const auto endSelecting = qScopeGuard([&] {
            if (vm->selection().active())
                use.click(QStringLiteral("Done"));
        });
        QVERIFY(use.clickFound([&] { return lotRowKeyed(key); }, QStringLiteral("The lot's row")));
        QVERIFY(use.click(QStringLiteral("Harvest")));
        QVERIFY(use.type(QStringLiteral("Batch name, e.g. RT-2026-07-A"), QStringLiteral("Elsewhere first")));

        Database db(use.backend().databaseUrl());
        const QString gone = QStringLiteral("harvested on another device");
        db.exec(QStringLiteral("UPDATE plants SET deleted_at = now(), notes = $4 WHERE coalesce(batch_id, id) = "
                               "$1::uuid AND lifecycle_stage = $2 AND location_id IS NOT DISTINCT FROM $3::uuid "
                               "AND deleted_at IS NULL"),
                {lot.group_id, lot.lifecycle_stage, *lot.location_id, gone});
        const auto putBack = qScopeGuard(
            [&] { db.exec(QStringLiteral("UPDATE plants SET deleted_at = NULL WHERE notes = $1"), {gone}); });
        use.allowWarning(QRegularExpression(QStringLiteral("That lot has no living plants")),
                         "the backend's refusal, logged by the client");

        QVERIFY(use.click(QStringLiteral("Create")));
        QVERIFY(use.waitForText(QStringLiteral("That lot has no living plants, or could not be found.")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitFor([&] { return !vm->selection().active(); }, QStringLiteral("the selection to end")));
        QVERIFY(use.waitForLoads());
        QVERIFY2(use.waitFor([&] { return !lotRowKeyed(key); }, QStringLiteral("the harvested lot's row to go")),
                 qPrintable(key));
    }

    // A tagged lot's plants opened from its row, then harvested on another device
    // (no living row of its group is left): read again, the chip follows the lot
    // by its plants and still names it and its count. Removed there since, the
    // plants are gone: the register says so in words, in Spanish too.
    void aLotsChipFollowsItsPlants()
    {
        QVERIFY(showsLots());
        PlantsViewModel *vm = registerModel();
        QVERIFY(vm);
        QString key;
        PlantBatch lot;
        for (QQuickItem *row : lotRows()) {
            const PlantBatch *shown = vm->batches().find(row->property("rowKey").toString());
            if (shown && shown->lifecycle_stage == QLatin1String("flowering") && shown->location_id &&
                shown->tagLabel() && shown->plant_count > 1) {
                key = row->property("rowKey").toString();
                lot = *shown;
                break;
            }
        }
        QVERIFY2(!key.isEmpty(), "a tagged flowering lot in the register");
        QVERIFY(use.clickFound([&] { return lotRowKeyed(key); }, QStringLiteral("The lot's row")));
        const QString chip = QStringLiteral("Batch ") + *lot.tagLabel() + QStringLiteral(" · ") +
                             QString::number(lot.plant_count) + QStringLiteral(" plants");
        QVERIFY(use.waitForText(chip));
        QVERIFY(use.waitForLoads());

        Database db(use.backend().databaseUrl());
        const QString marker = QStringLiteral("harvested on another device, then removed");
        db.exec(QStringLiteral("UPDATE plants SET lifecycle_stage = 'harvested', notes = $4 WHERE coalesce(batch_id, "
                               "id) = $1::uuid AND lifecycle_stage = $2 AND location_id = $3::uuid AND deleted_at "
                               "IS NULL"),
                {lot.group_id, lot.lifecycle_stage, *lot.location_id, marker});
        const auto putBack = qScopeGuard([&] {
            db.exec(QStringLiteral("UPDATE plants SET lifecycle_stage = $2, deleted_at = NULL WHERE notes = $1"),
                    {marker, lot.lifecycle_stage});
        });
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.waitForText(chip));
        QCOMPARE(use.count(QStringLiteral("No plants")), 0);

        db.exec(QStringLiteral("UPDATE plants SET deleted_at = now() WHERE notes = $1"), {marker});
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(
            QStringLiteral("None of this batch's plants are left: they were removed or undone since.")));
        const auto english = qScopeGuard([this] {
            use.app()->setLanguage(QStringLiteral("en"));
            use.waitFor([] { return Translator::shared().locale() == QLatin1String("en"); },
                        QStringLiteral("the English language"));
        });
        use.app()->setLanguage(QStringLiteral("es"));
        QVERIFY(use.waitForText(
            QStringLiteral("No queda ninguna planta de este lote: se quitaron o se deshicieron desde entonces.")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Lote "))));
    }

    void aPlantEditedAndItsSheets()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(use.clickType(QStringLiteral("PlantRegisterRow")));
        QVERIFY(use.waitForText(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit details…")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Save")));
        for (const char *item : {"Move…", "Change stage…", "Flag disease / pests…", "Mark dead / destroy…"}) {
            QVERIFY(use.click(QStringLiteral("More")));
            QVERIFY(use.click(QString::fromUtf8(item)));
            QVERIFY(use.click(QStringLiteral("Cancel")));
        }
        QVERIFY(use.click(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    // Widened from a narrow window, the register's top bar lays its items out
    // again: the title beside the search field, not drawn over it.
    void widenedTopBarLaysOutAgain()
    {
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 1200)); });
        QVERIFY(use.resize(QSize(480, 900)));
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.waitForText(QStringLiteral("Search tag or code")));
        QVERIFY(use.fits());
        QVERIFY(use.resize(QSize(1920, 1080)));
        QVERIFY(use.waitForText(QStringLiteral("Scan tag"))); // the wide bar's own button
        QVERIFY(use.fits());
        // Waited for, then both taken at one moment: a wait may lay the bar out anew.
        QVERIFY(use.find(QStringLiteral("pageTitle")));
        QVERIFY(use.find(QStringLiteral("Search tag or code")));
        QQuickItem *title = use.findNow(QStringLiteral("pageTitle"));
        QQuickItem *search = use.findNow(QStringLiteral("Search tag or code"));
        QVERIFY(title && search);
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        QVERIFY2(!sceneRect(title).intersects(sceneRect(search)), qPrintable(use.grab()));
        QVERIFY(sceneRect(title).right() <= sceneRect(search).left());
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
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("the lots' rows")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(use.clickType(QStringLiteral("PlantRegisterRow")));
        QVERIFY(use.waitForText(QStringLiteral("Where")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Back")));
    }
};

TL_TEST_MAIN(TestPlantsUse)
#include "tst_plantsuse.moc"
