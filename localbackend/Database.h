#pragma once

#include "PgValues.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct pg_conn;

// One PostgreSQL connection (libpq). Values are bound as `$1, $2, ...`
// parameters, never spliced into SQL. Result rows come out as JSON typed by the
// result's column types (boolean -> true/false, json/jsonb -> nested JSON,
// arrays -> JSON arrays, numbers as numbers, timestamptz as ISO 8601 in UTC).
// A failed statement is thrown as ApiError carrying the server's SQLSTATE,
// message, detail and hint (a unique violation names its constraint).
//
// Bound values: a null QVariant is NULL; bool, integers, doubles and strings as
// themselves; QJsonObject/QJsonArray as JSON text (cast with ::jsonb where the
// type cannot be inferred); QStringList as an array literal (`$1::uuid[]`);
// QByteArray as bytea.
class Database
{
public:
    // `conninfo`: a libpq connection string or URL ("postgresql://..." or
    // "host=/dir dbname=x user=y").
    explicit Database(const QString &conninfo);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QJsonArray query(const QString &sql, const QVariantList &params = {}) const;
    // Rows with each value as a QVariant of its column type (bool, qlonglong,
    // double, QString; json as QJsonValue; null as a null QVariant).
    QList<QVariantList> queryRaw(const QString &sql, const QVariantList &params = {}) const;
    std::optional<QJsonObject> queryOne(const QString &sql, const QVariantList &params = {}) const;
    // Rows with each value as the server's text of it, untouched (a null value is a
    // null QByteArray): for JSON the database built, passed on as it came.
    QList<QByteArrayList> queryBytes(const QString &sql, const QVariantList &params = {}) const;
    // The first column of the first row, or null.
    QJsonValue scalar(const QString &sql, const QVariantList &params = {}) const;
    // Runs one statement; gives the number of rows it changed.
    qint64 exec(const QString &sql, const QVariantList &params = {});
    // Runs several statements without parameters (migrations, seed) in one go.
    void execScript(const QString &sql);

    // BEGIN ... COMMIT; rolls back when destroyed uncommitted. Inside an open
    // transaction it is a savepoint, so a failed inner part undoes only itself.
    // BEGIN goes out with the transaction's first statement, in one round trip.
    class Transaction
    {
    public:
        explicit Transaction(Database &db);
        // Kept for callers written against the earlier engine; both modes are a
        // plain READ COMMITTED transaction here.
        enum class Mode { Immediate, Deferred };
        Transaction(Database &db, Mode mode);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        Database &m_db;
        bool m_nested = false;
        QString m_savepoint;
        bool m_done = false;
    };
    bool inTransaction() const;

    // For the rest of the open transaction, runs as database role `role`
    // ("authenticated", "anon") with `claims` as the request's JWT claims, which
    // auth.uid() / auth.jwt() read; row-level security then decides which rows
    // exist for the caller. Ends with the transaction.
    void actAs(const QString &role, const QJsonObject &claims);
    // Runs `sql` ahead of the next statement, in the same round trip (libpq's
    // pipeline): a failure of it is thrown by that statement, which then does
    // not run. For setting up a transaction (a role, a check of the caller)
    // without waiting for the server in between. Call inside a Transaction.
    void runAhead(const QString &sql, const QVariantList &params = {});
    // The claims of a signed-in user as actAs() takes them.
    static QJsonObject userClaims(const QString &userId, const QString &email = {}, const QString &sessionId = {});

    pg_conn *handle() const { return m_conn; }
    // False once the server went away; a pool then drops the connection.
    bool isHealthy() const;
    // Whether a result of many megabytes came in on it, or may have: the client
    // library keeps its input buffer as large as the largest result it read, for
    // as long as the connection lives, so a pool closes such a connection rather
    // than keep it. A statement ended by its time budget or a cancel counts as
    // one: what it had received when it ended (rows it was sending) is not known.
    bool receivedLargeResult() const { return m_largeResult; }
    static constexpr size_t kLargeResult = 4 * 1024 * 1024;
    // Drops what runAhead() queued and rolls back an open transaction: a
    // connection handed back to its pool mid-transaction.
    void abandonTransaction();
    // For a connection at rest: false when its server has ended the session since
    // its last statement (a restart, an administrator ending it), which shows
    // without a round trip as input waiting on a connection that expects none.
    bool isAlive();
    // Whether a failure with this SQLSTATE means the connection was lost (the
    // server ended the session or could not be reached): whatever transaction it
    // had open was not committed.
    static bool isConnectionLoss(const QString &sqlState);

