#include "SupabaseClient.h"

#include "ChangeNotice.h"
#include "UserFacingError.h"

#include "ErrorLog.h"
#include "FilterText.h"
#include "KeychainSecretStore.h"
#include "LoadTrace.h"
#include "Loopback.h"
#include "NetworkReply.h"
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

namespace {

constexpr auto kRefreshMargin = std::chrono::seconds(60);

// Everything outside the unreserved set is percent-encoded, except the characters
// PostgREST reads as syntax ("in.(a,b)", "lot:plant_lots(id)", "ilike.*x*", "!inner").
// "+", "&", "#", "%" and "=" are always encoded so they reach the server literally.
// Inside a double-quoted value (FilterText::quoted) the syntax characters are data,
// so there everything but the unreserved set is encoded too.
QByteArray encodeQueryPart(const QString &text)
{
    QByteArray out;
    QString plain;
    bool inQuotes = false;
    const auto flush = [&] {
        out += QUrl::toPercentEncoding(plain, inQuotes ? QByteArray() : QByteArray("(),.*:!"));
        plain.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < text.size()) {
            plain += c;
            plain += text.at(++i);
            continue;
        }
        if (c == QLatin1Char('"')) {
            flush();
            out += "%22";
            inQuotes = !inQuotes;
            continue;
        }
        plain += c;
    }
    flush();
    return out;
}

QByteArray encodePath(const QString &path)
{
    QByteArray out;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(segments.at(i));
    }
    return out;
}

QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> textOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// Parses a whole text as a decimal integer with an optional sign.
std::optional<qint64> decimal(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// The reply's send (from the call until the request left, which includes waiting
// for a free connection), first byte and last byte, on the load trace.
void traceReply(QNetworkReply *reply, const QString &path)
{
    struct Marks
    {
        qint64 issued = LoadTrace::now();
        qint64 sent = 0;
        qint64 firstByte = 0;
    };
    auto marks = std::make_shared<Marks>();
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [marks] {
        if (!marks->sent)
            marks->sent = LoadTrace::now();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [marks] {
        if (!marks->firstByte)
            marks->firstByte = LoadTrace::now();
    });
    // Connected before the awaiting coroutine's own connection, so it runs first.
    QObject::connect(reply, &QNetworkReply::finished, reply, [marks, path] {
        const qint64 end = LoadTrace::now();
        const qint64 sent = marks->sent ? marks->sent : marks->issued;
        const qint64 firstByte = marks->firstByte ? marks->firstByte : end;
        LoadTrace::record(QStringLiteral("send"), path, marks->issued, sent);
        LoadTrace::record(QStringLiteral("first byte"), path, sent, firstByte);
        LoadTrace::record(QStringLiteral("last byte"), path, firstByte, end);
    });
}

} // namespace

// One token refresh in flight for one role; every request that needs the token waits on it.
class SupabaseClient::RefreshFlight
{
public:
    QString refreshToken;
    bool done = false;
    std::exception_ptr error;

