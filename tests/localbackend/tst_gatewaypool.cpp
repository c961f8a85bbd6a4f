#include "Database.h"
#include "HttpTypes.h"
#include "LocalBackend.h"
#include "Registry.h"
#include "Rest.h"
#include "Schema.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <optional>
#include <vector>

// The gateway's pool of database sessions: a statement one session prepares is
// prepared on the sessions that rest, in the background, and a caller's read run
// there once as that caller, so the first request a session serves does not
// parse, plan or run it cold; no request ever waits for that, and the run leaves
// nothing behind.
class TestGatewayPool : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    QString m_url;

    // Opens `count` sessions of `pool` (all held at once, then handed back).
    static void openAll(DatabasePool &pool, int count)
    {
        std::vector<DatabasePool::Lease> leases;
        for (int i = 0; i < count; ++i)
            leases.push_back(pool.acquire());
    }

    // How many prepared statements of `db` have `sql` as their text.
    static int prepared(Database &db, const QString &sql)
    {
        return db.scalar(QStringLiteral("SELECT count(*)::int FROM pg_prepared_statements WHERE statement = $1"), {sql})
            .toInt();
    }

    // How many of the pool's `count` sessions hold `sql` prepared (each session
    // asked once, all held at once so each is a different one).
    static int sessionsHolding(DatabasePool &pool, int count, const QString &sql)
    {
        std::vector<DatabasePool::Lease> leases;
        for (int i = 0; i < count; ++i)
            leases.push_back(pool.acquire());
        int holding = 0;
        for (DatabasePool::Lease &lease : leases)
            holding += prepared(*lease, sql) > 0 ? 1 : 0;
        return holding;
    }

    // Advisory locks some session waits for.
    static int advisoryWaits(Database &observer)
    {
        return observer
            .scalar(QStringLiteral("SELECT count(*)::int FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"))
            .toInt();
    }

