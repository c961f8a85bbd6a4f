#include "Server.h"

#include "ApiError.h"
#include "Auth.h"
#include "ClientAddress.h"
#include "Cluster.h"
#include "Connections.h"
#include "Database.h"
#include "FailureLog.h"
#include "HttpTypes.h"
#include "Mail.h"
#include "MapTiles.h"
#include "MemoryRelease.h"
#include "Migrations.h"
#include "Registry.h"
#include "Reminders.h"
#include "RequestBudget.h"
#include "Rest.h"
#include "RestParse.h"
#include "Rpc.h"
#include "Schema.h"
#include "Seed.h"
#include "Storage.h"
#include "Values.h"
#include "handlers/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <curl/curl.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Requests answered at once, at most: worker threads start as requests find
// every one busy, so an idle gateway holds a few. Slow and idle clients wait in
// the connection reader, never in a worker (see Connections.h).
constexpr int kWorkers = 64;
// How long a stuck worker may delay the exit after SIGTERM.
constexpr int kStopGraceSeconds = 10;
// No single statement of a request may hold a worker longer than this.
constexpr int kStatementBudgetMs = 10000;
// The gateway's own connections (sign-in, token checks, mail): short
// statements, so fewer than the workers suffice.
constexpr int kAdminConnections = 16;
// Edge functions run on connections of their own, so however many run at once,
// sign-in and the token check of every request never wait behind them.
constexpr int kFunctionConnections = 8;
// Request connections on the smallest machine: room for a request to be served
// while another's session waits on the disk or the network.
constexpr int kMinRequestConnections = 4;

// Request connections: as many as the database can run side by side, not one per
// worker. More sessions than cores only take turns on them, contending for the
// server's locks and each paying a cold session's setup, so every request gets
// slower; workers beyond these wait their turn for a connection in order. The
// cores are those the gateway may run on (a container's or taskset's share), not
// the machine's: pinned to two cores of eight it opened sixteen sessions, each a
// server process that plans every statement cold, where two cores run two at once.
int requestConnections()
{
    return std::clamp(2 * QThread::idealThreadCount(), kMinRequestConnections, kWorkers);
}
// Threads that open and warm the request connections at start: enough to have
// them all ready within a second, few enough to leave the machine to the server.
int warmingThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

// Warms a new request session: a caller with no user (who sees no row) calls each
// non-volatile function a row policy uses, so the row-level-security helpers are
// compiled and their queries planned, and plans a read of every table it may
// read, so each table's relation, policies and indexes are loaded. On the demo
// data that is 60-100 ms of the server's time per session; a cold session
// adds the same to its first request, and when a burst of clients finds every
// session cold at once they queue behind each other for several hundred ms. Each
// statement stands alone (one that fails is skipped), and all of it is rolled
// back: no role, setting or row outlives it.
void warmRequestSession(Database &db)
{
    // The token check every request runs first, before it takes the caller's role; nobody has the nil id.
    try {
        db.scalar(QStringLiteral("SELECT auth.caller_claims($1::uuid, NULL)"),
                  {QStringLiteral("00000000-0000-0000-0000-000000000000")});
    } catch (const ApiError &) {
    }
    Database::Transaction tx(db);
    db.actAs(QStringLiteral("authenticated"), Database::userClaims({}, {}, {}));
    db.execScript(QStringLiteral(R"sql(
DO $warm$
DECLARE
    statement text;
BEGIN
    FOR statement IN
        SELECT format('SELECT %I.%I(%s)', n.nspname, p.proname,
                      (SELECT string_agg(CASE WHEN p.provariadic <> 0 AND a.i = p.pronargs THEN 'VARIADIC ' ELSE '' END
                                         || 'NULL::' || format_type(a.t, NULL), ', ' ORDER BY a.i)
                       FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY AS a(t, i)))
        FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE p.oid IN (SELECT refobjid FROM pg_depend
                        WHERE classid = 'pg_policy'::regclass AND refclassid = 'pg_proc'::regclass)
          AND p.prokind = 'f' AND p.provolatile <> 'v' AND has_function_privilege(p.oid, 'EXECUTE')
        UNION ALL
        SELECT format('EXPLAIN SELECT * FROM %I.%I', n.nspname, c.relname)
        FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
          AND has_table_privilege(c.oid, 'SELECT')
    LOOP
        BEGIN
            EXECUTE statement;
        EXCEPTION WHEN OTHERS THEN
            NULL; -- the first request that needs it pays for it, as without the warm-up
        END;
    END LOOP;
END
$warm$)sql"));
}

// The database of a private cluster.
const QString kDatabaseName = QStringLiteral("tilmora");

// A random secret kept in the data folder, readable by the owner only.
QByteArray readOrCreateSecret(const QString &path)
{
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        const QByteArray hex = existing.readAll().trimmed();
        const QByteArray secret = QByteArray::fromHex(hex);
        if (secret.size() < 32)
            throw std::runtime_error("secret file is too short: " + path.toStdString());
        return secret;
    }
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), secret.size());
    const QByteArray hex = secret.toHex() + '\n';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, hex.constData(), hex.size()) != hex.size() || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    return secret;
}

