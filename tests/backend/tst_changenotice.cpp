// The app-wide change notice: what each write reports, that only successful
// writes report, and how a screen model reloads on it (shown now, hidden later,
// once per burst).
#include "AwaitTask.h"
#include "RecordingServer.h"
#include "ScreenModel.h"
#include "TestMain.h"
#include "backend/ChangeNotice.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"

#include <QSignalSpy>
#include <QTest>

using Kinds = ChangeNotice::Kinds;

namespace {

// A screen that counts its reloads, also in `tally` when given (which outlives it).
class CountingScreen : public ScreenModel
{
public:
    explicit CountingScreen(ChangeNotice::Kinds kinds, std::function<bool(const QStringList &)> concerns = {},
                            int *tally = nullptr)
    {
        reloadOn(
            kinds,
            [this, tally] {
                ++reloads;
                if (tally)
                    ++*tally;
            },
            std::move(concerns));
    }
    int reloads = 0;
    LoadGuard::Ticket beginLoad() { return loads().begin(); }
    using ScreenModel::showFlash;
};

} // namespace

class ChangeNoticeTest : public QObject
{
    Q_OBJECT

private:
    RecordingServer *m_server = nullptr;

    void signIn()
    {
        auto store = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(store);
        Session s{QStringLiteral("tok"), QStringLiteral("ref"), QDateTime::currentDateTimeUtc().addSecs(3600),
                  QStringLiteral("user-1"), QStringLiteral("a@example.com")};
        store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(SupabaseClient::shared().restore()));
    }

