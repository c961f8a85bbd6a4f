// Side-by-side measurements of the app's screen loads and the local backend.
// Every row is a median over several runs next to a reference measured in the
// same run on the same backend, so the ratio means something on a shared,
// noisy machine even where the absolute times do not.
//
//   tilmora-bench [--quick] [--runs N] [overview] [signin] [backend] [register] [durability]
//
// `backend` also times create_plants with a tag per plant in one call.
//
// Each row goes to standard output as one tab-separated line:
//   row, what, value, unit, reference, reference value, ratio, target
// `--quick` shrinks every size so that a run only shows the programs still
// work (CI); its numbers mean nothing.
#include "AwaitTask.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "MapTiles.h"
#include "Notifications/NotificationsInboxViewModel.h"
#include "Overview/OverviewViewModel.h"
#include "Plants/PlantsViewModel.h"
#include "Seed.h"
#include "SitePlan/PlanCanvasItem.h"
#include "SitePlan/PlanSheetItem.h"
#include "SitePlan3D/SitePlan3DViewModel.h"
#include "SitePlanCapture/SitePlanTapScanModel.h"
#include "TagInventory/TagsViewModel.h"
#include "WidgetSnapshotStore.h"
#include "backend/LoadTrace.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "crew/CrewSessionManager.h"
#include "handlers/PlanReader.h"
#include "models/Premises.h"
#include "overview/OverviewReads.h"
#include "scene3d/Scene3DGeometry.h"
#include "scene3d/SitePlan3DExport.h"
#include "scene3d/UsdzArchive.h"
#include "shell/AppModel.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include "Database.h"
#include "HttpTypes.h"
#include "Registry.h"
#include "Rest.h"
#include "Schema.h"
#include "Values.h"

#include <libpq-fe.h>

#include <httplib.h>

#include <QBuffer>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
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
#include <sched.h>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <sys/types.h>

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

// `tagStock`: the large tag inventory's size with the added plants (0: the backend's own, 30,000).
void startBackend(LocalBackend &backend, int extraPlants, int tagStock = 0)
{
    // Sessions warmed as the gateway serves the app, not cold as under the tests.
    QStringList args{QStringLiteral("--session-warmup"), QStringLiteral("on")};
    if (extraPlants > 0)
        args << QStringLiteral("--plants") << QString::number(extraPlants);
    if (extraPlants > 0 && tagStock > 0)
        args << QStringLiteral("--tag-stock") << QString::number(tagStock);
    if (!backend.start(args))
        fail(QStringLiteral("the local backend did not start"));
}

// ---- Sign-in and crew unlock: from the press to the overview loaded ----------

// Runs `step` and then the overview's load as the shell does once the session
// changed: the overview starts when the app model says it may (signed in, or a
// new session epoch), beside whatever `step` still awaits. Milliseconds from
// the press until both are done.
double untilOverviewLoaded(AppModel &app, QCoro::Task<> step, const std::function<bool()> &overviewMayStart)
{
    QElapsedTimer timer;
    timer.start();
    while (!overviewMayStart() && !step.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!overviewMayStart())
        awaitTask(std::move(step)); // rethrows the step's failure
    if (!overviewMayStart())
        fail(QStringLiteral("the session did not change"));
    OverviewViewModel overview;
    awaitTask(overview.load());
    if (!step.isReady())
        awaitTask(std::move(step));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!overview.errorText().isEmpty())
        fail(QStringLiteral("the overview did not load: ") + overview.errorText());
    if (app.phase() != AppModel::SignedIn)
        fail(QStringLiteral("the app is not signed in"));
    return ms;
}