const char *statusText(int status)
{
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 408:
        return "Request timeout";
    case 413:
        return "Payload too large";
    case 414:
        return "URI too long";
    case 416:
        return "Range not satisfiable";
    case 431:
        return "Request header fields too large";
    default:
        return status >= 500 ? "Internal server error" : "Request refused";
    }
}

struct Context
{
    QString dataDir;
    QString publishableKey;
    // Declared before the pools: destroyed after them, so the server stops once
    // every connection is closed.
    std::unique_ptr<Cluster> cluster;
    // Requests: logged in as `authenticator`, which holds no rights of its own;
    // each request's transaction takes the role of its caller.
    std::unique_ptr<DatabasePool> requests;
    // The gateway's own work (auth schema, token checks, mail): the database owner.
    std::unique_ptr<DatabasePool> admin;
    // Edge functions, also as the database owner (they check their caller themselves).
    std::unique_ptr<DatabasePool> functions;
    // Holds this run's advisory lock for as long as the gateway serves.
    std::unique_ptr<Database> runLock;
    Schema schema;
    Registry registry;
    QList<ClientAddress::Subnet> trustedProxies;
    qint64 maxRows = 0;
    std::unique_ptr<Storage> storage;
    // Declared after the pools: stopped before them.
    std::unique_ptr<Mail::Courier> courier;
    std::unique_ptr<Reminders> reminders;
};

// Runs `work` on a request connection inside one transaction as the signed-in
// caller, so row-level security decides what exists; commits when it returns
// a success, rolls back on an error answer or an exception. What the answer
// leaves to be done once its rows are kept (a stored file moved into place or
// removed) runs after the commit, and never when there is none. A deadlock or
// serialization failure runs the whole request once more, and so does a
// connection lost before the commit (the database restarted or ended the
// session): nothing of the transaction was kept, so running it again on a fresh
// connection cannot apply it twice. A commit whose connection is lost is not
// run again: whether it took is unknown, and the answer says so.
template <typename Work> HttpResponse asCaller(const Context &c, const Caller &who, Work &&work)
{
    for (int attempt = 0;; ++attempt) {
        bool committing = false;
        try {
            DatabasePool::Lease db = c.requests->acquire();
            Database::Transaction tx(*db);
            // Checked and switched in the same round trip as the work's first statement.
            Auth::enterAsCaller(*db, who);
            HttpResponse out = work(*db);
            if (out.status < 400) {
                committing = true;
                tx.commit();
                for (const auto &step : std::exchange(out.afterCommit, {}))
                    step();
            }
            return out;
        } catch (const ApiError &e) {
            const QString code = e.body().value(QStringLiteral("code")).toString();
            const bool conflict = code == QLatin1String("40001") || code == QLatin1String("40P01");
            const bool lost = Database::isConnectionLoss(code);
            if (committing && lost)
                throw ApiError::postgres(
                    503, QStringLiteral("08007"),
                    QStringLiteral("The connection to the database was lost while the change was being saved, so "
                                   "whether it was saved is unknown. Reload to see whether it was before trying "
                                   "again."));
            if (attempt > 0 || !(conflict || lost))
                throw;
        }
    }
}

// The address a request comes from: its peer, or the client a trusted proxy names.
QString clientAddress(const httplib::Request &req, const QList<ClientAddress::Subnet> &trustedProxies)
{
    QStringList forwardedFor;
    for (auto [at, end] = req.headers.equal_range("X-Forwarded-For"); at != end; ++at)
        forwardedFor.append(QString::fromStdString(at->second));
    return ClientAddress::of(QString::fromStdString(req.remote_addr), forwardedFor.join(u','), trustedProxies);
}