    void finish(std::exception_ptr failure)
    {
        error = std::move(failure);
        done = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    struct Awaiter
    {
        RefreshFlight &flight;
        bool await_ready() const noexcept { return flight.done; }
        void await_suspend(std::coroutine_handle<> handle) { flight.m_waiters.push_back(handle); }
        void await_resume() const
        {
            if (flight.error)
                std::rethrow_exception(flight.error);
        }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace {
SupabaseClient *g_shared = nullptr;
}

SupabaseClient::SupabaseClient(QUrl baseUrl, QString anonKey)
    : m_baseUrl(checkedBaseUrl(baseUrl)), m_anonKey(std::move(anonKey))
{
}

QUrl SupabaseClient::checkedBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw std::invalid_argument("backend URL is not a valid absolute URL");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        throw std::invalid_argument("backend URL must use https (plain http only for loopback hosts)");
    QUrl clean = url;
    QString path = clean.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    clean.setPath(path);
    return clean;
}

SupabaseClient &SupabaseClient::shared()
{
    if (!g_shared) {
        // Kept for the life of the process on purpose: nothing outlives the event loop that uses it.
        const RuntimeConfig &config = RuntimeConfig::current();
        g_shared = new SupabaseClient(config.backendUrl, config.publishableKey);
    }
    return *g_shared;
}

void SupabaseClient::configureShared(const QUrl &baseUrl, const QString &publishableKey)
{
    if (!g_shared) {
        g_shared = new SupabaseClient(baseUrl, publishableKey);
        return;
    }
    g_shared->m_baseUrl = checkedBaseUrl(baseUrl);
    g_shared->m_anonKey = publishableKey;
}

void SupabaseClient::setSecretStore(std::shared_ptr<SecretStore> store)
{
    m_secrets = std::move(store);
}

SecretStore &SupabaseClient::secrets()
{
    if (!m_secrets)
        m_secrets = std::make_shared<KeychainSecretStore>();
    return *m_secrets;
}

void SupabaseClient::enqueueSecretJob(std::function<QCoro::Task<>(SecretStore &)> job)
{
    m_secretJobs.append(std::move(job));
    if (!m_pumping)
        pumpSecretJobs();
}

QCoro::Task<> SupabaseClient::pumpSecretJobs()
{
    m_pumping = true;
    while (!m_secretJobs.isEmpty()) {
        auto job = m_secretJobs.takeFirst();
        secrets();
        auto store = m_secrets; // the store stays alive while its job runs, even if replaced
        co_await job(*store);
    }
    m_pumping = false;
}

// --- URLs and the request frame ---------------------------------------------------------

QUrl SupabaseClient::urlFor(const QString &path, const Query &query) const
{
    QByteArray text = m_baseUrl.toEncoded(QUrl::FullyEncoded) + '/' + encodePath(path);
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto &[name, value] : query) {
            if (!q.isEmpty())
                q += '&';
            q += encodeQueryPart(name) + '=' + encodeQueryPart(value);
        }
        text += '?' + q;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QByteArray SupabaseClient::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::send(Outgoing out, std::optional<QString> bearer)
{
    const QUrl url = urlFor(out.path, out.query);
    QNetworkRequest request(url);
    request.setTransferTimeout(
        static_cast<int>(std::min<qint64>(out.timeout.count(), std::numeric_limits<int>::max())));
    // One attempt, as written: no redirects followed, no cookies, no HTTP/1.1 upgrade to HTTP/2.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    useHttp2OnLoopback(request);
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    if (!out.contentType.isEmpty())
        request.setRawHeader("Content-Type", out.contentType);
    if (!out.prefer.isEmpty())
        request.setRawHeader("Prefer", out.prefer);

    const auto start = [&] {
        QNetworkReply *raw = nullptr;
        if (out.method == "GET")
            raw = m_network.get(request);
        else if (out.method == "HEAD")
            raw = m_network.head(request);
        else
            raw = m_network.sendCustomRequest(request, out.method, out.body);
        if (LoadTrace::enabled())
            traceReply(raw, out.path);
        return NetworkReplyPtr(raw);
    };

    NetworkReplyPtr reply = start();
    co_await reply.get();
    if (refusedUnprocessed(*reply)) {
        // The server ended the connection (HTTP/2 GOAWAY, as on idle) as the request
        // crossed it, so it never processed it: sent once more, on a new connection.
        reply = start();
        co_await reply.get();
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        QNetworkReply::NetworkError code = reply->error();
        // Qt 6.4 reports an elapsed transfer time-out as a cancelled operation.
        if (code == QNetworkReply::OperationCanceledError)
            code = QNetworkReply::TimeoutError;
        throw TransportError(code, url, reply->errorString());
    }
    Reply result;
    result.status = statusAttr.toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    co_return result;
}

void SupabaseClient::throwIfError(const Reply &reply)
{
    if (reply.status <= 399)
        return;
    throw ClientError::server(serverErrorInfo(reply.body, reply.status));
}

ServerErrorInfo SupabaseClient::serverErrorInfo(const QByteArray &body, int status)
{
    ServerErrorInfo info;
    info.status = status;
    const auto object = parseObject(body);
    if (!object)
        return info;
    for (const char *key : {"message", "msg", "error_description", "error"}) {
        const QString name = QString::fromLatin1(key);
        if (object->contains(name)) {
            info.message = textOf(*object, name).value_or(QString());
            break;
        }
    }
    for (const char *key : {"code", "error_code"}) {
        const QString name = QString::fromLatin1(key);
        if (object->contains(name)) {
            info.code = textOf(*object, name);
            break;
        }
    }
    info.details = textOf(*object, QStringLiteral("details"));
    info.hint = textOf(*object, QStringLiteral("hint"));
    return info;
}

void SupabaseClient::throwIfErrorAuthenticated(const Reply &reply, SessionRole usedRole, const QString &usedToken)
{
    try {
        throwIfError(reply);
    } catch (const ClientError &error) {
        if (UserFacingError::isRefusal(std::make_exception_ptr(error)))
            emit refused();
        if (error.status() == 401) {
            // Only the session whose token was refused ends, and only while it is still
            // the one that was used: a session adopted or dropped meanwhile is left alone.
            const auto &current = slot(usedRole);
            if (current && current->accessToken == usedToken)
                handleAuthFailure(usedRole == SessionRole::Operator);
        }
        throw;
    }
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::authenticated(Outgoing out)
{
    // The role acting when the request began: its token, refreshed if need be, or a failure.
    const SessionRole usedRole = m_operator ? SessionRole::Operator : SessionRole::Master;
    const QString token = co_await tokenFor(usedRole);
    const Reply reply = co_await send(std::move(out), token);
    throwIfErrorAuthenticated(reply, usedRole, token);
    co_return reply;
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::asMaster(Outgoing out)
{
    const QString token = co_await validMasterToken();
    out.method = "POST";
    out.contentType = "application/json";
    co_return co_await send(std::move(out), token);
}

// --- Reads ------------------------------------------------------------------------------

QCoro::Task<QByteArray> SupabaseClient::selectBytes(QString table, Query query)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    const Reply reply = co_await authenticated(std::move(out));
    co_return reply.body;
}

QCoro::Task<SupabaseClient::CountedPage> SupabaseClient::selectCounted(QString table, Query query)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/") + table;
    out.query = std::move(query);
    out.prefer = "count=exact";
    Reply reply = co_await authenticated(std::move(out));
    co_return CountedPage{std::move(reply.body), rangeTotal(reply)};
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

// --- Storage and functions ----------------------------------------------------------------

QCoro::Task<> SupabaseClient::uploadStorage(QString bucket, QString path, QByteArray data, QString contentType)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("storage/v1/object/") + bucket + u'/' + path;
    out.contentType = contentType.toUtf8();
    out.body = std::move(data);
    co_await authenticated(std::move(out));
}

QCoro::Task<QUrl> SupabaseClient::signedURL(QString bucket, QString path, int expiresIn)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("storage/v1/object/sign/") + bucket + u'/' + path;
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("expiresIn"), expiresIn}});
    const Reply reply = co_await authenticated(std::move(out));

    const auto object = parseObject(reply.body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    const QString link = Decode::string(*object, QStringLiteral("signedURL"));
    const QString joined = m_baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/storage/v1") + link;
    const QUrl url = QUrl::fromEncoded(joined.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ClientError::http(500, QStringLiteral("bad signed URL"));
    co_return url;
}

QCoro::Task<> SupabaseClient::deleteStorageObjects(QString bucket, QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    Outgoing out;
    out.method = "DELETE";
    out.path = QStringLiteral("storage/v1/object/") + bucket;
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}});
    co_await authenticated(std::move(out));
}

