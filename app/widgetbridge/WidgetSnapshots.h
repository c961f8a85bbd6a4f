#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Snapshot members of the backend's get_widget_snapshots answer, read with the
// backend's snake_case keys and timestamp forms.

// A farm's tag stock. The unsplit counts are the plant tags'.
struct TagInventorySnapshot
{
    qint64 available = 0;
    qint64 assigned = 0;
    qint64 damaged = 0;
    qint64 missing = 0;
    qint64 lowStockThreshold = 0;
    QDateTime updatedAt;
    std::optional<qint64> plantAvailable;
    std::optional<qint64> plantAssigned;
    std::optional<qint64> packageAvailable;
    std::optional<qint64> packageAssigned;
    std::optional<qint64> packageDamaged;
    std::optional<qint64> packageMissing;

    // Any package tag in any state.
    bool hasPackageTags() const;

    static TagInventorySnapshot fromJson(const QJsonObject &o);
    bool operator==(const TagInventorySnapshot &) const = default;
};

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
