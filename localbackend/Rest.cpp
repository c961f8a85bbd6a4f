#include "Rest.h"

#include "ApiError.h"
#include "RequestBudget.h"
#include "RestParse.h"
#include "RestReply.h"
#include "RestSql.h"
#include "Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <optional>

namespace {

// A client's PATCH or DELETE changes at most this many rows at once, so that no
// request holds row locks on a large part of a table.
constexpr int kMaxAffectedRows = 5000;

// "FIRST-LAST" or "FIRST-" rows of a Range header in items: the offset and,
// when the range ends, the row count.
std::optional<std::pair<qint64, std::optional<qint64>>> itemRange(const HttpRequest &request)
{
    const QString unit = request.header(QStringLiteral("range-unit")).trimmed();
    if (!unit.isEmpty() && unit.compare(QLatin1String("items"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    static const QRegularExpression kRange(QStringLiteral(R"(^\s*(?:items=)?(\d{1,15})-(\d{0,15})\s*$)"));
    const QRegularExpressionMatch m = kRange.match(request.header(QStringLiteral("range")));
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 first = m.captured(1).toLongLong();
    if (m.captured(2).isEmpty())
        return std::pair<qint64, std::optional<qint64>>(first, std::nullopt);
    const qint64 last = m.captured(2).toLongLong();
    if (last < first)
        return std::nullopt;
    return std::pair<qint64, std::optional<qint64>>(first, last - first + 1);
}

ApiError tooManyRows()
{
    return ApiError::badRequest(
        QStringLiteral("PGRST124"),
        QStringLiteral("The request would change more than %1 rows; at most %1 may be changed at once")
            .arg(kMaxAffectedRows),
        QStringLiteral("Narrow the filters."));
}

} // namespace

Rest::Rest(Database &db, const Schema &schema, const Caller &caller, qint64 maxRows)
    : m_db(db), m_schema(schema), m_caller(caller), m_maxRows(maxRows)
{
}

HttpResponse Rest::handle(const HttpRequest &request, const QString &tableName)
{
    using namespace RestParse;
    using namespace RestReply;
    using namespace RestSql;

    const TableInfo *table = isIdentifier(tableName) ? m_schema.table(tableName) : nullptr;
    if (!table)
        throw ApiError::postgres(
            404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));

    Builder builder(m_schema, m_maxRows);
    const Prefer prefer = parsePrefer(request.header(QStringLiteral("prefer")));
    const QString method = request.method;
    const bool wantsObject =
        request.header(QStringLiteral("accept")).contains(QLatin1String("application/vnd.pgrst.object+json"));

    Rel root = builder.bindRoot(*table, request.queryValue(QStringLiteral("select")));
    bool hasRootFilters = false;
    QString embeddedFilter;
    int rootFilters = 0;
    QString idList;
    for (const auto &[key, value] : request.query) {
        if (reservedKeys().contains(key))
            continue;
        if (builder.addFilter(root, key, value)) {
            hasRootFilters = true;
            ++rootFilters;
            if (key == QLatin1String("id") && value.startsWith(QLatin1String("in.")))
                idList = value.mid(3);
        } else if (embeddedFilter.isEmpty()) {
            embeddedFilter = key;
        }
    }
    // The rows a write names by id alone (a plain `id=in.(...)`), counted once
    // each: such a write changes every one of them or none.
    std::optional<qsizetype> namedRows;
    if (rootFilters == 1 && !idList.isEmpty()) {
        QSet<QString> ids;
        for (const QString &v : parseList(idList)) {
            const QUuid uuid = QUuid::fromString(v);
            ids.insert(uuid.isNull() ? v : uuid.toString(QUuid::WithoutBraces));
        }
        namedRows = ids.size();
    }
    auto limit = nonNegative(request, QStringLiteral("limit"));
    auto offset = nonNegative(request, QStringLiteral("offset"));
    // A read may ask for a range of rows in its head instead, as PostgREST
    // takes it ("Range: 0-999", unit items); any other Range is ignored.
    if (!limit && !offset && (method == QLatin1String("GET") || method == QLatin1String("HEAD")))
        if (const auto rows = itemRange(request)) {
            offset = rows->first;
            limit = rows->second;
        }
    // A read gets at most the cap, as PostgREST's db-max-rows gives it: the
    // range asked is cut short, and the Content-Range shows where it ended.
    if (m_maxRows > 0 && (method == QLatin1String("GET") || method == QLatin1String("HEAD")))
        limit = qMin(limit.value_or(m_maxRows), m_maxRows);
    const QString rootOrder = builder.orderBy(root, request.queryValue(QStringLiteral("order")));

    // The rows of `from` (the table, or the rows a write returned) as one JSON
    // array built by PostgreSQL, with the number of rows beside it: a subquery
    // `pgrst_page` of the columns n and body.
    auto page = [&](const QString &from, const QString &condition, bool paged, Binder &b) {
        QString sql = QStringLiteral("SELECT ") + builder.outputs(root) + QStringLiteral(" FROM ") + from +
                      QStringLiteral(" AS ") + root.alias + builder.laterals(root, b);
        if (!condition.isEmpty())
            sql += QStringLiteral(" WHERE ") + condition;
        sql += rootOrder;
        if (paged && limit)
            sql += QStringLiteral(" LIMIT ") + b.add(*limit) + QStringLiteral("::bigint");
        if (paged && offset)
            sql += QStringLiteral(" OFFSET ") + b.add(*offset) + QStringLiteral("::bigint");
        // A page past the answer limit is left out (its body NULL) rather than sent:
        // the gateway never takes in more of one answer than that.
        return QStringLiteral("(SELECT n, CASE WHEN octet_length(body) <= %1 THEN body END AS body FROM "
                              "(SELECT count(*) AS n, coalesce(json_agg(s), '[]'::json)::text AS body FROM (")
                   .arg(RequestBudget::kAnswerBody) +
               sql + QStringLiteral(") s) AS pgrst_whole) AS pgrst_page");
    };
    auto reply = [&](HttpResponse &response, qint64 rows, const QByteArray &body) {
        setRows(response, wantsObject, rows, body);
    };

    if (method == QLatin1String("GET") || method == QLatin1String("HEAD")) {
        m_db.markReading();
        const bool head = method == QLatin1String("HEAD");
        HttpResponse response;
        Binder b;
        const QString filter = builder.where(root, b);
        const qint64 first = offset.value_or(0);
        auto contentRange = [&](qint64 shown, std::optional<qint64> total) {
            addContentRange(response, first, shown, total);
        };
        const QString count = QStringLiteral("(SELECT count(*) FROM ") + tableSql(*table) + QStringLiteral(" AS ") +
                              root.alias + QStringLiteral(" WHERE ") + filter + QLatin1Char(')');
        // The read is the transaction's only statement: its COMMIT goes with it.
        m_db.commitWithNext();
        if (head) {
            const qint64 total = cellNumber(m_db.queryBytes(QStringLiteral("SELECT ") + count, b.params()), 0);
            contentRange(qMax<qint64>(0, qMin(total - first, limit.value_or(total))), total);
            return response;
        }
        // One statement: the page as JSON, its row count and, when asked, the total.
        const QString sql = QStringLiteral("SELECT pgrst_page.n, pgrst_page.body") +
                            (prefer.countExact ? QStringLiteral(", ") + count : QString()) + QStringLiteral(" FROM ") +
                            page(tableSql(*table), filter, true, b);
        const auto rows = m_db.queryBytes(sql, b.params());
        const qint64 shown = cellNumber(rows, 0);
        reply(response, shown, pageBody(rows));
        contentRange(shown, prefer.countExact ? std::optional<qint64>(cellNumber(rows, 2)) : std::nullopt);
        return response;
    }

    if (table->isView)
        throw ApiError::postgres(405, QStringLiteral("42809"),
                                 QStringLiteral("cannot change rows of the view \"%1\"").arg(table->name));
    auto checkColumns = [&](const QJsonObject &row) {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            if (!table->hasColumn(it.key()))
                throw ApiError::badRequest(QStringLiteral("PGRST204"),
                                           QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                               .arg(it.key(), table->name));
    };
    // A write's statement returns its rows as `pgrst_w`; the reply shows them
    // through the request's select list, embeds included: columns n, body and `extraColumns`.
    auto written = [&](const QString &write, const QString &extraCtes, const QString &extraColumns, Binder &b) {
        return QStringLiteral("WITH ") + extraCtes + QStringLiteral("pgrst_w AS (") + write +
               QStringLiteral(" RETURNING ") + builder.returned(root, request.queryValue(QStringLiteral("order"))) +
               QStringLiteral(") SELECT pgrst_page.n, pgrst_page.body") + extraColumns + QStringLiteral(" FROM ") +
               page(QStringLiteral("pgrst_w"), {}, false, b);
    };

    if (method == QLatin1String("POST")) {
        const bool upsert = prefer.resolution == QLatin1String("merge-duplicates") ||
                            prefer.resolution == QLatin1String("ignore-duplicates");
        QStringList conflictColumns;
        if (upsert) {
            const QString onConflict = request.queryValue(QStringLiteral("on_conflict"));
            for (const QString &c : onConflict.isEmpty() ? table->primaryKey : onConflict.split(QLatin1Char(',')))
                conflictColumns.append(columnOf(*table, requireIdentifier(c, QStringLiteral("on_conflict"))).name);
            if (conflictColumns.isEmpty())
                parseError(QStringLiteral("\"failed to parse on_conflict\""),
                           QStringLiteral("the table has no primary key"));
        }
        const QList<QJsonObject> rows = bodyRows(request.body);
        // Rows with the same keys go in one statement; a row leaving a column out
        // gets the column's default, as it would alone.
        QList<QStringList> shapes;
        QList<QJsonArray> groups;
        for (const QJsonObject &row : rows) {
            checkColumns(row);
            const QStringList keys = row.keys();
            const qsizetype at = shapes.indexOf(keys);
            if (at < 0) {
                shapes.append(keys);
                groups.append(QJsonArray{row});
            } else {
                groups[at].append(row);
            }
        }
        QJsonArray representation;
        QByteArray singleBody;
        qint64 total = 0;
        for (qsizetype g = 0; g < shapes.size(); ++g) {
            const QStringList &keys = shapes.at(g);
            QStringList cols;
            for (const QString &k : keys)
                cols.append(ident(k));
            Binder b;
            QString insert = QStringLiteral("INSERT INTO ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias;
            // Rows of defaults only take PostgreSQL's own form, once per row.
            if (keys.isEmpty())
                insert += QStringLiteral(" DEFAULT VALUES");
            else
                insert += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                          cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM jsonb_populate_recordset(NULL::") +
                          tableSql(*table) + QStringLiteral(", ") + b.add(jsonBytes(groups.at(g))) +
                          QStringLiteral("::jsonb)");
            if (upsert) {
                QStringList conflict;
                for (const QString &c : conflictColumns)
                    conflict.append(ident(c));
                QStringList sets;
                for (const QString &k : keys)
                    if (!conflictColumns.contains(k))
                        sets.append(ident(k) + QStringLiteral(" = EXCLUDED.") + ident(k));
                insert += QStringLiteral(" ON CONFLICT (") + conflict.join(QStringLiteral(", ")) +
                          QStringLiteral(") DO ") +
                          (prefer.resolution == QLatin1String("ignore-duplicates") || sets.isEmpty()
                               ? QStringLiteral("NOTHING")
                               : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
            }
            const int repeat = keys.isEmpty() ? int(groups.at(g).size()) : 1;
            for (int r = 0; r < repeat; ++r) {
                if (!prefer.representation) {
                    total += m_db.exec(insert, b.params());
                    continue;
                }
                Binder rb = b;
                const auto result = m_db.queryBytes(written(insert, {}, {}, rb), rb.params());
                total += cellNumber(result, 0);
                const QByteArray body = pageBody(result);
                if (shapes.size() == 1 && repeat == 1) {
                    singleBody = body;
                } else if (const auto parsed = Values::parseJson(QString::fromUtf8(body));
                           parsed && parsed->isArray()) {
                    for (const QJsonValue &v : parsed->toArray())
                        representation.append(v);
                }
            }
        }
        HttpResponse response;
        response.status = 201;
        if (prefer.representation)
            reply(response, total, singleBody.isNull() ? jsonBytes(representation).toUtf8() : singleBody);
        return response;
    }

    if (method == QLatin1String("PATCH") || method == QLatin1String("DELETE")) {
        const bool patch = method == QLatin1String("PATCH");
        // A filter on an embedded resource only narrows what is shown of that
        // resource, never which rows change: it would read as a narrowing filter
        // while the write reaches every row.
        if (!embeddedFilter.isEmpty())
            throw ApiError::badRequest(QStringLiteral("PGRST100"),
                                       QStringLiteral("\"failed to parse filter (%1)\"").arg(embeddedFilter),
                                       QStringLiteral("%1 filters only the table's own columns")
                                           .arg(patch ? QStringLiteral("UPDATE") : QStringLiteral("DELETE")));
        if (!hasRootFilters)
            throw ApiError::badRequest(QStringLiteral("21000"),
                                       QStringLiteral("%1 requires a WHERE clause")
                                           .arg(patch ? QStringLiteral("UPDATE") : QStringLiteral("DELETE")));
        Binder b;
        const QString filter = builder.where(root, b);
        // The rows the filters reach, counted (no further than one past the
        // bound) before anything is written: a write past the bound is refused
        // without having locked or changed a row.
        {
            Binder cb;
            const QString counted = builder.where(root, cb);
            const qint64 reached = cellNumber(
                m_db.queryBytes(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM ") + tableSql(*table) +
                                    QStringLiteral(" AS ") + root.alias + QStringLiteral(" WHERE ") + counted +
                                    QStringLiteral(" LIMIT ") + QString::number(kMaxAffectedRows + 1) +
                                    QStringLiteral(") AS pgrst_reach"),
                                cb.params()),
                0);
            if (reached > kMaxAffectedRows)
                throw tooManyRows();
        }
        QString write;
        if (patch) {
            const QJsonDocument doc = bodyJson(request.body);
            if (!doc.isObject())
                throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            const QJsonObject body = doc.object();
            checkColumns(body);
            QStringList sets;
            for (auto it = body.constBegin(); it != body.constEnd(); ++it)
                sets.append(ident(it.key()) + QStringLiteral(" = pgrst_b.") + ident(it.key()));
            if (sets.isEmpty()) {
                // Nothing to change: answer with the rows as they are.
                HttpResponse response;
                response.status = prefer.representation ? 200 : 204;
                if (prefer.representation) {
                    const auto rows = m_db.queryBytes(QStringLiteral("SELECT pgrst_page.n, pgrst_page.body FROM ") +
                                                          page(tableSql(*table), filter, false, b),
                                                      b.params());
                    reply(response, cellNumber(rows, 0), pageBody(rows));
                }
                return response;
            }
            write = QStringLiteral("UPDATE ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias +
                    QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                    QStringLiteral(" FROM jsonb_populate_record(NULL::") + tableSql(*table) + QStringLiteral(", ") +
                    b.add(jsonBytes(body)) + QStringLiteral("::jsonb) AS pgrst_b WHERE ") + filter;
        } else {
            write = QStringLiteral("DELETE FROM ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias +
                    QStringLiteral(" WHERE ") + filter;
        }
        // The rows the caller sees under the same filters, counted in the same
        // statement (before the write): rows seen but not changed are refused
        // rather than skipped as if the write had worked.
        const QString seen = QStringLiteral("pgrst_seen AS (SELECT count(*) AS n FROM ") + tableSql(*table) +
                             QStringLiteral(" AS ") + root.alias + QStringLiteral(" WHERE ") + filter +
                             QStringLiteral("), ");
        QString sql;
        if (prefer.representation)
            sql = written(write, seen, QStringLiteral(", (SELECT n FROM pgrst_seen)"), b);
        else
            sql = QStringLiteral("WITH ") + seen + QStringLiteral("pgrst_w AS (") + write +
                  QStringLiteral(" RETURNING 1) ") +
                  QStringLiteral("SELECT (SELECT count(*) FROM pgrst_w), NULL::text, (SELECT n FROM pgrst_seen)");
        // Under READ COMMITTED a row another writer changes while this write
        // waits for its lock is checked again, and left alone when it no longer
        // matches the filters: seen, yet not changed, though nothing refused it.
        // The write runs once more (its first run undone) on a fresh snapshot,
        // where such a row is no longer seen; a row still seen and not changed
        // then is one the caller may not change.
        std::optional<Database::Transaction> attempt(std::in_place, m_db);
        auto result = m_db.queryBytes(sql, b.params());
        if (cellNumber(result, 2) > cellNumber(result, 0)) {
            attempt.reset();
            attempt.emplace(m_db);
            result = m_db.queryBytes(sql, b.params());
        }
        attempt->commit();
        const qint64 changed = cellNumber(result, 0);
        // Rows another writer added since the count: the bound still holds (the write is rolled back).
        if (changed > kMaxAffectedRows)
            throw tooManyRows();
        if (cellNumber(result, 2) > changed)
            throw ApiError::forbidden(QStringLiteral("permission denied for table %1").arg(table->name));
        // A bulk change the caller cannot make whole is not made at all (the
        // request's transaction rolls back), rather than made for the rows it can.
        if (patch && namedRows && changed != *namedRows)
            throw ApiError::postgres(404, QStringLiteral("PGRST116"),
                                     QStringLiteral("%1 of the %2 rows named could not be changed, so none was")
                                         .arg(*namedRows - changed)
                                         .arg(*namedRows));
        HttpResponse response;
        response.status = prefer.representation ? 200 : 204;
        if (prefer.representation)
            reply(response, changed, pageBody(result));
        return response;
    }
    throw ApiError::postgres(405, QStringLiteral("PGRST117"),
                             QStringLiteral("Unsupported HTTP method: %1").arg(method));
}
