// Side-by-side measurements of the app's screen loads and the local backend.
// Every row is a median over several runs next to a reference measured in the
// same run on the same backend, so the ratio means something on a shared,
// noisy machine even where the absolute times do not.
//
//   tilmora-bench [--quick] [--runs N] [overview] [backend] [register]
//
// `backend` also times create_plants with a tag per plant in one call.
//
// Each row goes to standard output as one tab-separated line:
//   row, what, value, unit, reference, reference value, ratio, target
// `--quick` shrinks every size so that a run only shows the programs still
// work (CI); its numbers mean nothing.
#include "AwaitTask.h"
#include "LocalBackend.h"
#include "Overview/OverviewViewModel.h"
#include "Plants/PlantsViewModel.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "overview/OverviewReads.h"
#include "shell/AppModel.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

struct Options
{
    bool quick = false;
    int runs = 7;
};

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = qsizetype(std::ceil(p * double(values.size()))) - 1;
    return values[std::clamp<qsizetype>(index, 0, values.size() - 1)];
}

// The median of `runs` timed calls in milliseconds, after one untimed warm-up.
double medianMs(int runs, const std::function<void()> &call)
{
    call();
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

void row(const QString &what, double value, const QString &unit, const QString &reference, double referenceValue,
         const QString &target)
{
    const QString ratio = referenceValue > 0 ? QString::number(value / referenceValue, 'f', 2) : QStringLiteral("-");
    std::printf("row\t%s\t%.2f\t%s\t%s\t%.2f\t%s\t%s\n", qPrintable(what), value, qPrintable(unit),
                qPrintable(reference), referenceValue, qPrintable(ratio), qPrintable(target));
    std::fflush(stdout);
}

// The app's client and app model signed in to `backend` as its demo owner.
void signIn(LocalBackend &backend, AppModel &app)
{
    SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
    for (const auto &c : backend.credentials()) {
        if (c.role == QLatin1String("Owner")) {
            awaitTask(app.signInAsync(c.email, c.password));
            if (app.phase() != AppModel::SignedIn)
                fail(QStringLiteral("the demo owner could not sign in"));
            return;
        }
    }
    fail(QStringLiteral("no demo owner among the seeded sign-ins"));
}

void startBackend(LocalBackend &backend, int extraPlants)
{
    QStringList args;
    if (extraPlants > 0)
        args << QStringLiteral("--plants") << QString::number(extraPlants);
    if (!backend.start(args))
        fail(QStringLiteral("the local backend did not start"));
}

// ---- Overview: the whole load against its slowest read alone ---------------

// One dashboard read on its own, with the query the dashboard sends.
QCoro::Task<> runRead(OverviewReads::Read read, OverviewReads::Scope scope)
{
    using R = OverviewReads::Read;
    namespace O = OverviewReads;
    auto &client = SupabaseClient::shared();
    switch (read) {
    case R::Farms:
        co_await client.selectJson(QStringLiteral("premises"), O::farms(scope));
        break;
    case R::Spaces:
        co_await client.selectJson(QStringLiteral("locations"), O::spaces(scope));
        break;
    case R::Cultivars:
        co_await client.selectJson(QStringLiteral("cultivars"), O::cultivars(scope));
        break;
    case R::LivingPlants:
        co_await client.rpc(QStringLiteral("get_living_plant_counts_by_premises"), O::procedureParams(scope));
        break;
    case R::Summary:
        co_await client.rpc(QStringLiteral("get_overview_summary"), O::procedureParams(scope));
        break;
    case R::HarvestsNeedingWeight:
        co_await client.count(QStringLiteral("harvest_batches"), O::harvestsNeedingWeight(scope));
        break;
    case R::Certificates:
        co_await client.selectJson(QStringLiteral("certificates"), O::certificates(scope));
        break;
    case R::WidgetSnapshots:
        co_await client.rpc(QStringLiteral("get_widget_snapshots"), O::procedureParams(scope));
        break;
    case R::ComplianceSummary:
        co_await client.rpc(QStringLiteral("get_compliance_summary"), O::complianceParams(scope));
        break;
    case R::MyOpenTasks:
        co_await client.count(QStringLiteral("tasks"), O::myOpenTasks(scope));
        break;
    case R::MemberCount:
        co_await client.selectJson(QStringLiteral("organization_memberships"), O::members(scope));
        break;
    case R::UnreadNotifications:
        co_await client.count(QStringLiteral("notifications"), O::unreadNotifications(scope));
        break;
    case R::HasSitePlan:
        co_await client.selectJson(QStringLiteral("site_plan_versions"), O::sitePlanVersions(scope));
        break;
    }
}

void benchOverview(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);

    OverviewViewModel model;
    const double load = medianMs(options.runs, [&] { awaitTask(model.load()); });
    if (!model.errorText().isEmpty())
        fail(QStringLiteral("the dashboard load failed: ") + model.errorText());

    OverviewReads::Scope scope;
    scope.orgId = app.orgId();
    scope.userId = app.userId();
    scope.permissions = app.permissions();
    if (!model.dashboard().farms.isEmpty())
        scope.farmInReach = model.dashboard().farms.first().id;
    double slowest = 0;
    QString slowestName;
    for (const auto &definition : OverviewReads::table()) {
        if (!OverviewReads::isSent(definition, scope))
            continue;
        const double alone = medianMs(options.runs, [&] { awaitTask(runRead(definition.read, scope)); });
        if (alone > slowest) {
            slowest = alone;
            slowestName = QString::fromLatin1(definition.name);
        }
    }
    row(QStringLiteral("Overview load, all farms, demo data"), load, QStringLiteral("ms"),
        QStringLiteral("slowest read alone (%1)").arg(slowestName), slowest, QStringLiteral("<= 1.2x"));
    ScreenCache::waitForBackgroundWork();
}

