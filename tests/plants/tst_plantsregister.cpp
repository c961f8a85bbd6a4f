#include "AwaitTask.h"
#include "LocalBackend.h"
#include "Plants/FloweringCapacity.h"
#include "Plants/PlantsQuery.h"
#include "Plants/PlantsViewModel.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

using Query = SupabaseClient::Query;
Q_DECLARE_METATYPE(Query)

namespace {

const QString kOrg = QStringLiteral("11111111-1111-4111-8111-111111111111");

QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject plantRow(const QString &id, const QString &tag = {})
{
    return {{"id", id},
            {"official_uid", tag.isEmpty() ? QJsonValue() : QJsonValue(tag)},
            {"lifecycle_stage", "vegetative"},
            {"premises_id", "farm-1"},
            {"location_id", "space-1"},
            {"planting_date", QJsonValue()},
            {"lot", QJsonValue()}};
}

QJsonObject lotRow(const QString &group, int count, const QString &created)
{
    return {{"group_id", group},
            {"batch_id", group},
            {"premises_id", "farm-1"},
            {"location_id", "space-1"},
            {"cultivar_id", QJsonValue()},
            {"lifecycle_stage", "immature"},
            {"planting_date", QJsonValue()},
            {"plant_count", count},
            {"untagged_count", 0},
            {"first_tag", QJsonValue()},
            {"last_tag", QJsonValue()},
            {"created_at", created}};
}

QString value(const QList<QPair<QString, QString>> &items, const QString &name)
{
    for (const auto &[n, v] : items)
        if (n == name)
            return v;
    return {};
}

} // namespace

class TestPlantsRegister : public QObject
{
    Q_OBJECT

    RecordingServer m_server;
    std::unique_ptr<AppModel> m_app;
    // Answers by table or procedure name; the test sets it.
    std::function<RecordingServer::Response(const QString &path, const RecordingServer::Request &)> m_answer;

