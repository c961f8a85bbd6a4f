#include "Database.h"

#include "ApiError.h"
#include "DatabaseStatement.h"
#include "RequestBudget.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <utility>

namespace {

// Distinct statement texts a session remembers, and prepares at most.
constexpr int kRememberedStatements = 512;

constexpr int kPreparedStatements = 256;

// A prepared statement whose result no longer has the shape it was prepared with (a
// table or function changed under it): the server refuses it until it is prepared again.
bool planOutdated(const PGresult *res)
{
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    return state && std::strcmp(state, "0A000") == 0;
}

// A statement ended by its time budget or a cancel: how much of its rows came
// in before the end is not known.
bool endedEarly(const PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::strcmp(state, "57014") == 0;
}

} // namespace

Database::Result Database::run(const QString &sql, const QVariantList &params) const
{
    const Statement statement(sql, params);
    return runPipeline(&statement);
}

Database::Result Database::runPipeline(const Statement *last) const
{
    // How each statement goes out: unprepared, prepared now (its name), or by the name it has.
    struct Sent
    {
        const Statement *statement;
        QByteArray key;
        QByteArray name;
        bool prepareNow = false;
    };
    std::vector<Sent> sends;
    sends.reserve(m_ahead.size() + 1);
    for (const Statement &s : m_ahead)
        sends.push_back(Sent{&s, {}, {}, false});
    if (last)
        sends.push_back(Sent{last, {}, {}, false});
    const size_t lastIndex = sends.size() - 1;
    // A transaction's last statement takes its COMMIT along: one round trip fewer.
    static const Statement commitStatement(QStringLiteral("COMMIT"), {}, false);
    const bool commitAfter = std::exchange(m_commitWithNext, false) && last && inTransaction();
    if (commitAfter)
        sends.push_back(Sent{&commitStatement, {}, {}, false});
    for (Sent &sent : sends) {
        if (!sent.statement->mayPrepare)
            continue;
        sent.key = sent.statement->key();
        const auto found = m_statements.constFind(sent.key);
        if (found == m_statements.constEnd()) {
            if (m_statements.size() < kRememberedStatements)
                m_statements.insert(sent.key, QByteArray());
        } else if (!found->isEmpty()) {
            sent.name = *found;
        } else if (m_preparedCount < kPreparedStatements) {
            sent.name = "tl_" + QByteArray::number(++m_preparedCount);
            sent.prepareNow = true;
        }
    }
    m_beginQueued = false;

    // The usual case, one statement with nothing ahead and nothing to prepare: no pipeline.
    if (sends.size() == 1 && !sends[0].prepareNow) {
        const Statement &st = *sends[0].statement;
        const PgValues::Bound b(st.bound);
        Result r(sends[0].name.isEmpty()
                     ? PQexecParams(m_conn, st.text.constData(), int(st.bound.size()), b.types.data(), b.values.data(),
                                    b.lengths.data(), b.formats.data(), 0)
                     : PQexecPrepared(m_conn, sends[0].name.constData(), int(st.bound.size()), b.values.data(),
                                      b.lengths.data(), b.formats.data(), 0));
        m_ahead.clear();
        const ExecStatusType status = r.res ? PQresultStatus(r.res) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // A prepared statement whose plan no longer fits (a table or function
            // changed under it) is prepared afresh next time.
            if (!sends[0].name.isEmpty() && planOutdated(r.res))
                m_statements.remove(sends[0].key);
            m_largeResult = m_largeResult || endedEarly(r.res);
            PgValues::throwResult(r.res, m_conn);
        }
        return r;
    }

    auto fail = [this]() {
        m_ahead.clear();
        m_broken = true;
        PgValues::throwResult(nullptr, m_conn);
    };
    if (PQenterPipelineMode(m_conn) != 1)
        fail();
    for (const Sent &sent : sends) {
        const Statement &st = *sent.statement;
        const PgValues::Bound b(st.bound);
        bool ok = true;
        if (sent.prepareNow) {
            ok = PQsendPrepare(m_conn, sent.name.constData(), st.text.constData(), int(st.bound.size()),
                               b.types.data()) == 1;
            // The role it was parsed as, and the caller it runs for, for the sessions it is shared with.
            if (ok && m_keepShared)
                ok = PQsendQueryParams(m_conn, "SELECT current_user, current_setting('request.jwt.claims', true)", 0,
                                       nullptr, nullptr, nullptr, nullptr, 0) == 1;
        }
        if (ok)
            ok = sent.name.isEmpty()
                     ? PQsendQueryParams(m_conn, st.text.constData(), int(st.bound.size()), b.types.data(),
                                         b.values.data(), b.lengths.data(), b.formats.data(), 0) == 1
                     : PQsendQueryPrepared(m_conn, sent.name.constData(), int(st.bound.size()), b.values.data(),
                                           b.lengths.data(), b.formats.data(), 0) == 1;
        if (!ok)
            fail();
    }
    if (PQpipelineSync(m_conn) != 1)
        fail();

    std::optional<Result> failed;
    std::optional<Result> lastResult;
    auto collect = [&](const Sent &sent, bool isLast, bool isPrepare) {
        while (PGresult *res = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(res);
            const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
            if (ok && isPrepare && sent.prepareNow)
                m_statements.insert(sent.key, sent.name);
            if (!ok && status != PGRES_PIPELINE_ABORTED && !failed) {
                if (!sent.name.isEmpty() && !sent.prepareNow && planOutdated(res))
                    m_statements.remove(sent.key);
                failed.emplace(res);
            } else if (ok && isLast && !isPrepare) {
                lastResult.emplace(res);
            } else {
                PQclear(res);
            }
        }
    };
    auto keepShared = [&](const Sent &sent) {
        QString role;
        QByteArray claims;
        while (PGresult *res = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(res);
            if (status == PGRES_TUPLES_OK && PQntuples(res) == 1) {
                role = QString::fromUtf8(PQgetvalue(res, 0, 0));
                claims = QByteArray(PQgetvalue(res, 0, 1), PQgetlength(res, 0, 1));
                PQclear(res);
            } else if (status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_ABORTED && !failed) {
                failed.emplace(res); // the statements after it did not run: their failure is this one
            } else {
                PQclear(res);
            }
        }
        if (role.isEmpty() || m_statements.value(sent.key) != sent.name)
            return;
        Shared shared{sent.key, sent.statement->text, PgValues::Bound(sent.statement->bound).types, role, {}, {}};
        // Only a caller's read is run again elsewhere, and only with the claims it ran with.
        if (m_reading && !claims.isEmpty()) {
            shared.values = sent.statement->bound;
            shared.claims = claims;
        }
        m_shared.push_back(std::move(shared));
    };
    for (size_t i = 0; i < sends.size(); ++i) {
        if (sends[i].prepareNow) {
            collect(sends[i], false, true);
            if (m_keepShared)
                keepShared(sends[i]);
        }
        collect(sends[i], last && i == lastIndex, false);
    }
    bool synced = false;
    while (PGresult *res = PQgetResult(m_conn)) {
        synced = synced || PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (synced)
            break;
    }
    m_ahead.clear();
    if (!synced || PQexitPipelineMode(m_conn) != 1) {
        m_broken = true;
        if (!failed)
            PgValues::throwResult(nullptr, m_conn);
    }
    // When BEGIN went out with a failed statement the transaction is open (aborted) and is rolled back as usual.
    if (failed) {
        m_largeResult = m_largeResult || endedEarly(failed->res);
        PgValues::throwResult(failed->res, m_conn);
    }
    if (commitAfter)
        m_committedEarly = true;
    if (!lastResult)
        lastResult.emplace(PQmakeEmptyPGresult(m_conn, PGRES_COMMAND_OK));
    return std::move(*lastResult);
}