void benchSignIn(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
    LocalBackend::Credential owner;
    for (const auto &c : backend.credentials())
        if (c.role == QLatin1String("Owner"))
            owner = c;
    if (owner.email.isEmpty())
        fail(QStringLiteral("no demo owner among the seeded sign-ins"));

    // The overview alone, signed in: the reference of both rows.
    double overviewAlone = 0;
    {
        AppModel app;
        awaitTask(app.signInAsync(owner.email, owner.password));
        OverviewViewModel overview;
        overviewAlone = medianMs(options.runs, [&] { awaitTask(overview.load()); });
        app.signOut();
    }

    // A password sign-in from the sign-in screen, each from signed out with nothing cached.
    const double signIn = medianMs(options.runs, [&] {
        AppModel app;
        ScreenCache::clearAll();
        untilOverviewLoaded(app, app.signInAsync(owner.email, owner.password),
                            [&app] { return app.phase() == AppModel::SignedIn; });
        ScreenCache::waitForBackgroundWork();
        app.signOut();
    });
    row(QStringLiteral("password sign-in to the overview loaded"), signIn, QStringLiteral("ms"),
        QStringLiteral("the overview's load alone"), overviewAlone, QStringLiteral("<= 1000 ms"));

    // A crew operator's PIN at the lock, until the overview under the operator's session is
    // loaded; signed in as the first demo sign-in, whose organization has the crew device.
    const LocalBackend::Credential administrator = backend.credentials().value(0);
    AppModel app;
    awaitTask(app.signInAsync(administrator.email, administrator.password));
    CrewSessionManager &crew = CrewSessionManager::shared();
    awaitTask(crew.refreshOperators());
    QString operatorId;
    for (const CrewOperator &op : crew.roster())
        if (op.id != crew.adminOperatorId())
            operatorId = op.id;
    if (operatorId.isEmpty())
        fail(QStringLiteral("the demo has no crew operator (%1 on the roster) %2")
                 .arg(crew.roster().size())
                 .arg(crew.operatorsError()));
    const QString pin = backend.crewPin();
    const double unlock = medianMs(options.runs, [&] {
        // The lock's own reloads (the administrator's context back, then the roster)
        // settle first: they are not part of the unlock.
        const bool hadOperator = SupabaseClient::shared().operatorSession().has_value();
        const int locked = app.sessionEpoch();
        crew.presentLock();
        QDeadlineTimer settle(20000);
        while (((hadOperator && app.sessionEpoch() == locked) || crew.loadingOperators()) && !settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int epoch = app.sessionEpoch();
        untilOverviewLoaded(app, crew.unlock(operatorId, pin), [&app, epoch] { return app.sessionEpoch() != epoch; });
        if (crew.locked() || !SupabaseClient::shared().operatorSession())
            fail(QStringLiteral("the crew operator was not unlocked"));
        ScreenCache::waitForBackgroundWork();
    });
    row(QStringLiteral("crew unlock to the overview loaded"), unlock, QStringLiteral("ms"),
        QStringLiteral("the overview's load alone"), overviewAlone, QStringLiteral("<= 1000 ms"));
    crew.reset();
    app.signOut();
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

// The median over the traced loads of each read's phases, as times from the
// load's start, and of the load's own apply and snapshot: where the time goes.
void reportOverviewPhases(const QList<QList<LoadTrace::Span>> &traces, const QList<qint64> &starts)
{
    struct Marks
    {
        QList<double> issued, sent, firstByte, lastByte, decoded, decode;
    };
    QMap<QString, Marks> reads;
    QList<double> whole, lastByte, apply, applyEnd, snapshot;
    for (qsizetype i = 0; i < traces.size(); ++i) {
        const qint64 t0 = starts.at(i);
        auto at = [t0](qint64 ns) { return double(ns - t0) / 1e6; };
        double latest = 0;
        for (const LoadTrace::Span &s : traces.at(i)) {
            const double length = double(s.endNs - s.startNs) / 1e6;
            Marks &m = reads[s.what];
            if (s.phase == QLatin1String("send")) {
                m.issued.append(at(s.startNs));
                m.sent.append(at(s.endNs));
            } else if (s.phase == QLatin1String("first byte")) {
                m.firstByte.append(at(s.endNs));
            } else if (s.phase == QLatin1String("last byte")) {
                m.lastByte.append(at(s.endNs));
                latest = std::max(latest, at(s.endNs));
            } else if (s.phase == QLatin1String("decode")) {
                m.decoded.append(at(s.endNs));
                m.decode.append(length);
            } else if (s.phase == QLatin1String("apply")) {
                apply.append(length);
                applyEnd.append(at(s.endNs));
            } else if (s.phase == QLatin1String("snapshot")) {
                snapshot.append(length);
            } else if (s.phase == QLatin1String("load")) {
                whole.append(length);
            }
        }
        lastByte.append(latest);
    }
    auto ms = [](const QList<double> &v) {
        return v.isEmpty() ? QStringLiteral("-") : QString::number(median(v), 'f', 2);
    };
    std::printf("info\toverview phases, ms from the load's start (median of %lld loads): "
                "issued / request sent / first byte / last byte / decoded (decode time)\n",
                qlonglong(traces.size()));
    for (auto it = reads.cbegin(); it != reads.cend(); ++it) {
        const Marks &m = it.value();
        if (m.issued.isEmpty())
            continue;
        std::printf("info\t  %-48s %6s %6s %6s %6s %6s (%s)\n", qPrintable(it.key()), qPrintable(ms(m.issued)),
                    qPrintable(ms(m.sent)), qPrintable(ms(m.firstByte)), qPrintable(ms(m.lastByte)),
                    qPrintable(ms(m.decoded)), qPrintable(ms(m.decode)));
    }
    std::printf("info\t  last byte of the last read %s; apply %s (done at %s); whole load %s; snapshot after it %s\n",
                qPrintable(ms(lastByte)), qPrintable(ms(apply)), qPrintable(ms(applyEnd)), qPrintable(ms(whole)),
                qPrintable(ms(snapshot)));
    std::fflush(stdout);
}

void benchOverview(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);

    OverviewViewModel model;
    // Every load is traced: each read's send (waiting for a connection included),
    // first and last byte and decoding, then the apply and the snapshot, all on
    // one clock from the load's start.
    std::mutex traceLock;
    QList<LoadTrace::Span> spans;
    LoadTrace::setSink([&](const LoadTrace::Span &span) {
        std::lock_guard guard(traceLock);
        spans.append(span);
    });
    QList<double> loads;
    QList<QList<LoadTrace::Span>> traces;
    QList<qint64> starts;
    for (int i = 0; i <= options.runs; ++i) { // the first load warms up and is not counted
        {
            std::lock_guard guard(traceLock);
            spans.clear();
        }
        const qint64 start = LoadTrace::now();
        awaitTask(model.load());
        const qint64 end = LoadTrace::now();
        if (!model.errorText().isEmpty())
            fail(QStringLiteral("the dashboard load failed: ") + model.errorText());
        // The snapshot is written after the load, off its path: wait for it untimed.
        QDeadlineTimer deadline(2000);
        auto hasSnapshot = [&] {
            std::lock_guard guard(traceLock);
            return std::any_of(spans.cbegin(), spans.cend(),
                               [](const LoadTrace::Span &s) { return s.phase == QLatin1String("snapshot"); });
        };
        while (!hasSnapshot() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (i == 0)
            continue;
        loads.append(double(end - start) / 1e6);
        std::lock_guard guard(traceLock);
        spans.append(LoadTrace::Span{QStringLiteral("load"), QStringLiteral("overview"), start, end});
        traces.append(spans);
        starts.append(start);
    }
    LoadTrace::setSink({});
    const double load = median(loads);
    reportOverviewPhases(traces, starts);

    OverviewReads::Scope scope;
    scope.orgId = app.orgId();
    scope.userId = app.userId();
    scope.permissions = app.permissions();
    if (!model.dashboard().farms.isEmpty())
        scope.farmInReach = model.dashboard().farms.first().id;
    double slowest = 0;
    double sum = 0;
    QString slowestName;
    QStringList each;
    for (const auto &definition : OverviewReads::table()) {
        if (!OverviewReads::isSent(definition, scope))
            continue;
        const double alone = medianMs(options.runs, [&] { awaitTask(runRead(definition.read, scope)); });
        each.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(definition.name)).arg(alone, 0, 'f', 2));
        sum += alone;
        if (alone > slowest) {
            slowest = alone;
            slowestName = QString::fromLatin1(definition.name);
        }
    }
    // What the reads cost one after another: the load cannot be shorter than this
    // spread over the cores it gets.
    std::printf("info\toverview reads alone, ms: %s; together %.2f\n", qPrintable(each.join(QStringLiteral(", "))),
                sum);
    std::fflush(stdout);
    row(QStringLiteral("Overview load, all farms, demo data"), load, QStringLiteral("ms"),
        QStringLiteral("slowest read alone (%1)").arg(slowestName), slowest, QStringLiteral("<= 2x"));
    ScreenCache::waitForBackgroundWork();
}

