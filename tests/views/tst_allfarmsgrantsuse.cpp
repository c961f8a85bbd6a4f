// Grants per farm where the screens show several farms at once, and while a
// screen is open. A viewer made manager of Hillside Greenhouses alone is offered
// Finish in the row menus of the harvests list's Hillside rows and of no North
// row, with all farms shown and after each farm is chosen in the top bar's farm
// menu; the server decides each harvest the same. Then the viewer, leading
// Hillside too, removes their own access there in farm settings: the settings
// page and the farm page under it stop offering what they offered, without
// being opened again. A notice that the person's grants changed does the same.
// A tag request's reminder is offered on the farm where the server sends it.
#include "Database.h"
#include "FarmGrants.h"
#include "FarmSettings/FarmSettingsViewModel.h"
#include "Farms/FarmDetailViewModel.h"
#include "TagInventory/TagsViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/ChangeNotice.h"
#include "shell/AppModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QtTest>

namespace {

const QString kAllFarmsNorth = QStringLiteral("North Field Farm");
const QString kAllFarmsHill = QStringLiteral("Hillside Greenhouses");
const QString kFinishQuestion =
    QStringLiteral("Confirm this harvest is fully dried, trimmed, cured, and packaged. California requires you to mark "
                   "the harvest finished in Metrc within 3 calendar days.");

} // namespace

class TestAllFarmsGrantsUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QString m_orgId;
    QHash<QString, QString> m_farmIds;      // by farm name
    QHash<QString, QString> m_harvestIds;   // by farm name
    QHash<QString, QString> m_harvestNames; // by farm name

    Database &db() { return FarmGrants::database(use); }

    // The harvests list's row of `batch`.
    QQuickItem *harvestRow(const QString &batch)
    {
        if (!use.find(batch))
            return nullptr;
        // Held: scrolling to one row lets the list lay out the others anew.
        QList<QPointer<QQuickItem>> names;
        for (QQuickItem *name : use.findAllNow(batch))
            names.append(name);
        for (QQuickItem *row : std::as_const(names)) {
            while (row && !row->property("harvestId").isValid())
                row = row->parentItem();
            if (row && use.scrollTo(row))
                return row;
        }
        use.fail(QStringLiteral("no harvest row of ") + batch);
        return nullptr;
    }

    // Opens the row's menu as a right click does; whether it offers Finish
    // (the menu is left open when it does).
    bool rowMenuOffersFinish(const QString &batch)
    {
        QQuickItem *row = harvestRow(batch);
        if (!row)
            return false;
        const QPointF at = row->mapToScene(QPointF(row->width() * 0.3, row->height() / 2));
        QTest::mouseClick(use.window(), Qt::RightButton, {}, at.toPoint());
        use.settle();
        // A right click asks for the menu; it never opens the harvest.
        if (use.findType(QStringLiteral("HarvestDetailView"))) {
            use.fail(QStringLiteral("a right click on %1 opened the harvest").arg(batch));
            return false;
        }
        if (use.popupOpen() && use.findNow(QStringLiteral("Finish")))
            return true;
        if (use.popupOpen()) {
            use.press(Qt::Key_Escape);
            use.settle();
        }
        // Nor a Finish button on the row itself. The list may have been read
        // anew meanwhile, so the row is looked up again.
        row = harvestRow(batch);
        return row && use.findNow(QStringLiteral("Finish"), row) != nullptr;
    }

    bool chooseScope(const QString &scope)
    {
        const std::optional<Premises> selected = use.app()->selectedFarm();
        const QString shownNow = selected ? selected->name : QStringLiteral("All farms");
        return use.click(shownNow) && use.click(scope) && use.waitForLoads();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use.start(DemoUser::Owner));
        m_orgId = use.app()->orgId();
        for (const QString &name : {kAllFarmsNorth, kAllFarmsHill}) {
            const QString farm =
                db().scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = $1"), {name}).toString();
            m_farmIds.insert(name, farm);
            // A harvest ready to finish on each farm: its wet weight chosen.
            const QList<QVariantList> rows =
                db().queryRaw(QStringLiteral("SELECT id::text, batch_name FROM harvest_batches WHERE premises_id = "
                                             "$1::uuid AND status IN ('active', 'drying') ORDER BY id LIMIT 1"),
                              {farm});
            QVERIFY2(!rows.isEmpty(), qPrintable(name));
            m_harvestIds.insert(name, rows.first().value(0).toString());
            m_harvestNames.insert(name, rows.first().value(1).toString());
            db().exec(QStringLiteral("UPDATE harvest_batches SET selected_wet_weight_g = "
                                     "coalesce(selected_wet_weight_g, 1500) WHERE id = $1::uuid"),
                      {m_harvestIds.value(name)});
        }
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), m_farmIds.value(kAllFarmsHill));
        QVERIFY(use.signInAs(DemoUser::Viewer));
    }
    void cleanup() { use.cleanup(); }

    void allFarmsRowsOfferWhatTheirFarmAllows()
    {
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForLoads());
        const QString north = m_harvestNames.value(kAllFarmsNorth);
        const QString hill = m_harvestNames.value(kAllFarmsHill);
        // All farms, one farm, the other, and all farms again.
        for (const QString &scope :
             {QStringLiteral("All farms"), kAllFarmsHill, kAllFarmsNorth, QStringLiteral("All farms")}) {
            QVERIFY(chooseScope(scope));
            const bool northShown = scope != kAllFarmsHill;
            const bool hillShown = scope != kAllFarmsNorth;
            if (northShown)
                QVERIFY2(!rowMenuOffersFinish(north), qPrintable(scope));
            if (hillShown) {
                // Offered, it opens the sheet for that harvest; twice, cancelled each time.
                for (int time = 0; time < 2; ++time) {
                    QVERIFY2(rowMenuOffersFinish(hill), qPrintable(scope));
                    QVERIFY(use.click(QStringLiteral("Finish")));
                    QVERIFY(use.waitForText(kFinishQuestion));
                    QVERIFY(use.click(QStringLiteral("Cancel")));
                    QVERIFY(use.waitForGone(kFinishQuestion));
                }
            }
            if (QTest::currentTestFailed())
                return;
        }
        // The server decides each harvest as the rows did.
        QVERIFY(!FarmGrants::serverAcceptsPatch(use, QStringLiteral("harvest_batches"),
                                                m_harvestIds.value(kAllFarmsNorth), QStringLiteral("waste_weight_g")));
        QVERIFY(FarmGrants::serverAcceptsPatch(use, QStringLiteral("harvest_batches"),
                                               m_harvestIds.value(kAllFarmsHill), QStringLiteral("waste_weight_g")));
    }

    // A tag request's reminder is offered where the server sends it: on
    // Hillside, not on North.
    void aTagRequestReminderIsOfferedWhereTheServerSendsIt()
    {
        const QString north = m_farmIds.value(kAllFarmsNorth);
        const QString hill = m_farmIds.value(kAllFarmsHill);
        const QString northRequest =
            db().scalar(QStringLiteral("SELECT id::text FROM tasks WHERE premises_id = $1::uuid AND task_type = "
                                       "'tag_request' AND status IN ('open', 'in_progress') ORDER BY created_at DESC "
                                       "LIMIT 1"),
                        {north})
                .toString();
        QVERIFY(!northRequest.isEmpty());
        // The same request on Hillside.
        const QString hillRequest = Database::newId();
        db().exec(QStringLiteral("INSERT INTO tasks SELECT (jsonb_populate_record(NULL::tasks, to_jsonb(t) || "
                                 "jsonb_build_object('id', $2::text, 'premises_id', $3::text))).* "
                                 "FROM tasks t WHERE t.id = $1::uuid"),
                  {northRequest, hillRequest, hill});
        for (const QString &name : {kAllFarmsNorth, kAllFarmsHill, kAllFarmsNorth}) {
            const bool may = name == kAllFarmsHill;
            auto *tags = FarmGrants::openScreen<TagsViewModel>(
                use, QStringLiteral("TagsView"), {{"premisesId", m_farmIds.value(name)}, {"farmName", name}},
                [](TagsViewModel *m) { return m->hasRequest(); });
            QVERIFY(tags);
            QCOMPARE(tags->canNudge(), may);
            const bool offered = use.findNow(QStringLiteral("Nudge")) || use.findNow(QStringLiteral("Reminded"));
            QCOMPARE(offered, may);
            QVERIFY(use.findNow(QStringLiteral("View tasks")));
        }
        Router::shared().popToRoot();
        // The server refuses the reminder on North and sends it on Hillside.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 awaitTask(SupabaseClient::shared().rpc(QStringLiteral("nudge_tag_request"),
                                                                        {{QStringLiteral("p_task"), northRequest}})));
        awaitTask(SupabaseClient::shared().rpc(QStringLiteral("nudge_tag_request"),
                                               {{QStringLiteral("p_task"), hillRequest}}));
    }

    // Leading Hillside (a role that manages its access too), the viewer removes
    // their own access there in its settings.
    void aGrantRemovedInFarmSettingsReachesTheOpenScreens()
    {
        const QString hill = m_farmIds.value(kAllFarmsHill);
        const QString role = Database::newId();
        db().exec(QStringLiteral("INSERT INTO roles (id, organization_id, name, description) "
                                 "VALUES ($1::uuid, $2::uuid, 'Farm lead', 'Runs one farm and who reaches it.')"),
                  {role, m_orgId});
        db().exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT $1::uuid, id "
                                 "FROM permissions WHERE key = ANY($2::text[])"),
                  {role, QStringLiteral("{farms.update,locations.read,locations.create,locations.update,settings.read,"
                                        "team.read,team.roles.manage,siteplans.read}")});
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Farm lead"), hill);
        use.app()->refreshPermissions();
        QVERIFY(use.waitFor([&] { return use.app()->can(QStringLiteral("team.roles.manage"), hill); },
                            QStringLiteral("the new grant read")));

        auto *farm =
            FarmGrants::openScreen<FarmDetailViewModel>(use, QStringLiteral("FarmDetailView"), {{"farmId", hill}},
                                                        [](FarmDetailViewModel *m) { return m->loaded(); });
        QVERIFY(farm);
        QVERIFY(farm->canEditFarm());
        QVERIFY(use.find(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Farm settings")));
        QVERIFY(use.waitForText(QStringLiteral("Grant access to a member")));
        QVERIFY(use.waitForLoads());
        auto *settings = FarmGrants::shownModel<FarmSettingsViewModel>(use, QStringLiteral("the farm settings"),
                                                                       [](FarmSettingsViewModel *) { return true; });
        QVERIFY(settings);
        QVERIFY(settings->canManageAccess());

        QVERIFY(use.click(QStringLiteral("Remove access")));
        QVERIFY(use.click(QStringLiteral("Remove")));
        QVERIFY(use.waitFor(
            [&] {
                return db()
                    .queryRaw(QStringLiteral("SELECT 1 FROM membership_roles mr JOIN organization_memberships m "
                                             "ON m.id = mr.membership_id JOIN auth.users u ON u.id = m.user_id "
                                             "WHERE u.email = $1 AND mr.resource_scope_id = $2::uuid"),
                              {use.email(DemoUser::Viewer), hill})
                    .isEmpty();
            },
            QStringLiteral("the viewer's Hillside roles gone")));
        // The page that removed them stops offering access, and the farm page under it its edits.
        QVERIFY(use.waitFor([&] { return !settings->canManageAccess(); }, QStringLiteral("access no longer managed")));
        QVERIFY(use.waitForGone(QStringLiteral("Grant access to a member")));
        QVERIFY(!farm->canEditFarm());
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.waitForGone(QStringLiteral("More")));
        QVERIFY(!FarmGrants::serverAcceptsPatch(use, QStringLiteral("premises"), hill, QStringLiteral("name")));
        QVERIFY(!FarmGrants::serverHolds(m_orgId, hill, QStringLiteral("team.roles.manage")));
    }

    // Another device gave the role back; a notice that grants changed reaches the open page.
    void aNoticeThatGrantsChangedReachesTheOpenScreen()
    {
        const QString hill = m_farmIds.value(kAllFarmsHill);
        auto *farm =
            FarmGrants::openScreen<FarmDetailViewModel>(use, QStringLiteral("FarmDetailView"), {{"farmId", hill}},
                                                        [](FarmDetailViewModel *m) { return m->loaded(); });
        QVERIFY(farm);
        QVERIFY(!farm->canEditFarm());
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), hill);
        // Nothing told the app yet: it offers what it knew.
        use.settle();
        QVERIFY(!farm->canEditFarm());
        QVERIFY(!use.findNow(QStringLiteral("More")));

        QSignalSpy capabilities(farm, &ScreenModel::capabilitiesChanged);
        ChangeNotice::shared().report(ChangeNotice::Grants);
        QVERIFY(use.waitFor([&] { return farm->canEditFarm(); }, QStringLiteral("the farm's edits offered")));
        QVERIFY(!capabilities.isEmpty());
        QVERIFY(use.find(QStringLiteral("More")));
        QVERIFY(FarmGrants::serverAcceptsPatch(use, QStringLiteral("premises"), hill, QStringLiteral("name")));
    }
};

TL_TEST_MAIN(TestAllFarmsGrantsUse)
#include "tst_allfarmsgrantsuse.moc"
