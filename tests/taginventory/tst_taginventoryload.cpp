// The tag inventory screen and its sheets against the local backend: paging,
// places and the cache, newest load wins, a new farm stocked through the issue
// sheet and then tagging plants in Add plants, removal, requests and nudges.
#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Plants/AddPlantsSheetModel.h"
#include "TagInventory/IssueTagsSheetModel.h"
#include "TagInventory/RemoveTagRangeSheetModel.h"
#include "TagInventory/RequestTagsSheetModel.h"
#include "TagInventory/TagsViewModel.h"
#include "TestMain.h"
#include "backend/LoadTrace.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <QStandardPaths>

#include <memory>

class TestTagInventoryLoad : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_member;
    QString m_farm, m_newFarm, m_room, m_newRoom;

    Database db() { return Database(m_backend.databaseUrl()); }
    QString addFarm(const QString &name)
    {
        Database d(m_backend.databaseUrl());
        return OrgFixture::addFarm(d, m_member.orgId, name);
    }
    QString addSpace(const QString &farm, const QString &name)
    {
        const QString id = Database::newId();
        db().exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, "
                                 "purposes) VALUES ($1, $2, $3, $4, 'greenhouse', '{growing}')"),
                  {id, m_member.orgId, farm, name});
        return id;
    }
    // `count` tags of `farm` from `prefix` + 0001 on, of one kind and status.
    void addTags(const QString &farm, const QString &prefix, int count, const QString &status,
                 const QString &kind = QStringLiteral("plant"), int from = 1)
    {
        db().exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, "
                                 "issued_by) SELECT $1, $2, $3 || lpad(n::text, 4, '0'), $4, $5, $6 "
                                 "FROM generate_series($7::int, $7::int + $8::int - 1) n"),
                  {m_member.orgId, farm, prefix, kind, status, m_member.userId, from, count});
    }
    void waitLoaded(TagsViewModel &vm)
    {
        QSignalSpy done(&vm, &TagsViewModel::loadFinished);
        vm.load();
        QVERIFY(done.wait(30000));
    }

