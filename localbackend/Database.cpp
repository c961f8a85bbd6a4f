#include "Database.h"

#include "ApiError.h"
#include "FailureLog.h"
#include "Values.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace {

// Type oids of the built-in types results are typed by (pg_type.h).
enum Oid : unsigned {
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    OidType = 26,
    Json = 114,
    Float4 = 700,
    Float8 = 701,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700,
    Jsonb = 3802,
    JsonArray = 199,
    BoolArray = 1000,
    Int2Array = 1005,
    Int4Array = 1007,
    TextArray = 1009,
    VarcharArray = 1015,
    Int8Array = 1016,
    Float4Array = 1021,
    Float8Array = 1022,
    TimestampArray = 1115,
    DateArray = 1182,
    TimestampTzArray = 1185,
    NumericArray = 1231,
    UuidArray = 2951,
    JsonbArray = 3807,
};

// The element type of an array type, or 0 when `oid` is no array we type.
unsigned elementType(unsigned oid)
{
    switch (oid) {
    case JsonArray:
        return Json;
    case BoolArray:
        return Bool;
    case Int2Array:
        return Int2;
    case Int4Array:
        return Int4;
    case Int8Array:
        return Int8;
    case Float4Array:
        return Float4;
    case Float8Array:
        return Float8;
    case NumericArray:
        return Numeric;
    case TimestampArray:
        return Timestamp;
    case TimestampTzArray:
        return TimestampTz;
    case DateArray:
        return Date;
    case JsonbArray:
        return Jsonb;
    case TextArray:
    case VarcharArray:
    case UuidArray:
        return 25;
    default:
        return 0;
    }
}

QJsonValue scalarJson(unsigned type, const QString &text)
{
    switch (type) {
    case Bool:
        return text == QLatin1String("t") || text == QLatin1String("true");
    case Int2:
    case Int4:
    case Int8:
    case OidType:
        return QJsonValue(text.toLongLong());
    case Float4:
    case Float8:
    case Numeric: {
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d) ? QJsonValue(d) : QJsonValue();
    }
    case Json:
    case Jsonb:
        return Values::parseJson(text).value_or(QJsonValue(text));
    case TimestampTz:
        return Values::normalizeTimestamp(text).value_or(text);
    case Timestamp:
        return QString(text).replace(QLatin1Char(' '), QLatin1Char('T'));
    default:
        return text;
    }
}

// PostgreSQL's array text form ({a,"b c",NULL,{1,2}}) as a JSON array.
class ArrayParser
{
public:
    ArrayParser(const QString &text, unsigned elementType) : m_text(text), m_type(elementType) {}

    QJsonValue parse()
    {
        // A lower bound other than 1 is written in front: "[0:1]={...}".
        if (m_text.startsWith(QLatin1Char('['))) {
            const qsizetype eq = m_text.indexOf(QLatin1Char('='));
            m_pos = eq < 0 ? m_text.size() : eq + 1;
        }
        if (m_pos >= m_text.size() || m_text.at(m_pos) != QLatin1Char('{'))
            return QJsonValue(m_text);
        return array();
    }

private:
    QJsonArray array()
    {
        QJsonArray out;
        ++m_pos; // '{'
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('}')) {
            ++m_pos;
            return out;
        }
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('{')) {
                out.append(array());
            } else if (c == QLatin1Char('"')) {
                out.append(scalarJson(m_type, quoted()));
            } else {
                const qsizetype start = m_pos;
                while (m_pos < m_text.size() && m_text.at(m_pos) != QLatin1Char(',') &&
                       m_text.at(m_pos) != QLatin1Char('}'))
                    ++m_pos;
                const QString item = m_text.mid(start, m_pos - start);
                out.append(item == QLatin1String("NULL") ? QJsonValue() : scalarJson(m_type, item));
            }
            if (m_pos >= m_text.size())
                break;
            if (m_text.at(m_pos) == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            ++m_pos; // '}'
            break;
        }
        return out;
    }

    QString quoted()
    {
        QString out;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('\\') && m_pos < m_text.size())
                out.append(m_text.at(m_pos++));
            else if (c == QLatin1Char('"'))
                break;
            else
                out.append(c);
        }
        return out;
    }

    const QString &m_text;
    unsigned m_type;
    qsizetype m_pos = 0;
};

QJsonValue valueJson(unsigned type, const QString &text)
{
    if (const unsigned element = elementType(type))
        return ArrayParser(text, element).parse();
    return scalarJson(type, text);
}