private slots:
    void initTestCase()
    {
        m_url = m_backend.databaseUrl();
        Database db(m_url);
        db.execScript(QStringLiteral("CREATE TABLE pool_probe (n int); CREATE SEQUENCE pool_sequence"));
    }

    // Prepared at its second run on one session, the statement is soon prepared on
    // every other, also one the first session ran as another role.
    void spreadsToRestingSessions_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sql");
        QTest::newRow("the session's own role")
            << QString() << QStringLiteral("SELECT count(*) FROM pool_probe WHERE n = $1");
        QTest::newRow("a role of the transaction")
            << QStringLiteral("authenticated") << QStringLiteral("SELECT $1::int + count(*) FROM pg_class");
    }
    void spreadsToRestingSessions()
    {
        QFETCH(QString, role);
        QFETCH(QString, sql);
        DatabasePool pool(m_url, 4, 10000);
        openAll(pool, 4);
        QCOMPARE(sessionsHolding(pool, 4, sql), 0);
        {
            DatabasePool::Lease lease = pool.acquire();
            Database::Transaction tx(*lease);
            if (!role.isEmpty())
                lease->exec(QStringLiteral("SELECT set_config('role', $1, true)"), {role});
            lease->scalar(sql, {1});
            lease->scalar(sql, {2});
            QCOMPARE(prepared(*lease, sql), 1);
            tx.commit();
        }
        QTRY_COMPARE_WITH_TIMEOUT(sessionsHolding(pool, 4, sql), 4, 10000);
    }

    // The role a statement was parsed as travels with it.
    void keepsTheRoleItWasParsedAs()
    {
        Database db(m_url);
        db.keepShared();
        const QString sql = QStringLiteral("SELECT $1::int * 2");
        Database::Transaction tx(db);
        db.exec(QStringLiteral("SELECT set_config('role', 'authenticated', true)"));
        db.scalar(sql, {1});
        QVERIFY(db.takeShared().empty());
        QCOMPARE(db.scalar(sql, {2}).toInt(), 4);
        const std::vector<Database::Shared> shared = db.takeShared();
        QCOMPARE(int(shared.size()), 1);
        QCOMPARE(QString::fromUtf8(shared.front().text), sql);
        QCOMPARE(shared.front().role, QStringLiteral("authenticated"));
        QVERIFY(db.takeShared().empty());
    }

    // A statement prepared while a session read for a caller is run once on the other
    // sessions as that caller: its role and its claims (the run waits here for a lock
    // named after both). One prepared in a transaction that was not only reading is
    // prepared there but never run.
    void runsACallersReadAsThatCaller_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("a read") << true;
        QTest::newRow("not only reading") << false;
    }
    void runsACallersReadAsThatCaller()
    {
        QFETCH(bool, reading);
        const QString tag = reading ? QStringLiteral("read") : QStringLiteral("other");
        const QString user = Database::newId();
        const QString sql =
            QStringLiteral("SELECT $1::int, pg_advisory_xact_lock_shared(hashtext(current_user || '/' || "
                           "coalesce(current_setting('request.jwt.claims', true)::json->>'sub', '') || '/%1'))")
                .arg(tag);
        DatabasePool pool(m_url, 2, 10000);
        openAll(pool, 2);
        Database locker(m_url);
        Database observer(m_url);
        const auto waiting = [&] { return advisoryWaits(observer); };
        const QString lockSql =
            QStringLiteral("SELECT pg_advisory_lock(hashtext('authenticated/' || $1 || '/%1'))").arg(tag);
        const QString unlockSql =
            QStringLiteral("SELECT pg_advisory_unlock(hashtext('authenticated/' || $1 || '/%1'))").arg(tag);
        {
            DatabasePool::Lease lease = pool.acquire();
            {
                Database::Transaction tx(*lease);
                lease->actAs(QStringLiteral("authenticated"), Database::userClaims(user));
                if (reading)
                    lease->markReading();
                lease->query(sql, {1});
                lease->query(sql, {2});
                tx.commit();
            }
            locker.scalar(lockSql, {user});
        }
        if (reading) {
            QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, 10000);
        } else {
            // Given the time a run would take to reach the lock, without a request that
            // would cancel it.
            QTest::qWait(1000);
            QCOMPARE(waiting(), 0);
        }
        locker.scalar(unlockSql, {user});
        QTRY_COMPARE_WITH_TIMEOUT(sessionsHolding(pool, 2, sql), 2, 10000);
        QCOMPARE(waiting(), 0);
        // Nothing of the caller stays on either session: no role, no claims, no lock,
        // no read-only transaction.
        std::vector<DatabasePool::Lease> leases;
        leases.push_back(pool.acquire());
        leases.push_back(pool.acquire());
        for (DatabasePool::Lease &lease : leases) {
            const auto state =
                lease->queryOne(QStringLiteral("SELECT current_user = session_user AS own_role, "
                                               "coalesce(current_setting('request.jwt.claims', true), '') AS claims, "
                                               "current_setting('transaction_read_only') AS read_only, "
                                               "(SELECT count(*)::int FROM pg_locks WHERE pid = pg_backend_pid() "
                                               "AND locktype = 'advisory') AS locks"));
            QVERIFY(state);
            QCOMPARE(state->value(QStringLiteral("own_role")).toBool(), true);
            QCOMPARE(state->value(QStringLiteral("claims")).toString(), QString());
            QCOMPARE(state->value(QStringLiteral("read_only")).toString(), QStringLiteral("off"));
            QCOMPARE(state->value(QStringLiteral("locks")).toInt(), 0);
        }
    }

    // The run on another session is read-only: a caller's statement that would write
    // (here, take a number from a sequence, which no rollback gives back) is refused
    // there, and is still prepared.
    void aCallersRunWritesNothing()
    {
        // The run takes the lock first, so it is seen running before it asks for the number.
        const QString sql =
            QStringLiteral("SELECT pg_advisory_xact_lock_shared(4242)::text || (nextval('pool_sequence') + $1::int)");
        DatabasePool pool(m_url, 2, 10000);
        openAll(pool, 2);
        Database locker(m_url);
        Database observer(m_url);
        {
            DatabasePool::Lease lease = pool.acquire();
            {
                Database::Transaction tx(*lease);
                lease->exec(QStringLiteral("SELECT set_config('request.jwt.claims', $1, true)"),
                            {QStringLiteral(R"({"sub":"%1","role":"authenticated"})").arg(Database::newId())});
                lease->markReading();
                lease->scalar(sql, {0});
                lease->scalar(sql, {0});
                tx.commit();
            }
            locker.exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(advisoryWaits(observer), 1, 10000);
        locker.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
        QTRY_COMPARE_WITH_TIMEOUT(sessionsHolding(pool, 2, sql), 2, 10000);
        QCOMPARE(observer.scalar(QStringLiteral("SELECT last_value::int FROM pool_sequence")).toInt(), 2);
    }

    // The gateway's reads of a table are marked as reads; its writes are not.
    void restReadsAreMarked_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("runsElsewhere");
        QTest::newRow("GET") << QStringLiteral("GET") << true;
        QTest::newRow("PATCH") << QStringLiteral("PATCH") << false;
    }
    void restReadsAreMarked()
    {
        QFETCH(QString, method);
        QFETCH(bool, runsElsewhere);
        Database db(m_url);
        db.keepShared();
        const Schema schema = Schema::load(db);
        const QString user = Database::newId();
        HttpRequest request;
        request.method = method;
        request.query = {{QStringLiteral("id"), QStringLiteral("eq.") + Database::newId()}};
        if (method != QLatin1String("GET")) {
            request.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
            request.body = R"({"notes":"x"})";
        }
        for (int run = 0; run < 2; ++run) {
            Database::Transaction tx(db);
            db.actAs(QStringLiteral("authenticated"), Database::userClaims(user));
            const HttpResponse response =
                Rest(db, schema, Caller{user, {}, {}}).handle(request, QStringLiteral("plants"));
            QVERIFY2(response.status < 400, response.body.constData());
            tx.commit();
        }
        bool found = false;
        for (const Database::Shared &shared : db.takeShared()) {
            if (!shared.text.contains("\"plants\""))
                continue;
            found = true;
            QCOMPARE(!shared.claims.isEmpty(), runsElsewhere);
            if (runsElsewhere)
                QVERIFY(shared.claims.contains(user.toUtf8()));
        }
        QVERIFY(found);
    }

    // A session busy preparing in the background (here held up by a lock) is given
    // back at once, its statement cancelled, when a request needs it; the pool
    // prepares it later.
    void aRequestNeverWaitsForIt()
    {
        const QString sql = QStringLiteral("SELECT n FROM pool_probe WHERE n > $1");
        DatabasePool pool(m_url, 2, 10000);
        openAll(pool, 2);
        Database locker(m_url);
        Database observer(m_url);
        const auto waiting = [&] {
            return observer
                .scalar(QStringLiteral("SELECT count(*)::int FROM pg_locks "
                                       "WHERE NOT granted AND relation = 'pool_probe'::regclass"))
                .toInt();
        };
        std::optional<Database::Transaction> lock;
        {
            DatabasePool::Lease lease = pool.acquire();
            lease->query(sql, {0});
            lease->query(sql, {0});
            lock.emplace(locker);
            locker.exec(QStringLiteral("LOCK TABLE pool_probe IN ACCESS EXCLUSIVE MODE"));
        }
        // The other session, preparing it in the background, waits for the lock.
        QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, 10000);

        QElapsedTimer timer;
        timer.start();
        {
            DatabasePool::Lease first = pool.acquire();
            DatabasePool::Lease second = pool.acquire();
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
            QCOMPARE(waiting(), 0);
            QCOMPARE(first->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
            QCOMPARE(second->scalar(QStringLiteral("SELECT 2")).toInt(), 2);
        }
        lock.reset();
        QTRY_COMPARE_WITH_TIMEOUT(sessionsHolding(pool, 2, sql), 2, 10000);
    }

    // A connection whose statement ran out of time may have taken in part of a
    // large answer before it ended, which its client library keeps a buffer
    // for: it is closed rather than handed to the next request, as one that
    // took in a large answer is.
    void aTimedOutSessionIsNotKept()
    {
        DatabasePool pool(m_url, 1, 200);
        int first = 0;
        {
            DatabasePool::Lease lease = pool.acquire();
            first = lease->scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
            try {
                lease->scalar(QStringLiteral("SELECT pg_sleep(2)"));
                QFAIL("the statement outlived its time budget");
            } catch (const ApiError &e) {
                QCOMPARE(e.body().value(QStringLiteral("code")).toString(), QStringLiteral("57014"));
            }
        }
        QVERIFY(pool.acquire()->scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt() != first);
    }

    // At most kSharedStatements texts are shared; the rest stay with the session that
    // prepared them.
    void theCapHolds()
    {
        DatabasePool pool(m_url, 2, 10000);
        openAll(pool, 2);
        const int count = DatabasePool::kSharedStatements + 10;
        int first = 0;
        {
            DatabasePool::Lease lease = pool.acquire();
            first = lease->scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
            for (int i = 0; i < count; ++i) {
                const QString sql = QStringLiteral("SELECT $1::int + %1").arg(i);
                lease->scalar(sql, {i});
                lease->scalar(sql, {i});
            }
        }
        const QString mine = QStringLiteral("SELECT count(*)::int FROM pg_prepared_statements "
                                            "WHERE statement LIKE 'SELECT $1::int + %'");
        const auto counts = [&] {
            std::vector<DatabasePool::Lease> leases;
            leases.push_back(pool.acquire());
            leases.push_back(pool.acquire());
            QPair<int, int> byPid; // the first session's count, the other's
            for (DatabasePool::Lease &lease : leases) {
                const int n = lease->scalar(mine).toInt();
                if (lease->scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt() == first)
                    byPid.first = n;
                else
                    byPid.second = n;
            }
            return byPid;
        };
        QTRY_COMPARE_WITH_TIMEOUT(counts().second, DatabasePool::kSharedStatements, 10000);
        QTest::qWait(300);
        QCOMPARE(counts(), qMakePair(count, DatabasePool::kSharedStatements));
    }

    // Sessions opened ahead after a statement was shared get it as they open.
    void sessionsOpenedLaterGetTheSet()
    {
        const QString sql = QStringLiteral("SELECT count(*) FROM pool_probe WHERE n < $1");
        DatabasePool pool(m_url, 3, 10000);
        {
            DatabasePool::Lease lease = pool.acquire();
            lease->scalar(sql, {5});
            lease->scalar(sql, {5});
        }
        pool.openAhead(3, 2);
        QTRY_COMPARE_WITH_TIMEOUT(sessionsHolding(pool, 3, sql), 3, 10000);
    }

    // One client's requests, one after another, keep to one session while the pool
    // prepares what it ran on the others (given time to, after each statement).
    void oneClientKeepsItsSession()
    {
        DatabasePool pool(m_url, 4, 10000);
        openAll(pool, 4);
        QSet<int> pids;
        for (int i = 0; i < 20; ++i) {
            {
                DatabasePool::Lease lease = pool.acquire();
                const QString sql = QStringLiteral("SELECT pg_backend_pid() + $1::int * 0 + %1").arg(i / 2);
                pids.insert(lease->scalar(sql, {i}).toInt() - i / 2);
            }
            QTest::qWait(i % 2 == 1 ? 100 : 5);
        }
        QCOMPARE(pids.size(), 1);
    }
};

TL_TEST_GUILESS_MAIN(TestGatewayPool)
#include "tst_gatewaypool.moc"
