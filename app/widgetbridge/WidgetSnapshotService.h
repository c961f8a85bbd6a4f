#pragma once

#include "models/Certificate.h"
#include "shell/LoadGuard.h"
#include <QString>

#include <qcorotask.h>

#include <optional>

// Keeps the data the widget board shows: fetches every widget snapshot of an
// organization (and farm) in one call, stores each snapshot of the answer in the
// store shared with the board (WidgetSnapshotStore), then tells the board to
// reload.
class WidgetSnapshotService
{
public:
    static WidgetSnapshotService &shared();

    // Never fails: an empty organization does nothing; a failed call or an
    // unusable answer keeps the stored snapshots. An answer is stored only while
    // its refresh is the latest one and nothing was cleared meanwhile, under the
    // same signed-in user.
    QCoro::Task<> refresh(QString orgId, std::optional<QString> premisesId);
    // The widgets' certificate list (key "cached_certificates"): the given rows but
    // renewed and archived ones, earliest expiry first (undated last, by title),
    // at most 20, with the time it was written; then the widgets reload.
    void saveCertificates(const QList<Certificate> &certificates);
    // Removes every stored key (snapshots and the cached certificate list) at
    // sign-out; answers of refreshes still under way are dropped.
    void clearAll();
    // Whether the app draws dark (key "appearance"): the board follows it. It
    // outlives a sign-out's clearing, being no one's data.
    void publishAppearance(bool dark);

private:
    WidgetSnapshotService() = default;
    void reloadWidgets();

    // Bumped by every refresh and by clearAll(): a refresh stores its answer only
    // while the number is still the one it took.
    LoadGuard m_loads;
    std::optional<bool> m_dark;
};