QVariant valueVariant(unsigned type, const char *raw, int length)
{
    if (type == Bytea) {
        const QByteArray escaped(raw, length);
        return QByteArray::fromHex(escaped.startsWith("\\x") ? escaped.mid(2) : escaped);
    }
    const QString text = QString::fromUtf8(raw, length);
    switch (type) {
    case Bool:
        return text == QLatin1String("t");
    case Int2:
    case Int4:
    case Int8:
    case OidType:
        return QVariant::fromValue<qlonglong>(text.toLongLong());
    case Float4:
    case Float8:
    case Numeric:
        return text.toDouble();
    case Json:
    case Jsonb:
        return text;
    default:
        break;
    }
    if (elementType(type))
        return Values::jsonText(valueJson(type, text));
    return scalarJson(type, text).toVariant();
}

QString arrayElement(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    QString s = v.toString();
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString numberText(double d)
{
    if (const auto whole = Values::exactInteger(d))
        return QString::number(*whole);
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(d, 'g', 17);
}

// One bound parameter in libpq's text form (bytea in binary form).
struct Param
{
    bool null = false;
    bool binary = false;
    QByteArray bytes;
};

Param toParam(const QVariant &value)
{
    Param p;
    if (!value.isValid() || value.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        p.bytes = value.toBool() ? "true" : "false";
        return p;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        p.bytes = value.toString().toUtf8();
        return p;
    case QMetaType::Double:
    case QMetaType::Float:
        p.bytes = numberText(value.toDouble()).toUtf8();
        return p;
    case QMetaType::QByteArray:
        p.binary = true;
        p.bytes = value.toByteArray();
        return p;
    case QMetaType::QDateTime:
        p.bytes = value.toDateTime().toUTC().toString(Qt::ISODateWithMs).toUtf8();
        return p;
    case QMetaType::QDate:
        p.bytes = value.toDate().toString(Qt::ISODate).toUtf8();
        return p;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &v : value.toList())
            items.append(arrayElement(v));
        p.bytes = (QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
        return p;
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonDocument: {
        const QJsonValue json = value.typeId() == QMetaType::QJsonDocument
                                    ? (value.toJsonDocument().isArray() ? QJsonValue(value.toJsonDocument().array())
                                                                        : QJsonValue(value.toJsonDocument().object()))
                                    : value.toJsonValue();
        if (json.isNull() || json.isUndefined())
            p.null = true;
        else if (json.isBool())
            p.bytes = json.toBool() ? "true" : "false";
        else if (json.isDouble())
            p.bytes = numberText(json.toDouble()).toUtf8();
        else if (json.isString())
            p.bytes = json.toString().toUtf8();
        else
            p.bytes = Values::jsonText(json).toUtf8();
        return p;
    }
    default:
        p.bytes = value.toString().toUtf8();
        return p;
    }
}

QString field(const PGresult *res, int code)
{
    const char *v = PQresultErrorField(res, code);
    return v ? QString::fromUtf8(v) : QString();
}

// The HTTP status of a failed statement by its SQLSTATE, as the hosted REST
// layer answers it. Anything not the caller's doing is a 500 whose text stays in
// the log.
ApiError errorFor(const QString &state, const QString &message, const QString &detail, const QString &hint)
{
    const QString cls = state.left(2);
    if (state == QLatin1String("42501"))
        return ApiError::postgres(403, state, message, detail, hint);
    // The token check refused the caller (auth.caller_claims).
    if (state == QLatin1String("28000"))
        return ApiError::postgres(401, QStringLiteral("PGRST301"), message);
    if (state == QLatin1String("23505") || state == QLatin1String("23503"))
        return ApiError::postgres(409, state, message, detail, hint);
    // A request's own doing once its identifiers are checked: an operator its
    // column's type lacks (like on a uuid), a mismatched type, an on_conflict
    // naming no unique key, writing a generated column, an input past a limit.
    static const QStringList requestFaults{QStringLiteral("42883"), QStringLiteral("42804"), QStringLiteral("42P10"),
                                           QStringLiteral("428C9"), QStringLiteral("42P18"), QStringLiteral("54000")};
    if (cls == QLatin1String("23") || cls == QLatin1String("22") || cls == QLatin1String("P0") ||
        requestFaults.contains(state))
        return ApiError::postgres(400, state, message, detail, hint);
    if (state == QLatin1String("57014"))
        return ApiError::postgres(503, state, QStringLiteral("canceling statement due to statement timeout"), {},
                                  QStringLiteral("Narrow the request with filters or a smaller limit."));
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03") ||
        cls == QLatin1String("53") || cls == QLatin1String("08") || state == QLatin1String("57P01"))
        return ApiError::postgres(503, state, QStringLiteral("the database is busy, try again"));
    return ApiError::internal(
        QStringLiteral("database error %1: %2").arg(state.isEmpty() ? QStringLiteral("?") : state, message));
}

