#pragma once

#include "WidgetSnapshotTypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The backend's get_widget_snapshots answer: one object whose members are the
// snapshots, with snake_case keys and the backend's timestamp forms. Each
// member decodes into the snapshot type the board stores; a malformed member
// throws a DecodingError naming its key.
namespace WidgetReply {
PlantCensusSnapshot plantCensus(const QJsonObject &o);
WaterSnapshot water(const QJsonObject &o);
DryingSnapshot drying(const QJsonObject &o);
MetrcQueueSnapshot metrcQueue(const QJsonObject &o);
TagInventorySnapshot tagInventory(const QJsonObject &o);
HarvestSeasonSnapshot harvestSeason(const QJsonObject &o);
TeamActivitySnapshot teamActivity(const QJsonObject &o);

// One snapshot of an answer in its stored form, under its stored key.
struct StoredMember
{
    QString key;
    QByteArray json;
};
// Every snapshot member of the answer that decodes, in stored form. A member
// that does not decode is named in `unreadable` and left out whole (what was
// stored stays); the store keys of members the answer does not hold (absent or
// null: not readable on this farm) are named in `absent`.
QList<StoredMember> storedMembers(const QJsonObject &answer, QStringList *unreadable = nullptr,
                                  QStringList *absent = nullptr);
} // namespace WidgetReply

// One open discrepancy of a physical count.
struct DiscrepancySummary
{
    std::optional<QString> id;
    std::optional<QString> title;
    QString severity;

    static DiscrepancySummary fromJson(const QJsonObject &o);
    bool operator==(const DiscrepancySummary &) const = default;
};

struct DiscrepanciesSnapshot
{
    QList<DiscrepancySummary> open;
    std::optional<QDateTime> updatedAt;

    static DiscrepanciesSnapshot fromJson(const QJsonObject &o);
    bool operator==(const DiscrepanciesSnapshot &) const = default;
};

// The two members the dashboard reads; other members are ignored. A malformed
// member throws a DecodingError, so the whole answer counts as unreadable.
struct WidgetSnapshotsEnvelope
{
    std::optional<TagInventorySnapshot> tagInventory;
    std::optional<DiscrepanciesSnapshot> discrepancies;

    static WidgetSnapshotsEnvelope fromJson(const QJsonObject &o);
};