void Database::keepShared()
{
    m_keepShared = true;
}

std::vector<Database::Shared> Database::takeShared()
{
    return std::exchange(m_shared, {});
}

bool Database::lacks(const QByteArray &key) const
{
    return !m_statements.contains(key) && m_statements.size() < kRememberedStatements &&
           m_preparedCount < kPreparedStatements;
}

bool Database::prepareShared(const Shared &statement, const std::function<bool()> &stop)
{
    if (!isHealthy() || inTransaction())
        return false;
    if (!lacks(statement.key))
        return true;
    // Waits for what was sent, telling the server to cancel once `stop` says so. False
    // when the session broke.
    bool cancelled = false;
    const auto await = [&] {
        while (PQisBusy(m_conn)) {
            pollfd p{PQsocket(m_conn), POLLIN, 0};
            const int r = ::poll(&p, 1, 5);
            if ((r < 0 && errno != EINTR) || (r > 0 && PQconsumeInput(m_conn) != 1)) {
                m_broken = true;
                return false;
            }
            if (!cancelled && stop && stop()) {
                // Answered at once with 57014; one that arrives after the statement ended is
                // dropped by the server, which ignores a cancel while it waits for a command.
                if (PGcancel *cancel = PQgetCancel(m_conn)) {
                    char error[256];
                    PQcancel(cancel, error, int(sizeof error));
                    PQfreeCancel(cancel);
                }
                cancelled = true;
            }
        }
        return true;
    };
    // Parsed as the role it was first parsed as, and run as its caller, in a transaction
    // rolled back afterwards (a prepared statement outlives it). The caller's run is
    // read-only, so whatever the statement would write is refused rather than undone.
    const bool runs = !statement.claims.isEmpty();
    std::optional<Transaction> asCaller;
    if (runs || statement.role != QString::fromUtf8(PQuser(m_conn))) {
        asCaller.emplace(*this);
        try {
            exec(QStringLiteral("SELECT set_config('transaction_read_only', 'on', true), set_config('role', $1, true), "
                                "set_config('request.jwt.claims', $2, true)"),
                 {statement.role, QString::fromUtf8(statement.claims)});
        } catch (const ApiError &) {
            m_statements.insert(statement.key, QByteArray());
            return isHealthy();
        }
    }
    const QByteArray name = "tl_" + QByteArray::number(m_preparedCount + 1);
    if (PQsendPrepare(m_conn, name.constData(), statement.text.constData(), int(statement.types.size()),
                      statement.types.data()) != 1) {
        m_broken = true;
        return false;
    }
    if (!await())
        return false;
    bool prepared = false;
    while (PGresult *res = PQgetResult(m_conn)) {
        prepared = prepared || PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    if (prepared) {
        ++m_preparedCount;
        m_statements.insert(statement.key, name);
    } else if (!cancelled) {
        m_statements.insert(statement.key, QByteArray());
    }
    if (prepared && runs && !cancelled) {
        // Its rows are dropped, and a failure (a write refused, a row gone) only means
        // this session warmed less: the statement stays prepared either way.
        const PgValues::Bound b(statement.values);
        if (PQsendQueryPrepared(m_conn, name.constData(), int(statement.values.size()), b.values.data(),
                                b.lengths.data(), b.formats.data(), 0) != 1) {
            m_broken = true;
            return false;
        }
        if (!await())
            return false;
        while (PGresult *res = PQgetResult(m_conn))
            PQclear(res);
    }
    return !cancelled && isHealthy();
}

void Database::markReading()
{
    m_reading = true;
}

void Database::commitWithNext()
{
    m_commitWithNext = true;
}

void Database::runAhead(const QString &sql, const QVariantList &params)
{
    m_ahead.emplace_back(sql, params);
}

QList<QByteArrayList> Database::queryBytes(const QString &sql, const QVariantList &params) const
{
    const Result r = run(sql, params);
    const int rows = PQntuples(r.res);
    const int columns = PQnfields(r.res);
    // The request's answer, counted from now on as it will be held on its way out,
    // and refused before it is copied out of the result when that is past the budget.
    size_t bytes = 0;
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            bytes += size_t(PQgetlength(r.res, row, c));
    m_largeResult = m_largeResult || bytes >= kLargeResult;
    if (!RequestBudget::holdAnswer(bytes * RequestBudget::kAnswerCopies))
        throw RequestBudget::busy();
    QList<QByteArrayList> out;
    out.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QByteArrayList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            values.append(PQgetisnull(r.res, row, c)
                              ? QByteArray()
                              : QByteArray(PQgetvalue(r.res, row, c), PQgetlength(r.res, row, c)));
        out.append(values);
    }
    return out;
}

