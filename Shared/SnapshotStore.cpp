#include "SnapshotStore.h"

#include <QStandardPaths>

QString SnapshotStore::sharedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tilmora-shared");
}