// ---- Local backend: the REST page against SQLite, and a concurrent load -----

class SqliteFile
{
public:
    explicit SqliteFile(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot open ") + path);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~SqliteFile() { sqlite3_close(m_db); }
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    // Runs `sql` with text parameters, reading every column of every row; the row count.
    int run(const char *sql, const QStringList &params, const std::function<void(sqlite3_stmt *)> &onRow = {})
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
        QList<QByteArray> bound;
        for (int i = 0; i < params.size(); ++i) {
            bound.append(params[i].toUtf8());
            sqlite3_bind_text(statement, i + 1, bound.last().constData(), int(bound.last().size()), SQLITE_STATIC);
        }
        int rows = 0;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c)
                sqlite3_column_text(statement, c);
            if (onRow)
                onRow(statement);
            ++rows;
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // Runs one statement that returns no rows (BEGIN, ROLLBACK, INSERT ... SELECT).
    void exec(const char *sql, const QStringList &params = {}) { insertEach(sql, {params}); }

    // One prepared statement stepped once per row of text parameters (null for
    // an empty text), the usual fastest way to write many rows.
    void insertEach(const char *sql, const QList<QStringList> &rows)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
        for (const QStringList &params : rows) {
            sqlite3_reset(statement);
            for (int i = 0; i < params.size(); ++i) {
                const QByteArray value = params[i].toUtf8();
                if (params[i].isEmpty())
                    sqlite3_bind_null(statement, i + 1);
                else
                    sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            }
            if (sqlite3_step(statement) != SQLITE_DONE) {
                const QString error = QString::fromUtf8(sqlite3_errmsg(m_db));
                sqlite3_finalize(statement);
                fail(error);
            }
        }
        sqlite3_finalize(statement);
    }

private:
    sqlite3 *m_db = nullptr;
};

QString text(sqlite3_stmt *statement, int column)
{
    const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return value ? QString::fromUtf8(value) : QString();
}

struct Session
{
    std::string apiKey;
    std::string bearer;
    std::string org;
};

httplib::Headers headers(const Session &session)
{
    return {{"apikey", session.apiKey}, {"Authorization", "Bearer " + session.bearer}};
}

Session ownerSession(LocalBackend &backend)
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
        Session s;
        s.apiKey = backend.publishableKey().toStdString();
        s.bearer = session.value(QStringLiteral("access_token")).toString().toStdString();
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

constexpr const char *kDirectPage =
    "SELECT p.id, p.official_uid, p.lifecycle_stage, p.planting_date, l.name, c.name FROM plants p "
    "LEFT JOIN locations l ON l.id = p.location_id LEFT JOIN cultivars c ON c.id = p.cultivar_id "
    "WHERE p.organization_id = ? AND p.lifecycle_stage = 'vegetative' AND p.deleted_at IS NULL "
    "ORDER BY p.official_uid, p.id LIMIT ? OFFSET 0";

// ---- Bulk creation: create_plants with a tag per plant in one call ----------