QCoro::Task<QByteArray> SupabaseClient::invokeFunction(QString name, QJsonObject body,
                                                       std::chrono::milliseconds timeout)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("functions/v1/") + name;
    out.contentType = "application/json";
    out.body = jsonBytes(body);
    out.timeout = timeout;
    const Reply reply = co_await authenticated(std::move(out));
    co_return reply.body;
}

// --- Sessions -----------------------------------------------------------------------------

QString SupabaseClient::actingUserId() const
{
    if (m_operator)
        return m_operator->userId;
    return m_master ? m_master->userId : QString();
}

QString SupabaseClient::actingEmail() const
{
    if (m_operator)
        return m_operator->email;
    return m_master ? m_master->email : QString();
}

QCoro::Task<> SupabaseClient::signIn(QString email, QString password)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    adoptAuthResponse(reply.body, SessionRole::Master);
}

QCoro::Task<QByteArray> SupabaseClient::refreshTokens(QString refreshToken)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    co_return reply.body;
}

void SupabaseClient::adoptAuthResponse(const QByteArray &body, SessionRole role)
{
    const auto object = parseObject(body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    Session session;
    session.accessToken = Decode::string(*object, QStringLiteral("access_token"));
    session.refreshToken = Decode::string(*object, QStringLiteral("refresh_token"));
    const double expiresIn = Decode::number(*object, QStringLiteral("expires_in"));
    const QJsonObject user = Decode::object(*object, QStringLiteral("user"));
    session.userId = Decode::string(user, QStringLiteral("id"));
    session.email = Decode::optString(user, QStringLiteral("email")).value_or(QString());
    // Range-checked: a huge or non-finite validity must not overflow the clock arithmetic.
    const auto seconds = Decode::exactInteger(std::trunc(expiresIn), -(qint64(1) << 40), qint64(1) << 40);
    if (!seconds)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("expires_in"),
                            QStringLiteral("validity out of range"));
    const double fraction = expiresIn - std::trunc(expiresIn);
    session.expiresAt =
        QDateTime::currentDateTimeUtc().addMSecs(*seconds * 1000 + static_cast<qint64>(std::llround(fraction * 1000)));
    store(session, role);
}

