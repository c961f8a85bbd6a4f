#include "AwaitTask.h"
#include "Database.h"
#include "FarmSettings/FarmSettingsViewModel.h"
#include "Farms/FarmDetailViewModel.h"
#include "Farms/FarmMapModel.h"
#include "Farms/FarmSheetModels.h"
#include "Farms/FarmsViewModel.h"
#include "Farms/SpaceSheetModels.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Spaces/SpaceDetailViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"
#include "shell/DeviceSource.h"

#include <QImage>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The farm and space sheets and the farm screens against the local backend:
// what they write is what the tables hold, and the backend's refusals reach
// the user as sentences.
class TestFarmSheets : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_member;
    QString m_otherOrg, m_otherFarm, m_farm, m_otherPool, m_pool;

    QJsonValue scalar(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        return db.scalar(sql, params);
    }
    void exec(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        db.exec(sql, params);
    }
    QString addSpace(const QString &name, const QString &parent = {},
                     const QString &type = QStringLiteral("greenhouse"))
    {
        const QString id = Database::newId();
        exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, parent_id) "
                            "VALUES ($1, $2, $3, $4, $5, $6)"),
             {id, m_member.orgId, m_farm, name, type, parent.isEmpty() ? QVariant() : QVariant(parent)});
        return id;
    }
    QString addFarmRow(const QString &name)
    {
        Database &db = m_backend.database();
        return OrgFixture::addFarm(db, m_member.orgId, name);
    }
    EditLocationSheetModel::Input editInput(const QString &id, const QString &name)
    {
        EditLocationSheetModel::Input in;
        in.locationId = id;
        in.name = name;
        in.type = QStringLiteral("greenhouse");
        in.purposes = {QStringLiteral("growing")};
        return in;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Database &db = m_backend.database();
            m_member = OrgFixture::addOrganization(
                db, QStringLiteral("Grower"),
                {QStringLiteral("farms.create"), QStringLiteral("farms.update"), QStringLiteral("locations.create"),
                 QStringLiteral("locations.update"), QStringLiteral("locations.read")});
            const auto other = OrgFixture::addOrganization(db, QStringLiteral("Other"), {});
            m_otherOrg = other.orgId;
            m_otherFarm = OrgFixture::addFarm(db, other.orgId, QStringLiteral("Elsewhere"));
            m_farm = OrgFixture::addFarm(db, m_member.orgId, QStringLiteral("North Field"));
            m_otherPool = Database::newId();
            db.exec(QStringLiteral(
                        "INSERT INTO tag_pools (id, organization_id, premises_id, name) VALUES ($1, $2, $3, 'X')"),
                    {m_otherPool, other.orgId, m_otherFarm});
            m_pool = Database::newId();
            db.exec(QStringLiteral(
                        "INSERT INTO tag_pools (id, organization_id, premises_id, name) VALUES ($1, $2, $3, 'Own')"),
                    {m_pool, m_member.orgId, m_farm});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_member.email, m_member.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        QCOMPARE(m_app->orgId(), m_member.orgId);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    void addFarmWritesFarmAndLicence()
    {
        AddFarmSheetModel sheet;
        const QVariantMap farm =
            awaitTask(sheet.submitAsync(QStringLiteral("  South Field "), QString(), QStringLiteral("Ukiah"),
                                        QStringLiteral("CA"), QString(), QStringLiteral("CCL-1")));
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(farm.value("name").toString(), QStringLiteral("South Field"));
        const QString id = farm.value("id").toString();
        QCOMPARE(scalar("SELECT name FROM premises WHERE id = $1", {id}).toString(), QStringLiteral("South Field"));
        QCOMPARE(scalar("SELECT (address_line1 IS NULL)::int FROM premises WHERE id = $1", {id}).toInteger(), 1);
        QCOMPARE(
            scalar("SELECT l.license_number FROM premises p JOIN licenses l ON l.id = p.license_id WHERE p.id = $1",
                   {id})
                .toString(),
            QStringLiteral("CCL-1"));
        QCOMPARE(scalar("SELECT is_active::int FROM premises WHERE id = $1", {id}).toInteger(), 1);
        // The licence belongs to the new farm, and its settings show it on the farm's default
        // tag set with the state's jurisdiction, as every other farm shows them.
        QCOMPARE(scalar("SELECT l.premises_id::text FROM premises p JOIN licenses l ON l.id = p.license_id "
                        "WHERE p.id = $1",
                        {id})
                     .toString(),
                 id);
        FarmSettingsViewModel settings;
        settings.setFarmId(id);
        settings.load();
        QTRY_VERIFY_WITH_TIMEOUT(!settings.loading(), 20000);
        QCOMPARE(settings.pools().size(), 1);
        const QVariantMap pool = settings.pools().first().toMap();
        QCOMPARE(pool.value("license_number").toString(), QStringLiteral("CCL-1"));
        QVERIFY(pool.value("is_default").toBool());
        QCOMPARE(settings.farmMap().value("jurisdiction").toString(), QStringLiteral("California"));
        // The app's farm list holds the new farm before the setup opens.
        bool listed = false;
        for (const Premises &p : m_app->farms())
            listed = listed || p.id == id;
        QVERIFY(listed);

        // A name of only a line break creates nothing.
        QVERIFY(awaitTask(sheet.submitAsync(QStringLiteral("\n"), {}, {}, {}, {}, {})).isEmpty());
    }

    // A failed farm insert keeps its licence row; the retry uses it instead of
    // failing on "That license number is already on file.".
    void retryAfterFailedAddFarmReusesTheLicence()
    {
        AddFarmSheetModel sheet;
        QVERIFY(awaitTask(sheet.submitAsync(QStringLiteral("North Field"), {}, {}, {}, {}, QStringLiteral("CCL-2")))
                    .isEmpty());
        QCOMPARE(sheet.errorText(),
                 QStringLiteral("A farm with this name already exists. Please choose a different name."));
        QCOMPARE(scalar("SELECT count(*) FROM licenses WHERE license_number = 'CCL-2'").toInteger(), 1);

        const QVariantMap farm =
            awaitTask(sheet.submitAsync(QStringLiteral("West Field"), {}, {}, {}, {}, QStringLiteral(" CCL-2 ")));
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(scalar("SELECT count(*) FROM licenses WHERE license_number = 'CCL-2'").toInteger(), 1);
        QCOMPARE(
            scalar("SELECT l.license_number FROM premises p JOIN licenses l ON l.id = p.license_id WHERE p.id = $1",
                   {farm.value("id")})
                .toString(),
            QStringLiteral("CCL-2"));

        // Another sheet with a number already on file is refused with the licence sentence.
        AddFarmSheetModel again;
        QVERIFY(awaitTask(again.submitAsync(QStringLiteral("East Field"), {}, {}, {}, {}, QStringLiteral("CCL-2")))
                    .isEmpty());
        QCOMPARE(again.errorText(), QStringLiteral("That license number is already on file."));
    }

    // The saved farm keeps the farm's own active flag and jurisdiction.
    void editFarmKeepsActiveFlag()
    {
        const QString id = addFarmRow(QStringLiteral("Archived One"));
        exec("UPDATE premises SET is_active = false, jurisdiction = 'California' WHERE id = $1", {id});
        EditFarmSheetModel sheet;
        const QVariantMap saved = awaitTask(sheet.submitAsync(
            {{"id", id}, {"jurisdiction", "California"}, {"isActive", false}}, QStringLiteral(" Archived Two "),
            QStringLiteral("1 Road"), QString(), QStringLiteral(""), QStringLiteral("95482")));
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(saved.value("is_active").toBool(), false);
        QCOMPARE(saved.value("jurisdiction").toString(), QStringLiteral("California"));
        QCOMPARE(scalar("SELECT name FROM premises WHERE id = $1", {id}).toString(), QStringLiteral("Archived Two"));
        QCOMPARE(scalar("SELECT (state IS NULL AND NOT is_active)::int FROM premises WHERE id = $1", {id}).toInteger(),
                 1);

        EditFarmSheetModel duplicate;
        QVERIFY(
            awaitTask(duplicate.submitAsync({{"id", id}}, QStringLiteral("North Field"), {}, {}, {}, {})).isEmpty());
        QCOMPARE(duplicate.errorText(),
                 QStringLiteral("A farm with this name already exists. Please choose a different name."));
    }

    // An edit whose row is gone (removed meanwhile) saves nothing: the sheet says
    // so and stays open rather than reporting a save.
    void editOfAGoneRowFails()
    {
        const QString gone = QStringLiteral("00000000-0000-4000-8000-00000000abcd");
        EditFarmSheetModel farm;
        QSignalSpy farmSaved(&farm, &EditFarmSheetModel::saved);
        QVERIFY(awaitTask(farm.submitAsync({{"id", gone}}, QStringLiteral("Nowhere Farm"), {}, {}, {}, {})).isEmpty());
        QCOMPARE(farm.errorText(), QStringLiteral("This farm could not be saved. Reload it and try again."));
        QCOMPARE(farmSaved.count(), 0);

        EditLocationSheetModel space;
        QSignalSpy spaceSaved(&space, &EditLocationSheetModel::saved);
        QCOMPARE(awaitTask(space.submitAsync(editInput(gone, QStringLiteral("Nowhere Room")))),
                 EditLocationSheetModel::Outcome::Refused);
        QCOMPARE(space.errorText(), QStringLiteral("This space could not be saved. Reload it and try again."));
        QCOMPARE(spaceSaved.count(), 0);
    }

    // Archive refused with living plants; archived and reactivated otherwise,
    // and the app's scope leaves an archived farm.
    void archiveAndReactivate()
    {
        const QString id = addFarmRow(QStringLiteral("To Archive"));
        awaitTask(m_app->refreshFarmsAsync());
        m_app->setSelectedFarmId(id);
        exec("INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage) "
             "VALUES ($1, $2, 'arch1', 'vegetative')",
             {m_member.orgId, id});
        ArchiveFarmSheetModel sheet;
        QVERIFY(!awaitTask(sheet.submitAsync(id, QStringLiteral("closing"))));
        QVERIFY(sheet.errorText().contains(QStringLiteral("living plants")));
        QCOMPARE(scalar("SELECT is_active::int FROM premises WHERE id = $1", {id}).toInteger(), 1);

        exec("UPDATE plants SET lifecycle_stage = 'destroyed' WHERE internal_code = 'arch1'");
        QVERIFY(awaitTask(sheet.submitAsync(id, QStringLiteral("\n  season over \n"))));
        QCOMPARE(scalar("SELECT is_active::int FROM premises WHERE id = $1", {id}).toInteger(), 0);
        QCOMPARE(scalar("SELECT reason FROM audit_events WHERE entity_id = $1 AND action = 'premises.archive'", {id})
                     .toString(),
                 QStringLiteral("season over"));
        QCOMPARE(m_app->selectedFarmId(), QString());

        FarmDetailViewModel page;
        page.setFarmId(id);
        QSignalSpy changed(&page, &FarmDetailViewModel::changed);
        awaitTask(page.loadAsync());
        QCOMPARE(page.farmMap().value("isActive").toBool(), false);
        page.reactivate();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(page.farmMap().value("isActive").toBool(), true);
        QCOMPARE(scalar("SELECT is_active::int FROM premises WHERE id = $1", {id}).toInteger(), 1);
    }

    void addSpace()
    {
        AddLocationSheetModel sheet;
        QVERIFY(awaitTask(sheet.submitAsync(m_farm, QStringLiteral(" Greenhouse 1 "), QStringLiteral("greenhouse"), {},
                                            {QStringLiteral("storage"), QStringLiteral("drying")},
                                            QStringLiteral(" +40 "))));
        QCOMPARE(
            scalar(
                "SELECT array_to_json(purposes)::text || flowering_capacity FROM locations WHERE name = 'Greenhouse 1'")
                .toString(),
            QStringLiteral("[\"drying\",\"storage\"]40"));

        QVERIFY(!awaitTask(
            sheet.submitAsync(m_farm, QStringLiteral("Greenhouse 1"), QStringLiteral("greenhouse"), {}, {}, {})));
        QCOMPARE(sheet.errorText(),
                 QStringLiteral("A space with this name already exists on this farm. Please choose a different name."));

        QVERIFY(!awaitTask(sheet.submitAsync(m_farm, QStringLiteral("Bad"), QStringLiteral("greenhouse"), {}, {},
                                             QStringLiteral("4.5"))));
        QCOMPARE(sheet.errorText(), QStringLiteral("Flowering capacity must be zero or a positive whole number."));
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE name = 'Bad'").toInteger(), 0);

        // Another organization's farm, and a parent on another farm, are refused.
        QVERIFY(!awaitTask(
            sheet.submitAsync(m_otherFarm, QStringLiteral("Intruder"), QStringLiteral("greenhouse"), {}, {}, {})));
        QVERIFY(!sheet.errorText().isEmpty());
        const QString elsewhere = addFarmRow(QStringLiteral("Second Farm"));
        const QString parent = addSpace(QStringLiteral("Parent here"));
        QVERIFY(!awaitTask(
            sheet.submitAsync(elsewhere, QStringLiteral("Child"), QStringLiteral("greenhouse"), parent, {}, {})));
        QVERIFY(!sheet.errorText().isEmpty());
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE name IN ('Intruder', 'Child')").toInteger(), 0);
    }

    void editSpace()
    {
        const QString room = addSpace(QStringLiteral("Room"));
        const QString rack = addSpace(QStringLiteral("Rack"), room);
        const QString shelf = addSpace(QStringLiteral("Shelf"), rack);

        // Moving a space under one of its own spaces is refused and changes nothing.
        EditLocationSheetModel sheet;
        auto in = editInput(room, QStringLiteral("Room renamed"));
        in.parentId = shelf;
        QCOMPARE(awaitTask(sheet.submitAsync(in)), EditLocationSheetModel::Outcome::Refused);
        QCOMPARE(sheet.errorText(),
                 QStringLiteral("A space cannot be placed inside itself or inside one of its own spaces."));
        QCOMPARE(scalar("SELECT name FROM locations WHERE id = $1", {room}).toString(), QStringLiteral("Room"));

        // A tank: "1,500" in English is 1500; an unreadable capacity keeps the stored one.
        const QString tank = addSpace(QStringLiteral("Tank"), {}, QStringLiteral("water_tank"));
        auto t = editInput(tank, QStringLiteral("Tank"));
        t.type = QStringLiteral("water_tank");
        t.tankGallons = QStringLiteral("1,500");
        t.weeklyReport = true;
        QCOMPARE(awaitTask(sheet.submitAsync(t)), EditLocationSheetModel::Outcome::Saved);
        QCOMPARE(scalar("SELECT tank_capacity_gallons FROM locations WHERE id = $1", {tank}).toDouble(), 1500.0);
        for (const char *bad : {"abc", "-3", "inf"}) {
            t.tankGallons = QString::fromLatin1(bad);
            QCOMPARE(awaitTask(sheet.submitAsync(t)), EditLocationSheetModel::Outcome::Refused);
            QCOMPARE(sheet.errorText(), QStringLiteral("Tank capacity must be zero or a positive number."));
        }
        QCOMPARE(scalar("SELECT tank_capacity_gallons FROM locations WHERE id = $1", {tank}).toDouble(), 1500.0);
        // Turning the tank into a shed clears its tank settings.
        t.type = QStringLiteral("shed");
        t.tankGallons = QStringLiteral("9");
        QCOMPARE(awaitTask(sheet.submitAsync(t)), EditLocationSheetModel::Outcome::Saved);
        QCOMPARE(scalar("SELECT (tank_capacity_gallons IS NULL AND NOT water_reporting_enabled)::int FROM locations "
                        "WHERE id = $1",
                        {tank})
                     .toInteger(),
                 1);

        // Capacities are checked before anything is sent, plant capacity first.
        auto c = editInput(rack, QStringLiteral("Rack"));
        c.capacity = QStringLiteral("-1");
        c.floweringCapacity = QStringLiteral("4.5");
        c.parentId = room;
        QCOMPARE(awaitTask(sheet.submitAsync(c)), EditLocationSheetModel::Outcome::Refused);
        QCOMPARE(sheet.errorText(), QStringLiteral("Plant capacity must be zero or a positive whole number."));
    }

    // The tag set goes only when the choice changed; a refused tag set leaves
    // the other changes saved and says so, and still reports a change.
    void editSpaceTagSet()
    {
        const QString bed = addSpace(QStringLiteral("Bed tags"));
        EditLocationSheetModel sheet;
        QSignalSpy saved(&sheet, &EditLocationSheetModel::saved);
        QVariantMap input{{"locationId", bed}, {"name", "Bed tags 2"},     {"type", "greenhouse"},
                          {"poolCount", 2},    {"tagPoolId", m_otherPool}, {"openedWithTagPoolId", ""}};
        sheet.submit(input);
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toBool(), false);
        QVERIFY(
            sheet.errorText().startsWith(QStringLiteral("The space was saved, but its tag set could not be changed:")));
        QCOMPARE(scalar("SELECT name FROM locations WHERE id = $1", {bed}).toString(), QStringLiteral("Bed tags 2"));
        QCOMPARE(scalar("SELECT (tag_pool_id IS NULL)::int FROM locations WHERE id = $1", {bed}).toInteger(), 1);

        input["tagPoolId"] = m_pool;
        sheet.submit(input);
        QTRY_COMPARE(saved.count(), 2);
        QCOMPARE(saved.last().first().toBool(), true);
        QCOMPARE(scalar("SELECT tag_pool_id FROM locations WHERE id = $1", {bed}).toString(), m_pool);
    }

    void deleteSpace()
    {
        const QString parent = addSpace(QStringLiteral("Del parent"));
        const QString child = addSpace(QStringLiteral("Del child"), parent);
        const QString planted = addSpace(QStringLiteral("Del planted"));
        exec("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, lifecycle_stage) "
             "VALUES ($1, $2, $3, 'del1', 'flowering')",
             {m_member.orgId, m_farm, planted});

        FarmDetailViewModel page;
        page.setFarmId(m_farm);
        awaitTask(page.loadAsync());
        QSignalSpy changed(&page, &FarmDetailViewModel::changed);
        page.deleteLocation(planted);
        QTRY_VERIFY(!page.errorText().isEmpty());
        QVERIFY(page.errorText().contains(QStringLiteral("history")));
        page.deleteLocation(parent);
        QTRY_VERIFY(page.errorText().contains(QStringLiteral("spaces inside it")));
        page.deleteLocation(child);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE id IN ($1, $2)", {child, planted}).toInteger(), 1);
        QCOMPARE(scalar("SELECT source FROM audit_events WHERE entity_id = $1 AND action = 'locations.delete'", {child})
                     .toString(),
                 DeviceSource::name());
    }

    // A space deleted on its own page leaves the farm page that listed it: at once
    // while the farm page is on view, and when it comes back into view otherwise.
    void farmPageFollowsTheSpacePage_data()
    {
        QTest::addColumn<bool>("farmPageShown");
        QTest::newRow("farm page on view") << true;
        QTest::newRow("farm page under the space page") << false;
    }
    void farmPageFollowsTheSpacePage()
    {
        QFETCH(bool, farmPageShown);
        const QString space = addSpace(farmPageShown ? QStringLiteral("Gone soon A") : QStringLiteral("Gone soon B"));
        FarmDetailViewModel farmPage;
        farmPage.setFarmId(m_farm);
        awaitTask(farmPage.loadAsync());
        const auto listed = [&] {
            for (const QVariantMap &row : farmPage.rowModel()->rows())
                if (row.value("id").toString() == space)
                    return true;
            return false;
        };
        QVERIFY(listed());
        const int spaces = farmPage.spaceCount();
        farmPage.setShown(farmPageShown);

        SpaceDetailViewModel spacePage;
        spacePage.setLocationId(space);
        awaitTask(spacePage.loadAsync());
        awaitTask(spacePage.deleteLocationAsync());
        QCOMPARE(spacePage.errorText(), QString());
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE id = $1", {space}).toInteger(), 0);

        if (!farmPageShown) {
            QTest::qWait(300);
            QVERIFY(listed());
            farmPage.setShown(true);
        }
        QTRY_VERIFY(!listed());
        QCOMPARE(farmPage.spaceCount(), spaces - 1);
    }

    // The page groups its spaces in tree order and counts their living plants; a
    // space counts the plants of the spaces inside it too.
    void pageLoadsSpacesAndCounts()
    {
        const QString farm = addFarmRow(QStringLiteral("Page Farm"));
        const auto space = [&](const QString &name, const QString &type, const QString &parent = {}) {
            const QString id = Database::newId();
            exec("INSERT INTO locations (id, organization_id, premises_id, name, location_type, parent_id) "
                 "VALUES ($1, $2, $3, $4, $5, $6)",
                 {id, m_member.orgId, farm, name, type, parent.isEmpty() ? QVariant() : QVariant(parent)});
            return id;
        };
        const QString house = space(QStringLiteral("House"), QStringLiteral("greenhouse"));
        space(QStringLiteral("Bed 10"), QStringLiteral("greenhouse"), house);
        const QString bed2 = space(QStringLiteral("Bed 2"), QStringLiteral("greenhouse"), house);
        space(QStringLiteral("Dryer"), QStringLiteral("drying_room"));
        exec("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, lifecycle_stage) "
             "VALUES ($1, $2, $3, 'pg1', 'flowering'), ($4, $5, $6, 'pg2', 'vegetative')",
             {m_member.orgId, farm, bed2, m_member.orgId, farm, bed2});

        FarmDetailViewModel page;
        page.setFarmId(farm);
        awaitTask(page.loadAsync());
        QStringList shown;
        for (const QVariantMap &row : page.rowModel()->rows())
            shown.append(row.value("kind") == "header"
                             ? row.value("title").toString()
                             : row.value("name").toString() + "=" + row.value("statValue").toString());
        QCOMPARE(shown,
                 (QStringList{"Greenhouse (3)", "House=2", "Bed 2=2", "Bed 10=0", "Drying Room (1)", "Dryer=0"}));
        QCOMPARE(page.archiveInputs(house).value("livingCount").toLongLong(), 2);

        page.setSearch(QStringLiteral("bed"));
        page.setTypeFilter(QStringLiteral("drying_room"));
        QCOMPARE(page.noMatchText(), QStringLiteral("No spaces match your search and filter."));
    }

    // A live-count read that fails while no counts are shown leaves its line on the
    // page (the spaces' own read succeeding does not wipe it); the next good read takes
    // it away.
    void aFailedLiveReadShowsItsLine()
    {
        const QString farm = addFarmRow(QStringLiteral("Unlit Farm"));
        exec("INSERT INTO locations (organization_id, premises_id, name, location_type) "
             "VALUES ($1, $2, 'Bay', 'greenhouse')",
             {m_member.orgId, farm});
        const QString fn = QStringLiteral("public.get_location_live_status(p_premises uuid)");
        exec(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM authenticated, PUBLIC").arg(fn));
        FarmDetailViewModel page;
        page.setFarmId(farm);
        awaitTask(page.loadAsync());
        exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO authenticated").arg(fn));
        QVERIFY(!page.errorText().isEmpty());
        QCOMPARE(page.spaceCount(), 1);

        awaitTask(page.loadAsync());
        QCOMPARE(page.errorText(), QString());
    }

    // The map card places demo towns with the backend's gazetteer, remembers a
    // "not found" for every card until "Try again", and the tiles are PNGs.
    void mapCardPlacesAndRemembers()
    {
        FarmMapModel::clearCache();
        FarmMapModel::setGeocoderUrl(m_backend.url() + QStringLiteral("/functions/v1/geocode"));
        // A farm without an address has nothing to place, from the start and
        // when the empty address is set again; nothing waits for a geocoder.
        FarmMapModel blank;
        QCOMPARE(blank.state(), QStringLiteral("nothing"));
        blank.setAddress(QString());
        QCOMPARE(blank.state(), QStringLiteral("nothing"));
        blank.setAddress(QStringLiteral("  "));
        QCOMPARE(blank.state(), QStringLiteral("nothing"));
        blank.retry();
        QCOMPARE(blank.state(), QStringLiteral("nothing"));
        FarmMapModel card;
        card.setAddress(QStringLiteral("12 County Road 4, Ukiah, CA, 95482"));
        QCOMPARE(card.state(), QStringLiteral("loading"));
        QTRY_COMPARE(card.state(), QStringLiteral("map"));
        QVERIFY(qAbs(card.latitude() - 39.15) < 0.05);
        FarmMapModel twin;
        twin.setAddress(QStringLiteral("12 County Road 4, Ukiah, CA, 95482"));
        QCOMPARE(twin.state(), QStringLiteral("map")); // straight from the cache

        FarmMapModel nowhere;
        nowhere.setAddress(QStringLiteral("1 Nowhere Lane, Atlantis"));
        QTRY_COMPARE(nowhere.state(), QStringLiteral("notFound"));
        FarmMapModel again;
        again.setAddress(QStringLiteral("1 Nowhere Lane, Atlantis"));
        QCOMPARE(again.state(), QStringLiteral("notFound"));
        again.retry();
        QCOMPARE(again.state(), QStringLiteral("loading"));
        QTRY_COMPARE(again.state(), QStringLiteral("notFound"));

        // No geocoder answering: not found here, but asked again next time.
        FarmMapModel::setGeocoderUrl(QStringLiteral("http://127.0.0.1:9/geocode"));
        FarmMapModel offline;
        offline.setAddress(QStringLiteral("5 Main St, Willits"));
        QTRY_COMPARE(offline.state(), QStringLiteral("notFound"));
        FarmMapModel::setGeocoderUrl(m_backend.url() + QStringLiteral("/functions/v1/geocode"));
        FarmMapModel online;
        online.setAddress(QStringLiteral("5 Main St, Willits"));
        QTRY_COMPARE(online.state(), QStringLiteral("map"));

        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> tile(
            network.get(QNetworkRequest(QUrl(m_backend.url() + "/tiles/12/654/1560.png"))));
        QTRY_VERIFY(tile->isFinished());
        QCOMPARE(tile->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
        const QByteArray lightPng = tile->readAll();
        QVERIFY(lightPng.startsWith("\x89PNG"));
        // The same tile in the dark style: the same land, darker.
        std::unique_ptr<QNetworkReply> darkTile(
            network.get(QNetworkRequest(QUrl(m_backend.url() + "/tiles/dark/12/654/1560.png"))));
        QTRY_VERIFY(darkTile->isFinished());
        QCOMPARE(darkTile->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
        const QImage lightImage = QImage::fromData(lightPng, "PNG");
        const QImage darkImage = QImage::fromData(darkTile->readAll(), "PNG");
        QCOMPARE(darkImage.size(), QSize(256, 256));
        QCOMPARE(lightImage.size(), QSize(256, 256));
        for (const QPoint at : {QPoint(5, 5), QPoint(100, 60), QPoint(200, 200)})
            QVERIFY(darkImage.pixelColor(at).lightness() + 60 < lightImage.pixelColor(at).lightness());
        std::unique_ptr<QNetworkReply> outside(
            network.get(QNetworkRequest(QUrl(m_backend.url() + "/tiles/1/5/5.png"))));
        QTRY_VERIFY(outside->isFinished());
        QCOMPARE(outside->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }

    // A selected farm that the farm read does not return widens the app to all
    // farms instead of showing "No farms yet".
    // A farm chosen while the tab was away, and the tab's load overtaken by a
    // newer one (a change noticed, the scope chosen again): the tab reads until
    // the newer load shows the farm's page. It never looks idle while it still
    // shows its loading mark, and its loading mark never outlives its loads.
    void overtakenLoadKeepsTheTabReading()
    {
        ScreenCache::clearAll();
        m_app->setSelectedFarmId(m_farm);
        FarmsViewModel tab;
        QStringList shownWhenIdle;
        connect(&tab, &ScreenModel::busyChanged, &tab, [&] {
            if (!tab.busy())
                shownWhenIdle << tab.display();
        });
        tab.appear();
        tab.reload();
        QCOMPARE(tab.display(), QStringLiteral("loading"));
        QTRY_VERIFY_WITH_TIMEOUT(!shownWhenIdle.isEmpty(), 20000);
        QCOMPARE(shownWhenIdle.first(), QStringLiteral("page"));
        QCOMPARE(tab.scopedFarmId(), m_farm);
        QVERIFY(!tab.loading());
        m_app->setSelectedFarmId(QString());
    }

    void unknownSelectedFarmResetsTheScope()
    {
        ScreenCache::clearAll();
        m_app->setSelectedFarmId(m_otherFarm);
        FarmsViewModel list;
        list.reload();
        QTRY_COMPARE(m_app->selectedFarmId(), QString());
        QTRY_VERIFY(list.farmRows()->count() > 0);
        QCOMPARE(list.display(), QStringLiteral("list"));
        // Archived farms come after the active ones.
        bool seenArchived = false;
        for (const QVariantMap &row : list.farmRows()->rows()) {
            if (!row.value("isActive").toBool())
                seenArchived = true;
            else
                QVERIFY(!seenArchived);
        }
    }
};

TL_TEST_MAIN(TestFarmSheets)
#include "tst_farmsheets.moc"
