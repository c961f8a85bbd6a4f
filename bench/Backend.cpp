// Local backend: the REST page against the same query run directly.

#include "BenchSupport.h"

#include "Database.h"
#include "HttpTypes.h"
#include "LocalBackend.h"
#include "Registry.h"
#include "Rest.h"
#include "Schema.h"
#include "Values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <httplib.h>
#include <libpq-fe.h>
#include <mutex>
#include <random>
#include <thread>

namespace {

// SQL run straight on the backend's database, as its owner (no row-level
// security) or, inside asUser(), as a signed-in user like a request.
class Direct
{
public:
    explicit Direct(const QString &conninfo) : m_db(conninfo) {}

    // Runs `sql`, reading every row; the row count.
    int run(const QString &sql, const QVariantList &params,
            const std::function<void(const QVariantList &)> &onRow = {}) const
    {
        const QList<QVariantList> rows = m_db.queryRaw(sql, params);
        if (onRow)
            for (const QVariantList &r : rows)
                onRow(r);
        return int(rows.size());
    }
    void exec(const QString &sql, const QVariantList &params = {}) { m_db.exec(sql, params); }
    // Runs `work` in a transaction as `userId` with the role a request takes.
    template <typename Work> void asUser(const QString &userId, Work &&work)
    {
        Database::Transaction tx(m_db);
        m_db.actAs(QStringLiteral("authenticated"), Database::userClaims(userId));
        work();
        tx.commit();
    }

private:
    Database m_db;
};

GatewaySession ownerSession(LocalBackend &backend)
{
    for (const auto &c : backend.credentials()) {
        if (c.role != QLatin1String("Owner"))
            continue;
        httplib::Client client("127.0.0.1", QUrl(backend.url()).port());
        const QJsonObject body{{QStringLiteral("email"), c.email}, {QStringLiteral("password"), c.password}};
        const auto reply =
            client.Post("/auth/v1/token?grant_type=password", {{"apikey", backend.publishableKey().toStdString()}},
                        QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        if (!reply || reply->status != 200)
            fail(QStringLiteral("password sign-in refused"));
        const QJsonObject session = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
        GatewaySession s;
        s.apiKey = backend.publishableKey().toStdString();
        s.bearer = session.value(QStringLiteral("access_token")).toString().toStdString();
        s.userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        return s;
    }
    fail(QStringLiteral("no demo owner among the seeded sign-ins"));
}

// The register's kind of page: one stage, the space and cultivar names embedded.
std::string plantsPage(const std::string &org, int limit, int offset)
{
    return "/rest/v1/plants?select=id,official_uid,lifecycle_stage,planting_date,"
           "location:locations!plants_location_id_fkey(name),cultivar:cultivars(name)"
           "&organization_id=eq." +
           org +
           "&lifecycle_stage=eq.vegetative&deleted_at=is.null&order=official_uid,id&limit=" + std::to_string(limit) +
           "&offset=" + std::to_string(offset);
}

// The same page as one hand-written statement building the same JSON.
const QString kDirectPage = QStringLiteral(
    "SELECT coalesce(json_agg(json_build_object('id', p.id, 'official_uid', p.official_uid, 'lifecycle_stage', "
    "p.lifecycle_stage, 'planting_date', p.planting_date, 'location', CASE WHEN l.id IS NOT NULL THEN "
    "json_build_object('name', l.name) END, 'cultivar', CASE WHEN c.id IS NOT NULL THEN json_build_object('name', "
    "c.name) END)), '[]')::text FROM (SELECT * FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = "
    "'vegetative' AND deleted_at IS NULL ORDER BY official_uid, id LIMIT $2::int) p "
    "LEFT JOIN locations l ON l.id = p.location_id LEFT JOIN cultivars c ON c.id = p.cultivar_id");

// ---- The gateway against the same statements run directly (pgbench) ---------

// The statement the gateway runs for `GET /rest/v1/<table>?<query>` as `userId`, with its
// values in order: the gateway's own REST layer run in this process on a traced connection.
struct Statement
{
    QString sql;
    QStringList values;
};

Statement gatewayStatement(const QString &conninfo, const QString &userId, const QString &table,
                           const std::string &pathAndQuery)
{
    Database db(conninfo);
    const Schema schema = Schema::load(db);
    HttpRequest request;
    request.method = QStringLiteral("GET");
    const std::string query = pathAndQuery.substr(pathAndQuery.find('?') + 1);
    for (const auto &[k, v] : QUrlQuery(QString::fromStdString(query)).queryItems(QUrl::FullyDecoded))
        request.query.append({k, v});
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace"));
    FILE *trace = std::fopen(QFile::encodeName(tracePath).constData(), "w");
    {
        Database::Transaction tx(db);
        db.actAs(QStringLiteral("authenticated"), Database::userClaims(userId));
        db.exec(QStringLiteral("SELECT 1")); // the transaction's setup goes out before the trace starts
        PQtrace(db.handle(), trace);
        PQsetTraceFlags(db.handle(), PQTRACE_SUPPRESS_TIMESTAMPS);
        Rest(db, schema, Caller{userId, {}, {}}).handle(request, table);
        PQuntrace(db.handle());
    }
    std::fclose(trace);
    QFile file(tracePath);
    file.open(QIODevice::ReadOnly);
    Statement out;
    // F <length> Parse "<name>" "<text>" <types...>, then F <length> Bind "" "<name>" <formats> <count> (<length>
    // '<value>')...
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4 || fields.at(0) != "F")
            continue;
        const QByteArray rest = fields.mid(3).join('\t');
        if (fields.at(2) == "Parse" && out.sql.isEmpty()) {
            const qsizetype open = rest.indexOf("\" \"") + 3;
            const qsizetype close = rest.lastIndexOf('"');
            out.sql = QString::fromUtf8(rest.mid(open, close - open));
        } else if (fields.at(2) == "Bind" && out.values.isEmpty()) {
            static const QRegularExpression value(QStringLiteral(R"(\d+ '([^']*)')"));
            auto it = value.globalMatch(QString::fromUtf8(rest));
            while (it.hasNext())
                out.values.append(it.next().captured(1));
        }
    }
    if (out.sql.isEmpty())
        fail(QStringLiteral("the gateway's statement for %1 was not seen").arg(table));
    return out;
}