QList<QVariantList> Database::queryRaw(const QString &sql, const QVariantList &params) const
{
    const Result r = run(sql, params);
    const int rows = PQntuples(r.res);
    const int columns = PQnfields(r.res);
    QList<QVariantList> out;
    out.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QVariantList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(r.res, row, c))
                values.append(QVariant());
            else
                values.append(
                    PgValues::valueVariant(PQftype(r.res, c), PQgetvalue(r.res, row, c), PQgetlength(r.res, row, c)));
        }
        out.append(values);
    }
    return out;
}

QJsonArray Database::query(const QString &sql, const QVariantList &params) const
{
    const Result r = run(sql, params);
    const int rows = PQntuples(r.res);
    const int columns = PQnfields(r.res);
    QStringList names;
    std::vector<unsigned> types;
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(PQfname(r.res, c)));
        types.push_back(PQftype(r.res, c));
    }
    QJsonArray out;
    for (int row = 0; row < rows; ++row) {
        QJsonObject object;
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(r.res, row, c))
                object.insert(names.at(c), QJsonValue());
            else
                object.insert(names.at(c),
                              PgValues::valueJson(
                                  types[c], QString::fromUtf8(PQgetvalue(r.res, row, c), PQgetlength(r.res, row, c))));
        }
        out.append(object);
    }
    return out;
}

