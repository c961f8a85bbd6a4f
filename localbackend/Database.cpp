#include "Database.h"

#include "ApiError.h"
#include "Values.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>

namespace {

// LIKE as PostgreSQL has it: `%` and `_` wildcards, `\` escapes, case folding for
// ilike over all of Unicode (SQLite's own LIKE folds ASCII only). Greedy matching
// that only ever returns to the last `%` seen: time O(text x pattern), never the
// exponential backtracking of a recursive matcher on patterns with many `%`.
bool likeMatch(const QString &text, const QString &pattern)
{
    struct Token
    {
        enum Kind { Literal, One, Any } kind;
        QChar c;
    };
    QList<Token> tokens;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar p = pattern.at(i);
        if (p == QLatin1Char('%')) {
            if (tokens.isEmpty() || tokens.last().kind != Token::Any)
                tokens.append(Token{Token::Any, QChar()});
        } else if (p == QLatin1Char('_')) {
            tokens.append(Token{Token::One, QChar()});
        } else if (p == QLatin1Char('\\') && i + 1 < pattern.size()) {
            tokens.append(Token{Token::Literal, pattern.at(++i)});
        } else {
            tokens.append(Token{Token::Literal, p});
        }
    }
    qsizetype ti = 0;
    qsizetype pi = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (ti < text.size()) {
        if (pi < tokens.size() && tokens.at(pi).kind != Token::Any &&
            (tokens.at(pi).kind == Token::One || tokens.at(pi).c == text.at(ti))) {
            ++ti;
            ++pi;
        } else if (pi < tokens.size() && tokens.at(pi).kind == Token::Any) {
            starP = pi++;
            starT = ti;
        } else if (starP >= 0) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < tokens.size() && tokens.at(pi).kind == Token::Any)
        ++pi;
    return pi == tokens.size();
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])));
    if (sqlite3_value_int(argv[2]) != 0) {
        text = text.toCaseFolded();
        pattern = pattern.toCaseFolded();
    }
    sqlite3_result_int(ctx, likeMatch(text, pattern) ? 1 : 0);
}

void timestampFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    const QByteArray out = Values::normalizeTimestamp(text).value_or(text).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray out = Database::now().toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void uuidFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray out = Database::newId().toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// tl_location_within(start, id): whether walking the parent links up from the
// space `start` reaches the space `id` (start itself included). Used by the
// schema to refuse a parent that would put a space inside its own subtree.
void locationWithinFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const QByteArray target(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])));
    QByteArray current(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx), "SELECT parent_id FROM locations WHERE id = ?", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, "could not read the space tree", -1);
        return;
    }
    QSet<QByteArray> seen;
    bool within = false;
    while (!current.isEmpty() && !seen.contains(current)) {
        if (current == target) {
            within = true;
            break;
        }
        seen.insert(current);
        sqlite3_reset(stmt);
        sqlite3_bind_text(stmt, 1, current.constData(), int(current.size()), SQLITE_TRANSIENT);
        current.clear();
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            current = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_result_int(ctx, within ? 1 : 0);
}

QVariant columnVariant(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                 sqlite3_column_bytes(stmt, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
    default:
        return QVariant();
    }
}