// pgbench running `statement` as `userId` in a transaction per run with the role and claims a
// request takes, prepared, one client: the median of `runs` runs in ms.
double pgbenchMs(const QString &conninfo, const QString &userId, const Statement &statement, int runs)
{
    const QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql"))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    const QString pgbench = bins.isEmpty() ? QStringLiteral("pgbench")
                                           : QStringLiteral("/usr/lib/postgresql/%1/bin/pgbench").arg(bins.first());
    QTemporaryDir dir;
    QString sql = statement.sql;
    for (qsizetype i = statement.values.size(); i >= 1; --i)
        sql.replace(QStringLiteral("$%1").arg(i), QStringLiteral(":p%1").arg(i));
    QFile script(dir.filePath(QStringLiteral("read.sql")));
    script.open(QIODevice::WriteOnly);
    script.write("BEGIN;\nSELECT set_config('request.jwt.claims', :claims, true), set_config('role', 'authenticated', "
                 "true);\n" +
                 sql.simplified().toUtf8() + ";\nCOMMIT;\n");
    script.close();
    QStringList args{QStringLiteral("-n"),
                     QStringLiteral("-M"),
                     QStringLiteral("prepared"),
                     QStringLiteral("-c"),
                     QStringLiteral("1"),
                     QStringLiteral("-t"),
                     QString::number(runs),
                     QStringLiteral("-l"),
                     QStringLiteral("--log-prefix=") + dir.filePath(QStringLiteral("log")),
                     QStringLiteral("-f"),
                     script.fileName(),
                     QStringLiteral("-D"),
                     QStringLiteral("claims=") + Values::jsonText(Database::userClaims(userId))};
    for (qsizetype i = 0; i < statement.values.size(); ++i)
        args << QStringLiteral("-D") << QStringLiteral("p%1=%2").arg(i + 1).arg(statement.values.at(i));
    args << conninfo;
    QProcess process;
    process.start(pgbench, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        fail(QStringLiteral("pgbench failed: ") + QString::fromUtf8(process.readAllStandardError()));
    QList<double> ms;
    for (const QFileInfo &log : QDir(dir.path()).entryInfoList({QStringLiteral("log.*")})) {
        QFile f(log.filePath());
        f.open(QIODevice::ReadOnly);
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> cells = line.split(' ');
            if (cells.size() >= 3)
                ms.append(cells.at(2).toDouble() / 1000.0);
        }
    }
    if (ms.isEmpty())
        fail(QStringLiteral("pgbench wrote no timings"));
    return median(ms);
}

