// What each person is offered on each farm, through the real screens against the
// demo backend, and what the server answers when they act: every action offered
// is accepted, every action not offered is refused. People: the owner; a viewer
// made manager of Hillside Greenhouses alone; the cultivator of North Field
// Farm; the crew operator of North Field Farm. Then the offer follows a grant
// changed while the screen is open, the sheets that let a person choose a farm
// list only the farms where the server takes that action, and a refusal the server still gives (the
// grant went on another device) shows its sentence and takes the action away.
#include "AwaitTask.h"
#include "Certificates/CertificateFormModel.h"
#include "Counts/StartCountSheetModel.h"
#include "Database.h"
#include "Documents/DocumentDetailModel.h"
#include "FarmGrants.h"
#include "Farms/FarmDetailViewModel.h"
#include "Harvests/HarvestDetailViewModel.h"
#include "Plants/AddPlantsSheetModel.h"
#include "Plants/PlantDetailViewModel.h"
#include "SitePlan/SitePlanViewModel.h"
#include "Tasks/NewTaskSheetModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/SupabaseClient.h"
#include "crew/CrewSessionManager.h"
#include "shell/AppModel.h"
#include "shell/Router.h"

#include <QQuickItem>
#include <QtTest>

namespace {

const QString kGrantsNorth = QStringLiteral("North Field Farm");
const QString kGrantsHill = QStringLiteral("Hillside Greenhouses");
const QString kGrantsOwnPin = QStringLiteral("2468");

// What a person may do on a farm, each the capability of one screen.
struct GrantsOffer
{
    bool editPlant = false;    // plant page: its menu and tag actions
    bool recordWeight = false; // harvest page
    bool editFarm = false;     // farm page: edit, archive
    bool editSpaces = false;   // farm page: add and edit spaces
    bool uploadPlan = false;   // site plan page
};

struct GrantsFarmIds
{
    QString farm;
    QString plant;
    QString harvest;
    QString space;
};

} // namespace

Q_DECLARE_METATYPE(GrantsOffer)

class TestFarmGrantsUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QString m_actingAs;
    QString m_orgId;
    QHash<QString, GrantsFarmIds> m_farms; // by farm name
    QString m_viewerNorthGrant;

    CrewSessionManager &crew() { return CrewSessionManager::shared(); }

    Database &db() const { return const_cast<UseSession &>(use).backend().database(); }

    QString one(const QString &sql, const QVariantList &params)
    {
        const QList<QVariantList> rows = db().queryRaw(sql, params);
        return rows.isEmpty() ? QString() : rows.first().value(0).toString();
    }

    // Signs in as `person` ("owner", "viewer", "cultivator") or unlocks the crew
    // operator ("crew") on the owner's device.
    bool actAs(const QString &person)
    {
        if (person == m_actingAs)
            return true;
        Router::shared().popToRoot();
        const bool crewOperator = person == QLatin1String("crew");
        const DemoUser user = person == QLatin1String("viewer")       ? DemoUser::Viewer
                              : person == QLatin1String("cultivator") ? DemoUser::Cultivator
                                                                      : DemoUser::Owner;
        if (!use.signInAs(user))
            return false;
        m_actingAs = person;
        if (!crewOperator)
            return true;
        m_actingAs.clear();
        // The owner's device: their own PIN first, then the crew lock and Rosa's PIN.
        awaitTask(SupabaseClient::shared().crewSetOwnPin(use.app()->orgId(), use.app()->displayName(), kGrantsOwnPin));
        crew().presentLock();
        if (!use.waitForText(QStringLiteral("Who's working?")) || !use.click(QStringLiteral("Rosa")) ||
            !use.waitForText(QStringLiteral("Enter your 4-digit PIN")) || !use.typeText(use.backend().crewPin()))
            return false;
        if (!use.waitFor([this] { return !crew().locked() && SupabaseClient::shared().operatorSession(); },
                         QStringLiteral("Rosa's unlock")))
            return false;
        m_actingAs = person;
        return use.waitForLoads();
    }

    template <typename T>
    T *open(const QString &view, const QVariantMap &properties, const std::function<bool(T *)> &loaded)
    {
        return FarmGrants::openScreen<T>(use, view, properties, loaded);
    }
    bool serverAcceptsPatch(const QString &table, const QString &id, const QString &column)
    {
        return FarmGrants::serverAcceptsPatch(use, table, id, column);
    }
    bool serverHolds(const QString &farm, const QString &key) { return FarmGrants::serverHolds(m_orgId, farm, key); }