void SupabaseClient::store(const Session &session, SessionRole role)
{
    slot(role) = session;
    const QString key = role == SessionRole::Master ? kMasterKey : kOperatorKey;
    const QByteArray data = session.toStoredJson();
    enqueueSecretJob([key, data](SecretStore &s) { return s.write(key, data); });
}

QCoro::Task<bool> SupabaseClient::restore()
{
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });

    // The read waits behind every earlier stored-item job.
    auto result = std::make_shared<std::optional<QByteArray>>();
    auto flight = std::make_shared<RefreshFlight>();
    enqueueSecretJob([result, flight](SecretStore &s) -> QCoro::Task<> {
        *result = co_await s.read(kMasterKey);
        flight->finish(nullptr);
    });
    co_await *flight;

    if (!*result)
        co_return false;
    const auto session = Session::fromStoredJson(**result);
    if (!session)
        co_return false;
    m_master = *session;
    co_return true;
}

void SupabaseClient::signOut()
{
    m_master.reset();
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kMasterKey); });
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });
}

void SupabaseClient::dropOperatorSession()
{
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });
}

void SupabaseClient::handleAuthFailure(bool wasOperator)
{
    if (wasOperator) {
        dropOperatorSession();
        if (onOperatorSessionExpired)
            onOperatorSessionExpired();
        return;
    }
    signOut();
    if (onSessionExpired)
        onSessionExpired();
}

QCoro::Task<QString> SupabaseClient::validToken()
{
    const SessionRole role = m_operator ? SessionRole::Operator : SessionRole::Master;
    co_return co_await tokenFor(role);
}

QCoro::Task<QString> SupabaseClient::validMasterToken()
{
    co_return co_await tokenFor(SessionRole::Master);
}

QCoro::Task<QString> SupabaseClient::tokenFor(SessionRole role)
{
    const std::optional<Session> session = slot(role);
    if (!session)
        throw ClientError::notSignedIn();
    if (QDateTime::currentDateTimeUtc().addSecs(kRefreshMargin.count()) < session->expiresAt)
        co_return session->accessToken;

    // One refresh per role at a time: with rotating refresh tokens a second refresh of
    // the same token would be refused and end the session for nothing.
    auto &inFlight = role == SessionRole::Master ? m_masterRefresh : m_operatorRefresh;
    std::shared_ptr<RefreshFlight> flight = inFlight;
    if (!flight || flight->refreshToken != session->refreshToken) {
        flight = std::make_shared<RefreshFlight>();
        flight->refreshToken = session->refreshToken;
        inFlight = flight;
        runRefresh(flight, role);
    }
    co_await *flight;

    // The request goes out as the person it began with, or not at all: a crew
    // hand-over or a sign-out while the refresh travelled must not send an
    // operator's write with the administrator's token (nor the reverse).
    const auto &now = slot(role);
    if (!now || now->userId != session->userId)
        throw ClientError::notSignedIn();
    co_return now->accessToken;
}

