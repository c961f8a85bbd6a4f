#include "BenchSupport.h"

#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "MapTiles.h"
#include "SitePlanCapture/SitePlanTapScanModel.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QElapsedTimer>

#include <algorithm>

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