HttpRequest convert(const httplib::Request &req, const QList<ClientAddress::Subnet> &trustedProxies)
{
    HttpRequest r;
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    // The query is split here rather than by the server library, which cuts values
    // at a second '='; '+' is a space, as PostgREST reads it.
    const std::string &target = req.target;
    const auto question = target.find('?');
    if (question != std::string::npos) {
        const QByteArray query = QByteArray::fromStdString(target.substr(question + 1));
        for (const QByteArray &item : query.split('&')) {
            if (item.isEmpty())
                continue;
            const qsizetype eq = item.indexOf('=');
            auto decode = [](QByteArray part) {
                part.replace('+', ' ');
                return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
            };
            r.query.append({decode(eq < 0 ? item : item.left(eq)), eq < 0 ? QString() : decode(item.mid(eq + 1))});
        }
    }
    for (const auto &[k, v] : req.headers) {
        // The server library adds the peer's address and port as headers; a
        // client can send headers of the same names, so neither is trusted.
        const QString name = QString::fromStdString(k).toLower();
        if (name != QLatin1String("remote_addr") && name != QLatin1String("remote_port"))
            r.headers.insert(name, QString::fromStdString(v));
    }
    r.remoteAddress = clientAddress(req, trustedProxies);
    r.body = QByteArray::fromStdString(req.body);
    return r;
}

void apply(const HttpResponse &out, httplib::Response &res)
{
    res.status = out.status;
    for (const auto &[k, v] : out.headers)
        res.set_header(k.toStdString(), v.toStdString());
    if (!out.body.isEmpty() || out.status != 204) {
        // Copied once, straight into the answer: a page of a thousand plants is 200 KB,
        // and each copy of it costs fresh memory.
        res.set_content(out.body.constData(), size_t(out.body.size()), out.contentType.toStdString());
    }
}

HttpResponse jsonReply(int status, const QJsonValue &value)
{
    HttpResponse r;
    r.status = status;
    if (!value.isUndefined())
        r.body = Values::jsonText(value).toUtf8();
    else if (status == 200)
        r.status = 204;
    return r;
}

QJsonObject bodyObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    return doc.object();
}

using RouteHandler = std::function<HttpResponse(const HttpRequest &, const httplib::Match &)>;

// The imagery paints each farm's spaces as the database holds them, read
// again at most every 30 seconds.
void refreshFarmSites(const Context &c)
{
    static std::mutex mutex;
    static std::optional<std::chrono::steady_clock::time_point> last;
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (last && now - *last < std::chrono::seconds(30))
        return;
    last = now;
    try {
        const DatabasePool::Lease db = c.admin->acquire();
        MapTiles::setFarmSites(MapTiles::farmSites(*db));
    } catch (const std::exception &) {
        // The imagery keeps the farms it had; the next tile tries again.
        last.reset();
    }
}

HttpResponse errorReply(const ApiError &e)
{
    HttpResponse out;
    out.status = e.status();
    out.body = QJsonDocument(e.body()).toJson(QJsonDocument::Compact);
    if (e.retryAfter() > 0)
        out.headers.append({"Retry-After", QByteArray::number(e.retryAfter())});
    return out;
}