// The gateway's median for `pathAndQuery` over one keep-alive connection.
double gatewayMs(httplib::Client &client, const GatewaySession &session, const std::string &pathAndQuery, int runs)
{
    QList<double> ms;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto reply = client.Get(pathAndQuery, headers(session));
        if (!reply || reply->status != 200)
            fail(QStringLiteral("GET failed: ") + QString::fromStdString(pathAndQuery));
        if (i > 0) // the first prepares the connection's session
            ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

void benchAgainstPgbench(const Options &options, const GatewaySession &session, int port, const QString &conninfo,
                         Direct &db)
{
    const int runs = options.quick ? 20 : 400;
    QString plant;
    db.run(QStringLiteral("SELECT id FROM plants WHERE organization_id = $1::uuid ORDER BY id LIMIT 1"),
           {QString::fromStdString(session.org)}, [&](const QVariantList &r) { plant = r.at(0).toString(); });
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const std::string single =
        "/rest/v1/plants?select=id,official_uid,lifecycle_stage,notes&id=eq." + plant.toStdString();
    const std::string page = plantsPage(session.org, options.quick ? 200 : 1000, 0);
    const double gatewaySingle = gatewayMs(client, session, single, runs);
    const double directSingle = pgbenchMs(
        conninfo, session.userId, gatewayStatement(conninfo, session.userId, QStringLiteral("plants"), single), runs);
    row(QStringLiteral("single-row read, gateway, 1 client"), gatewaySingle, QStringLiteral("ms"),
        QStringLiteral("its statement directly (pgbench)"), directSingle, QStringLiteral("<= 1.5x"));
    const int pageRuns = std::max(10, runs / 10);
    const double gatewayPage = gatewayMs(client, session, page, pageRuns);
    const double directPage = pgbenchMs(
        conninfo, session.userId, gatewayStatement(conninfo, session.userId, QStringLiteral("plants"), page), pageRuns);
    row(QStringLiteral("%1-row page, gateway, 1 client").arg(options.quick ? 200 : 1000), gatewayPage,
        QStringLiteral("ms"), QStringLiteral("its statement directly (pgbench)"), directPage,
        QStringLiteral("<= 1.2x"));
}

// ---- Bulk creation: create_plants with a tag per plant in one call ----------

// `create_plants` over HTTP for `quantity` individually tagged plants in one
// growing space of the organization's first farm, each run with a fresh range
// of the farm's plant tags (logged into its inventory before the timed call),
// against the same plant rows written directly into the database in one
// statement of a transaction that is rolled back.
void benchCreatePlants(const Options &options, const GatewaySession &session, int port, Direct &db)
{
    const int quantity = options.quick ? 100 : 10000;
    const QString org = QString::fromStdString(session.org);
    QString farm, space, pool;
    db.run(QStringLiteral("SELECT l.premises_id, l.id, (SELECT id FROM tag_pools t WHERE t.premises_id = "
                          "l.premises_id AND t.is_default) FROM locations l JOIN premises f ON f.id = l.premises_id "
                          "WHERE l.organization_id = $1::uuid AND l.operational_status = 'active' AND f.is_active AND "
                          "'growing' = ANY (l.purposes) ORDER BY f.name, l.name LIMIT 1"),
           {org}, [&](const QVariantList &r) {
               farm = r.at(0).toString();
               space = r.at(1).toString();
               pool = r.at(2).toString();
           });
    if (space.isEmpty())
        fail(QStringLiteral("no growing space for the bulk creation"));

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(120, 0);
    auto h = headers(session);
    QList<double> calls, direct;
    for (int round = 0; round <= options.runs; ++round) { // round 0 warms up and is not counted
        // A fresh range of available plant tags in the farm's inventory, untimed.
        const QString prefix = QStringLiteral("BULK%1X").arg(round, 2, 10, QLatin1Char('0'));
        db.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, tag_pool_id, uid, tag_type, "
                               "status) SELECT $1::uuid, $2::uuid, $3::uuid, $5::text || lpad(i::text, 6, '0'), "
                               "'plant', 'available' FROM generate_series(1, $4::int) i"),
                {org, farm, pool.isEmpty() ? QVariant() : QVariant(pool), quantity, prefix});
        const QJsonObject params{{QStringLiteral("p_premises"), farm},
                                 {QStringLiteral("p_location"), space},
                                 {QStringLiteral("p_quantity"), quantity},
                                 {QStringLiteral("p_stage"), QStringLiteral("vegetative")},
                                 {QStringLiteral("p_planting_date"), QStringLiteral("2026-12-01")},
                                 {QStringLiteral("p_start_tag"), prefix + QStringLiteral("000001")}};
        const std::string body = QJsonDocument(params).toJson(QJsonDocument::Compact).toStdString();
        QElapsedTimer timer;
        timer.start();
        const auto reply = client.Post("/rest/v1/rpc/create_plants", h, body, "application/json");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!reply || reply->status != 200)
            fail(QStringLiteral("create_plants failed: ") +
                 (reply ? QString::fromStdString(reply->body) : QStringLiteral("no answer")));
        const QJsonObject created = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
        if (created.value(QStringLiteral("plant_count")).toInt() != quantity ||
            created.value(QStringLiteral("tags_used")).toInt() != quantity)
            fail(QStringLiteral("create_plants answered ") + QString::fromStdString(reply->body));

        // The same plant rows written directly, in one transaction, then undone.
        timer.restart();
        db.exec(QStringLiteral("BEGIN"));
        db.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, origin_location_id, "
                               "batch_id, official_uid, internal_code, lifecycle_stage, source_type, planting_date) "
                               "SELECT $1::uuid, $2::uuid, $3::uuid, $3::uuid, $4::uuid, 'DIRECT' || lpad(i::text, 6, "
                               "'0'), 'direct-' || $5::text || '-' || i, 'vegetative', 'clone', '2026-12-01' "
                               "FROM generate_series(1, $6::int) i"),
                {org, farm, space, Database::newId(), round, quantity});
        const double directMs = double(timer.nsecsElapsed()) / 1e6;
        db.exec(QStringLiteral("ROLLBACK"));
        if (round > 0) {
            calls.append(ms);
            direct.append(directMs);
        }
    }
    row(QStringLiteral("create_plants, %1 tagged plants in one call, over HTTP").arg(quantity), median(calls),
        QStringLiteral("ms"), QStringLiteral("the plant rows alone, written directly"), median(direct),
        QStringLiteral("< 1000 ms"));
}

} // namespace