class Statement
{
public:
    Statement(const Database &db, const QString &sql, const QVariantList &params) : m_db(db)
    {
        db.startClock();
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK)
            db.throwError(sqlite3_extended_errcode(db.handle()));
        for (int i = 0; i < params.size(); ++i)
            bind(i + 1, params.at(i));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_db.throwError(sqlite3_extended_errcode(m_db.handle()));
    }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    void bind(int index, const QVariant &value)
    {
        if (!value.isValid() || value.isNull()) {
            sqlite3_bind_null(m_stmt, index);
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            sqlite3_bind_int(m_stmt, index, value.toBool() ? 1 : 0);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(m_stmt, index, value.toDouble());
            return;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            return;
        }
        case QMetaType::QJsonValue:
        case QMetaType::QJsonObject:
        case QMetaType::QJsonArray: {
            const QJsonValue json = value.toJsonValue();
            if (json.isNull() || json.isUndefined()) {
                sqlite3_bind_null(m_stmt, index);
            } else if (json.isBool()) {
                sqlite3_bind_int(m_stmt, index, json.toBool() ? 1 : 0);
            } else if (json.isDouble()) {
                const double d = json.toDouble();
                if (const auto whole = Values::exactInteger(d))
                    sqlite3_bind_int64(m_stmt, index, *whole);
                else
                    sqlite3_bind_double(m_stmt, index, d);
            } else {
                const QByteArray t = (json.isString() ? json.toString() : Values::jsonText(json)).toUtf8();
                sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
            return;
        }
        default: {
            const QByteArray t = value.toString().toUtf8();
            sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }

    const Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

Database::Database(const QString &file)
{
    const QByteArray path = file.toUtf8();
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw ApiError::postgres(500, QStringLiteral("58000"), QStringLiteral("could not open database: ") + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 10000);
    execScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"));
    sqlite3_progress_handler(m_db, 1000, &Database::progress, this);
    sqlite3_create_function_v2(m_db, "tl_like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tl_ts", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, timestampFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tl_now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tl_uuid", 0, SQLITE_UTF8, nullptr, uuidFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "tl_location_within", 2, SQLITE_UTF8, nullptr, locationWithinFunction, nullptr,
                               nullptr, nullptr);
}

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

QList<QVariantList> Database::queryRaw(const QString &sql, const QVariantList &params) const
{
    Statement stmt(*this, sql, params);
    QList<QVariantList> rows;
    const int columns = sqlite3_column_count(stmt.get());
    while (stmt.step()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(columnVariant(stmt.get(), i));
        rows.append(row);
    }
    return rows;
}

QJsonArray Database::query(const QString &sql, const QVariantList &params) const
{
    Statement stmt(*this, sql, params);
    QJsonArray rows;
    const int columns = sqlite3_column_count(stmt.get());
    QStringList names;
    QList<std::optional<LogicalType>> types;
    for (int i = 0; i < columns; ++i) {
        names.append(QString::fromUtf8(sqlite3_column_name(stmt.get(), i)));
        const char *decl = sqlite3_column_decltype(stmt.get(), i);
        types.append(decl ? std::optional(Values::logicalType(QString::fromUtf8(decl))) : std::nullopt);
    }
    while (stmt.step()) {
        QJsonObject row;
        for (int i = 0; i < columns; ++i) {
            const QVariant v = columnVariant(stmt.get(), i);
            row.insert(names.at(i), Values::toJson(types.at(i).value_or(LogicalType::Text), v));
        }
        rows.append(row);
    }
    return rows;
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
    Statement stmt(*this, sql, params);
    if (sqlite3_column_count(stmt.get()) == 0 || !stmt.step())
        return QJsonValue::Null;
    const char *decl = sqlite3_column_decltype(stmt.get(), 0);
    const QVariant v = columnVariant(stmt.get(), 0);
    QJsonValue out = Values::toJson(decl ? Values::logicalType(QString::fromUtf8(decl)) : LogicalType::Text, v);
    while (stmt.step()) {
    }
    return out;
}

qint64 Database::exec(const QString &sql, const QVariantList &params)
{
    Statement stmt(*this, sql, params);
    while (stmt.step()) {
    }
    return sqlite3_changes64(m_db);
}

void Database::startClock() const
{
    m_deadline = m_budgetMs > 0 ? QDateTime::currentMSecsSinceEpoch() + m_budgetMs : 0;
}

int Database::progress(void *self)
{
    const qint64 deadline = static_cast<const Database *>(self)->m_deadline;
    return deadline > 0 && QDateTime::currentMSecsSinceEpoch() > deadline ? 1 : 0;
}

void Database::execScript(const QString &sql)
{
    startClock();
    char *error = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throwError(sqlite3_extended_errcode(m_db), message);
    }
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

Database::Transaction::Transaction(Database &db) : Transaction(db, Mode::Immediate) {}

Database::Transaction::Transaction(Database &db, Mode mode) : m_db(db), m_nested(db.inTransaction())
{
    if (m_nested) {
        static std::atomic<int> counter{0};
        m_savepoint = QStringLiteral("sp_%1").arg(++counter);
        m_db.execScript(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        m_db.execScript(mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN DEFERRED"));
    }
}

Database::Transaction::~Transaction()
{
    if (m_done)
        return;
    if (m_nested)
        sqlite3_exec(m_db.handle(),
                     (QStringLiteral("ROLLBACK TO ") + m_savepoint + QStringLiteral("; RELEASE ") + m_savepoint)
                         .toUtf8()
                         .constData(),
                     nullptr, nullptr, nullptr);
    else
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_db.execScript(m_nested ? QStringLiteral("RELEASE ") + m_savepoint : QStringLiteral("COMMIT"));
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

QString Database::uniqueConstraintName(const QString &table, const QStringList &columns) const
{
    if (m_uniqueNames.isEmpty())
        loadConstraintNames();
    const QString key = table + QLatin1Char('|') + columns.join(QLatin1Char(','));
    const auto it = m_uniqueNames.constFind(key);
    if (it != m_uniqueNames.constEnd())
        return *it;
    return table + QLatin1Char('_') + columns.join(QLatin1Char('_')) + QStringLiteral("_key");
}

void Database::loadConstraintNames() const
{
    m_uniqueNames.insert(QStringLiteral("|"), QString());
    const auto indexes =
        queryRaw(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
    for (const auto &row : indexes) {
        const QString name = row.at(0).toString();
        const auto cols = queryRaw(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), {name});
        QStringList names;
        for (const auto &c : cols)
            names.append(c.at(0).toString());
        m_uniqueNames.insert(row.at(1).toString() + QLatin1Char('|') + names.join(QLatin1Char(',')), name);
    }
    // Named table constraints lose their name in SQLite's own index; read it from the table's text.
    static const QRegularExpression constraintRe(
        QString::fromUtf8(R"re(CONSTRAINT\s+"?(\w+)"?\s+UNIQUE\s*\(([^)]*)\))re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto tables = queryRaw(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"));
    for (const auto &row : tables) {
        auto it = constraintRe.globalMatch(row.at(1).toString());
        while (it.hasNext()) {
            const auto m = it.next();
            QStringList cols;
            for (QString c : m.captured(2).split(QLatin1Char(','))) {
                c.remove(QLatin1Char('"'));
                cols.append(c.trimmed());
            }
            m_uniqueNames.insert(row.at(0).toString() + QLatin1Char('|') + cols.join(QLatin1Char(',')), m.captured(1));
        }
    }
}

void Database::throwError(int code, const QString &messageOverride) const
{
    const QString message = messageOverride.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_db)) : messageOverride;
    const int primary = code & 0xff;
    if (primary == SQLITE_CONSTRAINT) {
        static const QRegularExpression failedRe(QString::fromUtf8(R"re(constraint failed: (.*)$)re"));
        const QString what = failedRe.match(message).captured(1).trimmed();
        switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY: {
            QString name;
            QString table;
            QStringList columns;
            static const QRegularExpression indexRe(QString::fromUtf8(R"re(^index '([^']+)')re"));
            const auto im = indexRe.match(what);
            if (im.hasMatch()) {
                name = im.captured(1);
            } else {
                for (const QString &part : what.split(QStringLiteral(", "))) {
                    const auto dot = part.indexOf(QLatin1Char('.'));
                    table = part.left(dot);
                    columns.append(part.mid(dot + 1));
                }
                if (code == SQLITE_CONSTRAINT_PRIMARYKEY) {
                    name = table + QStringLiteral("_pkey");
                } else {
                    name = uniqueConstraintName(table, columns);
                }
            }
            throw ApiError::postgres(
                409, QStringLiteral("23505"),
                QStringLiteral("duplicate key value violates unique constraint \"%1\"").arg(name),
                columns.isEmpty() ? QString()
                                  : QStringLiteral("Key (%1) already exists.").arg(columns.join(QStringLiteral(", "))));
        }
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            throw ApiError::postgres(409, QStringLiteral("23503"),
                                     QStringLiteral("insert or update violates foreign key constraint"));
        case SQLITE_CONSTRAINT_NOTNULL: {
            const auto dot = what.indexOf(QLatin1Char('.'));
            const QString table = what.left(dot);
            const QString column = what.mid(dot + 1);
            throw ApiError::postgres(
                400, QStringLiteral("23502"),
                QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null constraint")
                    .arg(column, table));
        }
        case SQLITE_CONSTRAINT_CHECK:
            throw ApiError::postgres(400, QStringLiteral("23514"),
                                     QStringLiteral("new row violates check constraint \"%1\"").arg(what));
        case SQLITE_CONSTRAINT_TRIGGER:
            // RAISE(ABORT, '...') in a trigger: the schema's own refusal sentence.
            throw ApiError::postgres(400, QStringLiteral("P0001"), message);
        default:
            throw ApiError::postgres(400, QStringLiteral("23000"),
                                     QStringLiteral("new row violates an integrity constraint"));
        }
    }
    if (primary == SQLITE_INTERRUPT)
        throw ApiError::postgres(503, QStringLiteral("57014"),
                                 QStringLiteral("canceling statement due to statement timeout"), {},
                                 QStringLiteral("Narrow the request with filters or a smaller limit."));
    if (message.contains(QLatin1String("ON CONFLICT clause does not match")))
        throw ApiError::postgres(400, QStringLiteral("42P10"),
                                 QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT "
                                                "columns"));
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw ApiError::postgres(503, QStringLiteral("55P03"), QStringLiteral("the database is busy, try again"));
    throw ApiError::internal(QStringLiteral("database error %1: %2").arg(code).arg(message));
}