// Answers `req` with what `handler` returns, or with the error it throws.
template <typename Handler>
void respond(const Context &ctx, const httplib::Request &req, httplib::Response &res, Handler &&handler)
{
    HttpResponse out;
    try {
        // A JSON body is counted as what parsing it will build before it is parsed.
        if (!RequestBudget::holdParsedBody(RequestBudget::kindOf(req.method, req.path), req.body.data(),
                                           req.body.size()))
            throw RequestBudget::busy();
        out = handler(convert(req, ctx.trustedProxies));
    } catch (const ApiError &e) {
        out = errorReply(e);
        // Every server-side failure is logged; its cause never reaches the client.
        if (e.status() >= 500)
            FailureLog::write(QString::number(e.status()) + QString::fromUtf8(e.what()),
                              QStringLiteral("%1 %2 answered %3: %4")
                                  .arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                                  .arg(e.status())
                                  .arg(QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        out = errorReply(ApiError::internal(QString::fromUtf8(e.what())));
        FailureLog::write(QString::fromUtf8(e.what()),
                          QStringLiteral("%1 %2 failed: %3")
                              .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                                   QString::fromUtf8(e.what())));
    }
    // The answer is held until the client has taken it: counted in the budget
    // with the copy the server writes from, or, past it, not given.
    if (!RequestBudget::holdAnswer(size_t(out.body.size()) * RequestBudget::kAnswerCopies))
        out = errorReply(RequestBudget::busy());
    apply(out, res);
}

httplib::Server::Handler route(const Context &ctx, RouteHandler handler)
{
    return [&ctx, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        respond(ctx, req, res, [&](const HttpRequest &r) { return handler(r, req.matches); });
    };
}

// Whether a request carries the publishable key, or goes where none is needed:
// signed links are opened with no headers; public functions take none either.
// Map tiles are fetched by the map view without headers, and the store-style
// version lookup is asked without them.
bool keyAccepted(const Context &ctx, const httplib::Request &req)
{
    const std::string &path = req.path;
    const bool keyless = (req.method == "GET" && path.rfind("/storage/v1/object/sign/", 0) == 0) ||
                         (req.method == "GET" && path.rfind("/tiles/", 0) == 0) ||
                         (path.rfind("/functions/v1/", 0) == 0 &&
                          ctx.registry.isPublicFunction(QString::fromStdString(path.substr(14)))) ||
                         (req.method == "GET" && path == "/lookup");
    const std::string key = req.get_header_value("apikey");
    return keyless || (!key.empty() && QString::fromStdString(key) == ctx.publishableKey);
}

HttpResponse invalidKeyReply()
{
    HttpResponse out;
    out.status = 401;
    out.body = R"({"message":"Invalid API key","hint":"Double check the publishable API key."})";
    return out;
}

// What a request's head says it will take, once judged.
struct Head
{
    QString person;   // whose requests in flight it counts among
    size_t held = 0;  // what its body holds of the memory budget
    size_t limit = 0; // its kind's body limit
};

// Judges a request by its head, before any of its body is read: its caller's
// token, its length against its kind's limit, and for a large body its route.
// Throws the refusal. `lengthUnknown`: a body that may come without a
// Content-Length (HTTP/2) is judged as one of its kind's limit.
Head judgeHead(const Context &c, const httplib::Request &req, bool lengthUnknown = false)
{
    using Kind = RequestBudget::Kind;
    const std::string &path = req.path;
    const Kind kind = RequestBudget::kindOf(req.method, path);
    const bool chunked = req.has_header("Transfer-Encoding");
    if (chunked && kind != Kind::Upload)
        throw ApiError::postgres(411, QStringLiteral("PGRST411"),
                                 QStringLiteral("Send the request with a Content-Length."));
    auto startsWith = [&path](std::string_view prefix) { return path.compare(0, prefix.size(), prefix) == 0; };
    const std::string authorization = req.get_header_value("Authorization");
    const bool signedLink = req.method == "GET" && startsWith("/storage/v1/object/sign/");
    const bool function = kind == Kind::Function;
    const QString functionName = function ? QString::fromStdString(path.substr(14)) : QString();
    const bool needsToken = startsWith("/rest/v1/") || path == "/auth/v1/logout" ||
                            (startsWith("/storage/v1/object/") && !signedLink) ||
                            (function && (!c.registry.isPublicFunction(functionName) || !authorization.empty()));
    // Requests in flight are counted per user; without a token, per client address.
    const QString person =
        needsToken ? Auth::decodeBearer(QString::fromStdString(authorization)).userId
                   : QStringLiteral("address ") + ClientAddress::network(clientAddress(req, c.trustedProxies));
    size_t length = RequestBudget::bodyLimit(kind); // a chunked upload: its limit, checked as it arrives
    if (!chunked && !(lengthUnknown && !req.has_header("Content-Length"))) {
        const std::string given = req.get_header_value("Content-Length");
        length = given.empty() ? 0 : size_t(std::strtoull(given.c_str(), nullptr, 10));
        if (auto refused = RequestBudget::checkLength(kind, length))
            throw *refused;
    }
    if (length > RequestBudget::kSmallBody) {
        // A large body is read only for a route that exists.
        if (kind == Kind::Procedure && !c.schema.hasFunction(QString::fromStdString(path.substr(13))))
            throw ApiError::postgres(404, QStringLiteral("PGRST202"),
                                     QStringLiteral("Could not find the function public.%1 in the schema cache")
                                         .arg(QString::fromStdString(path.substr(13))));
        if (kind == Kind::Rows) {
            const QString table = QString::fromStdString(path.substr(9));
            if (!RestParse::isIdentifier(table) || !c.schema.table(table))
                throw ApiError::postgres(
                    404, QStringLiteral("PGRST205"),
                    QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(table));
        }
        if (function && !c.registry.function(functionName))
            throw ApiError::function(404, QStringLiteral("Function not found"));
    }
    return Head{person, RequestBudget::heldFor(kind, length), RequestBudget::bodyLimit(kind)};
}

// Judges a request by its head (judgeHead) and takes its share of the memory
// budget and of its caller's requests in flight. Throws the refusal; admitted,
// the request holds its share until it ends.
void admit(const Context &c, RequestBudget &budget, const httplib::Request &req)
{
    const Head head = judgeHead(c, req);
    if (auto refused = budget.admit(head.person, head.held))
        throw *refused;
}

// The judgement of a request's head, as the workers would judge it, before any
// of its body is taken (by the HTTP/2 front, or the HTTP/1.1 connection reader):
// the refusal, or whose share the body is.
Http2Front::Verdict judgeHeadBeforeBody(const Context &c, const Http2Front::Head &head)
{
    httplib::Request req;
    req.method = head.method;
    req.target = head.target;
    req.path = httplib::detail::decode_url(head.target.substr(0, head.target.find('?')), false);
    for (const auto &[name, value] : head.headers)
        req.headers.emplace(name, value);
    if (!head.cookie.empty())
        req.headers.emplace("cookie", head.cookie);
    if (!head.contentLength.empty())
        req.headers.emplace("Content-Length", head.contentLength);
    req.remote_addr = head.peerIp;
    Http2Front::Verdict verdict;
    HttpResponse refusal;
    try {
        if (!keyAccepted(c, req)) {
            refusal = invalidKeyReply();
        } else {
            const Head judged = judgeHead(c, req, true);
            verdict.client = judged.person.toStdString();
            verdict.maxBody = judged.limit;
            return verdict;
        }
    } catch (const ApiError &e) {
        refusal = errorReply(e);
    }
    verdict.status = refusal.status;
    verdict.headers.emplace_back("content-type", "application/json");
    for (const auto &[name, value] : refusal.headers)
        verdict.headers.emplace_back(name.toLower().toStdString(), value.toStdString());
    verdict.body = refusal.body.toStdString();
    return verdict;
}

QString match(const httplib::Match &m, int i)
{
    return QString::fromStdString(m[i].str());
}

// Brings the database up to date: bootstrap where it is missing (or asked
// for), then every migration not yet applied, then the demo seed when asked and
// the database holds no organization yet.
void prepareDatabase(const ServerOptions &options, const QString &dataDir, Database &admin, bool ownCluster)
{
    if (ownCluster || options.bootstrap || Migrations::needsBootstrap(admin))
        Migrations::bootstrap(admin);
    const QStringList applied = Migrations::apply(admin);
    if (!applied.isEmpty())
        std::printf("applied migrations %s\n", applied.join(QStringLiteral(", ")).toUtf8().constData());
    if (options.seed == QLatin1String("demo")) {
        const bool empty =
            admin.scalar(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM public.organizations)")).toBool();
        if (empty) {
            seedDemo(admin, dataDir);
            if (options.plants > 0) {
                Database::Transaction tx(admin);
                seedLargeTagInventory(admin, options.tagStock);
                seedBulkPlants(admin, options.plants);
                tx.commit();
            }
            // Planner statistics for the rows just written, before the first request: until autovacuum
            // comes round, the planner would take the seeded organization for a small one and sort
            // all its plants for every register page instead of reading the page from its index.
            admin.execScript(QStringLiteral("ANALYZE"));
        }
    }
}

} // namespace

