// The backend client's table reads and writes and its procedure calls.
#include "SupabaseClient.h"
#include "SupabaseClientWire.h"

#include "ChangeNotice.h"
#include "UserFacingError.h"

#include "ErrorLog.h"
#include "FilterText.h"
#include "KeychainSecretStore.h"
#include "LoadTrace.h"
#include "Loopback.h"
#include "NetworkReply.h"
#include "RenewingNetwork.h"
#include "RuntimeConfig.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <qcoronetworkreply.h>

#include <cmath>
#include <coroutine>
#include <limits>
#include <stdexcept>
#include <vector>

#include "TransportError.h"

using namespace supabase_wire;

// --- Reads ------------------------------------------------------------------------------

QCoro::Task<QByteArray> SupabaseClient::selectBytes(QString table, Query query)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    const Reply reply = co_await authenticated(std::move(out));
    co_return reply.body;
}

QCoro::Task<SupabaseClient::CountedPage> SupabaseClient::selectRanged(QString table, Query query, bool counted)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    if (counted)
        out.prefer = "count=exact";
    Reply reply = co_await authenticated(std::move(out));
    const std::optional<qint64> shown = rangeShown(reply);
    const std::optional<qint64> total = rangeTotal(reply);
    co_return CountedPage{std::move(reply.body), shown, total};
}

std::optional<qint64> SupabaseClient::rangeShown(const Reply &reply)
{
    const QString range = QString::fromLatin1(reply.header("Content-Range")).trimmed();
    const QString rows = range.section(u'/', 0, 0);
    if (range.isEmpty())
        return std::nullopt;
    if (rows == QLatin1String("*"))
        return 0;
    const std::optional<qint64> first = decimal(rows.section(u'-', 0, 0));
    const std::optional<qint64> last = decimal(rows.section(u'-', 1, 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    return *last - *first + 1;
}

std::optional<qint64> SupabaseClient::rangeTotal(const Reply &reply)
{
    const QString range = QString::fromLatin1(reply.header("Content-Range"));
    const QStringList pieces = range.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return decimal(pieces.last());
}

QCoro::Task<QJsonArray> SupabaseClient::selectJson(QString table, Query query)
{
    const QByteArray body = co_await selectBytes(std::move(table), std::move(query));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    co_return doc.array();
}

QCoro::Task<QJsonArray> SupabaseClient::selectJsonWhereIn(QString table, Query query, QString column, QStringList ids)
{
    QJsonArray rows;
    for (qsizetype at = 0; at < ids.size();) {
        std::vector<QCoro::Task<QJsonArray>> reads;
        for (int i = 0; i < kPagesInFlight && at < ids.size(); ++i, at += FilterText::kIdsPerRequest) {
            Query slice = query;
            slice.append({column, FilterText::inList(ids.mid(at, FilterText::kIdsPerRequest))});
            reads.push_back(selectJson(table, std::move(slice)));
        }
        co_await awaitRound(reads, [&](const QJsonArray &more) {
            for (const QJsonValue &row : more)
                rows.append(row);
        });
    }
    co_return rows;
}

void SupabaseClient::requirePageSize(int pageSize)
{
    if (pageSize < 1)
        throw std::invalid_argument("selectAll needs a page size of at least 1");
}

SupabaseClient::Query SupabaseClient::rangeQuery(const Query &query, const QString &column, const QStringList &bounds,
                                                 qsizetype index)
{
    QStringList conditions;
    if (index > 0)
        conditions << column + QStringLiteral(".gte.") + FilterText::quoted(bounds.at(index - 1));
    if (index < bounds.size())
        conditions << column + QStringLiteral(".lt.") + FilterText::quoted(bounds.at(index));
    Query range = query;
    if (!conditions.isEmpty())
        range.append({QStringLiteral("and"), QLatin1Char('(') + conditions.join(QLatin1Char(',')) + QLatin1Char(')')});
    return range;
}

SupabaseClient::Query SupabaseClient::pageQuery(const Query &query, int pageSize, qint64 offset)
{
    Query page;
    for (const auto &item : query) {
        if (item.first != QLatin1String("limit") && item.first != QLatin1String("offset"))
            page.append(item);
    }
    page.append({QStringLiteral("limit"), QString::number(pageSize)});
    page.append({QStringLiteral("offset"), QString::number(offset)});
    return page;
}

QCoro::Task<qint64> SupabaseClient::count(QString table, Query query)
{
    Outgoing out;
    out.method = "HEAD";
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    out.prefer = "count=exact";
    const Reply reply = co_await authenticated(std::move(out));
    co_return rangeTotal(reply).value_or(0);
}

// --- Writes -----------------------------------------------------------------------------

QCoro::Task<QByteArray> SupabaseClient::rpc(QString name, QJsonObject params)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("rest/v1/rpc/") + name;
    out.contentType = "application/json";
    out.body = jsonBytes(params);
    const Reply reply = co_await authenticated(std::move(out));
    if (const auto kinds = ChangeNotice::kindsOfProcedure(name, params))
        ChangeNotice::shared().report(*kinds, ChangeNotice::idsInParams(params));
    co_return reply.body;
}

QCoro::Task<QByteArray> SupabaseClient::insert(QString table, QJsonArray rows, bool returning)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("rest/v1/") + table;
    out.contentType = "application/json";
    out.prefer = returning ? "return=representation" : "return=minimal";
    out.body = jsonBytes(rows);
    const Reply reply = co_await authenticated(std::move(out));
    ChangeNotice::shared().report(ChangeNotice::kindsOfTable(table), ChangeNotice::idsInWrite(rows, {}));
    co_return reply.body;
}

