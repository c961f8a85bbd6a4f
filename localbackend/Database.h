#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

struct sqlite3;

// One SQLite connection (each worker thread owns one). Values are bound, never
// spliced into SQL. Result rows come out as JSON typed by the columns' declared
// types (BOOLEAN -> true/false, JSONB and arrays -> nested JSON, numbers as
// numbers). Constraint failures are thrown as ApiError with the Postgres code
// (23505 with the constraint name in the message, 23503, 23502, 23514).
class Database
{
public:
    explicit Database(const QString &file);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QJsonArray query(const QString &sql, const QVariantList &params = {}) const;
    // Rows as stored (integer, real, text, blob or null), for callers that type
    // the columns themselves.
    QList<QVariantList> queryRaw(const QString &sql, const QVariantList &params = {}) const;
    std::optional<QJsonObject> queryOne(const QString &sql, const QVariantList &params = {}) const;
    // The first column of the first row, or null.
    QJsonValue scalar(const QString &sql, const QVariantList &params = {}) const;
    // Runs one statement; gives the number of rows it changed.
    qint64 exec(const QString &sql, const QVariantList &params = {});
    // Runs several statements without parameters (schema, seed).
    void execScript(const QString &sql);

    // BEGIN IMMEDIATE ... COMMIT; rolls back when destroyed uncommitted.
    class Transaction
    {
    public:
        explicit Transaction(Database &db);
        // Deferred: takes the write lock only at the first write, so read-only work
        // runs alongside other readers (a stale snapshot then fails with 503, 55P03).
        enum class Mode { Immediate, Deferred };
        Transaction(Database &db, Mode mode);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        bool m_nested = false; // inside an open transaction: a savepoint
        QString m_savepoint;
        bool m_done = false;
    };
    bool inTransaction() const;

    sqlite3 *handle() const { return m_db; }

    // Ends any one statement that runs longer than this (503, 57014) instead of
    // letting it hold a worker; 0 (the default) sets no limit.
    void setTimeBudget(int milliseconds) { m_budgetMs = milliseconds; }
    // Starts the budget of the next statement (statements call it themselves).
    void startClock() const;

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

    // Throws the ApiError for a failed SQLite call on this connection.
    [[noreturn]] void throwError(int sqliteCode, const QString &message = {}) const;
    // The name of the unique constraint over these columns (as the schema names it).
    QString uniqueConstraintName(const QString &table, const QStringList &columns) const;

private:
    void loadConstraintNames() const;

    static int progress(void *self);

    sqlite3 *m_db = nullptr;
    mutable QHash<QString, QString> m_uniqueNames;
    int m_budgetMs = 0;
    mutable qint64 m_deadline = 0; // steady-clock milliseconds; 0 when no budget runs
};