std::optional<QJsonObject> Database::queryOne(const QString &sql, const QVariantList &params) const
{
    const QJsonArray rows = query(sql, params);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().toObject();
}

QJsonValue Database::scalar(const QString &sql, const QVariantList &params) const
{
    const Result r = run(sql, params);
    if (PQnfields(r.res) == 0 || PQntuples(r.res) == 0 || PQgetisnull(r.res, 0, 0))
        return QJsonValue::Null;
    return PgValues::valueJson(PQftype(r.res, 0), QString::fromUtf8(PQgetvalue(r.res, 0, 0), PQgetlength(r.res, 0, 0)));
}

qint64 Database::exec(const QString &sql, const QVariantList &params)
{
    const Result r = run(sql, params);
    const char *changed = PQcmdTuples(r.res);
    return changed && *changed ? QByteArray(changed).toLongLong() : 0;
}

void Database::execScript(const QString &sql)
{
    if (!m_ahead.empty())
        runPipeline(nullptr);
    // The simple protocol runs every statement of the text; only the last
    // result tells, and the first failure stops the rest.
    PQsendQuery(m_conn, sql.toUtf8().constData());
    std::optional<Result> failed;
    while (PGresult *res = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(res);
        if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
            failed.emplace(res);
        else
            PQclear(res);
    }
    if (failed)
        PgValues::throwResult(failed->res, m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        PgValues::throwResult(nullptr, m_conn);
}

bool Database::inTransaction() const
{
    if (m_beginQueued)
        return true;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

Database::Transaction::Transaction(Database &db) : Transaction(db, Mode::Immediate) {}

Database::Transaction::Transaction(Database &db, Mode) : m_db(db), m_nested(db.inTransaction())
{
    if (m_nested) {
        static std::atomic<int> counter{0};
        m_savepoint = QStringLiteral("sp_%1").arg(++counter);
        m_db.execScript(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        m_db.m_ahead.emplace_back(QStringLiteral("BEGIN"), QVariantList(), false);
        m_db.m_beginQueued = true;
    }
}

Database::Transaction::~Transaction()
{
    if (!m_nested) {
        m_db.m_reading = false;
        m_db.m_commitWithNext = false;
        // Committed with its last statement: nothing to undo (the caller failed after).
        if (std::exchange(m_db.m_committedEarly, false))
            return;
    }
    if (m_done || !m_db.m_conn)
        return;
    if (!m_nested && m_db.m_beginQueued) {
        // Nothing went out yet: there is nothing to undo.
        m_db.m_ahead.clear();
        m_db.m_beginQueued = false;
        return;
    }
    const QByteArray undo = m_nested ? (QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint +
                                        QStringLiteral("; RELEASE SAVEPOINT ") + m_savepoint)
                                           .toUtf8()
                                     : QByteArray("ROLLBACK");
    PQclear(PQexec(m_db.m_conn, undo.constData()));
}

void Database::Transaction::commit()
{
    if (m_nested) {
        m_db.execScript(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    } else if (std::exchange(m_db.m_committedEarly, false)) {
        // Its COMMIT went out with its last statement.
    } else if (m_db.m_beginQueued && m_db.m_ahead.size() == 1) {
        // Nothing ran in it: nothing to commit.
        m_db.m_ahead.clear();
        m_db.m_beginQueued = false;
    } else {
        // What was queued ahead (a check of the caller) goes out with the COMMIT and must succeed for it.
        const Statement commit(QStringLiteral("COMMIT"), {}, false);
        m_db.runPipeline(&commit);
    }
    m_done = true;
}