// ---- Local backend: the REST page against the same query run directly --------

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

struct Session
{
    std::string apiKey;
    std::string bearer;
    std::string org;
    QString userId;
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

// The cores this process may run on (a run pinned with taskset has fewer than the machine).
int coresOfThisRun()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// The gateway's median for `pathAndQuery` over one keep-alive connection.
double gatewayMs(httplib::Client &client, const Session &session, const std::string &pathAndQuery, int runs)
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

void benchAgainstPgbench(const Options &options, const Session &session, int port, const QString &conninfo, Direct &db)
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
void benchCreatePlants(const Options &options, const Session &session, int port, Direct &db)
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

void benchBackend(const Options &options)
{
    const int extra = options.quick ? 1500 : 20000;
    const int pageRows = options.quick ? 200 : 1000;
    LocalBackend backend;
    startBackend(backend, extra);
    Session session = ownerSession(backend);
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
    const int cores = coresOfThisRun();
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

// ---- Durability: kill -9 of the gateway and of PostgreSQL during writes -----

// The gateway on a private cluster of its own (the test run's shared cluster
// must never be killed), started as a plain process so it can be killed.
class Gateway
{
public:
    explicit Gateway(const QString &dataDir) : m_dataDir(dataDir) {}
    ~Gateway()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(30000);
        }
    }
    int start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TL_LOCALBACKEND_BIN),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir,
                         QStringLiteral("--seed"), QStringLiteral("demo")});
        static const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            output += m_process.readAllStandardOutput();
            const auto m = ready.match(QString::fromUtf8(output));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
        fail(QStringLiteral("the gateway on a private cluster did not start"));
    }
    void kill9()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }
    // The cluster's server process, from its lock file.
    pid_t serverPid() const
    {
        QFile lock(m_dataDir + QStringLiteral("/postgres/data/postmaster.pid"));
        if (!lock.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the private cluster has no lock file"));
        return pid_t(lock.readLine().trimmed().toInt());
    }

private:
    QString m_dataDir;
    QProcess m_process;
};

// The demo owner's bearer on the gateway at `port` whose data folder is `dataDir`.
Session ownerOf(const QString &dataDir, int port)
{
    QFile file(dataDir + QStringLiteral("/demo-credentials.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("no demo credentials in ") + dataDir);
    const QStringList owner = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(' '));
    httplib::Client client("127.0.0.1", port);
    const std::string key = TL_DEFAULT_PUBLISHABLE_KEY;
    const QJsonObject body{{QStringLiteral("email"), owner.value(0)}, {QStringLiteral("password"), owner.value(1)}};
    const auto reply =
        client.Post("/auth/v1/token?grant_type=password", {{"apikey", key}},
                    QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    if (!reply || reply->status != 200)
        fail(QStringLiteral("password sign-in refused"));
    Session s;
    s.apiKey = key;
    s.bearer = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                   .object()
                   .value(QStringLiteral("access_token"))
                   .toString()
                   .toStdString();
    return s;
}

// Writers change plants' notes as fast as they can until `kill` strikes; then
// the gateway is started again on the same folder and every write that was
// acknowledged must be stored. Gives {missing, acknowledged}.
QPair<int, int> writesAcrossKill(Gateway &gateway, const QString &dataDir, int writers,
                                 const std::function<void()> &kill)
{
    int port = gateway.start();
    const Session session = ownerOf(dataDir, port);
    QStringList plantIds;
    {
        httplib::Client client("127.0.0.1", port);
        const auto reply = client.Get("/rest/v1/plants?select=id&deleted_at=is.null&limit=" + std::to_string(writers),
                                      headers(session));
        if (!reply || reply->status != 200)
            fail(QStringLiteral("cannot read plants"));
        for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).array())
            plantIds.append(v[QStringLiteral("id")].toString());
    }
    if (plantIds.size() < writers)
        fail(QStringLiteral("too few plants for the writers"));

    std::mutex lock;
    QHash<QString, QString> acknowledged; // plant id -> the last notes acknowledged for it
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            httplib::Client mine("127.0.0.1", port);
            mine.set_keep_alive(true);
            mine.set_read_timeout(10, 0);
            const QString id = plantIds.at(w);
            for (int i = 0; !stop; ++i) {
                const QString notes = QStringLiteral("durable %1/%2").arg(w).arg(i);
                auto h = headers(session);
                h.emplace("Prefer", "return=minimal");
                const auto reply = mine.Patch(("/rest/v1/plants?id=eq." + id).toStdString(), h,
                                              QJsonDocument(QJsonObject{{QStringLiteral("notes"), notes}})
                                                  .toJson(QJsonDocument::Compact)
                                                  .toStdString(),
                                              "application/json");
                if (reply && reply->status >= 200 && reply->status < 300) {
                    std::lock_guard guard(lock);
                    acknowledged.insert(id, notes);
                } else if (!reply) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto &t : threads)
        t.join();
    gateway.stop();

    port = gateway.start();
    const Session after = ownerOf(dataDir, port);
    httplib::Client client("127.0.0.1", port);
    int missing = 0;
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
        const auto reply = client.Get(("/rest/v1/plants?select=notes&id=eq." + it.key()).toStdString(), headers(after));
        const QJsonArray rows =
            reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).array() : QJsonArray();
        // A later write may have landed without its answer reaching the writer;
        // an acknowledged one must never be older than what is stored.
        const QString stored = rows.isEmpty() ? QString() : rows.first()[QStringLiteral("notes")].toString();
        const int storedStep = stored.section(QLatin1Char('/'), 1).toInt();
        const int ackStep = it.value().section(QLatin1Char('/'), 1).toInt();
        if (!stored.startsWith(it.value().section(QLatin1Char('/'), 0, 0)) || storedStep < ackStep)
            ++missing;
    }
    gateway.stop();
    return {missing, int(acknowledged.size())};
}