int runServer(const ServerOptions &options)
{
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium failed to start\n");
        return 1;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "libcurl failed to start\n");
        return 1;
    }
    // Signals are taken by one thread that stops the server, never by the workers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Context ctx;
    try {
        QDir().mkpath(options.dataDir);
        ctx.dataDir = QDir(options.dataDir).absolutePath();
        ChildProcess::setScratchFolder(QDir(ctx.dataDir).absoluteFilePath(QStringLiteral("scratch")));
        ctx.publishableKey = options.publishableKey;
        ctx.trustedProxies = options.trustedProxies;
        ctx.maxRows = options.maxRows;
        Auth::configure(readOrCreateSecret(QDir(ctx.dataDir).absoluteFilePath(QStringLiteral("jwt.secret"))),
                        options.tokenTtlSeconds);
        ctx.storage = std::make_unique<Storage>(
            ctx.dataDir, readOrCreateSecret(QDir(ctx.dataDir).absoluteFilePath(QStringLiteral("storage.secret"))));
        QString adminConninfo;
        QString requestConninfo;
        if (options.databaseUrl.isEmpty()) {
            ctx.cluster = std::make_unique<Cluster>(QDir(ctx.dataDir).absoluteFilePath(QStringLiteral("postgres")));
            ctx.cluster->start();
            ctx.cluster->ensureDatabase(kDatabaseName);
            adminConninfo = ctx.cluster->conninfo(kDatabaseName, Cluster::superuser());
            requestConninfo = ctx.cluster->conninfo(kDatabaseName, QStringLiteral("authenticator"));
        } else {
            adminConninfo = options.databaseUrl;
            QList<QPair<QString, QString>> login{
                {QStringLiteral("user"), QStringLiteral("authenticator")},
                {QStringLiteral("password"), qEnvironmentVariable("TILMORA_AUTHENTICATOR_PASSWORD")}};
            requestConninfo = Database::withConninfo(options.databaseUrl, login);
        }
        // The session that prepares the database then holds the run's lock (below): a
        // session costs the server tens of milliseconds to start and end, and tests
        // start gateways by the hundred.
        ctx.runLock = std::make_unique<Database>(adminConninfo);
        prepareDatabase(options, ctx.dataDir, *ctx.runLock, ctx.cluster != nullptr);
        if (options.prepareOnly)
            return 0;
        ctx.admin = std::make_unique<DatabasePool>(adminConninfo, kAdminConnections, kStatementBudgetMs);
        // This run's id stamps the readings it opens, and its lock says the run lives: a
        // reading a run that ended had open can never finish, and ends failed, its scan
        // given back (readings of other gateways on the same database are left alone).
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ctx.runLock->exec(QStringLiteral("SELECT pg_advisory_lock(public.tl_gateway_run_lock($1::uuid))"), {run});
        ctx.runLock->exec(QStringLiteral("SELECT public.fail_interrupted_site_plan_readings()"));
        ctx.runLock->exec(QStringLiteral("SELECT public.fail_interrupted_plant_checks()"));
        ctx.functions = std::make_unique<DatabasePool>(adminConninfo, kFunctionConnections, kStatementBudgetMs);
        ctx.functions->setSessionSetting(QStringLiteral("tilmora.gateway_run"), run);
        ctx.requests = std::make_unique<DatabasePool>(requestConninfo, requestConnections(), kStatementBudgetMs);
        // The procedures build invitation links from this, never from what a caller sends.
        ctx.requests->setSessionSetting(QStringLiteral("tilmora.portal_origin"), options.portalOrigin);
        // Fails here, not at the first request, when requests cannot log in: on a
        // connection of the pool, which then serves the first request, unless the pool's
        // connections are all to be warmed first.
        if (options.warmSessions)
            Database(requestConninfo).scalar(QStringLiteral("SELECT 1"));
        else
            ctx.requests->acquire()->scalar(QStringLiteral("SELECT 1"));
        if (options.warmSessions) {
            // Every connection of both pools opened and warmed behind the listening line, so a
            // burst of clients right after the start finds them ready.
            ctx.requests->setWarmUp(warmRequestSession);
            ctx.requests->openAhead(requestConnections(), warmingThreads());
            ctx.admin->setWarmUp(Auth::warmSession);
            ctx.admin->openAhead(kAdminConnections);
        }
        // Unwarmed, a session is opened when a request first needs it: each is a server
        // process that costs the database tens of milliseconds to start and end, and a
        // backend started for one client (a test's) uses a few of them.
        ctx.schema = Schema::load(*ctx.admin->acquire());
        registerAllHandlers(ctx.registry);
        Mail::Settings mail;
        mail.mailDir = QDir(ctx.dataDir).absoluteFilePath(QStringLiteral("mail"));
        mail.smtpUrl = options.smtpUrl;
        mail.smtpUser = options.smtpUser;
        mail.smtpPassword = options.smtpPassword;
        mail.from = options.mailFrom;
        mail.portalOrigin = options.portalOrigin;
        ctx.courier = std::make_unique<Mail::Courier>(*ctx.admin, mail);
        ctx.reminders = std::make_unique<Reminders>(*ctx.admin);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start: %s\n", e.what());
        return 1;
    }

    HttpServer server(options.requestReadSeconds, kWorkers);
    // The largest body of any kind; each kind's own limit is checked before its body is read.
    server.set_payload_max_length(RequestBudget::kUploadBody);
    RequestBudget budget(RequestBudget::kTotalBytes, options.requestsPerPerson);
    server.setHeadCheck([&ctx](const Http2Front::Head &head) { return judgeHeadBeforeBody(ctx, head); });
    // What large requests freed, and what the gateway freed before it came to rest, goes back to the system.
    const MemoryRelease::Background givingBack([&budget] { return budget.admitted(); });

    server.set_pre_routing_handler([&ctx, &budget](const httplib::Request &req, httplib::Response &res) {
        if (!keyAccepted(ctx, req)) {
            apply(invalidKeyReply(), res);
            return httplib::Server::HandlerResponse::Handled;
        }
        try {
            admit(ctx, budget, req);
        } catch (const ApiError &e) {
            apply(errorReply(e), res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const Context &c = ctx;
    // The caller of a request that runs on the gateway's own connection, checked there.
    auto caller = [&c](const HttpRequest &r) {
        return Auth::verifyBearer(*c.admin->acquire(), r.header(QStringLiteral("authorization")));
    };
    // The caller of a request that runs as the caller (asCaller): the token here, the
    // user inside the request's own transaction.
    auto bearer = [](const HttpRequest &r) { return Auth::decodeBearer(r.header(QStringLiteral("authorization"))); };

    server.Post("/auth/v1/token", route(c, [&c](const HttpRequest &r, const httplib::Match &) {
                    const QString grant = r.queryValue(QStringLiteral("grant_type"));
                    if (grant == QLatin1String("password")) {
                        const QJsonObject body = bodyObject(r.body);
                        const QString address = ClientAddress::network(r.remoteAddress);
                        Auth::awaitSignInTurn(body, address); // holding no connection while it waits
                        return jsonReply(200, Auth::passwordGrant(*c.admin->acquire(), body, address));
                    }
                    DatabasePool::Lease db = c.admin->acquire();
                    if (grant == QLatin1String("refresh_token"))
                        return jsonReply(200, Auth::refreshGrant(*db, bodyObject(r.body)));
                    throw ApiError::auth(400, QStringLiteral("unsupported_grant_type"),
                                         QStringLiteral("Unsupported grant type"));
                }));

    server.Post("/auth/v1/logout", route(c, [&c, caller](const HttpRequest &r, const httplib::Match &) {
                    const Caller who = caller(r);
                    DatabasePool::Lease db = c.admin->acquire();
                    Database::Transaction tx(*db);
                    Auth::logout(*db, who, r.queryValue(QStringLiteral("scope")));
                    tx.commit();
                    return jsonReply(204, QJsonValue::Undefined);
                }));

    server.Post(R"(/rest/v1/rpc/([^/]+))", route(c, [&c, bearer](const HttpRequest &r, const httplib::Match &m) {
                    const Caller who = bearer(r);
                    HttpResponse out =
                        asCaller(c, who, [&](Database &db) { return Rpc::call(db, c.schema, match(m, 1), r.body); });
                    // A procedure may have queued e-mails: deliver them now rather than at the next round.
                    if (out.status < 400)
                        c.courier->wake();
                    return out;
                }));

    auto rest = route(c, [&c, bearer](const HttpRequest &r, const httplib::Match &m) {
        const Caller who = bearer(r);
        return asCaller(c, who,
                        [&](Database &db) { return Rest(db, c.schema, who, c.maxRows).handle(r, match(m, 1)); });
    });
    server.Get(R"(/rest/v1/([^/]+))", rest);
    server.Post(R"(/rest/v1/([^/]+))", rest);
    server.Patch(R"(/rest/v1/([^/]+))", rest);
    server.Delete(R"(/rest/v1/([^/]+))", rest);

    // Edge functions are the gateway's own code: they run on connections of their
    // own, taken only while they use them, and check their caller themselves.
    auto function = route(c, [&c, caller](const HttpRequest &r, const httplib::Match &m) {
        const QString name = match(m, 1);
        const FunctionHandler *handler = c.registry.function(name);
        if (!handler)
            throw ApiError::function(404, QStringLiteral("Function not found"));
        std::optional<Caller> who;
        if (!c.registry.isPublicFunction(name) || !r.header(QStringLiteral("authorization")).isEmpty())
            who = caller(r);
        QJsonObject body;
        if (r.method == QLatin1String("GET")) {
            if (!c.registry.isPublicFunction(name))
                throw ApiError::function(405, QStringLiteral("Method not allowed"));
            for (const auto &[k, v] : r.query)
                body.insert(k, v);
        } else {
            body = bodyObject(r.body);
        }
        FunctionCall call(*c.functions, who, body, c.dataDir);
        const FunctionReply reply = (*handler)(call);
        return jsonReply(reply.status, reply.body);
    });
    server.Post(R"(/functions/v1/([^/]+))", function);
    server.Get(R"(/functions/v1/([^/]+))", function);
    // The update check asks a store-style lookup service at "/lookup?bundleId=";
    // here the public app-version function answers it.
    server.Get("/lookup", route(c, [&c](const HttpRequest &r, const httplib::Match &) {
                   const FunctionHandler *handler = c.registry.function(QStringLiteral("app-version"));
                   if (!handler)
                       throw ApiError::function(404, QStringLiteral("Function not found"));
                   QJsonObject body;
                   for (const auto &[k, v] : r.query)
                       body.insert(k, v);
                   FunctionCall call(*c.functions, std::nullopt, body, c.dataDir);
                   const FunctionReply reply = (*handler)(call);
                   return jsonReply(reply.status, reply.body);
               }));

    server.Get(R"(/tiles/imagery/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png)",
               route(c, [&c](const HttpRequest &, const httplib::Match &m) {
                   refreshFarmSites(c);
                   HttpResponse r;
                   r.body = MapTiles::imageryPng(match(m, 1).toInt(), match(m, 2).toInt(), match(m, 3).toInt());
                   if (r.body.isEmpty())
                       throw ApiError::function(404, QStringLiteral("No such tile"));
                   r.contentType = "image/png";
                   r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
                   return r;
               }));
    server.Get(R"(/tiles/(dark/)?(\d{1,2})/(\d{1,7})/(\d{1,7})\.png)",
               route(c, [](const HttpRequest &, const httplib::Match &m) {
                   HttpResponse r;
                   r.body =
                       MapTiles::tilePng(match(m, 2).toInt(), match(m, 3).toInt(), match(m, 4).toInt(), m[1].matched);
                   if (r.body.isEmpty())
                       throw ApiError::function(404, QStringLiteral("No such tile"));
                   r.contentType = "image/png";
                   r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
                   return r;
               }));

    // Object metadata is read and written as the caller, under the storage
    // policies; a signed link is checked by its signature and its signer's access,
    // and read by the gateway.
    server.Post(R"(/storage/v1/object/sign/([^/]+)/(.+))",
                route(c, [&c, bearer](const HttpRequest &r, const httplib::Match &m) {
                    const Caller who = bearer(r);
                    return asCaller(c, who, [&](Database &db) {
                        return c.storage->sign(db, who, match(m, 1), match(m, 2), r.body);
                    });
                }));
    server.Get(R"(/storage/v1/object/sign/([^/]+)/(.+))", route(c, [&c](const HttpRequest &r, const httplib::Match &m) {
                   return c.storage->download(*c.admin->acquire(), match(m, 1), match(m, 2),
                                              r.queryValue(QStringLiteral("token")));
               }));
    // An upload goes to disk as it arrives, and into place once its row is committed.
    auto upload = [&c, bearer](const HttpRequest &r, const httplib::Match &m, std::shared_ptr<StagedFile> file) {
        const Caller who = bearer(r);
        return asCaller(c, who, [&](Database &db) {
            return c.storage->upload(
                db, who, match(m, 1), match(m, 2), r.header(QStringLiteral("content-type")), file,
                r.header(QStringLiteral("x-upsert")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        });
    };
    const std::string uploadPath = R"(/storage/v1/object/((?!sign/)[^/]+)/(.+))";
    server.Post(uploadPath,
                [&c, upload](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
                    respond(c, req, res, [&](const HttpRequest &r) {
                        std::shared_ptr<StagedFile> file = c.storage->stage();
                        bool tooLarge = false;
                        const bool whole = read([&](const char *data, size_t length) {
                            tooLarge = file->size() + qint64(length) > qint64(RequestBudget::kUploadBody);
                            return !tooLarge && file->write(data, length);
                        });
                        if (tooLarge)
                            throw RequestBudget::tooLarge(RequestBudget::kUploadBody);
                        if (!whole || !file->finish())
                            throw ApiError::postgres(400, QStringLiteral("PGRST400"),
                                                     QStringLiteral("The upload did not arrive whole."));
                        return upload(r, req.matches, file);
                    });
                });
    // An empty file comes without a body to read.
    server.Post(uploadPath, route(c, [&c, upload](const HttpRequest &r, const httplib::Match &m) {
                    std::shared_ptr<StagedFile> file = c.storage->stage();
                    if (!file->finish())
                        throw ApiError::internal(QStringLiteral("cannot stage an empty upload"));
                    return upload(r, m, file);
                }));
    server.Delete(
        R"(/storage/v1/object/([^/]+))", route(c, [&c, bearer](const HttpRequest &r, const httplib::Match &m) {
            const Caller who = bearer(r);
            return asCaller(c, who, [&](Database &db) { return c.storage->remove(db, who, match(m, 1), r.body); });
        }));

    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(
                QJsonDocument(QJsonObject{{QStringLiteral("message"), QString::fromLatin1(statusText(res.status))}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString(),
                "application/json");
    });

    const int port = server.bindListening("127.0.0.1", options.port);
    if (port < 0) {
        if (options.port == 0)
            std::fprintf(stderr, "cannot bind 127.0.0.1\n");
        else
            std::fprintf(stderr, "cannot bind 127.0.0.1:%d\n", options.port);
        return 1;
    }

    std::atomic<bool> signalled{false};
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread signalThread([&]() {
        int received = 0;
        sigwait(&stopSignals, &received);
        signalled = true;
        server.shutDown();
        // Workers finish their request; one stuck past the grace time does not
        // keep the process from exiting (its transaction is rolled back, and the
        // private server, losing its parent, shuts down cleanly).
        std::unique_lock lock(stopMutex);
        if (!stopped.wait_for(lock, std::chrono::seconds(kStopGraceSeconds), [&] { return done; })) {
            std::fprintf(stderr, "a worker did not stop within %d s; exiting anyway\n", kStopGraceSeconds);
            std::fflush(stderr);
            ::_exit(0);
        }
    });
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    {
        std::lock_guard lock(stopMutex);
        done = true;
    }
    stopped.notify_all();
    // Wake the signal thread when the server stopped for another reason.
    if (!signalled)
        pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    return 0;
}