[[noreturn]] void throwResult(const PGresult *res, pg_conn *conn)
{
    QString state = res ? field(res, PG_DIAG_SQLSTATE) : QString();
    QString message = res ? field(res, PG_DIAG_MESSAGE_PRIMARY) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (state.isEmpty() && PQstatus(conn) != CONNECTION_OK)
        state = QStringLiteral("08006");
    throw errorFor(state, message, res ? field(res, PG_DIAG_MESSAGE_DETAIL) : QString(),
                   res ? field(res, PG_DIAG_MESSAGE_HINT) : QString());
}

// The zone PostgreSQL should read calendar days in: the machine's own (TZ when set).
QString localZone()
{
    const QByteArray tz = qgetenv("TZ");
    if (!tz.isEmpty())
        return QString::fromLocal8Bit(tz.startsWith(':') ? tz.mid(1) : tz);
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

} // namespace

struct Database::Result
{
    PGresult *res = nullptr;
    explicit Result(PGresult *r) : res(r) {}
    ~Result() { PQclear(res); }
    Result(Result &&o) noexcept : res(o.res) { o.res = nullptr; }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

Database::Database(const QString &conninfo)
{
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The cause (socket path, role, server text) is for the log only.
        FailureLog::write(QStringLiteral("cannot connect to the database"),
                          QStringLiteral("cannot connect to the database: %1")
                              .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ApiError::postgres(503, QStringLiteral("08001"), QStringLiteral("could not reach the database"));
    }
    // Notices (a RAISE NOTICE, "there is no transaction in progress") are not the client's business.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
    // Calendar days are the machine's local ones, as the app on the same machine
    // reads them; instants leave here in UTC whatever the zone.
    exec(QStringLiteral("SELECT set_config('TimeZone', $1, false), set_config('DateStyle', 'ISO', false)"),
         {localZone()});
}

Database::~Database()
{
    if (m_conn)
        PQfinish(m_conn);
}

// One statement as it goes to the server: its text and bound values, and whether
// it may be prepared (transaction control never is).
struct Database::Statement
{
    QByteArray text;
    std::vector<Param> bound;
    bool mayPrepare = true;