void benchDurability(const Options &options)
{
    const int writers = options.quick ? 4 : 16;
    QTemporaryDir dir;
    Gateway gateway(dir.path());
    const auto afterGatewayKill = writesAcrossKill(gateway, dir.path(), writers, [&] { gateway.kill9(); });
    row(QStringLiteral("acknowledged writes missing after kill -9 of the gateway"), afterGatewayKill.first,
        QStringLiteral("rows"), QStringLiteral("plants with an acknowledged write"), afterGatewayKill.second,
        QStringLiteral("0"));
    const auto afterServerKill =
        writesAcrossKill(gateway, dir.path(), writers, [&] { ::kill(gateway.serverPid(), SIGKILL); });
    row(QStringLiteral("acknowledged writes missing after kill -9 of PostgreSQL"), afterServerKill.first,
        QStringLiteral("rows"), QStringLiteral("plants with an acknowledged write"), afterServerKill.second,
        QStringLiteral("0"));
    if (afterGatewayKill.first > 0 || afterServerKill.first > 0)
        fail(QStringLiteral("acknowledged writes were lost"));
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

// The median over the traced loads of the tag inventory's phases, as times from
// the load's start: its pages (how many, the first's and the last's last byte,
// their decoding), the places, the screen's own applying of both, and a snapshot
// written on the load's path.
void reportTagPhases(const QList<QList<LoadTrace::Span>> &traces, const QList<qint64> &starts)
{
    QList<double> pages, firstPage, lastPage, decodeSum, decodeMax, places, apply, applyStart, placesApply, snapshot,
        whole;
    for (qsizetype i = 0; i < traces.size(); ++i) {
        const qint64 t0 = starts.at(i);
        auto at = [t0](qint64 ns) { return double(ns - t0) / 1e6; };
        double first = -1, last = 0, sum = 0, longest = 0, placed = 0;
        int count = 0;
        for (const LoadTrace::Span &s : traces.at(i)) {
            const double length = double(s.endNs - s.startNs) / 1e6;
            const bool inventory = s.what.endsWith(QLatin1String("tag_inventory"));
            if (s.phase == QLatin1String("last byte") && inventory) {
                ++count;
                first = first < 0 ? at(s.endNs) : std::min(first, at(s.endNs));
                last = std::max(last, at(s.endNs));
            } else if (s.phase == QLatin1String("last byte") && s.what.endsWith(QLatin1String("get_tag_places"))) {
                placed = at(s.endNs);
            } else if (s.phase == QLatin1String("decode") && inventory) {
                sum += length;
                longest = std::max(longest, length);
            } else if (s.phase == QLatin1String("apply") && s.what == QLatin1String("tags")) {
                apply.append(length);
                applyStart.append(at(s.startNs));
            } else if (s.phase == QLatin1String("apply") && s.what == QLatin1String("tag places")) {
                placesApply.append(length);
            } else if (s.phase == QLatin1String("snapshot")) {
                snapshot.append(length);
            } else if (s.phase == QLatin1String("load")) {
                whole.append(length);
            }
        }
        pages.append(count);
        firstPage.append(first);
        lastPage.append(last);
        decodeSum.append(sum);
        decodeMax.append(longest);
        places.append(placed);
    }
    auto ms = [](const QList<double> &v) {
        return v.isEmpty() ? QStringLiteral("-") : QString::number(median(v), 'f', 1);
    };
    std::printf("info	tag inventory phases, ms from the load's start (median of %lld loads): %s inventory reads, "
                "first answered %s, last %s; decoding %s in all (longest %s); places answered %s; rows applied from %s "
                "for %s; places applied in %s; snapshot on the load's path %s; whole load %s\n",
                qlonglong(traces.size()), qPrintable(ms(pages)), qPrintable(ms(firstPage)), qPrintable(ms(lastPage)),
                qPrintable(ms(decodeSum)), qPrintable(ms(decodeMax)), qPrintable(ms(places)),
                qPrintable(ms(applyStart)), qPrintable(ms(apply)), qPrintable(ms(placesApply)),
                qPrintable(ms(snapshot)), qPrintable(ms(whole)));
    std::fflush(stdout);
}

// The whole tag inventory load of the farm holding the most tags: every page,
// the names, the open requests and the places of its assigned plant tags.
// `tags` and `onPlants` say how large that inventory was.
double tagInventoryLoad(const Options &options, LocalBackend &backend, qint64 *tags, qint64 *onPlants)
{
    AppModel app;
    signIn(backend, app);
    Database db(backend.databaseUrl());
    const auto largest = db.queryOne(QStringLiteral(
        "SELECT premises_id, count(*) AS tags, count(*) FILTER (WHERE status = 'assigned' AND tag_type = 'plant') "
        "AS on_plants FROM tag_inventory GROUP BY premises_id ORDER BY count(*) DESC LIMIT 1"));
    if (!largest)
        fail(QStringLiteral("the demo holds no tags"));
    *tags = largest->value(QStringLiteral("tags")).toVariant().toLongLong();
    *onPlants = largest->value(QStringLiteral("on_plants")).toVariant().toLongLong();
    TagsViewModel model;
    model.setPremisesId(largest->value(QStringLiteral("premises_id")).toString());
    // Every timed load is traced: where its time goes is printed beside the row.
    std::mutex traceLock;
    QList<LoadTrace::Span> spans;
    QList<QList<LoadTrace::Span>> traces;
    QList<qint64> starts;
    LoadTrace::setSink([&](const LoadTrace::Span &span) {
        std::lock_guard guard(traceLock);
        spans.append(span);
    });
    QList<double> loads;
    for (int i = 0; i <= options.runs; ++i) { // the first load warms up and is not counted
        {
            std::lock_guard guard(traceLock);
            spans.clear();
        }
        const qint64 start = LoadTrace::now();
        awaitTask(model.runLoad());
        const qint64 end = LoadTrace::now();
        // The snapshot is written after the load, off its path: wait for it untimed.
        ScreenCache::waitForBackgroundWork();
        if (i == 0)
            continue;
        loads.append(double(end - start) / 1e6);
        std::lock_guard guard(traceLock);
        spans.append(LoadTrace::Span{QStringLiteral("load"), QStringLiteral("tags"), start, end});
        traces.append(spans);
        starts.append(start);
    }
    LoadTrace::setSink({});
    const double ms = median(loads);
    if (!model.errorText().isEmpty() || model.tags().size() != *tags)
        fail(QStringLiteral("the tag inventory did not load whole: ") + model.errorText());
    reportTagPhases(traces, starts);
    ScreenCache::waitForBackgroundWork();
    return ms;
}

void benchRegister(const Options &options)
{
    const int large = options.quick ? 3000 : 100000;
    // Under the sanitizers of the quick run, a 30,000-row screen costs most of its time limit.
    const int tagStock = options.quick ? 4000 : 0;
    double demo = 0;
    double demoTags = 0;
    qint64 tags = 0;
    qint64 onPlants = 0;
    {
        LocalBackend backend;
        startBackend(backend, 0);
        demo = registerFirstPage(options, backend);
        demoTags = tagInventoryLoad(options, backend, &tags, &onPlants);
    }
    LocalBackend backend;
    startBackend(backend, large, tagStock);
    const double big = registerFirstPage(options, backend);
    row(QStringLiteral("register first page, demo + %1 plants").arg(large), big, QStringLiteral("ms"),
        QStringLiteral("demo-sized register"), demo, QStringLiteral("<= 1.2x"));
    const double bigTags = tagInventoryLoad(options, backend, &tags, &onPlants);
    row(QStringLiteral("tag inventory load, %1 tags (%2 on plants)").arg(tags).arg(onPlants), bigTags,
        QStringLiteral("ms"), QStringLiteral("a demo farm's inventory"), demoTags, QStringLiteral("<= 1000 ms"));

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
        QStringLiteral("ms"), QStringLiteral("one frame at 60 Hz"), 16, QStringLiteral("<= 1x"));
    ScreenCache::waitForBackgroundWork();
}