    // Ends any one statement that runs longer than this (503, 57014) instead of
    // letting it hold a worker; 0 sets no limit (the server's own default).
    void setTimeBudget(int milliseconds);

    // A new lower-case uuid, and the current time in the stored timestamp form.
    static QString newId();
    static QString now();
    // A time in the stored timestamp form (UTC, six fraction digits).
    static QString stamp(const QDateTime &t);
    // Today as a calendar date ("yyyy-MM-dd") in local time. The app sends the
    // calendar dates of day-bound rows (a checklist's due day, a certificate's
    // expiry) as dates of its own time zone, which this backend, running on the
    // same machine, shares.
    static QString today();

    // Quotes a conninfo value (for building "key=value" strings).
    static QString conninfoValue(const QString &value);
    // `conninfo` with some keywords replaced (e.g. user, dbname); empty values drop the keyword.
    static QString withConninfo(const QString &conninfo, const QList<QPair<QString, QString>> &replace);

    // A statement one session prepared, as another session prepares it alike: its key
    // in the statement cache, its text, its parameters' types, and the role it was
    // parsed as (row security is applied for that role when the statement is parsed).
    // A statement prepared while the session only read for a caller (markReading) also
    // carries that run's values and the caller's claims, so another session can run it
    // once the same way before its first request: planning it for those values, loading
    // what its row policies read and compiling the functions they call.
    struct Shared
    {
        QByteArray key;
        QByteArray text;
        std::vector<unsigned> types;
        QString role;
        std::vector<PgValues::Param> values;
        QByteArray claims; // empty: the statement is prepared only, never run
    };
    // From now on the session keeps each statement it prepares for takeShared().
    void keepShared();
    // The open transaction only reads, as its caller: what the session prepares in it
    // may be run again elsewhere (see Shared). Ends with the transaction.
    void markReading();
    // The open transaction's next statement is its last: its COMMIT goes out in the
    // same round trip, after it. A statement that fails leaves the transaction open
    // (aborted) to be rolled back as usual; once it succeeds, Transaction::commit()
    // has nothing left to do. Only for a transaction that runs nothing afterwards.
    void commitWithNext();
    // The statements it prepared since the last call.
    std::vector<Shared> takeShared();
    // Whether the session has not met `key` (neither prepared it nor run it once) and
    // has room left to prepare it.
    bool lacks(const QByteArray &key) const;
    // Prepares `statement` under a name of the session's own, parsed as its role, so
    // the session's first run of it executes what is prepared; one that carries a
    // caller's run is then run once as that caller (the role, the claims, the values)
    // in a read-only transaction that is rolled back, its rows dropped: nothing of it
    // stays but what the session cached. For a session at rest (outside any
    // transaction); one it knows already is left as it is. `stop` is asked
    // every few milliseconds while the server works on it (waiting for a lock, say);
    // once it says yes the server is told to cancel. A statement the server refuses is
    // remembered as met and not tried again. False when stopped or the session broke.
    bool prepareShared(const Shared &statement, const std::function<bool()> &stop = {});

private:
    friend class DatabasePool;
    struct Result;
    struct Statement;
    Result run(const QString &sql, const QVariantList &params) const;
    // Sends what runAhead() queued and `last` (when given) as one pipeline; the
    // result of `last`, or the first failure thrown.
    Result runPipeline(const Statement *last) const;

    pg_conn *m_conn = nullptr;
    mutable bool m_broken = false;
    mutable bool m_largeResult = false;
    // Statements for the next round trip (BEGIN of a Transaction, runAhead()).
    mutable std::vector<Statement> m_ahead;
    // BEGIN is queued but not yet sent.
    mutable bool m_beginQueued = false;
    // Statements by text and parameter kinds: seen once (empty name), or prepared
    // under their name. A statement the session runs again is prepared at its
    // second run, so it is parsed and planned as the server's plan cache sees fit
    // rather than from scratch each time; bounded, past the bound new texts run unprepared.
    mutable QHash<QByteArray, QByteArray> m_statements;
    mutable int m_preparedCount = 0;
    // Statements prepared since takeShared(), kept only after keepShared().
    bool m_keepShared = false;
    // The open transaction only reads (markReading).
    bool m_reading = false;
    // commitWithNext() was asked; and the COMMIT it sent went through.
    mutable bool m_commitWithNext = false;
    mutable bool m_committedEarly = false;
    mutable std::vector<Shared> m_shared;
    // How many of its pool's shared statements the session was given.
    size_t m_sharedGiven = 0;
};