// `create_plants` over HTTP for `quantity` individually tagged plants in one
// growing space of the organization's first farm, each run with a fresh range
// of the farm's plant tags (logged into its inventory before the timed call),
// against the same plant rows written directly into the SQLite file in one
// transaction that is rolled back.
void benchCreatePlants(const Options &options, const Session &session, int port, SqliteFile &db)
{
    const int quantity = options.quick ? 100 : 10000;
    const QString org = QString::fromStdString(session.org);
    QString farm, space, pool;
    db.run("SELECT l.premises_id, l.id, (SELECT id FROM tag_pools t WHERE t.premises_id = l.premises_id AND "
           "t.is_default = 1) FROM locations l JOIN premises f ON f.id = l.premises_id WHERE l.organization_id = ? AND "
           "l.operational_status = 'active' AND f.is_active = 1 AND EXISTS (SELECT 1 FROM json_each(l.purposes) "
           "WHERE value = 'growing') ORDER BY f.name, l.name LIMIT 1",
           {org}, [&](sqlite3_stmt *s) {
               farm = text(s, 0);
               space = text(s, 1);
               pool = text(s, 2);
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
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < CAST(?4 AS INTEGER)) "
                "INSERT INTO tag_inventory (organization_id, premises_id, tag_pool_id, uid, tag_type, status) "
                "SELECT ?1, ?2, nullif(?3, ''), ?5 || printf('%06d', i), 'plant', 'available' FROM n",
                {org, farm, pool, QString::number(quantity), prefix});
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
        QList<QStringList> rows;
        rows.reserve(quantity);
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int i = 1; i <= quantity; ++i)
            rows.append({QUuid::createUuid().toString(QUuid::WithoutBraces), org, farm, space, batch,
                         QStringLiteral("DIRECT%1").arg(i, 6, 10, QLatin1Char('0')),
                         QStringLiteral("direct-%1-%2").arg(round).arg(i), now});
        timer.restart();
        db.exec("BEGIN");
        db.insertEach(
            "INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, batch_id, "
            "official_uid, internal_code, lifecycle_stage, source_type, planting_date, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, 'vegetative', 'clone', '2026-12-01', ?8)",
            rows);
        const double directMs = double(timer.nsecsElapsed()) / 1e6;
        db.exec("ROLLBACK");
        if (round > 0) {
            calls.append(ms);
            direct.append(directMs);
        }
    }
    row(QStringLiteral("create_plants, %1 tagged plants in one call, over HTTP").arg(quantity), median(calls),
        QStringLiteral("ms"), QStringLiteral("the plant rows alone, written directly to SQLite"), median(direct),
        QStringLiteral("< 2000 ms"));
}

void benchBackend(const Options &options)
{
    const int extra = options.quick ? 1500 : 20000;
    const int pageRows = options.quick ? 200 : 1000;
    LocalBackend backend;
    startBackend(backend, extra);
    Session session = ownerSession(backend);
    SqliteFile db(backend.databaseFile());
    db.run("SELECT organization_id FROM plants GROUP BY organization_id ORDER BY count(*) DESC LIMIT 1", {},
           [&](sqlite3_stmt *s) { session.org = text(s, 0).toStdString(); });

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
    const double direct = medianMs(options.runs, [&] {
        directRows = db.run(kDirectPage, {QString::fromStdString(session.org), QString::number(pageRows)});
    });
    if (restRows != pageRows || directRows != pageRows)
        fail(QStringLiteral("the page has %1 rows over REST and %2 directly, not %3")
                 .arg(restRows)
                 .arg(directRows)
                 .arg(pageRows));
    row(QStringLiteral("plants page, %1 rows, filtered and embedded, over REST").arg(pageRows), rest,
        QStringLiteral("ms"), QStringLiteral("same query on the SQLite file"), direct, QStringLiteral("<= 2x"));

    // 50 clients, each with its own keep-alive connection: four reads of a
    // 50-row page for every write of one plant's notes.
    const int clients = options.quick ? 4 : 50;
    const int requestsEach = options.quick ? 10 : 100;
    QStringList plantIds;
    db.run("SELECT id FROM plants WHERE organization_id = ? AND deleted_at IS NULL ORDER BY id LIMIT ?",
           {QString::fromStdString(session.org), QString::number(clients * requestsEach)},
           [&](sqlite3_stmt *s) { plantIds.append(text(s, 0)); });
    if (plantIds.size() < clients * requestsEach / 5 + clients)
        fail(QStringLiteral("too few plants for the write load"));

    std::mutex lock;
    QList<double> latencies;
    QList<QPair<QString, QString>> acknowledged; // plant id, notes written
    std::atomic<int> failures{0};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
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
            latencies.append(own);
            acknowledged.append(written);
        });
    }
    for (auto &t : threads)
        t.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    int missing = 0;
    for (const auto &[id, notes] : acknowledged) {
        QString stored;
        db.run("SELECT notes FROM plants WHERE id = ?", {id}, [&](sqlite3_stmt *s) { stored = text(s, 0); });
        if (stored != notes)
            ++missing;
    }
    const double perSecond = double(latencies.size()) / seconds;
    std::printf("info\tconcurrent load: %d clients, %lld requests (%lld acknowledged writes), %d failed, "
                "%d acknowledged writes missing afterwards\n",
                clients, static_cast<long long>(latencies.size()), static_cast<long long>(acknowledged.size()),
                failures.load(), missing);
    const QString mix = QStringLiteral("%1 clients, 4 reads : 1 write").arg(clients);
    row(QStringLiteral("requests per second, ") + mix, perSecond, QStringLiteral("req/s"), QString(), 0,
        QStringLiteral("-"));
    const double p50 = median(latencies);
    row(QStringLiteral("latency median, ") + mix, p50, QStringLiteral("ms"), QString(), 0, QStringLiteral("-"));
    row(QStringLiteral("latency p99, ") + mix, percentile(latencies, 0.99), QStringLiteral("ms"),
        QStringLiteral("median"), p50, QStringLiteral("-"));
    row(QStringLiteral("acknowledged writes missing afterwards"), missing, QStringLiteral("rows"),
        QStringLiteral("acknowledged writes"), double(acknowledged.size()), QStringLiteral("0"));
    if (missing > 0 || failures > 0)
        fail(QStringLiteral("the concurrent load lost writes or failed requests"));

    benchCreatePlants(options, session, port, db);
}