private slots:
    void init()
    {
        delete m_server;
        m_server = new RecordingServer(this);
        SupabaseClient::configureShared(m_server->url(), QStringLiteral("sb_publishable_test"));
        signIn();
    }

    void procedureKinds_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<quint32>("mustInclude");
        using K = ChangeNotice::Kind;
        QTest::newRow("move plants") << "move_plants" << QJsonObject{} << true
                                     << quint32(K::Plants | K::Lots | K::Spaces | K::QueueRows);
        QTest::newRow("delete space") << "delete_location" << QJsonObject{} << true << quint32(K::Spaces);
        QTest::newRow("archive farm") << "archive_premises" << QJsonObject{} << true << quint32(K::Farms | K::Spaces);
        QTest::newRow("drying rack") << "set_drying_rack" << QJsonObject{} << true << quint32(K::Harvests | K::Spaces);
        QTest::newRow("harvest a lot") << "harvest_batch" << QJsonObject{} << true
                                       << quint32(K::Harvests | K::Plants | K::Lots);
        QTest::newRow("assign tags") << "bulk_assign_tags" << QJsonObject{} << true
                                     << quint32(K::Tags | K::Plants | K::Lots);
        QTest::newRow("assign tags, dry run")
            << "bulk_assign_tags" << QJsonObject{{QStringLiteral("p_dry_run"), true}} << false << 0u;
        QTest::newRow("read") << "get_location_live_status" << QJsonObject{} << false << 0u;
        QTest::newRow("suggestion") << "suggest_next_tag" << QJsonObject{} << false << 0u;
        QTest::newRow("farm grant") << "grant_farm_access" << QJsonObject{} << true << quint32(K::Grants);
        QTest::newRow("farm revoke") << "revoke_farm_access" << QJsonObject{} << true << quint32(K::Grants);
        QTest::newRow("unknown write") << "something_new" << QJsonObject{} << true << ChangeNotice::kEverything;
    }
    void procedureKinds()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        QFETCH(bool, writes);
        QFETCH(quint32, mustInclude);
        const auto kinds = ChangeNotice::kindsOfProcedure(procedure, params);
        QCOMPARE(kinds.has_value(), writes);
        if (kinds)
            QCOMPARE(kinds->toInt() & mustInclude, mustInclude);
    }

    // Writes through the client report once they succeed, with the ids they named;
    // reads and failed writes report nothing.
    void clientWritesReport()
    {
        QSignalSpy spy(&ChangeNotice::shared(), &ChangeNotice::changed);
        m_server->reply(200, "3");
        awaitTask(SupabaseClient::shared().rpc(
            QStringLiteral("move_plants"),
            {{QStringLiteral("p_plant_ids"), QJsonArray{QStringLiteral("p1"), QStringLiteral("p2")}},
             {QStringLiteral("p_to_location"), QStringLiteral("room-9")}}));
        QCOMPARE(spy.size(), 1);
        QVERIFY(spy.at(0).at(0).value<Kinds>() & ChangeNotice::Plants);
        QCOMPARE(spy.at(0).at(1).toStringList(),
                 (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("room-9")}));

        m_server->reply(200, "");
        awaitTask(SupabaseClient::shared().patch(QStringLiteral("locations"),
                                                 {{QStringLiteral("id"), QStringLiteral("eq.room-1")}},
                                                 {{QStringLiteral("name"), QStringLiteral("Room")}}));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).value<Kinds>(), Kinds(ChangeNotice::Spaces));
        QCOMPARE(spy.at(1).at(1).toStringList(), QStringList{QStringLiteral("room-1")});

        m_server->reply(200, "[]");
        awaitTask(SupabaseClient::shared().rpc(QStringLiteral("get_drying_placements"),
                                               {{QStringLiteral("p_location"), QStringLiteral("room-1")}}));
        awaitTask(SupabaseClient::shared().selectJson(QStringLiteral("plants"), {}));
        QCOMPARE(spy.size(), 2);

        m_server->reply(400, R"({"code":"P0001","message":"no"})");
        QVERIFY(failureOf(SupabaseClient::shared().rpc(QStringLiteral("move_plants"), {})));
        QVERIFY(failureOf(SupabaseClient::shared().remove(QStringLiteral("cultivars"),
                                                          {{QStringLiteral("id"), QStringLiteral("eq.c1")}})));
        QCOMPARE(spy.size(), 2);
    }

    // A shown screen reloads once for a burst; a hidden one waits until shown;
    // other kinds and rows it does not concern leave it alone.
    void screenReloadsOnTheKindsItShows()
    {
        CountingScreen spaces(ChangeNotice::Spaces | ChangeNotice::Plants);
        CountingScreen harvest(ChangeNotice::Harvests,
                               [](const QStringList &ids) { return ids.contains(QStringLiteral("h1")); });
        ChangeNotice::shared().report(ChangeNotice::Plants, {QStringLiteral("p1")});
        ChangeNotice::shared().report(ChangeNotice::Spaces);
        ChangeNotice::shared().report(ChangeNotice::Tasks);
        QTRY_COMPARE(spaces.reloads, 1);
        QCoreApplication::processEvents();
        QCOMPARE(spaces.reloads, 1);

        ChangeNotice::shared().report(ChangeNotice::Harvests, {QStringLiteral("h2")});
        QCoreApplication::processEvents();
        QCOMPARE(harvest.reloads, 0);
        ChangeNotice::shared().report(ChangeNotice::Harvests, {QStringLiteral("h1")});
        QTRY_COMPARE(harvest.reloads, 1);
        ChangeNotice::shared().report(ChangeNotice::Harvests); // no ids: could be any harvest
        QTRY_COMPARE(harvest.reloads, 2);

        spaces.setShown(false);
        ChangeNotice::shared().report(ChangeNotice::Spaces);
        ChangeNotice::shared().report(ChangeNotice::Plants);
        QCoreApplication::processEvents();
        QCOMPARE(spaces.reloads, 1);
        QVERIFY(spaces.reloadPending());
        spaces.setShown(true);
        QTRY_COMPARE(spaces.reloads, 2);
        QCoreApplication::processEvents();
        QCOMPARE(spaces.reloads, 2);
        QVERIFY(!spaces.reloadPending());
    }

    // A load under way when a change is noticed read before it: a shown screen
    // drops its result at once, before the reload runs; a hidden one keeps it
    // and reloads when shown.
    void noticeOutdatesLoadsUnderWay()
    {
        CountingScreen tasks(ChangeNotice::Tasks);
        const LoadGuard::Ticket before = tasks.beginLoad();
        ChangeNotice::shared().report(ChangeNotice::Tasks);
        QVERIFY(!before);
        QCOMPARE(tasks.reloads, 0);
        QTRY_COMPARE(tasks.reloads, 1);

        const LoadGuard::Ticket other = tasks.beginLoad();
        ChangeNotice::shared().report(ChangeNotice::Plants);
        QVERIFY(other);

        tasks.setShown(false);
        const LoadGuard::Ticket hidden = tasks.beginLoad();
        ChangeNotice::shared().report(ChangeNotice::Tasks);
        QVERIFY(hidden);
        QVERIFY(tasks.reloadPending());
    }

    // Back in view, a screen reloads whether or not a change was noticed here:
    // another device may have changed what it shows, or its last load failed.
    void screenShownAgainReloads()
    {
        CountingScreen farms(ChangeNotice::Farms);
        farms.setShown(false);
        QCoreApplication::processEvents();
        farms.setShown(true);
        QTRY_COMPARE(farms.reloads, 1);
        QCoreApplication::processEvents();
        QCOMPARE(farms.reloads, 1);
    }

    // The line confirming a change goes once the screen shows something newer:
    // another change it shows (its own reload leaves it), the screen shown
    // again, or a reload asked for; a timed one also when its time is up.
    void flashGoesWithWhatItReported()
    {
        CountingScreen space(ChangeNotice::Plants);
        const QString moved = QStringLiteral("Moved 4 plants to VEG ROOM — queued for Metrc.");
        // A change made here reports itself before the screen says what it did.
        ChangeNotice::shared().report(ChangeNotice::Plants);
        space.showFlash(moved);
        QTRY_COMPARE(space.reloads, 1);
        QCOMPARE(space.flash(), moved);

        ChangeNotice::shared().report(ChangeNotice::Tasks);
        QCoreApplication::processEvents();
        QCOMPARE(space.flash(), moved);
        ChangeNotice::shared().report(ChangeNotice::Plants); // undone in the history
        QCOMPARE(space.flash(), QString());

        space.showFlash(moved);
        space.setShown(false);
        space.setShown(true);
        QCOMPARE(space.flash(), QString());

        space.showFlash(moved);
        space.refreshScreen();
        QCOMPARE(space.flash(), QString());

        space.showFlash(moved, std::chrono::milliseconds(20));
        space.showFlash(QStringLiteral("Saved."));
        QTest::qWait(60);
        QCOMPARE(space.flash(), QStringLiteral("Saved."));
        space.showFlash(moved, std::chrono::milliseconds(20));
        QTRY_COMPARE(space.flash(), QString());
    }

    // A screen gone before its queued reload runs is not called; one that
    // heard the same notice and stays is, after it.
    void destroyedScreenIsNotCalled()
    {
        int goneReloads = 0;
        auto *gone = new CountingScreen(ChangeNotice::Spaces, {}, &goneReloads);
        CountingScreen kept(ChangeNotice::Spaces);
        ChangeNotice::shared().report(ChangeNotice::Spaces);
        delete gone;
        QTRY_COMPARE(kept.reloads, 1);
        QCoreApplication::processEvents();
        QCOMPARE(goneReloads, 0);
    }
};

TL_TEST_MAIN(ChangeNoticeTest)
#include "tst_changenotice.moc"