QCoro::Task<> SupabaseClient::patch(QString table, Query query, QJsonObject values)
{
    Outgoing out;
    out.method = "PATCH";
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    out.contentType = "application/json";
    out.prefer = "return=minimal";
    out.body = jsonBytes(values);
    const Query filter = out.query;
    co_await authenticated(std::move(out));
    ChangeNotice::shared().report(ChangeNotice::kindsOfTable(table), ChangeNotice::idsInWrite({}, filter));
}

QCoro::Task<qint64> SupabaseClient::patchCounted(QString table, Query query, QJsonObject values)
{
    const QJsonArray rows =
        co_await patchReturning(std::move(table), std::move(query), std::move(values), QStringLiteral("id"));
    co_return rows.size();
}

QCoro::Task<QJsonArray> SupabaseClient::patchReturning(QString table, Query query, QJsonObject values, QString select)
{
    Outgoing out;
    out.method = "PATCH";
    out.path = QStringLiteral("rest/v1/") + table;
    query.append({QStringLiteral("select"), select});
    out.query = std::move(query);
    out.contentType = "application/json";
    out.prefer = "return=representation";
    out.body = jsonBytes(values);
    // The filter names the rows too, for a `select` without their ids.
    const Query filter = out.query;
    const Reply reply = co_await authenticated(std::move(out));
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    if (!doc.array().isEmpty())
        ChangeNotice::shared().report(ChangeNotice::kindsOfTable(table), ChangeNotice::idsInWrite(doc.array(), filter));
    co_return doc.array();
}

QCoro::Task<> SupabaseClient::upsert(QString table, QJsonArray rows, QString onConflict)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = {{QStringLiteral("on_conflict"), onConflict}};
    out.contentType = "application/json";
    out.prefer = "resolution=merge-duplicates,return=minimal";
    out.body = jsonBytes(rows);
    co_await authenticated(std::move(out));
    ChangeNotice::shared().report(ChangeNotice::kindsOfTable(table), ChangeNotice::idsInWrite(rows, {}));
}

QCoro::Task<> SupabaseClient::remove(QString table, Query query)
{
    if (query.isEmpty())
        throw std::invalid_argument("refusing a delete without a filter");
    Outgoing out;
    out.method = "DELETE";
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    out.prefer = "return=minimal";
    const Query filter = out.query;
    co_await authenticated(std::move(out));
    ChangeNotice::shared().report(ChangeNotice::kindsOfTable(table), ChangeNotice::idsInWrite({}, filter));
}
