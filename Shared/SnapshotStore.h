#pragma once

#include <QString>

// The folder that the app and the widget program share for snapshots.
namespace SnapshotStore {
QString sharedFolder();
}