void benchBackend(const Options &options)
{
    const int extra = options.quick ? 1500 : 20000;
    const int pageRows = options.quick ? 200 : 1000;
    LocalBackend backend;
    startBackend(backend, extra);
    GatewaySession session = ownerSession(backend);
    Direct db(backend.databaseUrl());
    db.run(QStringLiteral("SELECT organization_id FROM plants GROUP BY organization_id ORDER BY count(*) DESC LIMIT 1"),
           {}, [&](const QVariantList &r) { session.org = r.at(0).toString().toStdString(); });

    const int port = QUrl(backend.url()).port();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    int restRows = 0;
    const double rest = medianMs(options.runs, [&] {
        const auto reply = client.Get(plantsPage(session.org, pageRows, 0), headers(session));
        if (!reply || reply->status != 200)
            fail(QStringLiteral("the plants page failed: ") +
                 (reply ? QString::fromStdString(reply->body) : QStringLiteral("no answer")));
        restRows = int(QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).array().size());
    });
    int directRows = 0;
    // Under the same row-level security as the request, in a transaction of its own.
    const double direct = medianMs(options.runs, [&] {
        db.asUser(session.userId, [&] {
            db.run(kDirectPage, {QString::fromStdString(session.org), pageRows}, [&](const QVariantList &r) {
                directRows = int(QJsonDocument::fromJson(r.at(0).toString().toUtf8()).array().size());
            });
        });
    });
    if (restRows != pageRows || directRows != pageRows)
        fail(QStringLiteral("the page has %1 rows over REST and %2 directly, not %3")
                 .arg(restRows)
                 .arg(directRows)
                 .arg(pageRows));
    row(QStringLiteral("plants page, %1 rows, filtered and embedded, over REST").arg(pageRows), rest,
        QStringLiteral("ms"), QStringLiteral("same page as one SQL statement, directly"), direct,
        QStringLiteral("<= 1.5x"));
    benchAgainstPgbench(options, session, port, backend.databaseUrl(), db);

    // 50 clients, each with its own keep-alive connection: four reads of a
    // 50-row page for every write of one plant's notes; first one client alone
    // with the same mix, the reference for the median.
    const int clients = options.quick ? 4 : 50;
    const int requestsEach = options.quick ? 10 : 100;
    QStringList plantIds;
    db.run(QStringLiteral("SELECT id FROM plants WHERE organization_id = $1::uuid AND deleted_at IS NULL ORDER BY id "
                          "LIMIT $2::int"),
           {QString::fromStdString(session.org), (clients + 1) * requestsEach},
           [&](const QVariantList &r) { plantIds.append(r.at(0).toString()); });
    if (plantIds.size() < (clients + 1) * requestsEach)
        fail(QStringLiteral("too few plants for the write load"));

    struct LoadResult
    {
        QList<double> latencies;
        QList<double> firsts; // each client's first request, on a connection of its own
        QList<double> later;  // the rest
        int failures = 0;
        int missing = 0;
        qsizetype acknowledged = 0;
        double perSecond = 0;
    };
    // `count` clients from the `first`-th on, each writing its own plants; every
    // acknowledged write is then checked in the database, row by row.
    auto runLoad = [&](int first, int count) {
        std::mutex lock;
        LoadResult result;
        QList<QPair<QString, QString>> acknowledged; // plant id, notes written
        std::atomic<int> failures{0};
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int c = first; c < first + count; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client mine("127.0.0.1", port);
                mine.set_keep_alive(true);
                mine.set_read_timeout(60, 0);
                std::mt19937 rng{unsigned(c)};
                QList<double> own;
                QList<QPair<QString, QString>> written;
                for (int i = 0; i < requestsEach; ++i) {
                    QElapsedTimer timer;
                    timer.start();
                    if (i % 5 == 4) {
                        const QString id = plantIds.at(c * requestsEach + i);
                        const QString notes = QStringLiteral("bench %1/%2").arg(c).arg(i);
                        const QJsonObject body{{QStringLiteral("notes"), notes}};
                        auto h = headers(session);
                        h.emplace("Prefer", "return=minimal");
                        const auto reply = mine.Patch(("/rest/v1/plants?id=eq." + id).toStdString(), h,
                                                      QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                                      "application/json");
                        if (reply && reply->status >= 200 && reply->status < 300)
                            written.append({id, notes});
                        else
                            ++failures;
                    } else {
                        const int offset = int(rng() % 20) * 50;
                        const auto reply = mine.Get(plantsPage(session.org, 50, offset), headers(session));
                        if (!reply || reply->status != 200)
                            ++failures;
                    }
                    own.append(double(timer.nsecsElapsed()) / 1e6);
                }
                std::lock_guard guard(lock);
                result.latencies.append(own);
                result.firsts.append(own.first());
                result.later.append(own.mid(1));
                acknowledged.append(written);
            });
        }
        for (auto &t : threads)
            t.join();
        result.perSecond = double(result.latencies.size()) / (double(wall.nsecsElapsed()) / 1e9);
        for (const auto &[id, notes] : acknowledged) {
            QString stored;
            db.run(QStringLiteral("SELECT notes FROM plants WHERE id = $1::uuid"), {id},
                   [&](const QVariantList &r) { stored = r.at(0).toString(); });
            if (stored != notes)
                ++result.missing;
        }
        result.failures = failures.load();
        result.acknowledged = acknowledged.size();
        return result;
    };
    const LoadResult lone = runLoad(clients, 1);
    const LoadResult load = runLoad(0, clients);
    std::printf("info\tconcurrent load: %d clients, %lld requests (%lld acknowledged writes), %d failed, "
                "%d acknowledged writes missing afterwards; one client alone: %lld requests, %d failed, "
                "%d acknowledged writes missing\n",
                clients, static_cast<long long>(load.latencies.size()), static_cast<long long>(load.acknowledged),
                load.failures, load.missing, static_cast<long long>(lone.latencies.size()), lone.failures,
                lone.missing);
    // Where the tail is: the first request of each client (a connection the gateway has not served
    // before) against the rest.
    std::printf("info\t%d clients: first request of each: median %.1f ms, slowest %.1f ms; the other requests: "
                "median %.1f ms, p99 %.1f ms\n",
                clients, median(load.firsts), percentile(load.firsts, 1.0), median(load.later),
                percentile(load.later, 0.99));
    const QString mix = QStringLiteral("%1 clients, 4 reads : 1 write").arg(clients);
    const double loneP50 = median(lone.latencies);
    row(QStringLiteral("latency median, one client alone, 4 reads : 1 write"), loneP50, QStringLiteral("ms"), QString(),
        0, QStringLiteral("-"));
    // Fifty clients in a closed loop on a few cores queue by design, so their
    // median says little; what they must get is the cores' worth of one client.
    // The cores this process may run on (a run pinned with taskset has fewer than the machine).
    const int cores = QThread::idealThreadCount();
    row(QStringLiteral("requests per second, ") + mix, load.perSecond, QStringLiteral("req/s"),
        QStringLiteral("one client's rate x the run's %1 cores").arg(cores), lone.perSecond * cores,
        QStringLiteral(">= 0.8x"));
    const double p50 = median(load.latencies);
    row(QStringLiteral("latency median, ") + mix, p50, QStringLiteral("ms"), QStringLiteral("one client alone"),
        loneP50, QStringLiteral("-"));
    row(QStringLiteral("latency p99, ") + mix, percentile(load.latencies, 0.99), QStringLiteral("ms"),
        QStringLiteral("median"), p50, QStringLiteral("<= 3x"));
    row(QStringLiteral("acknowledged writes missing afterwards"), load.missing + lone.missing, QStringLiteral("rows"),
        QStringLiteral("acknowledged writes"), double(load.acknowledged + lone.acknowledged), QStringLiteral("0"));
    if (load.missing + lone.missing > 0 || load.failures + lone.failures > 0)
        fail(QStringLiteral("the concurrent load lost writes or failed requests"));

    benchCreatePlants(options, session, port, db);
}
