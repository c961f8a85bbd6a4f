#include "AwaitTask.h"
#include "Database.h"
#include "Farms/FarmOnboardingViewModel.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "farms/OnboardingRules.h"
#include "shell/AppModel.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The new-farm setup against the local backend: where each step leads and when
// leaving asks first, the spaces made from a read site map (parents first, a
// retry after a refused name that makes no space twice, the plan published with
// the spaces linked), the first space by hand, the cultivar, and the done count.
class TestFarmOnboarding : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_planner; // reads and publishes site plans
    OrgFixture::Member m_grower;  // adds spaces by hand only
    int m_farms = 0;

    Database &db() { return m_backend.database(); }
    QJsonValue scalar(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params); }

    void signInAs(const OrgFixture::Member &who)
    {
        m_app.reset(); // one app at a time: the screens read the current one
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(who.email, who.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }
    QVariantMap newFarm(const OrgFixture::Member &who)
    {
        const QString name = QStringLiteral("Hillside %1").arg(++m_farms);
        Database &d = db();
        const QString id = OrgFixture::addFarm(d, who.orgId, name);
        return {{QStringLiteral("id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("city"), QStringLiteral("Ukiah")},
                {QStringLiteral("state"), QStringLiteral("CA")}};
    }
    QString addDraft(const QString &farmId, const QJsonObject &data)
    {
        const QString id = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                                 "VALUES ($1, $2, $3, 'Read from upload', $4::jsonb)"),
                  {id, m_planner.orgId, farmId, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
        return id;
    }
    // An area with the sizes a drawn scale bar gave it.
    static QJsonObject sized(QJsonObject area, double lengthFt, double widthFt)
    {
        area.insert("scene3d", QJsonObject{{"length_ft", lengthFt}, {"width_ft", widthFt}});
        return area;
    }
    static QJsonObject area(const QString &key, const QString &name, const QString &type, const QString &parent)
    {
        return {{"key", key},
                {"name", name},
                {"location_type", type},
                {"parent_key", parent},
                {"confidence", 0.8},
                {"shape", QJsonObject{{"type", "polygon"},
                                      {"points", QJsonArray{QJsonArray{0.1, 0.1}, QJsonArray{0.3, 0.1},
                                                            QJsonArray{0.3, 0.3}, QJsonArray{0.1, 0.3}}}}}};
    }
    QString spaceColumn(const QString &farmId, const QString &name, const QString &column)
    {
        return scalar(QStringLiteral("SELECT %1::text FROM locations WHERE premises_id = $1 AND name = $2").arg(column),
                      {farmId, name})
            .toString();
    }
    qint64 spaceCount(const QString &farmId)
    {
        return scalar(QStringLiteral("SELECT count(*) FROM locations WHERE premises_id = $1"), {farmId}).toInteger();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Database &d = m_backend.database();
            m_planner =
                OrgFixture::addOrganization(d, QStringLiteral("Rosa"),
                                            {QStringLiteral("siteplans.read"), QStringLiteral("siteplans.create"),
                                             QStringLiteral("siteplans.update"), QStringLiteral("siteplans.approve"),
                                             QStringLiteral("locations.read"), QStringLiteral("locations.create"),
                                             QStringLiteral("plants.create")});
            m_grower = OrgFixture::addMember(
                d, m_planner.orgId, QStringLiteral("Gus"),
                {QStringLiteral("locations.read"), QStringLiteral("locations.create"), QStringLiteral("plants.create")},
                QStringLiteral("Grower"));
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // Where "Continue" leads, and what Cancel does on each step before and after a
    // space exists: ask while the farm has none, otherwise end with the farm selected.
    void stepMachine_data()
    {
        QTest::addColumn<bool>("planner");
        QTest::addColumn<bool>("addSpace");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("asks");
        QTest::newRow("summary leaves at once") << true << false << -1 << false;
        QTest::newRow("scan without a space asks") << true << false << 1 << true;
        QTest::newRow("space step without a space asks") << false << false << 2 << true;
        QTest::newRow("space step with a space leaves") << false << true << 2 << false;
        QTest::newRow("extras leave at once") << false << true << 3 << false;
    }
    void stepMachine()
    {
        QFETCH(bool, planner);
        QFETCH(bool, addSpace);
        QFETCH(int, after);
        QFETCH(bool, asks);
        signInAs(planner ? m_planner : m_grower);
        const QVariantMap farm = newFarm(planner ? m_planner : m_grower);
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        QCOMPARE(vm.step(), 0);
        QCOMPARE(vm.cityState(), QStringLiteral("Ukiah, CA"));
        if (after >= 0) {
            vm.continueFromSummary();
            // Only those who may read plans see the scan.
            QCOMPARE(vm.step(), planner ? 1 : 2);
            if (vm.step() == 1 && after >= 2)
                vm.addSpaceByHand();
            if (addSpace) {
                vm.setSpaceName(QStringLiteral("Room 1"));
                awaitTask(vm.createSpaceNow());
                QCOMPARE(vm.createdSpaceCount(), 1);
            }
            if (after == 3)
                vm.continueToExtras();
            QCOMPARE(vm.step(), after);
        }
        QSignalSpy asked(&vm, &FarmOnboardingViewModel::leaveConfirmationRequested);
        QSignalSpy ended(&vm, &FarmOnboardingViewModel::complete);
        vm.cancel();
        QCOMPARE(asked.size(), asks ? 1 : 0);
        QCOMPARE(ended.size(), asks ? 0 : 1);
        QCOMPARE(vm.mustAddSpace(), asks);
        QCOMPARE(m_app->selectedFarmId() == farm.value(QStringLiteral("id")).toString(), !asks);
    }

    // Parents are made before what lies inside them at any depth; an unconfirmed or
    // unknown parent, or a loop, leaves the area at the top.
    void creationOrder_data()
    {
        QTest::addColumn<QStringList>("areas"); // key:parent
        QTest::addColumn<QStringList>("order"); // key:parent as made
        QTest::newRow("three levels listed backwards")
            << QStringList{"c:b", "b:a", "a:"} << QStringList{"a:", "b:a", "c:b"};
        QTest::newRow("parent not confirmed") << QStringList{"b:gone", "a:"} << QStringList{"b:", "a:"};
        QTest::newRow("loop goes to the top") << QStringList{"x:y", "y:x", "z:x"} << QStringList{"x:", "y:", "z:x"};
        QTest::newRow("own parent") << QStringList{"s:s"} << QStringList{"s:"};
    }
    void creationOrder()
    {
        QFETCH(QStringList, areas);
        QFETCH(QStringList, order);
        QList<PlanArea> confirmed;
        for (const QString &a : areas) {
            PlanArea p;
            p.key = a.section(u':', 0, 0);
            p.name = p.key;
            p.parent_key = a.section(u':', 1, 1);
            confirmed.append(p);
        }
        QStringList made;
        for (const OnboardingRules::Planned &planned : OnboardingRules::creationOrder(confirmed))
            made.append(confirmed.at(planned.index).key + u':' + planned.parentKey);
        QCOMPARE(made, order);
    }

    // What the reader was unsure of (below 70%) starts unchecked, and the review says so;
    // an area without a confidence, or at exactly 70%, starts checked.
    void everyAreaStartsIncluded()
    {
        signInAs(m_planner);
        const QVariantMap farm = newFarm(m_planner);
        auto rated = [](const QString &key, std::optional<double> confidence) {
            QJsonObject a = area(key, key, QStringLiteral("other"), QString());
            if (confidence)
                a.insert(QStringLiteral("confidence"), *confidence);
            else
                a.remove(QStringLiteral("confidence"));
            return a;
        };
        const QString sure = addDraft(farm.value(QStringLiteral("id")).toString(),
                                      {{"areas", QJsonArray{rated("a", 0.9), rated("b", 0.7), rated("c", {})}}});
        const QString unsure =
            addDraft(farm.value(QStringLiteral("id")).toString(),
                     {{"areas", QJsonArray{rated("a", 0.9), rated("b", 0.69), rated("c", {}), rated("d", 0.15)}}});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        awaitTask(vm.loadScanDraft(sure));
        QCOMPARE(vm.includedCount(), 3);
        QVERIFY(!vm.uncertainRead());

        // Unsure readings start included too: marked, for a person to check.
        awaitTask(vm.loadScanDraft(unsure));
        QCOMPARE(vm.includedCount(), 4);
        QVERIFY(vm.uncertainRead());
        QStringList included;
        for (const QVariantMap &row : vm.areaRows()->rows()) {
            if (row.value(QStringLiteral("included")).toBool())
                included << row.value(QStringLiteral("key")).toString();
        }
        QCOMPARE(included, QStringList({"a", "b", "c", "d"}));
        QStringList unsureRows;
        for (const QVariantMap &row : vm.areaRows()->rows())
            if (!row.value(QStringLiteral("confident")).toBool())
                unsureRows << row.value(QStringLiteral("key")).toString();
        QCOMPARE(unsureRows, QStringList({"b", "c", "d"}));
        vm.toggleArea(QStringLiteral("b"));
        QCOMPARE(vm.includedCount(), 3);

        vm.resetScan();
        QVERIFY(!vm.uncertainRead());
    }

    // The run stops at a name the farm already has, keeping what it made; the second
    // run makes only the rest, inside the spaces of the first, and the reviewed plan is
    // published linked to those spaces, keeping the draft's other members.
    void scanRetryAfterARefusedName()
    {
        signInAs(m_planner);
        const QVariantMap farm = newFarm(m_planner);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        db().exec(QStringLiteral("INSERT INTO locations (organization_id, premises_id, name, location_type) "
                                 "VALUES ($1, $2, 'Barn', 'shed')"),
                  {m_planner.orgId, farmId});
        const QString draftId =
            addDraft(farmId, {{"areas", QJsonArray{area("bench", "Bench", "drying_rack", "room"),
                                                   area("room", "\tCure room ", "drying_room", "house"),
                                                   area("barn", "Barn", "shed", "house"),
                                                   sized(area("house", "Greenhouse", "greenhouse", ""), 116.9, 163.5),
                                                   area("noise", "Legend", "other", "")}},
                              {"geo", QJsonObject{{"width_m", 100}, {"height_m", 50}}},
                              {"notes_used", QJsonArray{"scale bar"}}});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        awaitTask(vm.loadScanDraft(draftId));
        QCOMPARE(vm.scanView(), QStringLiteral("review"));
        QCOMPARE(vm.includedCount(), 5);
        vm.toggleArea(QStringLiteral("noise"));
        QCOMPARE(vm.createLabel(), QStringLiteral("Create 4 spaces"));

        awaitTask(vm.createSpacesFromScanNow());
        QCOMPARE(vm.scanError(),
                 QStringLiteral("A space with this name already exists on this farm. Please choose a different name."));
        QCOMPARE(vm.step(), 1);
        QCOMPARE(vm.scanPhase(), QStringLiteral("idle"));
        QCOMPARE(vm.createdSpaceCount(), 2); // the greenhouse and the cure room exist
        QVERIFY(!vm.mustAddSpace());
        QCOMPARE(spaceCount(farmId), 3);

        vm.setAreaName(QStringLiteral("barn"), QStringLiteral("Barn 2"));
        awaitTask(vm.createSpacesFromScanNow());
        QCOMPARE(vm.scanError(), QString());
        QCOMPARE(vm.step(), 3);
        QCOMPARE(vm.publishNote(), QString());
        QCOMPARE(vm.createdSpaceCount(), 4);
        QCOMPARE(spaceCount(farmId), 5); // nothing made twice, publishing linked rather than created

        const QString house = spaceColumn(farmId, QStringLiteral("Greenhouse"), QStringLiteral("id"));
        const QString room = spaceColumn(farmId, QStringLiteral("Cure room"), QStringLiteral("id"));
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Cure room"), QStringLiteral("parent_id")), house);
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Barn 2"), QStringLiteral("parent_id")), house);
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Bench"), QStringLiteral("parent_id")), room);
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Cure room"), QStringLiteral("purposes")),
                 QStringLiteral("{drying}"));
        // A room the scale bar sized keeps its floor area; one without sizes has none.
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Greenhouse"), QStringLiteral("square_footage")),
                 QStringLiteral("19113.2"));
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Cure room"), QStringLiteral("square_footage")), QString());

        const QJsonObject plan =
            QJsonDocument::fromJson(scalar(QStringLiteral("SELECT plan_data::text FROM site_plan_versions "
                                                          "WHERE premises_id = $1"),
                                           {farmId})
                                        .toString()
                                        .toUtf8())
                .object();
        QCOMPARE(plan.value("areas").toArray().size(), 4);
        QCOMPARE(plan.value("geo").toObject().value("width_m").toDouble(), 100.0);
        QCOMPARE(plan.value("notes_used").toArray().size(), 1);
        for (const QJsonValue &a : plan.value("areas").toArray())
            QVERIFY(!a.toObject().value("location_id").toString().isEmpty());
        // Names stay as typed in the plan, trimmed on the spaces.
        QCOMPARE(plan.value("areas").toArray().at(1).toObject().value("name").toString(),
                 QStringLiteral("\tCure room "));
        QCOMPARE(vm.spaceName(), QStringLiteral("Bench"));
        QCOMPARE(vm.readyMessage(), QStringLiteral("Hillside %1 is ready with 4 spaces. Start adding plants whenever "
                                                   "you're ready.")
                                        .arg(m_farms));
    }

    // A scan the person moved past leaves review, by a second reading or by "Scan a
    // different map", so the farm's site plan never offers it for publishing; a draft
    // that can't be read back is said so, not taken for a reading that found nothing.
    void scannedPastDraftsLeaveReview()
    {
        signInAs(m_planner);
        const QVariantMap farm = newFarm(m_planner);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        const QString first = addDraft(farmId, {{"areas", QJsonArray{area("a", "Green 2", "greenhouse", "")}}});
        const QString second = addDraft(farmId, {{"areas", QJsonArray{area("b", "Flower room", "indoor_canopy", "")}}});
        auto status = [&](const QString &id) {
            return scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {id}).toString();
        };
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        awaitTask(vm.loadScanDraft(first));
        awaitTask(vm.loadScanDraft(second));
        QCOMPARE(vm.draftId(), second);
        QCOMPARE(status(first), QStringLiteral("discarded"));
        QCOMPARE(status(second), QStringLiteral("in_review"));

        vm.resetScan();
        QCOMPARE(vm.scanView(), QStringLiteral("intro"));
        QTRY_COMPARE_WITH_TIMEOUT(status(second), QStringLiteral("discarded"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busy(), 20000);
        QCOMPARE(vm.scanError(), QString());

        awaitTask(vm.loadScanDraft(Database::newId()));
        QCOMPARE(vm.scanError(),
                 QStringLiteral("The plan was read, but its draft couldn't be opened. Reload to see it."));
        QCOMPARE(vm.scanView(), QStringLiteral("intro"));
    }

    // The setup closed while its map is read: the reader's answer lands after it and
    // touches nothing of it.
    void aReadingOutlivesTheSetup()
    {
        signInAs(m_planner);
        auto vm = std::make_unique<FarmOnboardingViewModel>();
        vm->setFarm(newFarm(m_planner));
        vm->continueFromSummary();
        QImage map(800, 600, QImage::Format_RGB32);
        map.fill(Qt::white);
        QCoro::Task<> reading = vm->runScanExtraction(map, QStringLiteral("map.png"));
        QCOMPARE(vm->scanView(), QStringLiteral("analyzing"));
        vm.reset();
        // Ends when the answer has landed.
        awaitTask(std::move(reading));
    }

    // A plan that cannot be published no longer passes as published: the spaces exist
    // and the extras step says so.
    void publishFailureIsShown()
    {
        signInAs(m_planner);
        const QVariantMap farm = newFarm(m_planner);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        const QString draftId =
            addDraft(farmId, {{"areas", QJsonArray{area("a", "Flower room", "indoor_canopy", "")}}});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        awaitTask(vm.loadScanDraft(draftId));
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE id = $1"), {draftId});
        awaitTask(vm.createSpacesFromScanNow());
        QCOMPARE(vm.step(), 3);
        QCOMPARE(vm.createdSpaceCount(), 1);
        QCOMPARE(vm.publishNote(), QStringLiteral("Your spaces were created, but the site plan couldn't be published. "
                                                  "You can publish it from the farm's site plan."));
        QCOMPARE(spaceCount(farmId), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE premises_id = $1"), {farmId})
                     .toInteger(),
                 0);
        QCOMPARE(vm.readyMessage(),
                 QStringLiteral("Hillside %1 is ready with Flower room. Start adding plants whenever you're ready.")
                     .arg(m_farms));
    }

    // A footprint tapped into the draft from another device while the scan was reviewed
    // here is not published unseen: the spaces are made, the plan waits, and the extras
    // step says what changed.
    void anotherDevicesFootprintIsNotPublishedUnseen()
    {
        signInAs(m_planner);
        const QVariantMap farm = newFarm(m_planner);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        const QString draftId = addDraft(farmId, {{"areas", QJsonArray{area("a", "Veg room", "indoor_canopy", "")}}});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        awaitTask(vm.loadScanDraft(draftId));
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                                 "draft_data->'areas' || jsonb_build_array($2::jsonb)) WHERE id = $1"),
                  {draftId,
                   QString::fromUtf8(
                       QJsonDocument(area("tap-1", "Tapped roof", "greenhouse", "")).toJson(QJsonDocument::Compact))});
        awaitTask(vm.createSpacesFromScanNow());
        QCOMPARE(vm.step(), 3);
        QCOMPARE(vm.createdSpaceCount(), 1);
        QCOMPARE(vm.publishNote(),
                 QStringLiteral("Your spaces were created, but the site plan was changed on another device meanwhile "
                                "(1 area added, 0 removed, 0 changed), so it wasn't published. Check it and publish "
                                "it from the farm's site plan."));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE premises_id = $1"), {farmId})
                     .toInteger(),
                 0);
        QCOMPARE(scalar(QStringLiteral("SELECT jsonb_array_length(draft_data->'areas') FROM site_plan_drafts "
                                       "WHERE id = $1"),
                        {draftId})
                     .toInteger(),
                 2);
    }

    // The space by hand: trimmed name, the type's purposes, a refused name that keeps
    // the form and counts nothing; then the cultivar, trimmed, and its refusal.
    void spaceAndCultivarByHand()
    {
        signInAs(m_grower);
        const QVariantMap farm = newFarm(m_grower);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        db().exec(QStringLiteral("INSERT INTO locations (organization_id, premises_id, name, location_type) "
                                 "VALUES ($1, $2, 'Dry room', 'drying_room')"),
                  {m_grower.orgId, farmId});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.continueFromSummary();
        QCOMPARE(vm.step(), 2);
        QVERIFY(!vm.canAddSpace());
        vm.setSpaceName(QStringLiteral(" \t"));
        QVERIFY(!vm.canAddSpace());

        vm.setSpaceType(QStringLiteral("drying_room"));
        QCOMPARE(vm.purposes(), QStringList{QStringLiteral("drying")});
        vm.togglePurpose(QStringLiteral("storage"));
        vm.setSpaceName(QStringLiteral(" Dry room "));
        vm.createSpace();
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.errorText(),
                 QStringLiteral("A space with this name already exists on this farm. Please choose a different name."));
        QCOMPARE(vm.createdSpaceCount(), 0);
        QCOMPARE(vm.createdLocationId(), QString());
        QCOMPARE(spaceCount(farmId), 1);

        vm.setSpaceName(QStringLiteral(" Cure room "));
        vm.createSpace();
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.createdSpaceCount(), 1);
        QVERIFY(!vm.createdLocationId().isEmpty());
        QCOMPARE(spaceColumn(farmId, QStringLiteral("Cure room"), QStringLiteral("purposes")),
                 QStringLiteral("{drying,storage}"));
        QCOMPARE(vm.spaceAddedTitle(), QStringLiteral(" Cure room  added!"));
        QCOMPARE(vm.readyMessage(),
                 QStringLiteral("Hillside %1 is ready with Cure room. Start adding plants whenever you're ready.")
                     .arg(m_farms));

        vm.continueToExtras();
        vm.setCultivarName(QStringLiteral("  Blue Dream "));
        vm.createCultivar();
        QTRY_VERIFY(!vm.busy());
        QVERIFY(vm.createdCultivar());
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM cultivars WHERE premises_id = $1"), {farmId}).toString(),
                 QStringLiteral("Blue Dream"));
        // Named as stored, without the spaces typed around it.
        QCOMPARE(vm.cultivarAddedText(), QStringLiteral("Blue Dream added"));
    }

    // A name the organization already has, in any case and with spaces or tabs at its
    // ends, is that cultivar: the wizard adds no second one beside it. Like names that
    // are not the same name still make their own.
    void existingCultivarIsTheCultivar_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("same");
        QTest::newRow("other case, spaces and a tab") << "Sour Diesel"
                                                      << " sour DIESEL\t" << true;
        QTest::newRow("stored with spaces at its ends") << " Gelato 33 "
                                                        << "gelato 33" << true;
        QTest::newRow("a longer name") << "Gelato"
                                       << "Gelato 41" << false;
        QTest::newRow("a pattern character") << "50% Haze"
                                             << "50x Haze" << false;
        QTest::newRow("the pattern character itself") << "Lemon_Kush"
                                                      << "lemon_kush" << true;
    }
    void existingCultivarIsTheCultivar()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, same);
        signInAs(m_grower);
        const QVariantMap farm = newFarm(m_grower);
        const QString farmId = farm.value(QStringLiteral("id")).toString();
        db().exec(QStringLiteral("INSERT INTO cultivars (organization_id, name, category) VALUES ($1, $2, 'Hybrid')"),
                  {m_grower.orgId, stored});
        FarmOnboardingViewModel vm;
        vm.setFarm(farm);
        vm.setCultivarName(typed);
        vm.createCultivar();
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.errorText(), QString());
        QVERIFY(vm.createdCultivar());
        QCOMPARE(
            scalar(QStringLiteral("SELECT count(*) FROM cultivars WHERE organization_id = $1 AND premises_id = $2"),
                   {m_grower.orgId, farmId})
                .toInteger(),
            same ? 0 : 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM cultivars WHERE organization_id = $1 "
                                       "AND lower(btrim(name)) = lower(btrim($2))"),
                        {m_grower.orgId, stored})
                     .toInteger(),
                 1);
        db().exec(QStringLiteral("DELETE FROM cultivars WHERE organization_id = $1"), {m_grower.orgId});
    }

    void readyMessage_data()
    {
        QTest::addColumn<QString>("spaceName");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one named") << " Bay 1\t" << 1
                                   << "Ridge is ready with Bay 1. Start adding plants whenever you're ready.";
        QTest::newRow("none named")
            << " " << 1 << "Ridge is ready with its first space. Start adding plants whenever you're ready.";
        QTest::newRow("several") << "Bay 1" << 12
                                 << "Ridge is ready with 12 spaces. Start adding plants whenever you're ready.";
        QTest::newRow("a name holding a pattern")
            << "{1} $&" << 1 << "Ridge is ready with {1} $&. Start adding plants whenever you're ready.";
    }
    void readyMessage()
    {
        QFETCH(QString, spaceName);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(OnboardingRules::readyMessage(QStringLiteral("Ridge"), spaceName, count), expected);
    }
};

TL_TEST_MAIN(TestFarmOnboarding)
#include "tst_farmonboarding.moc"