    QList<RecordingServer::Request> requestsTo(const QString &path) const
    {
        QList<RecordingServer::Request> out;
        for (const auto &r : m_server.requests())
            if (QString::fromLatin1(r.path) == path)
                out.append(r);
        return out;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_server.setHandler([this](const RecordingServer::Request &r) {
            const QString path = QString::fromLatin1(r.path);
            if (path.startsWith("/auth/v1/token"))
                return RecordingServer::json(
                    200, json(QJsonObject{{"access_token", "token"},
                                          {"refresh_token", "refresh"},
                                          {"expires_in", 3600},
                                          {"user", QJsonObject{{"id", "user-1"}, {"email", "g@example.test"}}}}));
            if (path == "/rest/v1/rpc/get_portal_context")
                return RecordingServer::json(
                    200, json(QJsonObject{{"organizations", QJsonArray{QJsonObject{{"id", kOrg}, {"name", "Org"}}}},
                                          {"active_org", QJsonObject{{"id", kOrg}, {"name", "Org"}}},
                                          {"permissions", QJsonArray{"plants.read", "plants.update"}}}));
            if (m_answer) {
                RecordingServer::Response answer = m_answer(path, r);
                if (answer.status != 0)
                    return answer;
            }
            return RecordingServer::json(200, path.contains("/rpc/") ? "{}" : "[]");
        });
        SupabaseClient::configureShared(m_server.url(), QStringLiteral("key"));
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(QStringLiteral("g@example.test"), QStringLiteral("pw")));
        QTRY_COMPARE(m_app->orgId(), kOrg);
    }

    void init()
    {
        m_answer = nullptr;
        ScreenCache::clearAll();
        ScreenCache::waitForBackgroundWork();
        m_server.clear();
    }

    void cleanupTestCase() { m_app.reset(); }

    // Bulk Move offers the spaces of the selected plants' one farm, whatever farm
    // scope the list shows; plants of several farms get no destinations at all.
    void moveDestinationsStayOnOneFarm_data()
    {
        QTest::addColumn<QStringList>("plantFarms");
        QTest::addColumn<QStringList>("spaces"); // ids in the order offered; "several" for none
        QTest::newRow("one farm") << QStringList{"north", "north"} << QStringList{"n1", "n2"};
        QTest::newRow("the other farm") << QStringList{"south"} << QStringList{"s1"};
        QTest::newRow("several farms") << QStringList{"north", "south", "north"} << QStringList{"several"};
        QTest::newRow("a farm without spaces") << QStringList{"east"} << QStringList{};
    }
    void moveDestinationsStayOnOneFarm()
    {
        QFETCH(QStringList, plantFarms);
        QFETCH(QStringList, spaces);
        QList<Plant> plants;
        for (const QString &farm : plantFarms) {
            Plant p;
            p.id = farm + QString::number(plants.size());
            p.premises_id = farm;
            plants.append(p);
        }
        QList<Location> all;
        for (const auto &[id, farm] : {std::pair{"n1", "north"}, {"s1", "south"}, {"n2", "north"}}) {
            Location l;
            l.id = QString::fromLatin1(id);
            l.premises_id = QString::fromLatin1(farm);
            all.append(l);
        }
        const auto offered = PlantsViewModel::moveDestinations(plants, all);
        if (spaces == QStringList{QStringLiteral("several")}) {
            QVERIFY(!offered);
            return;
        }
        QVERIFY(offered);
        QStringList ids;
        for (const Location &l : *offered)
            ids.append(l.id);
        QCOMPARE(ids, spaces);
    }

    // The plant page's items, in order, for each combination of filters.
    // The page after a plant starts at that plant, in one range of the register's
    // order: among the tagged plants from its tag, among the untagged ones from its
    // id, or at the first untagged plant; the filters stay as on the first page.
    void plantsFromItems_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expected");
        const QStringList head{"select=" + PlantsQuery::kPlantColumns, "organization_id=eq.org",
                               "order=official_uid.asc.nullslast,id.asc", "limit=501", "lifecycle_stage=eq.flowering"};
        QTest::newRow("tagged") << "1A4FF0100,\"(X)"
                                << "p-9" << head + QStringList{"and=(official_uid.gte.\"1A4FF0100,\\\"(X)\")"};
        QTest::newRow("untagged") << ""
                                  << "p-9" << head + QStringList{"official_uid=is.null", "and=(id.gte.\"p-9\")"};
        QTest::newRow("first untagged") << ""
                                        << "" << head + QStringList{"official_uid=is.null"};
    }
    void plantsFromItems()
    {
        QFETCH(QString, tag);
        QFETCH(QString, id);
        QFETCH(QStringList, expected);
        PlantsQuery::Scope scope;
        scope.orgId = QStringLiteral("org");
        scope.stageFilter = QStringLiteral("flowering");
        Plant from;
        from.id = id;
        if (!tag.isEmpty())
            from.official_uid = tag;
        QStringList items;
        for (const auto &[key, value] : PlantsQuery::plantsFrom(scope, {}, std::nullopt, from, 501))
            items.append(key + QLatin1Char('=') + value);
        QCOMPARE(items, expected);
    }

    void plantPageItems_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("lotFilter");
        QTest::addColumn<QStringList>("expected");
        const QStringList head{"select=" + PlantsQuery::kPlantColumns, "organization_id=eq.org",
                               "order=official_uid.asc.nullslast,id.asc", "offset=0", "limit=500"};
        QTest::newRow("plain") << ""
                               << ""
                               << "" << false << head;
        QTest::newRow("stage and space") << "flowering"
                                         << "s1"
                                         << "" << false
                                         << head + QStringList{"lifecycle_stage=eq.flowering", "location_id=eq.s1"};
        QTest::newRow("lot filter drops the space filter, keeps the stage")
            << "flowering"
            << "s1"
            << "" << true
            << head + QStringList{"lifecycle_stage=eq.flowering", "lifecycle_stage=eq.immature", "location_id=is.null",
                                  "id=eq.g1"};
        QTest::newRow("search trimmed, brackets and commas dropped, inner blank kept")
            << ""
            << ""
            << "  (1A4, 00 2) " << false
            << head + QStringList{"or=(official_uid.ilike.\"*1A4 00 2*\",internal_code.ilike.\"*1A4 00 2*\")"};
        QTest::newRow("typed quote, backslash, percent and underscore are text")
            << ""
            << ""
            << "a\"b\\c%d_e*" << false
            << head + QStringList{"or=(official_uid.ilike.\"*a\\\"b\\\\\\\\c\\\\%d\\\\_e_*\","
                                  "internal_code.ilike.\"*a\\\"b\\\\\\\\c\\\\%d\\\\_e_*\")"};
        QTest::newRow("blanks only: no search item") << ""
                                                     << ""
                                                     << "  \t " << false << head;
    }
    void plantPageItems()
    {
        QFETCH(QString, stage);
        QFETCH(QString, space);
        QFETCH(QString, search);
        QFETCH(bool, lotFilter);
        QFETCH(QStringList, expected);
        PlantsQuery::Scope scope{QStringLiteral("org"), std::nullopt, stage, space};
        std::optional<PlantBatch> lot;
        if (lotFilter) {
            PlantBatch b;
            b.group_id = QStringLiteral("g1");
            b.lifecycle_stage = QStringLiteral("immature");
            lot = b;
        }
        QStringList items;
        for (const auto &[n, v] : PlantsQuery::plantsPage(scope, search, lot, 0, 500))
            items.append(n + "=" + v);
        QCOMPARE(items, expected);
    }

    // A typed search reaches the backend as text: it matches itself and nothing wider.
    void searchMatchesLiterallyOnTheBackend()
    {
        LocalBackend backend;
        QVERIFY(backend.start({}, true));
        SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
        const auto owner = backend.credentials().value(0);
        awaitTask(SupabaseClient::shared().signIn(owner.email, owner.password));
        struct Row
        {
            QString id;
            static Row fromJson(const QJsonObject &o) { return {o.value("id").toString()}; }
        };
        for (const QString &typed : {QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("\""),
                                     QStringLiteral("\\"), QStringLiteral("gv-0000%")}) {
            Query q{{"select", "id"}};
            q.append(PlantsQuery::searchFilter(typed));
            const auto rows = awaitTask(SupabaseClient::shared().select<Row>("plants", q));
            QVERIFY2(rows.isEmpty(), qPrintable(typed));
        }
        Query q{{"select", "id"}};
        q.append(PlantsQuery::searchFilter(QStringLiteral("GV-0000")));
        QVERIFY(!awaitTask(SupabaseClient::shared().select<Row>("plants", q)).isEmpty());
        SupabaseClient::configureShared(m_server.url(), QStringLiteral("key"));
    }

    void rangeBounds_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::newRow("trimmed and upper-cased") << "  1a4f00\t"
                                                 << " 1a4f09 "
                                                 << "1A4F00"
                                                 << "1A4F09";
        QTest::newRow("reversed") << "1A4F09"
                                  << "1A4F00"
                                  << "1A4F00"
                                  << "1A4F09";
        QTest::newRow("open end") << "1A4F00"
                                  << "  "
                                  << "1A4F00"
                                  << "";
        QTest::newRow("numbers of one prefix by value") << "AB10"
                                                        << "AB9"
                                                        << "AB9"
                                                        << "AB10";
    }
    void rangeBounds()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        const auto b = PlantsQuery::rangeBounds(first, last);
        QVERIFY(b);
        QCOMPARE(b->lower, lower);
        QCOMPARE(b->upper.value_or(QString()), upper);
        QVERIFY(!PlantsQuery::rangeBounds(" \t", "X"));
    }

    // The lot view's first load, its paging and the has-more rule, as sent.
    void lotLoadAndPaging()
    {
        int lotPage = 0;
        m_answer = [&](const QString &path, const RecordingServer::Request &) {
            if (path != "/rest/v1/plant_batches")
                return RecordingServer::Response{0, {}, {}, false, 0};
            QJsonArray rows;
            const int first = lotPage == 0 ? 0 : 499; // the second page repeats one row
            const int count = lotPage == 0 ? 500 : 10;
            for (int i = first; i < first + count; ++i)
                rows.append(lotRow(QStringLiteral("lot-%1").arg(i), 3, "2026-01-01T00:00:00+00:00"));
            ++lotPage;
            return RecordingServer::json(200, json(rows));
        };
        PlantsViewModel vm;
        awaitTask(vm.load());
        QCOMPARE(vm.batches().rowCount(), 500);
        QVERIFY(vm.hasMoreBatches());
        awaitTask(vm.loadMoreBatches());
        QCOMPARE(vm.batches().rowCount(), 509);
        QVERIFY(!vm.hasMoreBatches());

        const auto lots = requestsTo("/rest/v1/plant_batches");
        QCOMPARE(lots.size(), 2);
        QCOMPARE(lots.at(0).queryItems(),
                 (QList<QPair<QString, QString>>{
                     {"select", "group_id,batch_id,premises_id,location_id,cultivar_id,lifecycle_stage,planting_date,"
                                "plant_count,untagged_count,first_tag,last_tag,created_at"},
                     {"organization_id", "eq." + kOrg},
                     {"order", "created_at.desc"},
                     {"offset", "0"},
                     {"limit", "500"},
                     {"lifecycle_stage", PlantsQuery::kLivingLotStages}}));
        QCOMPARE(value(lots.at(1).queryItems(), "offset"), QString("500"));
        const auto spaces = requestsTo("/rest/v1/locations");
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces.first().queryItems(),
                 (QList<QPair<QString, QString>>{{"select", "id,name,premises_id,location_type,parent_id,purposes"},
                                                 {"organization_id", "eq." + kOrg},
                                                 {"operational_status", "eq.active"},
                                                 {"order", "name"},
                                                 {"limit", "1000"},
                                                 {"offset", "0"}}));
        QCOMPARE(requestsTo("/rest/v1/cultivars").first().queryItems(),
                 (QList<QPair<QString, QString>>{{"select", "id,name,category,is_active,premises_id"},
                                                 {"organization_id", "eq." + kOrg},
                                                 {"order", "name"}}));

        // A new register shows the saved first page before anything answers.
        PlantsViewModel again;
        again.hydrate();
        QCOMPARE(again.batches().rowCount(), 500);
        QVERIFY(again.hasMoreBatches());
        QVERIFY(!again.loading());
    }

    // Of two overlapping loads only the newer applies, even when the older answers last.
    void olderLoadAnsweringLastIsDropped()
    {
        m_answer = [&](const QString &path, const RecordingServer::Request &r) {
            if (path != "/rest/v1/plants")
                return RecordingServer::Response{0, {}, {}, false, 0};
            const bool older = value(r.queryItems(), "lifecycle_stage").isEmpty();
            RecordingServer::Response answer =
                RecordingServer::json(200, json(QJsonArray{plantRow(older ? "old-plant" : "new-plant")}));
            answer.delayMs = older ? 600 : 0;
            return answer;
        };
        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants")); // starts the older load
        vm.setStageFilter(QStringLiteral("flowering"));
        QTRY_COMPARE(requestsTo("/rest/v1/plants").size(), 2);
        QTRY_VERIFY(!vm.loading());
        QTest::qWait(900);
        QCOMPARE(vm.plants().rowCount(), 1);
        QCOMPARE(vm.plants().rows().first().id, QString("new-plant"));
        QVERIFY(!vm.loading());
    }

    // A page, a Select All or a tag range fetched under the old filter never lands in the
    // list of the new one, even when it answers after the new first page.
    void filterChangeDropsWorkOfTheOldFilter()
    {
        m_answer = [&](const QString &path, const RecordingServer::Request &r) {
            if (path != "/rest/v1/plants")
                return RecordingServer::Response{0, {}, {}, false, 0};
            const QString stage = value(r.queryItems(), "lifecycle_stage");
            const QString offset = value(r.queryItems(), "offset");
            const bool range = value(r.queryItems(), "official_uid").startsWith("gte.");
            const QString prefix = stage.isEmpty() ? QStringLiteral("any") : QStringLiteral("flowering");
            // The first page by offset; the pages after it start after the last plant paged.
            const QString page = range ? QStringLiteral("range") : offset.isEmpty() ? QStringLiteral("next") : offset;
            // A read from the last plant of the second page finds none after it.
            const bool afterTheLast = value(r.queryItems(), "and").contains(QStringLiteral("-next-"));
            QJsonArray rows;
            const int count = range ? 3 : offset == "0" ? 500 : afterTheLast ? 0 : 399;
            for (int i = 0; i < count; ++i)
                rows.append(plantRow(QStringLiteral("%1-%2-%3").arg(prefix, page).arg(i)));
            RecordingServer::Response answer = RecordingServer::json(200, json(rows));
            if (stage.isEmpty() && (offset != "0" || range))
                answer.delayMs = 500;
            return answer;
        };
        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        QTRY_COMPARE(vm.plants().rowCount(), 500);
        QVERIFY(vm.hasMorePlants());

        vm.loadMore(); // page two of "all stages", slow
        QTRY_VERIFY(vm.loadingMore());
        vm.setStageFilter(QStringLiteral("flowering"));
        QTRY_VERIFY(!vm.loading());
        QTest::qWait(800);
        QCOMPARE(vm.plants().rowCount(), 500);
        for (const Plant &p : vm.plants().rows())
            QVERIFY2(p.id.startsWith(QStringLiteral("flowering-0-")), qPrintable(p.id));
        QVERIFY(!vm.loadingMore());
        // The list of the new filter pages on.
        awaitTask(vm.loadMorePlants());
        QCOMPARE(vm.plants().rowCount(), 899);
        QVERIFY(vm.plants().rows().last().id.startsWith(QStringLiteral("flowering-next-")));
        const auto reads = requestsTo("/rest/v1/plants");
        const auto next = reads.at(reads.size() - 2).queryItems();
        QCOMPARE(value(next, "offset"), QString());
        QCOMPARE(value(next, "official_uid"), QString("is.null"));
        QCOMPARE(value(next, "and"), QString("(id.gte.\"flowering-0-499\")"));
        // A short answer may be the server's cap: the list ends where a read from its last plant finds none.
        QCOMPARE(value(reads.last().queryItems(), "and"), QString("(id.gte.\"flowering-next-398\")"));
        QVERIFY(!vm.hasMorePlants());

        // A tag range started under one filter and answering under another selects nothing.
        vm.setStageFilter(QString());
        QTRY_VERIFY(!vm.loading());
        vm.beginSelecting();
        vm.selectTagRange(QStringLiteral("A1"), QStringLiteral("A9"));
        QTRY_VERIFY(vm.selectingRange());
        vm.setStageFilter(QStringLiteral("flowering"));
        QTRY_VERIFY(!vm.selectingRange());
        QTest::qWait(200);
        QCOMPARE(vm.selection().size(), 0);
        for (const Plant &p : vm.plants().rows())
            QVERIFY2(!p.id.contains(QStringLiteral("range")), qPrintable(p.id));
    }

    // The flowering-capacity warning of a move counts every plant being moved, not a first slice.
    void floweringCountCoversEveryMovedPlant()
    {
        m_answer = [&](const QString &path, const RecordingServer::Request &r) {
            if (path != "/rest/v1/plants" || r.method != "HEAD")
                return RecordingServer::Response{0, {}, {}, false, 0};
            // Every asked plant is flowering: the count is the number of ids in the filter.
            const QString ids = value(r.queryItems(), "id");
            const int n = ids.count(',') + 1;
            RecordingServer::Response answer = RecordingServer::json(200, "");
            answer.headers.append({"Content-Range", "0-0/" + QByteArray::number(n)});
            return answer;
        };
        QStringList ids;
        for (int i = 0; i < 1234; ++i)
            ids.append(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')));
        QCOMPARE(awaitTask(FloweringCapacity::floweringAmong(ids)), 1234);
        QCOMPARE(awaitTask(FloweringCapacity::floweringAmong({})), 0);
    }

    // Select All and a tag range that end after selection mode ended select nothing.
    void runsEndingAfterDoneDoNotSelect()
    {
        m_answer = [&](const QString &path, const RecordingServer::Request &r) {
            if (path != "/rest/v1/plants")
                return RecordingServer::Response{0, {}, {}, false, 0};
            const QString offset = value(r.queryItems(), "offset");
            QJsonArray rows;
            if (offset == "0")
                for (int i = 0; i < 500; ++i)
                    rows.append(
                        plantRow(QStringLiteral("p-%1").arg(i), QStringLiteral("T%1").arg(i, 4, 10, QChar('0'))));
            RecordingServer::Response answer = RecordingServer::json(200, json(rows));
            if (offset != "0" || value(r.queryItems(), "official_uid").startsWith("gte."))
                answer.delayMs = 400;
            return answer;
        };
        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        QTRY_COMPARE(vm.plants().rowCount(), 500);
        QVERIFY(vm.hasMorePlants());

        vm.beginSelecting();
        vm.selectAllOrNone();
        QVERIFY(vm.selectingAll());
        vm.endSelection();
        QTRY_VERIFY(!vm.selectingAll());
        vm.beginSelecting();
        QCOMPARE(vm.selection().size(), 0);

        vm.selectTagRange(QStringLiteral("T0000"), QStringLiteral("T0010"));
        QTRY_VERIFY(vm.selectingRange());
        vm.endSelection();
        QTRY_VERIFY(!vm.selectingRange());
        QCOMPARE(vm.selection().size(), 0);

        // Without Done the same run selects all it loaded.
        vm.beginSelecting();
        awaitTask(vm.selectAllMatching());
        QCOMPARE(vm.selection().size(), 500);
        QCOMPARE(vm.selection().plantCount(), 500);
        QVERIFY(vm.allMatchingSelected());
    }
};

TL_TEST_MAIN(TestPlantsRegister)
#include "tst_plantsregister.moc"