QCoro::Task<> SupabaseClient::runRefresh(std::shared_ptr<RefreshFlight> flight, SessionRole role)
{
    std::exception_ptr failure;
    try {
        const QByteArray body = co_await refreshTokens(flight->refreshToken);
        // A session dropped or replaced while the refresh travelled stays dropped:
        // the answer is discarded and never written back to the stored item.
        const auto &current = slot(role);
        if (current && current->refreshToken == flight->refreshToken)
            adoptAuthResponse(body, role);
    } catch (const ClientError &error) {
        failure = std::current_exception();
        const auto &current = slot(role);
        const bool stillCurrent = current && current->refreshToken == flight->refreshToken;
        if (stillCurrent && error.kind() == ClientError::Kind::Server &&
            (error.status() == 400 || error.status() == 401))
            handleAuthFailure(role == SessionRole::Operator);
    } catch (...) {
        failure = std::current_exception();
    }
    auto &inFlight = role == SessionRole::Master ? m_masterRefresh : m_operatorRefresh;
    if (inFlight == flight)
        inFlight.reset();
    flight->finish(failure);
}

// --- Crew ---------------------------------------------------------------------------------

QCoro::Task<QByteArray> SupabaseClient::listCrewOperators(QString organizationId)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/rpc/list_crew_operators");
    out.body = jsonBytes(QJsonObject{{QStringLiteral("p_organization_id"), organizationId}});
    const Reply reply = co_await asMaster(std::move(out));
    throwIfError(reply);
    co_return reply.body;
}

QCoro::Task<bool> SupabaseClient::masterHasCrewPin()
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/rpc/has_crew_pin");
    out.body = jsonBytes(QJsonObject{});
    const Reply reply = co_await asMaster(std::move(out));
    throwIfError(reply);
    QJsonParseError err{};
    // Wrapped so that a bare JSON scalar parses with every Qt version.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.body + "]", &err);
    if (err.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isBool())
        co_return doc.array().at(0).toBool();
    const QString text = QString::fromUtf8(reply.body);
    co_return text.trimmed().toLower() == QLatin1String("true");
}

QCoro::Task<> SupabaseClient::crewPinUnlock(QString operatorId, QString pin)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/crew-pin-unlock");
    out.body = jsonBytes(QJsonObject{{QStringLiteral("operator_id"), operatorId}, {QStringLiteral("pin"), pin}});
    const Reply reply = co_await asMaster(std::move(out));
    if (reply.status > 399)
        throw crewFailure(reply.body, reply.status);
    store(sessionFromUnlockAnswer(reply.body), SessionRole::Operator);
}

QCoro::Task<> SupabaseClient::crewProveOwnPin(QString operatorId, QString pin)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/crew-pin-unlock");
    out.body = jsonBytes(QJsonObject{
        {QStringLiteral("operator_id"), operatorId}, {QStringLiteral("pin"), pin}, {QStringLiteral("proof"), true}});
    const Reply reply = co_await asMaster(std::move(out));
    if (reply.status > 399)
        throw crewFailure(reply.body, reply.status);
}

