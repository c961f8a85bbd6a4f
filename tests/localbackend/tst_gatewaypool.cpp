#include "Database.h"
#include "LocalBackend.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <optional>
#include <vector>

// The gateway's pool of database sessions: a statement one session prepares is
// prepared on the sessions that rest, in the background, so the first request
// a session serves does not parse it cold; no request ever waits for that.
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

private slots:
    void initTestCase()
    {
        m_url = m_backend.databaseUrl();
        Database db(m_url);
        db.execScript(QStringLiteral("CREATE TABLE pool_probe (n int)"));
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