// ---- Notification inbox: a long-kept inbox against the demo one --------------

// The first page of the demo owner's inbox and a mark-all, each a median, with
// `extra` unread notices added to the demo ones.
std::pair<double, double> inboxTimes(const Options &options, int extra)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);
    const auto addUnread = [&] {
        Database db(backend.databaseUrl());
        db.exec(QStringLiteral("UPDATE notifications SET read_at = NULL WHERE user_id = $1"), {app.userId()});
        if (extra > 0)
            db.exec(
                QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body, created_at) "
                               "SELECT $1, $2, 'org_notice', 'Notice ' || n, 'A notice kept for the benchmark.', "
                               "now() - n * interval '1 minute' FROM generate_series(1, $3) n"),
                {app.orgId(), app.userId(), extra});
    };
    addUnread();
    const double firstPage = medianMs(options.runs, [&] {
        NotificationsInboxViewModel inbox;
        awaitTask(inbox.loadNotices());
        if (inbox.notices()->count() == 0)
            fail(QStringLiteral("the inbox showed nothing"));
    });
    QList<double> marks;
    for (int i = 0; i < options.runs; ++i) {
        Database(backend.databaseUrl())
            .exec(QStringLiteral("UPDATE notifications SET read_at = NULL WHERE user_id = $1"), {app.userId()});
        NotificationsInboxViewModel inbox;
        awaitTask(inbox.loadNotices());
        QElapsedTimer timer;
        timer.start();
        awaitTask(inbox.writeAllRead());
        marks.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return {firstPage, median(marks)};
}

void benchInbox(const Options &options)
{
    const int extra = options.quick ? 1000 : 10000;
    const auto [demoPage, demoMark] = inboxTimes(options, 0);
    const auto [bigPage, bigMark] = inboxTimes(options, extra);
    row(QStringLiteral("notification inbox first page, %1 notices").arg(extra), bigPage, QStringLiteral("ms"),
        QStringLiteral("the demo inbox"), demoPage, QStringLiteral("<= 1.2x"));
    row(QStringLiteral("mark all read, %1 unread notices").arg(extra), bigMark, QStringLiteral("ms"),
        QStringLiteral("the demo inbox"), demoMark, QStringLiteral("<= 300 ms"));
    ScreenCache::waitForBackgroundWork();
}

// ---- Widget snapshots: the app's refresh of everything the board shows ------