// ---- Register: first page at scale, and select-all --------------------------

double registerFirstPage(const Options &options, LocalBackend &backend)
{
    AppModel app;
    signIn(backend, app);
    ScreenCache::clearAll();
    PlantsViewModel model;
    model.setViewMode(QStringLiteral("plants"));
    const double ms = medianMs(options.runs, [&] { awaitTask(model.load()); });
    if (!model.errorText().isEmpty() || model.currentRowCount() == 0)
        fail(QStringLiteral("the register's first page did not load: ") + model.errorText());
    ScreenCache::waitForBackgroundWork();
    return ms;
}

void benchRegister(const Options &options)
{
    const int large = options.quick ? 3000 : 100000;
    double demo = 0;
    {
        LocalBackend backend;
        startBackend(backend, 0);
        demo = registerFirstPage(options, backend);
    }
    LocalBackend backend;
    startBackend(backend, large);
    const double big = registerFirstPage(options, backend);
    row(QStringLiteral("register first page, demo + %1 plants").arg(large), big, QStringLiteral("ms"),
        QStringLiteral("demo-sized register"), demo, QStringLiteral("<= 1.2x"));

    // Select-all over one stage (a fifth of the added plants): how long the
    // whole selection takes, and the longest the event loop was held at once.
    AppModel app;
    signIn(backend, app);
    PlantsViewModel model;
    model.setViewMode(QStringLiteral("plants"));
    model.setStageFilter(QStringLiteral("vegetative"));
    awaitTask(model.load());
    model.beginSelecting();
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer watchdog;
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    watchdog.start();
    awaitTask(model.selectAllMatching());
    watchdog.stop();
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    const double all = double(total.nsecsElapsed()) / 1e6;
    std::printf("info\tselect-all: %d plants selected in %.0f ms\n", model.selectionSize(), all);
    row(QStringLiteral("select-all over %1 plants: longest event-loop block").arg(model.selectionSize()), longest,
        QStringLiteral("ms"), QStringLiteral("the 50 ms a frame may take"), 50, QStringLiteral("<= 1x"));
    ScreenCache::waitForBackgroundWork();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TilmoraBench"));
    QCoreApplication::setApplicationName(QStringLiteral("TilmoraBench"));
    QStandardPaths::setTestModeEnabled(true);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("Small sizes and one run: a check only."));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs per median (default 7)."),
                                  QStringLiteral("n"));
    parser.addOptions({quick, runs});
    parser.addPositionalArgument(QStringLiteral("parts"), QStringLiteral("overview, backend, register (all)"));
    parser.process(application);

    Options options;
    options.quick = parser.isSet(quick);
    options.runs = options.quick ? 1 : std::max(1, parser.value(runs).toInt());
    if (!options.quick && !parser.isSet(runs))
        options.runs = 7;
    QStringList parts = parser.positionalArguments();
    if (parts.isEmpty())
        parts = {QStringLiteral("overview"), QStringLiteral("backend"), QStringLiteral("register")};

    const QMap<QString, std::function<void(const Options &)>> benches = {
        {QStringLiteral("overview"), benchOverview},
        {QStringLiteral("backend"), benchBackend},
        {QStringLiteral("register"), benchRegister},
    };
    try {
        for (const QString &part : parts) {
            const auto bench = benches.value(part);
            if (!bench)
                fail(QStringLiteral("unknown part ") + part);
            bench(options);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tilmora-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