    Statement(const QString &sql, const QVariantList &params, bool prepare = true) : text(sql.toUtf8())
    {
        // Only plain queries and writes: a utility statement (VACUUM, CREATE DATABASE) may
        // refuse the implicit transaction block that preparing it in a pipeline makes.
        static const QByteArrayList kinds{"SELECT", "WITH", "INSERT", "UPDATE", "DELETE"};
        qsizetype from = 0;
        while (from < text.size() && std::isspace(static_cast<unsigned char>(text.at(from))))
            ++from;
        const QByteArray head = text.mid(from, 7).toUpper();
        mayPrepare = prepare && std::any_of(kinds.begin(), kinds.end(), [&](const QByteArray &k) {
                         return head.startsWith(k) && (head.size() == k.size() ||
                                                       !std::isalnum(static_cast<unsigned char>(head.at(k.size()))));
                     });
        bound.reserve(params.size());
        for (const QVariant &v : params)
            bound.push_back(toParam(v));
    }
    // The statement cache's key: the text and which values go in binary.
    QByteArray key() const
    {
        QByteArray k = text;
        k.append('\0');
        for (const Param &p : bound)
            k.append(p.binary ? 'b' : 't');
        return k;
    }
};

namespace {

// What one statement's sending needs from libpq.
struct Bound
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<unsigned> types;
    explicit Bound(const std::vector<Param> &bound)
        : values(bound.size()), lengths(bound.size()), formats(bound.size()), types(bound.size())
    {
        for (size_t i = 0; i < bound.size(); ++i) {
            values[i] = bound[i].null ? nullptr : bound[i].bytes.constData();
            lengths[i] = int(bound[i].bytes.size());
            formats[i] = bound[i].binary ? 1 : 0;
            types[i] = bound[i].binary ? unsigned(Bytea) : 0;
        }
    }
};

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
        const Bound b(st.bound);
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
            throwResult(r.res, m_conn);
        }
        return r;
    }

    auto fail = [this]() {
        m_ahead.clear();
        m_broken = true;
        throwResult(nullptr, m_conn);
    };
    if (PQenterPipelineMode(m_conn) != 1)
        fail();
    for (const Sent &sent : sends) {
        const Statement &st = *sent.statement;
        const Bound b(st.bound);
        bool ok = true;
        if (sent.prepareNow)
            ok = PQsendPrepare(m_conn, sent.name.constData(), st.text.constData(), int(st.bound.size()),
                               b.types.data()) == 1;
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
    for (size_t i = 0; i < sends.size(); ++i) {
        if (sends[i].prepareNow)
            collect(sends[i], false, true);
        collect(sends[i], last && i + 1 == sends.size(), false);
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
            throwResult(nullptr, m_conn);
    }
    // When BEGIN went out with a failed statement the transaction is open (aborted) and is rolled back as usual.
    if (failed)
        throwResult(failed->res, m_conn);
    if (!lastResult)
        lastResult.emplace(PQmakeEmptyPGresult(m_conn, PGRES_COMMAND_OK));
    return std::move(*lastResult);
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
                values.append(valueVariant(PQftype(r.res, c), PQgetvalue(r.res, row, c), PQgetlength(r.res, row, c)));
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
                object.insert(names.at(c), valueJson(types[c], QString::fromUtf8(PQgetvalue(r.res, row, c),
                                                                                 PQgetlength(r.res, row, c))));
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
    return valueJson(PQftype(r.res, 0), QString::fromUtf8(PQgetvalue(r.res, 0, 0), PQgetlength(r.res, 0, 0)));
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
        throwResult(failed->res, m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throwResult(nullptr, m_conn);
}

bool Database::inTransaction() const
{
    if (m_beginQueued)
        return true;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool Database::isHealthy() const
{
    return m_conn && !m_broken && PQstatus(m_conn) == CONNECTION_OK;
}

void Database::abandonTransaction()
{
    m_ahead.clear();
    m_beginQueued = false;
    if (isHealthy() && inTransaction())
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

bool Database::isAlive()
{
    if (!isHealthy() || PQsocket(m_conn) < 0)
        return false;
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    // Nothing is owed to a session at rest: any input is its server's farewell
    // (57P01 and the end of the stream) or a fault.
    return r == 0;
}

bool Database::isConnectionLoss(const QString &sqlState)
{
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") ||
           sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

void Database::setTimeBudget(int milliseconds)
{
    exec(QStringLiteral("SELECT set_config('statement_timeout', $1, false)"),
         {QString::number(std::max(0, milliseconds))});
}

void Database::actAs(const QString &role, const QJsonObject &claims)
{
    exec(QStringLiteral("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)"),
         {role, Values::jsonText(claims)});
}

QJsonObject Database::userClaims(const QString &userId, const QString &email, const QString &sessionId)
{
    QJsonObject claims{{QStringLiteral("sub"), userId},
                       {QStringLiteral("role"), QStringLiteral("authenticated")},
                       {QStringLiteral("aud"), QStringLiteral("authenticated")}};
    if (!email.isEmpty())
        claims.insert(QStringLiteral("email"), email);
    if (!sessionId.isEmpty())
        claims.insert(QStringLiteral("session_id"), sessionId);
    return claims;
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

QString Database::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString Database::now()
{
    return stamp(QDateTime::currentDateTimeUtc());
}

QString Database::stamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString Database::today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QString Database::conninfoValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString Database::withConninfo(const QString &conninfo, const QList<QPair<QString, QString>> &replace)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("invalid");
        PQfreemem(error);
        throw std::runtime_error("invalid database address: " + message.toStdString());
    }
    QStringList parts;
    QStringList replaced;
    for (const auto &[key, value] : replace) {
        replaced.append(key);
        if (!value.isEmpty())
            parts.append(key + QLatin1Char('=') + conninfoValue(value));
    }
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const QString key = QString::fromUtf8(o->keyword);
        if (o->val && !replaced.contains(key))
            parts.append(key + QLatin1Char('=') + conninfoValue(QString::fromUtf8(o->val)));
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

DatabasePool::DatabasePool(QString conninfo, int size, int statementBudgetMs)
    : m_conninfo(std::move(conninfo)), m_size(std::max(1, size)), m_budgetMs(statementBudgetMs)
{
}

DatabasePool::~DatabasePool()
{
    m_closing = true;
    for (std::thread &t : m_openers)
        if (t.joinable())
            t.join();
}

DatabasePool::Lease DatabasePool::acquire()
{
    std::unique_lock lock(m_mutex);
    if (m_waiters.empty()) {
        while (!m_idle.empty()) {
            std::unique_ptr<Database> db = std::move(m_idle.back());
            m_idle.pop_back();
            if (db->isAlive())
                return Lease(*this, std::move(db));
            // Its server ended the session while it rested (a restart): all the
            // others that rested as long went with it, so they are checked too.
            --m_open;
        }
        if (m_open < m_size) {
            ++m_open;
            lock.unlock();
            return Lease(*this, open());
        }
    }
    Waiter waiter;
    m_waiters.push_back(&waiter);
    if (!waiter.served.wait_for(lock, std::chrono::seconds(10), [&] { return waiter.db || waiter.mayOpen; })) {
        m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &waiter));
        throw ApiError::postgres(503, QStringLiteral("53300"), QStringLiteral("the database is busy, try again"));
    }
    if (waiter.db)
        return Lease(*this, std::move(waiter.db));
    lock.unlock();
    return Lease(*this, open());
}

std::unique_ptr<Database> DatabasePool::open()
{
    try {
        auto db = std::make_unique<Database>(m_conninfo);
        if (m_budgetMs > 0)
            db->setTimeBudget(m_budgetMs);
        for (const auto &[name, value] : m_sessionSettings)
            db->exec(QStringLiteral("SELECT set_config($1, $2, false)"), {name, value});
        return db;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_open;
        handOn(nullptr);
        throw;
    }
}

void DatabasePool::handOn(std::unique_ptr<Database> db)
{
    if (m_waiters.empty()) {
        if (db)
            m_idle.push_back(std::move(db));
        return;
    }
    if (!db && m_open >= m_size)
        return;
    Waiter *next = m_waiters.front();
    m_waiters.pop_front();
    if (db) {
        next->db = std::move(db);
    } else {
        ++m_open;
        next->mayOpen = true;
    }
    next->served.notify_one();
}

void DatabasePool::openAhead(int count, int threads)
{
    if (!m_openers.empty())
        return;
    auto left = std::make_shared<std::atomic<int>>(count);
    for (int t = 0; t < std::clamp(threads, 1, std::max(1, count)); ++t)
        m_openers.emplace_back([this, left] {
            while (!m_closing && left->fetch_sub(1) > 0) {
                {
                    std::lock_guard lock(m_mutex);
                    if (m_open >= m_size)
                        return;
                    ++m_open;
                }
                std::unique_ptr<Database> db;
                try {
                    db = open();
                } catch (const std::exception &) {
                    return; // the first request that needs one tries again, and answers the failure
                }
                if (m_warmUp) {
                    try {
                        m_warmUp(*db);
                    } catch (const std::exception &e) {
                        std::fprintf(stderr, "warming a database session failed (it serves cold): %s\n", e.what());
                    }
                }
                // As a connection coming back from a request: rolled back if the warm-up left a
                // transaction open, closed if its server went away, then handed on.
                release(std::move(db));
            }
        });
}

void DatabasePool::setWarmUp(std::function<void(Database &)> warmUp)
{
    std::lock_guard lock(m_mutex);
    m_warmUp = std::move(warmUp);
}

void DatabasePool::setSessionSetting(const QString &name, const QString &value)
{
    std::lock_guard lock(m_mutex);
    m_sessionSettings.append({name, value});
}

void DatabasePool::release(std::unique_ptr<Database> db)
{
    // A connection handed back inside a transaction (a fault of its user) is
    // rolled back; one whose server went away is closed.
    db->abandonTransaction();
    const bool keep = db->isHealthy() && !db->inTransaction();
    if (!keep)
        db.reset();
    std::lock_guard lock(m_mutex);
    if (!keep)
        --m_open;
    handOn(std::move(db));
}

DatabasePool::Lease::Lease(DatabasePool &pool, std::unique_ptr<Database> db) : m_pool(&pool), m_db(std::move(db)) {}

DatabasePool::Lease::Lease(Lease &&other) noexcept : m_pool(other.m_pool), m_db(std::move(other.m_db)) {}

DatabasePool::Lease::~Lease()
{
    if (m_db)
        m_pool->release(std::move(m_db));
}
