#pragma once

#include "WidgetSnapshotStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The frame every operations widget follows: an entry of a date and the stored
// snapshot (or the sample, for the gallery), a provider with the three requests
// the board makes, and a view that turns the entry into what one family shows.

enum class WidgetFamily { Small, Medium, Large, ExtraLarge };

namespace WidgetFamilies {
QString name(WidgetFamily family); // "small", "medium", "large", "extraLarge"
std::optional<WidgetFamily> fromName(const QString &name);
} // namespace WidgetFamilies

// A timeline is renewed this long after it was made.
inline constexpr qint64 kTimelineReloadSeconds = 1800;

template <typename Snapshot> struct SnapshotEntry
{
    QDateTime date;
    std::optional<Snapshot> snapshot;
};

template <typename Entry> struct Timeline
{
    QList<Entry> entries;
    QDateTime reloadAfter;
};

// The three requests of a widget whose entry holds one snapshot.
template <typename Snapshot> struct SnapshotProvider
{
    using Entry = SnapshotEntry<Snapshot>;
    Snapshot (*sample)();

    // At once and without reading the store: the sample.
    Entry placeholder() const { return {QDateTime::currentDateTimeUtc(), sample()}; }
    // The sample in the gallery, else what is stored (or nothing).
    Entry snapshot(bool isPreview) const
    {
        return {QDateTime::currentDateTimeUtc(),
                isPreview ? std::optional<Snapshot>(sample()) : WidgetSnapshotStore::load<Snapshot>()};
    }
    // Always what is stored, never the sample; renewed half an hour after it is made.
    Timeline<Entry> timeline() const
    {
        Entry entry{QDateTime::currentDateTimeUtc(), WidgetSnapshotStore::load<Snapshot>()};
        return {{entry}, QDateTime::currentDateTimeUtc().addSecs(kTimelineReloadSeconds)};
    }
};

// What a view shows for one family at one moment, as named values for its layout.
using WidgetPresenter = std::function<QVariantMap(WidgetFamily family, const QDateTime &now)>;

namespace WidgetViewParts {
// WidgetEmptyState: a symbol in a tint over a message.
QVariantMap emptyState(const QString &icon, const QString &tint, const QString &message);
// WidgetStaleBadge's text for data of this age, or empty when it is not stale.
QString staleBadge(const QDateTime &updatedAt, const QDateTime &now);
// The fill tint of a fraction: red below 0.15, amber below 0.35, else water.
QString fillTint(double fraction);
// A bar chart's scale: a round top at or above the largest value and up to
// four round marks under it, with their labels.
QVariantMap chartScale(const QList<double> &values);
QVariantList reals(const QList<double> &values);
} // namespace WidgetViewParts
