// Widget snapshots: the app's refresh of everything the board shows.

#include "BenchSupport.h"

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "WidgetSnapshotStore.h"
#include "backend/ScreenCache.h"
#include "shell/AppModel.h"
#include "widgetbridge/WidgetSnapshotService.h"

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