// Fetching every widget snapshot of the demo organization and storing each one
// (decoded, re-encoded, written atomically), as the app does after sign-in.
void benchWidgets(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);
    const double refresh =
        medianMs(options.runs, [&] { awaitTask(WidgetSnapshotService::shared().refresh(app.orgId(), std::nullopt)); });
    if (WidgetSnapshotStore::keys().size() < 7)
        fail(QStringLiteral("the refresh stored %1 snapshots").arg(WidgetSnapshotStore::keys().size()));
    row(QStringLiteral("widget snapshot refresh (every snapshot fetched and stored)"), refresh, QStringLiteral("ms"),
        QStringLiteral("target"), 500, QStringLiteral("<= 500 ms"));
    ScreenCache::waitForBackgroundWork();
}

} // namespace

// A plan drawing read into areas (outlines and OCR of their labels), and the
// plan canvas drawing many areas frame by frame while it zooms and pans.
void benchSitePlan(const Options &options)
{
    QList<DrawnPlanArea> drawn;
    for (int i = 0; i < 40; ++i) {
        const int col = i % 8;
        const int line = i / 8;
        drawn.append({QStringLiteral("Bed %1").arg(i + 1), 0.03 + col * 0.12, 0.05 + line * 0.17, 0.1, 0.13});
    }
    const QByteArray plan = drawPlanImage(drawn, 2000, 1545);
    qsizetype found = 0;
    const double read = medianMs(std::min(options.runs, 3), [&] { found = PlanReader::read(plan).areas.size(); });
    row(QStringLiteral("read a 2000x1545 plan drawing, 40 areas (%1 found)").arg(found), read, QStringLiteral("ms"),
        QStringLiteral("target"), 3000, QStringLiteral("<= 3000 ms"));

    QVariantList areas;
    const int count = options.quick ? 60 : 300;
    for (int i = 0; i < count; ++i) {
        const double x = (i % 20) * 0.05;
        const double y = (i / 20) * (1.0 / 15);
        areas.append(
            QVariantMap{{QStringLiteral("key"), QStringLiteral("a%1").arg(i)},
                        {QStringLiteral("name"), QStringLiteral("Bed %1").arg(i + 1)},
                        {QStringLiteral("location_type"), QStringLiteral("indoor_canopy")},
                        {QStringLiteral("shape"),
                         QVariantMap{{QStringLiteral("type"), QStringLiteral("polygon")},
                                     {QStringLiteral("points"),
                                      QVariantList{QVariantList{x, y}, QVariantList{x + 0.045, y},
                                                   QVariantList{x + 0.045, y + 0.06}, QVariantList{x, y + 0.06}}}}}});
    }
    PlanCanvasItem canvas;
    canvas.setSize(QSizeF(1200, 900));
    canvas.setAreas(areas);
    QImage frame(1200, 900, QImage::Format_ARGB32_Premultiplied);
    QList<double> frames;
    for (int step = 0; step < 60; ++step) {
        if (step < 30)
            canvas.zoomAround(1 + step * 4.0 / 29, 600, 450);
        else
            canvas.panBy(-25, -15);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&frame);
        canvas.paint(&painter);
        painter.end();
        frames.append(double(timer.nsecsElapsed()) / 1e6);
    }
    row(QStringLiteral("plan canvas frame, %1 areas, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(frames.cbegin(), frames.cend()), QStringLiteral("ms"), QStringLiteral("one frame"), 16,
        QStringLiteral("<= 16 ms"));

    // The same areas drawn as the sheet of structures, each of the 60 views again.
    PlanSheetItem sheet;
    sheet.setSize(QSizeF(1200, 1200 * (PlanSheet::sheetHeight(4.0 / 3.0) + 150) / 1000));
    sheet.setAreas(areas);
    QImage sheetFrame(sheet.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    frames.clear();
    for (int step = 0; step < 60; ++step) {
        if (step < 30)
            sheet.zoomAround(1 + step * 4.0 / 29, 600, sheet.height() / 2);
        else
            sheet.panBy(-25, -15);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&sheetFrame);
        sheet.paint(&painter);
        painter.end();
        frames.append(double(timer.nsecsElapsed()) / 1e6);
    }
    row(QStringLiteral("plan sheet frame, %1 structures, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(frames.cbegin(), frames.cend()), QStringLiteral("ms"), QStringLiteral("one frame"), 16,
        QStringLiteral("<= 16 ms"));
}

// A tap-scan as measured by the person: from the tap on a roof of the
// captured picture to its footprint on the draft (the pin scanned by the
// backend's footprint reader, the draft read back).
void benchTapScan(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);
    const Database db(backend.databaseUrl());
    const QList<MapTiles::FarmSite> sites = MapTiles::farmSites(db);
    MapTiles::setFarmSites(sites);
    const Premises farm = app.farms().value(0);
    std::optional<MapTiles::ImageryStructure> roof;
    for (const MapTiles::FarmSite &site : sites) {
        if (site.address != farm.fullAddress())
            continue;
        for (const MapTiles::ImageryStructure &s : MapTiles::siteStructures(site))
            if (!roof && s.kind == QLatin1String("greenhouse"))
                roof = s;
    }
    if (!roof)
        fail(QStringLiteral("the first demo farm shows no greenhouse"));
    QList<double> times;
    for (int i = 0; i < options.runs; ++i) {
        SitePlanTapScanModel model;
        model.setProperty("premisesId", farm.id);
        model.setProperty("orgId", app.orgId());
        model.setProperty("imageryUrlTemplate", backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png"));
        model.located(true);
        awaitTask(model.captureAsync({roof->latitude, roof->longitude}, 200, 200));
        if (model.phase() != QLatin1String("ready"))
            fail(QStringLiteral("the capture failed: ") + model.problem() + model.errorText());
        QElapsedTimer timer;
        timer.start();
        model.tapAt(roof->latitude, roof->longitude);
        awaitTask(model.scanAllAsync());
        times.append(double(timer.nsecsElapsed()) / 1e6);
        if (model.areaCount() != 1)
            fail(QStringLiteral("the tap found %1 footprints").arg(model.areaCount()));
    }
    std::sort(times.begin(), times.end());
    row(QStringLiteral("tap-scan, from the tap to the footprint on the draft"), times.at(times.size() / 2),
        QStringLiteral("ms"), QStringLiteral("target"), 2000, QStringLiteral("<= 2000 ms"));
}

// ---- The gateway's memory under hostile files --------------------------------

// Kilobytes of the process's memory: its resident set now ("VmRSS") or at its
// peak since the last reset ("VmHWM").
qint64 memoryKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the gateway's memory"));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts the peak over from the memory in use now.
void resetPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        fail(QStringLiteral("cannot reset the gateway's peak memory (/proc/PID/clear_refs)"));
}