private slots:
    void initTestCase()
    {
        QVERIFY(use.start(DemoUser::Owner));
        m_actingAs = QStringLiteral("owner");
        m_orgId = use.app()->orgId();
        for (const QString &name : {kGrantsNorth, kGrantsHill}) {
            GrantsFarmIds ids;
            ids.farm = one(QStringLiteral("SELECT id::text FROM premises WHERE name = $1"), {name});
            ids.plant = one(QStringLiteral("SELECT id::text FROM plants WHERE premises_id = $1::uuid "
                                           "AND deleted_at IS NULL AND official_uid IS NOT NULL "
                                           "AND lifecycle_stage IN ('vegetative', 'flowering') ORDER BY id LIMIT 1"),
                            {ids.farm});
            ids.harvest = one(QStringLiteral("SELECT id::text FROM harvest_batches WHERE premises_id = $1::uuid "
                                             "AND status IN ('active', 'drying') ORDER BY id LIMIT 1"),
                              {ids.farm});
            ids.space = one(QStringLiteral("SELECT id::text FROM locations WHERE premises_id = $1::uuid "
                                           "ORDER BY name LIMIT 1"),
                            {ids.farm});
            QVERIFY2(!ids.farm.isEmpty() && !ids.plant.isEmpty() && !ids.harvest.isEmpty() && !ids.space.isEmpty(),
                     qPrintable(name));
            m_farms.insert(name, ids);
        }
        // The viewer is made manager of Hillside Greenhouses alone.
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), m_farms.value(kGrantsHill).farm);
    }
    void cleanup() { use.cleanup(); }

    void offeredActionsAreTheServersOnThatFarm_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("farm");
        QTest::addColumn<bool>("seesFarm");
        QTest::addColumn<GrantsOffer>("offer");
        const GrantsOffer everything{true, true, true, true, true};
        const GrantsOffer nothing{};
        QTest::newRow("owner, North") << "owner" << kGrantsNorth << true << everything;
        QTest::newRow("owner, Hillside") << "owner" << kGrantsHill << true << everything;
        QTest::newRow("viewer made manager of Hillside, North") << "viewer" << kGrantsNorth << true << nothing;
        QTest::newRow("viewer made manager of Hillside, Hillside") << "viewer" << kGrantsHill << true << everything;
        // A cultivator grows and harvests; the farm and its plan are the manager's.
        QTest::newRow("cultivator of North, North")
            << "cultivator" << kGrantsNorth << true << GrantsOffer{true, true, false, true, false};
        QTest::newRow("cultivator of North, Hillside") << "cultivator" << kGrantsHill << false << nothing;
        // A field employee changes plants and nothing else of these.
        QTest::newRow("crew of North, North")
            << "crew" << kGrantsNorth << true << GrantsOffer{true, false, false, false, false};
        QTest::newRow("crew of North, Hillside") << "crew" << kGrantsHill << false << nothing;
    }

    void offeredActionsAreTheServersOnThatFarm()
    {
        QFETCH(QString, person);
        QFETCH(QString, farm);
        QFETCH(bool, seesFarm);
        QFETCH(GrantsOffer, offer);
        QVERIFY(actAs(person));
        const GrantsFarmIds ids = m_farms.value(farm);

        if (seesFarm) {
            auto *plant = open<PlantDetailViewModel>(QStringLiteral("PlantDetailView"), {{"plantId", ids.plant}},
                                                     [](PlantDetailViewModel *m) { return m->hasPlant(); });
            QVERIFY(plant);
            QCOMPARE(plant->canEditPlant(), offer.editPlant);
            QCOMPARE(use.findNow(QStringLiteral("More")) != nullptr, offer.editPlant);
            QCOMPARE(use.findNow(QStringLiteral("Unassign tag")) != nullptr, offer.editPlant);

            auto *harvest =
                open<HarvestDetailViewModel>(QStringLiteral("HarvestDetailView"), {{"harvestId", ids.harvest}},
                                             [](HarvestDetailViewModel *m) { return m->hasBatch(); });
            QVERIFY(harvest);
            QCOMPARE(harvest->canRecordWeight(), offer.recordWeight);
            QCOMPARE(use.count(QStringLiteral("Record weight")) > 0, offer.recordWeight);

            auto *farmPage = open<FarmDetailViewModel>(QStringLiteral("FarmDetailView"), {{"farmId", ids.farm}},
                                                       [](FarmDetailViewModel *m) { return m->loaded(); });
            QVERIFY(farmPage);
            QCOMPARE(farmPage->canEditFarm(), offer.editFarm);
            QCOMPARE(farmPage->canEditSpaces(), offer.editSpaces);
            QCOMPARE(use.findNow(QStringLiteral("More")) != nullptr, offer.editFarm || offer.editSpaces);

            auto *plan =
                open<SitePlanViewModel>(QStringLiteral("SitePlanView"), {{"premisesId", ids.farm}, {"farmName", farm}},
                                        [](SitePlanViewModel *m) { return !m->loading(); });
            QVERIFY(plan);
            QCOMPARE(plan->canUploadPlan(), offer.uploadPlan);
            if (!plan->hasDraft()) {
                const bool shown = use.findNow(QStringLiteral("Add plan")) || use.findNow(QStringLiteral("New plan"));
                QCOMPARE(shown, offer.uploadPlan);
            }
            Router::shared().popToRoot();
        }

        // The server decides the same, whether the screen offered the action or not.
        QCOMPARE(serverAcceptsPatch(QStringLiteral("plants"), ids.plant, QStringLiteral("notes")), offer.editPlant);
        QCOMPARE(serverAcceptsPatch(QStringLiteral("harvest_batches"), ids.harvest, QStringLiteral("waste_weight_g")),
                 offer.recordWeight);
        QCOMPARE(serverAcceptsPatch(QStringLiteral("premises"), ids.farm, QStringLiteral("name")), offer.editFarm);
        QCOMPARE(serverAcceptsPatch(QStringLiteral("locations"), ids.space, QStringLiteral("name")), offer.editSpaces);
        QCOMPARE(serverHolds(ids.farm, QStringLiteral("siteplans.create")), offer.uploadPlan);
    }

    void sheetsOfferTheFarmsWhereTheirActionIsTaken_data()
    {
        QTest::addColumn<QString>("person");
        QTest::newRow("owner") << "owner";
        QTest::newRow("viewer made manager of Hillside") << "viewer";
        QTest::newRow("cultivator of North") << "cultivator";
        QTest::newRow("crew of North") << "crew";
    }

    // Each sheet where the person chooses an action's farm lists the farms where
    // the server takes that action from them, and no other. The Add plants sheet
    // is opened from the overview, twice, and its farm list looked at.
    void sheetsOfferTheFarmsWhereTheirActionIsTaken()
    {
        QFETCH(QString, person);
        QVERIFY(actAs(person));
        const auto offered = [](const QVariantList &options) {
            QStringList ids;
            for (const QVariant &option : options)
                if (const QString id = option.toMap().value(QStringLiteral("value")).toString(); !id.isEmpty())
                    ids.append(id);
            ids.sort();
            return ids;
        };
        const auto taken = [this](const char *key) {
            QStringList ids;
            for (const Premises &farm : use.app()->farms())
                if (serverHolds(farm.id, QString::fromLatin1(key)))
                    ids.append(farm.id);
            ids.sort();
            return ids;
        };
        AddPlantsSheetModel plants;
        plants.setInputs(use.app()->farms(), {}, {}, {}, {}, {});
        QCOMPARE(offered(plants.premisesOptions()), taken("plants.create"));
        StartCountSheetModel counts;
        QCOMPARE(offered(counts.farmOptions()), taken("counts.create"));
        NewTaskSheetModel tasks;
        QCOMPARE(offered(tasks.farms()), taken("tasks.create"));
        CertificateFormModel certificates;
        QCOMPARE(offered(certificates.farmChoices()), taken("certificates.create"));
        DocumentDetailModel documents;
        QCOMPARE(offered(documents.moveFarmChoices()), taken("documents.update"));

        const QStringList addsPlants = taken("plants.create");
        if (addsPlants.isEmpty() || !use.app()->canOnAnyFarm(QStringLiteral("plants.create")))
            return;
        for (int round = 0; round < 2; ++round) {
            Router::shared().popToRoot();
            QVERIFY(use.openTab(QStringLiteral("overview")));
            QVERIFY(use.click(QStringLiteral("Add plants")));
            QVERIFY(use.waitForText(QStringLiteral("Where")));
            // The farm row's menu: the farms offered, and no other.
            QVERIFY(use.click(QStringLiteral("Farm")));
            for (const QString &farm : {kGrantsNorth, kGrantsHill})
                QCOMPARE(use.findNow(farm) != nullptr, addsPlants.contains(m_farms.value(farm).farm));
            QVERIFY(use.press(Qt::Key_Escape));
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(use.waitForGone(QStringLiteral("Where")));
        }
    }

    // A grant given while the plant page is open reaches it when the app is
    // active again; one taken away on another device is found out by the
    // refusal, whose sentence shows while the action goes.
    void offerFollowsAGrantChangedWhileOpen()
    {
        QVERIFY(actAs(QStringLiteral("viewer")));
        const GrantsFarmIds north = m_farms.value(kGrantsNorth);
        auto *plant = open<PlantDetailViewModel>(QStringLiteral("PlantDetailView"), {{"plantId", north.plant}},
                                                 [](PlantDetailViewModel *m) { return m->hasPlant(); });
        QVERIFY(plant);
        QVERIFY(!plant->canEditPlant());
        QVERIFY(!use.findNow(QStringLiteral("Unassign tag")));

        const QString grant = FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), north.farm);
        QSignalSpy capabilities(plant, &ScreenModel::capabilitiesChanged);
        use.app()->sceneDidBecomeActive();
        QVERIFY(use.waitFor([&] { return plant->canEditPlant(); }, QStringLiteral("the plant's actions")));
        QVERIFY(!capabilities.isEmpty());
        QVERIFY(use.find(QStringLiteral("More")));

        // Taken away elsewhere: the next action is refused, says so, and goes.
        // The refusal is logged as every error shown is; here it is the point.
        use.allowWarning(QRegularExpression(
                             QStringLiteral("^Supabase error: HTTP 403 \\| code=42501 \\| message=permission denied$")),
                         "the refusal this case provokes");
        db().exec(QStringLiteral("DELETE FROM membership_roles WHERE id = $1::uuid"), {grant});
        QVERIFY(use.click(QStringLiteral("Unassign tag")));
        // The question's own button (the open dialog is searched first).
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^(Unassign tag|Remove from lot)$"))));
        QVERIFY(
            use.waitForText(QStringLiteral("You don't have permission to do that. Ask an admin if you need access.")));
        QVERIFY(use.waitFor([&] { return !plant->canEditPlant(); }, QStringLiteral("the plant's actions to go")));
        QVERIFY(use.waitForGone(QStringLiteral("Unassign tag")));
        QVERIFY(!use.findNow(QStringLiteral("More")));
        QVERIFY(!db().queryRaw(QStringLiteral("SELECT 1 FROM plants WHERE id = $1::uuid AND official_uid IS NOT NULL"),
                               {north.plant})
                     .isEmpty());
    }
};

TL_TEST_MAIN(TestFarmGrantsUse)
#include "tst_farmgrantsuse.moc"
