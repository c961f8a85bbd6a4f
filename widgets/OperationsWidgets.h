#pragma once

#include "WidgetFrame.h"
#include "WidgetSnapshotTypes.h"

#include <QList>
#include <QString>

// The nine operations widgets, each in its own source file named after it.

enum class WidgetRequest { Placeholder, PreviewSnapshot, Snapshot, Timeline };

// One made entry, ready to draw: its presenter and when it asks to be renewed
// (invalid for placeholders and snapshots, which are not renewed).
struct WidgetRendering
{
    WidgetPresenter present;
    QDateTime reloadAfter;
};

struct OperationsWidget
{
    QString kind;
    QString displayName;
    QString description;
    QList<WidgetFamily> families;
    std::function<WidgetRendering(WidgetRequest)> make;

    bool supports(WidgetFamily family) const { return families.contains(family); }
};

namespace OperationsWidgets {
// In the order the board offers them.
const QList<OperationsWidget> &all();
const OperationsWidget *find(const QString &kind);
} // namespace OperationsWidgets

// The rendering of a one-snapshot widget's entry for a request.
template <typename Snapshot, typename Present>
std::function<WidgetRendering(WidgetRequest)> snapshotWidget(SnapshotProvider<Snapshot> provider, Present present)
{
    return [provider, present](WidgetRequest request) {
        SnapshotEntry<Snapshot> entry;
        QDateTime reloadAfter;
        switch (request) {
        case WidgetRequest::Placeholder:
            entry = provider.placeholder();
            break;
        case WidgetRequest::PreviewSnapshot:
        case WidgetRequest::Snapshot:
            entry = provider.snapshot(request == WidgetRequest::PreviewSnapshot);
            break;
        case WidgetRequest::Timeline: {
            const auto timeline = provider.timeline();
            entry = timeline.entries.first();
            reloadAfter = timeline.reloadAfter;
            break;
        }
        }
        return WidgetRendering{
            [entry, present](WidgetFamily family, const QDateTime &now) { return present(entry, family, now); },
            reloadAfter};
    };
}

// Farm overview: four snapshots, each absent on its own.
struct FarmOverviewEntry
{
    QDateTime date;
    std::optional<PlantCensusSnapshot> census;
    std::optional<WaterSnapshot> water;
    std::optional<DryingSnapshot> drying;
    std::optional<MetrcQueueSnapshot> queue;
};
namespace FarmOverviewProvider {
FarmOverviewEntry sampleEntry();
FarmOverviewEntry placeholder();
FarmOverviewEntry snapshot(bool isPreview);
Timeline<FarmOverviewEntry> timeline();
} // namespace FarmOverviewProvider
namespace FarmOverviewWidgetView {
QVariantMap present(const FarmOverviewEntry &entry, const QDateTime &now);
}

using DryingRoomEntry = SnapshotEntry<DryingSnapshot>;
namespace DryingRoomProvider {
DryingSnapshot sample();
}
namespace DryingRoomWidgetView {
// The active placements, those nearest or furthest past their target first.
QList<DryingPlacementSnapshot> placements(const DryingRoomEntry &entry, const QDateTime &now);
QString dayLabel(const DryingPlacementSnapshot &placement, const QDateTime &now);
QVariantMap present(const DryingRoomEntry &entry, WidgetFamily family, const QDateTime &now);
} // namespace DryingRoomWidgetView

using HarvestSeasonEntry = SnapshotEntry<HarvestSeasonSnapshot>;
namespace HarvestSeasonProvider {
HarvestSeasonSnapshot sample();
}
namespace HarvestSeasonWidgetView {
QVariantMap present(const HarvestSeasonEntry &entry, WidgetFamily family, const QDateTime &now);
}

using PlantCensusEntry = SnapshotEntry<PlantCensusSnapshot>;
namespace PlantCensusProvider {
PlantCensusSnapshot sample();
}
namespace PlantCensusWidgetView {
// The theme colour of a stage, and its opacity.
QString stageTint(const QString &stage, double *opacity);
QString stageLabel(const QString &stage);
QVariantMap present(const PlantCensusEntry &entry, WidgetFamily family, const QDateTime &now);
} // namespace PlantCensusWidgetView

using PlantAttentionEntry = SnapshotEntry<PlantCensusSnapshot>;
namespace PlantAttentionProvider {
PlantCensusSnapshot sample();
}
namespace PlantAttentionWidgetView {
QVariantMap present(const PlantAttentionEntry &entry, WidgetFamily family, const QDateTime &now);
}

using TagInventoryEntry = SnapshotEntry<TagInventorySnapshot>;
namespace TagInventoryProvider {
TagInventorySnapshot sample();
}
namespace TagInventoryWidgetView {
QVariantMap present(const TagInventoryEntry &entry, WidgetFamily family, const QDateTime &now);
}

using TeamActivityEntry = SnapshotEntry<TeamActivitySnapshot>;
namespace TeamActivityProvider {
TeamActivitySnapshot sample();
}
namespace TeamActivityWidgetView {
QVariantMap present(const TeamActivityEntry &entry, WidgetFamily family, const QDateTime &now);
}

using WaterStorageEntry = SnapshotEntry<WaterSnapshot>;
namespace WaterStorageSampleData {
WaterSnapshot snapshot();
}
namespace WaterStorageWidgetView {
// The emptiest tank: the first of the lowest fill.
std::optional<WaterTankSnapshot> lowestTank(const WaterStorageEntry &entry);
QVariantMap present(const WaterStorageEntry &entry, WidgetFamily family, const QDateTime &now);
} // namespace WaterStorageWidgetView

using WaterUsageEntry = SnapshotEntry<WaterSnapshot>;
namespace WaterUsageSampleData {
WaterSnapshot snapshot();
}
namespace WaterUsageWidgetView {
std::optional<double> today(const WaterUsageEntry &entry);
// The mean of the last seven days, today included.
std::optional<double> average(const WaterUsageEntry &entry);
QVariantMap present(const WaterUsageEntry &entry, WidgetFamily family, const QDateTime &now);
} // namespace WaterUsageWidgetView

// The configurations, one per widget file.
namespace FarmOverviewWidget {
OperationsWidget configuration();
}
namespace DryingRoomWidget {
OperationsWidget configuration();
}
namespace HarvestSeasonWidget {
OperationsWidget configuration();
}
namespace PlantCensusWidget {
OperationsWidget configuration();
}
namespace PlantAttentionWidget {
OperationsWidget configuration();
}
namespace TagInventoryWidget {
OperationsWidget configuration();
}
namespace TeamActivityWidget {
OperationsWidget configuration();
}
namespace WaterStorageWidget {
OperationsWidget configuration();
}
namespace WaterUsageWidget {
OperationsWidget configuration();
}