// Connections shared by the server's workers: at most `size` open at once,
// opened on first need (or ahead, see openAhead), each set up the same way (time
// budget, UTC). A worker takes one for the span of a request and hands it back;
// one whose server went away is dropped rather than reused, also when it went
// away while the connection rested in the pool. Workers waiting for a
// connection are served in the order they came, so under load no request waits
// behind ones that arrived after it.
//
// What one session prepares (a statement it ran a second time) the pool prepares
// on its other sessions while they rest, on a thread of its own, so the first
// request a session serves does not parse the statement cold: a burst of new
// clients then finds every session ready, while one client's requests still keep
// to the session that rested last. A session is taken for this only while another
// rests beside it (or one may still be opened), and is given back, its statement
// cancelled, as soon as a request waits. Sessions opened ahead get the statements
// as they open. At most kSharedStatements texts are shared.
class DatabasePool
{
public:
    static constexpr int kSharedStatements = 128;

    DatabasePool(QString conninfo, int size, int statementBudgetMs);
    ~DatabasePool();
    DatabasePool(const DatabasePool &) = delete;
    DatabasePool &operator=(const DatabasePool &) = delete;

    class Lease
    {
    public:
        Lease(DatabasePool &pool, std::unique_ptr<Database> db);
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        Database &operator*() const { return *m_db; }
        Database *operator->() const { return m_db.get(); }

    private:
        DatabasePool *m_pool;
        std::unique_ptr<Database> m_db;
    };
    // Waits for a free connection; throws ApiError (503) when none frees up in time
    // or a new one cannot be opened.
    Lease acquire();

    // Opens up to `count` connections on `threads` threads of the pool's own and
    // keeps them idle, so the first requests of a busy moment do not each wait for a
    // new server session to start. Returns at once; call after setSessionSetting()
    // and setWarmUp().
    void openAhead(int count, int threads = 1);

    // Work run on each connection openAhead() opens, before the pool hands it out:
    // statements that fill a new server session's caches, which would otherwise
    // make the first request on each session several times slower than the rest.
    // It must leave the session as it found it (it runs outside any transaction
    // and is followed by a rollback of what it left open). A failure is logged and
    // the connection serves cold.
    void setWarmUp(std::function<void(Database &)> warmUp);

    // A setting (a custom `prefix.name` one) that every connection of the pool
    // holds for its whole session, set when it opens. Call before the first acquire().
    void setSessionSetting(const QString &name, const QString &value);

    const QString &conninfo() const { return m_conninfo; }

private:
    struct Waiter
    {
        std::condition_variable served;
        std::unique_ptr<Database> db; // a free connection handed over, or
        bool mayOpen = false;         // leave to open one (counted in m_open already)
    };
    void release(std::unique_ptr<Database> db);
    // Under m_mutex: takes what `db` prepared into the shared statements; true when
    // one was new.
    bool share(Database &db);
    // Under m_mutex: whether `db` lacks a shared statement.
    bool behind(Database &db) const;
    // Prepares on `db` the shared statements it was not given yet, until `stop` says so;
    // false when stopped or the session broke.
    bool catchUp(Database &db, const std::function<bool()> &stop);
    // The thread that prepares the shared statements on resting sessions.
    void spread();
    // A new connection, set up; counted in m_open by the caller, uncounted again when it fails.
    std::unique_ptr<Database> open();
    // Under m_mutex: gives `db` (or, with none, room for a new connection) to the
    // longest-waiting worker, or keeps `db` idle.
    void handOn(std::unique_ptr<Database> db);

    QString m_conninfo;
    int m_size;
    int m_budgetMs;
    std::mutex m_mutex;
    std::deque<Waiter *> m_waiters;
    std::vector<std::unique_ptr<Database>> m_idle;
    int m_open = 0;
    QList<QPair<QString, QString>> m_sessionSettings;
    std::function<void(Database &)> m_warmUp;
    std::atomic<bool> m_closing{false};
    std::vector<std::thread> m_openers;
    // Statements prepared on one session, for all: appended, never removed.
    std::vector<Database::Shared> m_sharedStatements;
    QSet<QByteArray> m_sharedKeys;
    std::condition_variable m_spreadWake;
    // A resting session lacks a shared statement, but none could be taken (a request
    // waited, or no other session rested): the next one to rest wakes the spreader.
    bool m_spreadHeldBack = false;
    std::thread m_spreader;
};