QByteArray encodedImage(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 6));
    for (int i = 1; i < 6; ++i)
        painter.drawRect(size.width() * i / 14, size.height() * i / 14, size.width() / 5, size.height() / 5);
    painter.setBrush(QColor(70, 150, 60));
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() * 2 / 3), size.width() / 6, size.height() / 6);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

// A PNG of 64 x 64 pixels whose header declares 30000 x 30000.
QByteArray declaringPng()
{
    QByteArray png = encodedImage({64, 64}, "PNG");
    const QByteArray side("\x00\x00\x75\x30", 4);
    png.replace(16, 4, side);
    png.replace(20, 4, side);
    return png;
}

// A PDF of one page of 9000 x 9000 points and no text: rendered for OCR.
QByteArray hugePagePdf()
{
    const QByteArray content = "0.5 g 100 100 8800 8800 re f";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9000 9000] /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Each reader of the gateway fed its worst input (an image declaring 900
// megapixels, the largest image it accepts, a PDF page of 9000 points): the
// gateway's peak resident memory while it reads, next to its memory idle.
void benchHostileInput(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    const qint64 pid = backend.processId();
    const Database db(backend.databaseUrl());
    // The first demo owner, signed in, and the first farm of their organization.
    HttpClient client(backend.url(), backend.publishableKey());
    QString ownerEmail;
    for (const auto &c : backend.credentials())
        if (c.role == QLatin1String("Owner") && ownerEmail.isEmpty()) {
            ownerEmail = c.email;
            client.signIn(c.email, c.password);
        }
    const QJsonObject owner =
        db.queryOne(QStringLiteral("SELECT m.organization_id::text AS org, (SELECT id::text FROM premises p "
                                   "WHERE p.organization_id = m.organization_id ORDER BY name LIMIT 1) AS farm "
                                   "FROM organization_memberships m JOIN auth.users u ON u.id = m.user_id "
                                   "WHERE u.email = $1 LIMIT 1"),
                    {ownerEmail})
            .value_or(QJsonObject());
    const QString org = owner.value(QStringLiteral("org")).toString();
    const QString farm = owner.value(QStringLiteral("farm")).toString();
    if (client.bearer().isEmpty() || farm.isEmpty())
        fail(QStringLiteral("the demo owner could not sign in"));

    const QByteArray bomb = declaringPng();
    const int side = options.quick ? 1000 : 0;
    auto store = [&](const QString &bucket, const QString &path, const QByteArray &bytes) {
        const HttpReply stored =
            client.send("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, path), bytes,
                        {{"Content-Type", "application/octet-stream"}, {"x-upsert", "true"}});
        if (stored.status != 200)
            fail(QStringLiteral("could not store ") + path);
    };
    auto source = [&](const QString &name, const QByteArray &bytes, const QString &kind) {
        const QString path = QStringLiteral("org/%1/%2/%3").arg(org, farm, name);
        store(QStringLiteral("site-plans"), path, bytes);
        QJsonObject row{{"organization_id", org}, {"premises_id", farm}, {"storage_path", path}, {"file_name", name}};
        if (!kind.isEmpty())
            row.insert(QStringLiteral("kind"), kind);
        return client
            .postJson(QStringLiteral("/rest/v1/site_plan_sources"), QJsonArray{row},
                      {{"Prefer", "return=representation"}})
            .json()
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    };
    auto attachment = [&](const QString &name, const QByteArray &bytes) {
        const QString path = QStringLiteral("org/%1/documents/%2").arg(org, name);
        store(QStringLiteral("documents"), path, bytes);
        return client
            .postJson(QStringLiteral("/rest/v1/attachments"),
                      QJsonArray{QJsonObject{{"organization_id", org},
                                             {"entity_type", "certificate"},
                                             {"entity_id", name},
                                             {"storage_path", path},
                                             {"file_name", name},
                                             {"size_bytes", bytes.size()}}},
                      {{"Prefer", "return=representation"}})
            .json()
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    };
    auto check = [&](const QString &name, const QByteArray &bytes) {
        const QString path = QStringLiteral("org/%1/plant-diagnosis/%2").arg(org, name);
        store(QStringLiteral("photos"), path, bytes);
        return db
            .scalar(QStringLiteral("INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) "
                                   "VALUES ($1, $2, $3) RETURNING id::text"),
                    {org, farm, path})
            .toString();
    };

    const qint64 idle = memoryKb(pid, "VmRSS:");
    struct Reader
    {
        QString what;
        std::function<void()> feed;
    };
    const QByteArray largestPlan = encodedImage(side ? QSize(side, side) : QSize(7000, 7000), "JPEG");
    const QByteArray largestCapture = encodedImage(side ? QSize(side, side) : QSize(4096, 4096), "PNG");
    const QByteArray largestPhoto = encodedImage(side ? QSize(side, side) : QSize(8000, 6000), "JPEG");
    const QList<Reader> readers{
        {QStringLiteral("plan reader: a PNG declaring 30000 x 30000, then a 7000 x 7000 JPEG"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestPlan})
                 client.postJson(QStringLiteral("/functions/v1/extract-site-plan"),
                                 QJsonObject{{"source_id", source(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                      QStringLiteral(".img"),
                                                                  bytes, {})}});
         }},
        {QStringLiteral("tap scan: a PNG declaring 30000 x 30000, then a 4096 x 4096 capture"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestCapture})
                 client.postJson(QStringLiteral("/functions/v1/extract-site-plan"),
                                 QJsonObject{{"source_id", source(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                      QStringLiteral(".png"),
                                                                  bytes, QStringLiteral("satellite"))},
                                             {"mode", "tap"},
                                             {"max_structures", 1},
                                             {"roi", QJsonArray{0.3, 0.3, 0.7, 0.7}},
                                             {"tap_point", QJsonArray{0.5, 0.5}}});
         }},
        {QStringLiteral("plant screening: a PNG declaring 30000 x 30000, then an 8000 x 6000 photo"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestPhoto})
                 client.postJson(QStringLiteral("/functions/v1/plant-diagnosis"),
                                 QJsonObject{{"diagnosis_id", check(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                        QStringLiteral(".jpg"),
                                                                    bytes)}});
         }},
        {QStringLiteral("document reading: a PNG declaring 30000 x 30000, then a 9000-point PDF page"),
         [&] {
             for (const QByteArray &bytes : {bomb, hugePagePdf()})
                 client.postJson(QStringLiteral("/functions/v1/extract-document"),
                                 QJsonObject{{"attachment_id",
                                              attachment(QUuid::createUuid().toString(QUuid::WithoutBraces), bytes)}});
         }},
    };
    for (const Reader &reader : readers) {
        resetPeak(pid);
        reader.feed();
        row(QStringLiteral("gateway peak memory, ") + reader.what, double(memoryKb(pid, "VmHWM:")) / 1024,
            QStringLiteral("MB"), QStringLiteral("gateway idle"), double(idle) / 1024, QString());
    }
}