QCoro::Task<> SupabaseClient::checkMasterPassword(QString password)
{
    if (!m_master || m_master->email.isEmpty())
        throw ClientError::notSignedIn();
    const QString userId = m_master->userId;
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    out.contentType = "application/json";
    out.body =
        jsonBytes(QJsonObject{{QStringLiteral("email"), m_master->email}, {QStringLiteral("password"), password}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    const auto object = parseObject(reply.body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    const QString accessToken = Decode::string(*object, QStringLiteral("access_token"));
    const QString checkedId = Decode::string(Decode::object(*object, QStringLiteral("user")), QStringLiteral("id"));

    // The check's own session is never used: ended at once, so no refresh token of it stays valid.
    Outgoing end;
    end.method = "POST";
    end.path = QStringLiteral("auth/v1/logout");
    end.query = {{QStringLiteral("scope"), QStringLiteral("local")}};
    const Reply ended = co_await send(std::move(end), accessToken);
    if (ended.status > 399)
        qCWarning(lcErrors) << "Ending the password check's session failed with status" << ended.status;
    // Another account's password proves nothing about this one.
    if (checkedId != userId)
        throw ClientError::notSignedIn();
}

QCoro::Task<QByteArray> SupabaseClient::crewManage(QString function, QJsonObject body)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/") + function;
    out.body = jsonBytes(body);
    const Reply reply = co_await asMaster(std::move(out));
    co_return crewManageAnswer(reply);
}

QCoro::Task<QByteArray> SupabaseClient::crewAdminister(QString function, QJsonObject body)
{
    Outgoing out;
    out.method = "POST";
    out.contentType = "application/json";
    out.path = QStringLiteral("functions/v1/") + function;
    out.body = jsonBytes(body);
    const QString token = co_await validToken();
    const Reply reply = co_await send(std::move(out), token);
    if (reply.status == 401 && m_operator && m_operator->accessToken == token)
        handleAuthFailure(true);
    co_return crewManageAnswer(reply);
}

QByteArray SupabaseClient::crewManageAnswer(const Reply &reply)
{
    const auto object = parseObject(reply.body);
    const bool okFalse =
        object && object->value(QStringLiteral("ok")).isBool() && !object->value(QStringLiteral("ok")).toBool();
    if (reply.status > 399 || okFalse) {
        throw CrewManageFailure(reply.status, object ? textOf(*object, QStringLiteral("error")) : std::nullopt,
                                object ? textOf(*object, QStringLiteral("detail")) : std::nullopt);
    }
    return reply.body;
}

QCoro::Task<> SupabaseClient::crewSetOwnPin(QString organizationId, QString displayName, QString pin)
{
    QJsonObject body;
    body.insert(QStringLiteral("organization_id"), organizationId);
    body.insert(QStringLiteral("display_name"), displayName);
    body.insert(QStringLiteral("pin"), pin);
    co_await crewManage(QStringLiteral("crew-set-own-pin"), std::move(body));
}

CrewUnlockFailure SupabaseClient::crewFailure(const QByteArray &body, int status)
{
    const QString fallback = QStringLiteral("That PIN didn't match. Try again.");
    const auto object = parseObject(body);
    if (!object)
        return CrewUnlockFailure(status, fallback, std::nullopt, std::nullopt);

    const auto firstPresent = [&](std::initializer_list<const char *> keys) -> std::optional<QJsonValue> {
        for (const char *key : keys) {
            const QString name = QString::fromLatin1(key);
            if (object->contains(name))
                return object->value(name);
        }
        return std::nullopt;
    };
    QString message = fallback;
    if (const auto v = firstPresent({"error", "message", "msg"}); v && v->isString())
        message = v->toString();
    std::optional<QDateTime> lockedUntil;
    if (const auto v = firstPresent({"locked_until", "lockedUntil"}); v && v->isString())
        lockedUntil = parseTimestamp(v->toString());
    std::optional<qint64> attempts;
    if (const auto v = firstPresent({"attempts_remaining", "attemptsRemaining"}); v && v->isDouble())
        attempts =
            Decode::exactInteger(v->toDouble(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    return CrewUnlockFailure(status, message, lockedUntil, attempts);
}

namespace {

// The lenient reading of one level of an unlock answer: null counts as absent,
// a present value of another type makes the answer undecodable.
struct FlexibleLevel
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;
    std::optional<double> expiresAt;
    std::optional<QJsonObject> user;
    std::optional<QString> userId;
    std::optional<QString> userEmail;

    static FlexibleLevel read(const QJsonObject &o)
    {
        FlexibleLevel level;
        level.accessToken = Decode::optString(o, QStringLiteral("access_token"));
        level.refreshToken = Decode::optString(o, QStringLiteral("refresh_token"));
        level.expiresIn = Decode::optNumber(o, QStringLiteral("expires_in"));
        level.expiresAt = Decode::optNumber(o, QStringLiteral("expires_at"));
        level.user = Decode::optObject(o, QStringLiteral("user"));
        if (level.user) {
            try {
                level.userId = Decode::optString(*level.user, QStringLiteral("id"));
                level.userEmail = Decode::optString(*level.user, QStringLiteral("email"));
            } catch (const DecodingError &e) {
                throw e.prefixed(QStringLiteral("user"));
            }
        }
        return level;
    }
};

std::optional<QDateTime> unixSeconds(double seconds)
{
    const auto ms = Decode::exactInteger(std::trunc(seconds * 1000.0), -(qint64(1) << 52), qint64(1) << 52);
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
}

std::optional<QDateTime> secondsFromNow(double seconds)
{
    const auto ms = Decode::exactInteger(std::trunc(seconds * 1000.0), -(qint64(1) << 52), qint64(1) << 52);
    if (!ms)
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(*ms);
}

} // namespace

Session SupabaseClient::sessionFromUnlockAnswer(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
    const QJsonObject top = doc.object();
    const FlexibleLevel outer = FlexibleLevel::read(top);
    std::optional<FlexibleLevel> nested;
    if (const auto inner = Decode::optObject(top, QStringLiteral("session"))) {
        try {
            nested = FlexibleLevel::read(*inner);
        } catch (const DecodingError &e) {
            throw e.prefixed(QStringLiteral("session"));
        }
    }

    const auto pick = [&](auto member) {
        auto value = outer.*member;
        if (!value && nested)
            value = (*nested).*member;
        return value;
    };
    const auto access = pick(&FlexibleLevel::accessToken);
    const auto refresh = pick(&FlexibleLevel::refreshToken);
    if (!access || !refresh)
        throw ClientError::http(500, QStringLiteral("Unlock response was missing a session."));

    const auto claims = decodeJWTClaims(*access);
    const auto claimText = [&](const char *name) -> std::optional<QString> {
        if (claims && claims->value(QString::fromLatin1(name)).isString())
            return claims->value(QString::fromLatin1(name)).toString();
        return std::nullopt;
    };

    // The top-level user object, when present, decides alone; its missing id falls to the claim.
    const FlexibleLevel *userLevel = outer.user ? &outer : (nested && nested->user ? &*nested : nullptr);
    Session session;
    session.accessToken = *access;
    session.refreshToken = *refresh;
    session.userId = (userLevel ? userLevel->userId : std::nullopt).value_or(claimText("sub").value_or(QString()));
    session.email = (userLevel ? userLevel->userEmail : std::nullopt).value_or(claimText("email").value_or(QString()));

    std::optional<QDateTime> expiresAt;
    if (outer.expiresAt)
        expiresAt = unixSeconds(*outer.expiresAt);
    else if (nested && nested->expiresAt)
        expiresAt = unixSeconds(*nested->expiresAt);
    else if (claims && claims->value(QStringLiteral("exp")).isDouble())
        expiresAt = unixSeconds(claims->value(QStringLiteral("exp")).toDouble());
    else if (outer.expiresIn)
        expiresAt = secondsFromNow(*outer.expiresIn);
    else if (nested && nested->expiresIn)
        expiresAt = secondsFromNow(*nested->expiresIn);
    else
        expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    if (!expiresAt)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("expires_at"),
                            QStringLiteral("expiry out of range"));
    session.expiresAt = *expiresAt;
    return session;
}

std::optional<QJsonObject> SupabaseClient::decodeJWTClaims(const QString &token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QString payload = pieces.at(1);
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto object = parseObject(*decoded);
    return object;
}

// --- Date readers -------------------------------------------------------------------------

QDateTime SupabaseClient::decodeFlexibleDate(const QJsonValue &v)
{
    return Decode::flexibleDate(v);
}

std::optional<QDateTime> SupabaseClient::parseTimestamp(const QString &text)
{
    if (text.contains(u'T')) {
        if (auto strict = Decode::parseFlexibleDate(text))
            return strict;
    }
    static const QRegularExpression zulu(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?Z$)"));
    if (const auto m = zulu.match(text); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                      m.captured(7).isEmpty() ? 0 : m.captured(7).toInt());
        if (d.isValid() && t.isValid())
            return QDateTime(d, t, QTimeZone::utc());
    }
    // Full date and time with a zone designator, no fraction.
    static const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
    if (iso.match(text).hasMatch()) {
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (dt.isValid())
            return dt;
    }
    return std::nullopt;
}
