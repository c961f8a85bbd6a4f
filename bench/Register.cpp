// Register: first page at scale, and select-all.

#include "BenchSupport.h"

#include <memory>

#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Plants/PlantsViewModel.h"
#include "TagInventory/TagsViewModel.h"
#include "backend/LoadTrace.h"
#include "backend/ScreenCache.h"
#include "shell/AppModel.h"
#include "shell/SettingsKeys.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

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

// Runs Select All on `model` and answers how long it took in ms; `longest` grows
// to the longest the event loop was held at once meanwhile.
double timedSelectAll(PlantsViewModel &model, double *longest)
{
    QElapsedTimer sinceTick;
    QTimer watchdog;
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        *longest = std::max(*longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    watchdog.start();
    awaitTask(model.selectAllMatching());
    watchdog.stop();
    *longest = std::max(*longest, double(sinceTick.nsecsElapsed()) / 1e6);
    return double(total.nsecsElapsed()) / 1e6;
}

// Select All in the plant view of one farm, as a person would start it: the
// farm picked, the first page shown, then every matching plant selected. The
// median of the whole runs in ms; `selected` the selection's size and `longest`
// the longest the event loop was held at once over the timed runs.
double selectAllOnFarm(const Options &options, LocalBackend &backend, const QString &farmName, int *selected,
                       double *longest)
{
    AppModel app;
    signIn(backend, app);
    Database db(backend.databaseUrl());
    const auto farm =
        db.queryOne(QStringLiteral("SELECT id FROM premises WHERE name = $1 ORDER BY id LIMIT 1"), {farmName});
    if (!farm)
        fail(QStringLiteral("no farm named ") + farmName);
    const QVariant keptFarm = QSettings().value(SettingsKeys::kSelectedFarmId);
    app.setSelectedFarmId(farm->value(QStringLiteral("id")).toString());
    *longest = 0;
    QList<double> runs;
    for (int i = 0; i <= options.runs; ++i) { // the first run warms up and is not counted
        PlantsViewModel model;
        model.setViewMode(QStringLiteral("plants"));
        awaitTask(model.load());
        model.beginSelecting();
        double held = 0;
        const double ms = timedSelectAll(model, &held);
        // The first run of the process pays one-time costs: shown, not counted.
        if (i == 0)
            std::printf("info\tselect-all warm-up run: %.0f ms, longest event-loop block %.1f ms\n", ms, held);
        else
            *longest = std::max(*longest, held);
        if (!model.errorText().isEmpty() || model.selection().size() != model.plants().rowCount())
            fail(QStringLiteral("select-all did not select the whole list: ") + model.errorText());
        *selected = model.selection().size();
        if (i > 0)
            runs.append(ms);
    }
    // The app keeps the farm in the settings: put back what was there, unannounced,
    // so that no later row's app model starts on a farm of this backend.
    QSettings settings;
    if (keptFarm.isValid())
        settings.setValue(SettingsKeys::kSelectedFarmId, keptFarm);
    else
        settings.remove(SettingsKeys::kSelectedFarmId);
    ScreenCache::waitForBackgroundWork();
    return median(runs);
}

} // namespace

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
    // The quick run only checks that each row still works: one backend with the added plants and tags
    // serves the select-all and the large register both, as starting one (its plants generated under
    // the sanitizers) is most of the section's time. The measured run keeps its two sizes apart.
    auto largeBackend = std::make_unique<LocalBackend>();
    if (options.quick)
        startBackend(*largeBackend, large, tagStock);
    {
        // Select All on the farm that receives most of 20,000 added plants.
        const int added = options.quick ? large : 20000;
        std::unique_ptr<LocalBackend> own;
        if (!options.quick) {
            own = std::make_unique<LocalBackend>();
            startBackend(*own, added);
        }
        int selected = 0;
        double longest = 0;
        const double whole = selectAllOnFarm(options, own ? *own : *largeBackend, QStringLiteral("North Field Farm"),
                                             &selected, &longest);
        row(QStringLiteral("select-all of one farm's %1 plants, demo + %2 plants: whole run").arg(selected).arg(added),
            whole, QStringLiteral("ms"), QStringLiteral("target"), 2000, QStringLiteral("<= 2000 ms"));
        row(QStringLiteral("select-all of one farm's %1 plants: longest event-loop block").arg(selected), longest,
            QStringLiteral("ms"), QStringLiteral("one frame at 60 Hz"), 16, QStringLiteral("<= 1x"));
    }
    if (!options.quick)
        startBackend(*largeBackend, large, tagStock);
    LocalBackend &backend = *largeBackend;
    const double big = registerFirstPage(options, backend);
    row(QStringLiteral("register first page, demo + %1 plants").arg(large), big, QStringLiteral("ms"),
        QStringLiteral("demo-sized register"), demo, QStringLiteral("<= 1.2x"));
    const double bigTags = tagInventoryLoad(options, backend, &tags, &onPlants);
    row(QStringLiteral("tag inventory load, %1 tags (%2 on plants)").arg(tags).arg(onPlants), bigTags,
        QStringLiteral("ms"), QStringLiteral("a demo farm's inventory"), demoTags, QStringLiteral("<= 500 ms"));

    // Select-all over one stage (a fifth of the added plants): how long the
    // whole selection takes, and the longest the event loop was held at once.
    AppModel app;
    signIn(backend, app);
    PlantsViewModel model;
    model.setViewMode(QStringLiteral("plants"));
    model.setStageFilter(QStringLiteral("vegetative"));
    awaitTask(model.load());
    model.beginSelecting();
    double longest = 0;
    const double all = timedSelectAll(model, &longest);
    std::printf("info\tselect-all: %d plants selected in %.0f ms\n", model.selection().size(), all);
    row(QStringLiteral("select-all over %1 plants: longest event-loop block").arg(model.selection().size()), longest,
        QStringLiteral("ms"), QStringLiteral("one frame at 60 Hz"), 16, QStringLiteral("<= 1x"));
    ScreenCache::waitForBackgroundWork();
}