// A farm of 200 structures in 3D: the scene's geometry, the view's scene made
// from it (meshes and both looks of every structure) and the AR file. Frame
// times while orbiting need OpenGL, which the offscreen platform lacks.
void benchScene3D(const Options &options)
{
    const int count = options.quick ? 40 : 200;
    static const QString types[] = {QStringLiteral("shed"),          QStringLiteral("greenhouse"),
                                    QStringLiteral("hoophouse"),     QStringLiteral("water_tank"),
                                    QStringLiteral("indoor_canopy"), QStringLiteral("outdoor_canopy")};
    QList<PlanArea> areas;
    const int side = 15;
    for (int i = 0; i < count; ++i) {
        const double x = 0.02 + (i % side) * 0.065, y = 0.02 + (i / side) * 0.07;
        PlanArea a;
        a.key = QStringLiteral("a%1").arg(i);
        a.name = QStringLiteral("Structure %1").arg(i + 1);
        a.location_type = types[i % 6];
        a.shape.type = QStringLiteral("polygon");
        a.shape.points = {{x, y}, {x + 0.05, y}, {x + 0.05, y + 0.04}, {x, y + 0.04}};
        areas.append(a);
    }
    Build build;
    const double geometry = medianMs(options.runs, [&] { build = Scene3DGeometryBuilder::build(areas, 4.0 / 3.0); });
    row(QStringLiteral("3D scene geometry, %1 structures").arg(count), geometry, QStringLiteral("ms"),
        QStringLiteral("one frame"), 16, QStringLiteral("<= 16 ms"));

    int flip = 0;
    SitePlan3DViewModel scene;
    const double made = medianMs(options.runs, [&] {
        // A height step each run, so every run rebuilds.
        QList<PlanArea> changed = areas;
        Scene3D hints;
        hints.height_ft = 10 + (++flip % 2) * 4;
        changed[0].scene3d = hints;
        scene.setPlanAreas(changed);
    });
    row(QStringLiteral("3D view scene build, %1 structures (%2 meshes)").arg(count).arg(scene.structureCount()), made,
        QStringLiteral("ms"), QStringLiteral("one frame"), 16, QStringLiteral("<= 100 ms"));

    qsizetype bytes = 0;
    const double usdz =
        medianMs(options.runs, [&] { bytes = UsdzArchive::pack(SitePlan3DExport::packageEntries(build)).size(); });
    row(QStringLiteral("USDZ package, %1 structures (%2 KB)").arg(count).arg(bytes / 1024), usdz, QStringLiteral("ms"),
        QStringLiteral("target"), 1000, QStringLiteral("< 1000 ms"));
}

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
    parser.addPositionalArgument(
        QStringLiteral("parts"),
        QStringLiteral(
            "overview, signin, backend, register, siteplan, tapscan, scene3d, inbox, widgets (all of these), "
            "durability, hostile"));
    parser.process(application);

    Options options;
    options.quick = parser.isSet(quick);
    options.runs = options.quick ? 1 : std::max(1, parser.value(runs).toInt());
    if (!options.quick && !parser.isSet(runs))
        options.runs = 7;
    QStringList parts = parser.positionalArguments();
    if (parts.isEmpty())
        parts = {QStringLiteral("overview"), QStringLiteral("signin"),   QStringLiteral("backend"),
                 QStringLiteral("register"), QStringLiteral("siteplan"), QStringLiteral("tapscan"),
                 QStringLiteral("scene3d"),  QStringLiteral("inbox"),    QStringLiteral("widgets")};

    const QMap<QString, std::function<void(const Options &)>> benches = {
        {QStringLiteral("overview"), benchOverview},    {QStringLiteral("signin"), benchSignIn},
        {QStringLiteral("backend"), benchBackend},      {QStringLiteral("register"), benchRegister},
        {QStringLiteral("inbox"), benchInbox},          {QStringLiteral("durability"), benchDurability},
        {QStringLiteral("siteplan"), benchSitePlan},    {QStringLiteral("widgets"), benchWidgets},
        {QStringLiteral("scene3d"), benchScene3D},      {QStringLiteral("tapscan"), benchTapScan},
        {QStringLiteral("hostile"), benchHostileInput},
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