private slots:
    void initTestCase()
    {
        {
            Database d(m_backend.databaseUrl());
            m_member = OrgFixture::addOrganization(d, QStringLiteral("Manager"),
                                                   {QStringLiteral("tags.read"), QStringLiteral("tags.create"),
                                                    QStringLiteral("plants.read"), QStringLiteral("plants.create"),
                                                    QStringLiteral("plants.update"), QStringLiteral("tasks.read"),
                                                    QStringLiteral("locations.read")});
            m_farm = OrgFixture::addFarm(d, m_member.orgId, QStringLiteral("North"));
            m_newFarm = OrgFixture::addFarm(d, m_member.orgId, QStringLiteral("Added in the app"));
        }
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_member.email, m_member.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        m_room = addSpace(m_farm, QStringLiteral("Flower room"));
        m_newRoom = addSpace(m_newFarm, QStringLiteral("Veg room"));
    }

    // Exactly 1,000 rows: a second page is asked and comes back empty. 81 assigned
    // plant tags are located in one read; a plant's space beats a lot's, and a
    // deleted plant (hidden from every reader) places nothing.
    void loadReadsPagesPlacesAndCaches()
    {
        addTags(m_farm, QStringLiteral("PG"), 900, QStringLiteral("available"));
        addTags(m_farm, QStringLiteral("AS"), 81, QStringLiteral("assigned"));
        addTags(m_farm, QStringLiteral("PK"), 19, QStringLiteral("assigned"), QStringLiteral("package"));
        Database d = db();
        d.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, "
                              "lifecycle_stage, official_uid) SELECT $1, $2, $3, 'p' || n, 'vegetative', "
                              "'AS' || lpad(n::text, 4, '0') FROM generate_series(1, 80) n"),
               {m_member.orgId, m_farm, m_room});
        d.exec(QStringLiteral(
                   "UPDATE plants SET deleted_at = now() WHERE organization_id = $1 AND official_uid = 'AS0079'"),
               {m_member.orgId});
        const QString lotRoom = addSpace(m_farm, QStringLiteral("Clone room"));
        d.exec(QStringLiteral("INSERT INTO plant_lots (organization_id, premises_id, location_id, official_uid, "
                              "lifecycle_stage) VALUES ($1, $2, $3, 'AS0081', 'clone')"),
               {m_member.orgId, m_farm, lotRoom});
        d.exec(QStringLiteral("INSERT INTO tasks (organization_id, premises_id, task_type, title, details) "
                              "VALUES ($1, $2, 'tag_request', 'Request 500 plant tags', "
                              "'{\"expected_tags\": 500, \"tag_kind\": \"plant\"}')"),
               {m_member.orgId, m_farm});

        TagsViewModel vm;
        vm.setPremisesId(m_farm);
        QVERIFY(vm.loading());
        waitLoaded(vm);
        QVERIFY(!vm.loading());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.tags().size(), 1000);
        QCOMPARE(vm.plantAvailable(), 900);
        QCOMPARE(vm.plantAssigned(), 81);
        QCOMPARE(vm.packageAssigned(), 19);
        QCOMPARE(vm.packageAvailable(), 0);
        QCOMPARE(vm.ranges().size(), 1);
        QCOMPARE(vm.locationByTag().size(), 80);
        QVERIFY(!vm.locationByTag().contains(QStringLiteral("AS0079")));
        QCOMPARE(vm.locationByTag().value(QStringLiteral("AS0080")), QStringLiteral("Flower room"));
        QCOMPARE(vm.locationByTag().value(QStringLiteral("AS0081")), QStringLiteral("Clone room · lot"));
        QVERIFY(!vm.locationByTag().contains(QStringLiteral("PK0001")));
        QVERIFY(vm.hasRequest());
        QCOMPARE(vm.bannerHeadline(), QStringLiteral("You currently have an open request for 500 plant tags"));
        QCOMPARE(vm.rows()->count(), 1000);
        vm.setStatusFilter(QStringLiteral("assigned"));
        vm.setKindFilter(QStringLiteral("package"));
        QCOMPARE(vm.rows()->count(), 19);
        QCOMPARE(m_app->memberName(m_member.userId), QStringLiteral("Manager"));

        // The snapshot shows at once on the next opening, before its load.
        ScreenCache::waitForBackgroundWork();
        const auto cached = ScreenCache::load<TagsSnapshot>(TagsViewModel::kScreen, vm.cacheScope());
        QVERIFY(cached);
        QCOMPARE(cached->tags, vm.tags());
        QCOMPARE(cached->locationByTag, vm.locationByTag());
        QCOMPARE(cached->requests.size(), 1);
        TagsViewModel again;
        again.setPremisesId(m_farm);
        again.appear();
        QVERIFY(!again.loading() || again.tags().size() == 1000);
        QCOMPARE(again.tags().size(), 1000);
        QVERIFY(QSignalSpy(&again, &TagsViewModel::loadFinished).wait(30000));
    }

    // An inventory of several pages comes whole, each tag once, in tag order,
    // whatever the kinds: the pages are ranges of tag numbers read side by side.
    void loadReadsEveryPageOnceInTagOrder()
    {
        const QString farm = addFarm(QStringLiteral("Large stock"));
        const int pages = 2;
        addTags(farm, QStringLiteral("LA"), pages * TagsViewModel::kPageSize, QStringLiteral("available"));
        addTags(farm, QStringLiteral("LB"), 345, QStringLiteral("available"), QStringLiteral("package"));
        TagsViewModel vm;
        vm.setPremisesId(farm);
        waitLoaded(vm);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.tags().size(), pages * TagsViewModel::kPageSize + 345);
        QSet<QString> seen;
        for (qsizetype i = 0; i < vm.tags().size(); ++i) {
            const QString uid = vm.tags().at(i).uid;
            QVERIFY2(!seen.contains(uid), qPrintable(uid));
            seen.insert(uid);
            if (i > 0)
                QVERIFY2(vm.tags().at(i - 1).uid < uid, qPrintable(uid));
        }
        QCOMPARE(vm.plantAvailable(), pages * TagsViewModel::kPageSize);
        QCOMPARE(vm.packageAvailable(), 345);
    }

    // A load overtaken by a newer one writes nothing: the first load reads the old
    // inventory, then waits on the locked requests table while the inventory
    // changes and a second load starts; whichever finishes last, the screen and its
    // cache show the second load's inventory.
    void newestLoadWins()
    {
        const QString farm = addFarm(QStringLiteral("Race"));
        addTags(farm, QStringLiteral("RC"), 400, QStringLiteral("assigned"));
        Database d = db();
        d.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage, "
                              "official_uid) SELECT $1, $2, 'rc' || n, 'vegetative', 'RC' || lpad(n::text, 4, '0') "
                              "FROM generate_series(1, 400) n"),
               {m_member.orgId, farm});
        TagsViewModel vm;
        vm.setPremisesId(farm);
        QSignalSpy done(&vm, &TagsViewModel::loadFinished);

        // The replies of both loads' requests and places reads, as they arrive.
        QMutex tracedMutex;
        int requestReplies = 0;
        int placesReplies = 0;
        LoadTrace::setSink([&](const LoadTrace::Span &span) {
            if (span.phase != QLatin1String("last byte"))
                return;
            QMutexLocker lock(&tracedMutex);
            if (span.what.contains(QLatin1String("rest/v1/tasks")))
                ++requestReplies;
            else if (span.what.contains(QLatin1String("get_tag_places")))
                ++placesReplies;
        });
        const auto endTrace = qScopeGuard([] { LoadTrace::setSink({}); });
        const auto replies = [&] {
            QMutexLocker lock(&tracedMutex);
            return std::pair{requestReplies, placesReplies};
        };

        Database locker = db();
        locker.exec(QStringLiteral("BEGIN"));
        locker.exec(QStringLiteral("LOCK TABLE tasks IN ACCESS EXCLUSIVE MODE"));
        vm.load();
        // Its inventory is read and shown; its requests wait on the lock.
        QTRY_COMPARE_WITH_TIMEOUT(vm.tags().size(), 400, 30000);
        QCOMPARE(replies().first, 0);
        db().exec(QStringLiteral("DELETE FROM tag_inventory WHERE premises_id = $1 AND uid > 'RC0002'"), {farm});
        vm.load();
        QTRY_COMPARE_WITH_TIMEOUT(vm.tags().size(), 2, 30000);
        QCOMPARE(replies().first, 0);
        QCOMPARE(done.size(), 0);
        locker.exec(QStringLiteral("COMMIT"));
        // Every read of both loads has answered: the overtaken one has nothing left to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(replies() == std::pair(2, 2), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 1, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 1);
        QCOMPARE(vm.tags().size(), 2);
        QCOMPARE(vm.plantAssigned(), 2);
        QCOMPARE(vm.locationByTag().size(), 0); // those plants have no space
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(ScreenCache::load<TagsSnapshot>(TagsViewModel::kScreen, vm.cacheScope())->tags.size(), 2);
        QVERIFY(!vm.loading());
    }

    // A farm added in the app holds no tags: the issue sheet stocks it, and Add
    // plants then tags plants from that run.
    void newFarmIssuesThenTagsPlants()
    {
        TagsViewModel vm;
        vm.setPremisesId(m_newFarm);
        waitLoaded(vm);
        QVERIFY(!vm.hasTags());
        QVERIFY(vm.canIssue());
        QCOMPARE(vm.emptyCopy(), QStringLiteral("Issue a range to start tracking Metrc tags for this farm."));

        IssueTagsSheetModel issue;
        issue.setProperty("premisesId", m_newFarm);
        issue.setStartTag(QStringLiteral(" nf0098 "));
        issue.setQuantityText(QStringLiteral("5"));
        QVERIFY(issue.canIssue());
        QSignalSpy issued(&issue, &IssueTagsSheetModel::issued);
        awaitTask(issue.submitAsync());
        QCOMPARE(issue.errorText(), QString());
        QCOMPARE(issued.size(), 1);
        QCOMPARE(issued.at(0).at(0).toString(), QStringLiteral("Issued 5 tags (NF0098 – NF0102)."));

        // The same numbers again: refused whole, in the form's own words.
        issue.setStartTag(QStringLiteral("NF0090"));
        issue.setQuantityText(QStringLiteral("10"));
        awaitTask(issue.submitAsync());
        QCOMPARE(issue.errorText(),
                 QStringLiteral("That range overlaps tags already in use. Check the starting number and try again."));
        QCOMPARE(issued.size(), 1);
        QVERIFY(!issue.busy());

        vm.issued(issued.at(0).at(0).toString());
        QCOMPARE(vm.flash(), QStringLiteral("Issued 5 tags (NF0098 – NF0102)."));
        QTRY_COMPARE_WITH_TIMEOUT(vm.plantAvailable(), 5, 20000);

        AddPlantsSheetModel add;
        add.setInputs({}, {}, {}, m_newFarm, m_newRoom, QStringLiteral("Veg room"));
        add.appear();
        add.setStage(QStringLiteral("vegetative"));
        add.setAssignTags(true);
        add.setStartTag(QStringLiteral("NF0098"));
        add.setQuantityText(QStringLiteral("3"));
        QVERIFY(add.canSubmit());
        QSignalSpy created(&add, &AddPlantsSheetModel::created);
        awaitTask(add.submitAsync());
        QCOMPARE(add.errorText(), QString());
        QCOMPARE(created.size(), 1);
        QCOMPARE(db().scalar(QStringLiteral("SELECT string_agg(official_uid, ',' ORDER BY official_uid) FROM plants "
                                            "WHERE premises_id = $1"),
                             {m_newFarm})
                     .toString(),
                 QStringLiteral("NF0098,NF0099,NF0100"));
        waitLoaded(vm);
        QCOMPARE(vm.plantAssigned(), 3);
        QCOMPARE(vm.plantAvailable(), 2);
        QCOMPARE(vm.locationByTag().value(QStringLiteral("NF0100")), QStringLiteral("Veg room"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.flash(), QString(), 10000);
    }

    void removeKeepsTagsInUse()
    {
        const QString farm = addFarm(QStringLiteral("Remove"));
        addTags(farm, QStringLiteral("RM"), 6, QStringLiteral("available"));
        db().exec(QStringLiteral("UPDATE tag_inventory SET status = 'assigned' WHERE uid = 'RM0003'"));
        TagsViewModel vm;
        vm.setPremisesId(farm);
        waitLoaded(vm);
        QVERIFY(vm.canRemove());
        RemoveTagRangeSheetModel form;
        form.setProperty("premisesId", farm);
        form.fillRun(QStringLiteral("RM0001"), QStringLiteral("5"));
        QSignalSpy removed(&form, &RemoveTagRangeSheetModel::removed);
        awaitTask(form.submitAsync());
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(removed.at(0).at(0).toString(),
                 QStringLiteral("Removed 4 unused tags (RM0001 – RM0005). 1 tag in use was kept."));
        waitLoaded(vm);
        QCOMPARE(vm.tags().size(), 2);
    }

    void requestAndNudge()
    {
        const QString farm = addFarm(QStringLiteral("Requests"));
        RequestTagsSheetModel request;
        request.setProperty("premisesId", farm);
        request.setProperty("note", QStringLiteral("  For the new room \n"));
        request.setQuantityText(QStringLiteral("250"));
        QSignalSpy requested(&request, &RequestTagsSheetModel::requested);
        awaitTask(request.submitAsync());
        QCOMPARE(request.errorText(), QString());
        QCOMPARE(requested.size(), 1);
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT details->>'note' FROM tasks WHERE premises_id = $1"), {farm}).toString(),
            QStringLiteral("For the new room"));

        TagsViewModel vm;
        vm.setPremisesId(farm);
        waitLoaded(vm);
        QCOMPARE(vm.bannerHeadline(), QStringLiteral("You currently have an open request for 250 plant tags"));
        QVERIFY(vm.nudgeReady());

        // Nobody else handles tag orders yet.
        awaitTask(vm.runNudge());
        QCOMPARE(vm.flash(), QStringLiteral("Nobody is set up to receive tag reminders for this farm yet."));
        QVERIFY(vm.nudgeReady());

        {
            Database d = db();
            // Whoever orders tags, and may open the request the reminder points at.
            OrgFixture::addMember(d, m_member.orgId, QStringLiteral("Buyer"),
                                  {QStringLiteral("tags.create"), QStringLiteral("tasks.read")},
                                  QStringLiteral("Buyer"));
        }
        awaitTask(vm.runNudge());
        QCOMPARE(vm.flash(), QStringLiteral("Reminder sent to 1 person."));
        QVERIFY(!vm.nudging());
        QTRY_VERIFY_WITH_TIMEOUT(!vm.nudgeReady(), 10000); // the reload brought the new last_nudge_at
        awaitTask(vm.runNudge());
        QCOMPARE(vm.flash(), QStringLiteral("A reminder was already sent recently. Try again in a few minutes."));
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE kind = 'tag_request_nudge'")).toInt(),
            1);
        // Each notice goes 5 seconds after its reload.
        QTRY_COMPARE_WITH_TIMEOUT(vm.flash(), QString(), 10000);
        QTest::qWait(200);
    }
};

TL_TEST_MAIN(TestTagInventoryLoad)
#include "tst_taginventoryload.moc"
