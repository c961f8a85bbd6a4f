// Overview: the whole load against its slowest read alone.

#include "BenchSupport.h"

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "Overview/OverviewViewModel.h"
#include "backend/LoadTrace.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "overview/OverviewReads.h"
#include "shell/AppModel.h"

#include <QDeadlineTimer>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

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

} // namespace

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
