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

// The desktop sizes, then the glanceable ones: a ring, a short block of lines,
// and a single line of text with a symbol.
enum class WidgetFamily { Small, Medium, Large, ExtraLarge, AccessoryCircular, AccessoryRectangular, AccessoryInline };

namespace WidgetFamilies {
// "small", "medium", "large", "extraLarge", "accessoryCircular", "accessoryRectangular", "accessoryInline"
QString name(WidgetFamily family);
std::optional<WidgetFamily> fromName(const QString &name);
bool isAccessory(WidgetFamily family);
// The family a widget is drawn in: the one asked for when the widget offers it, else small.
WidgetFamily layoutFor(WidgetFamily asked, const QList<WidgetFamily> &offered);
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

// The glanceable layouts, drawn without colours of their own. Symbol styles:
// "plain" (no font set), "caption2", "title3"; a value under the symbol in the
// rounded headline style when given.
QVariantMap accessoryCircular(const QString &symbol, const QString &symbolStyle, const QString &value = QString());
// A ring gauge of a fraction, the symbol as its label and the value inside.
QVariantMap accessoryGauge(double fraction, const QString &symbol, const QString &value);
// One line of a rectangular layout: its text, an optional symbol before it, and
// its style ("headline", "caption", "captionSemibold", "caption2Secondary").
QVariantMap accessoryLine(const QString &text, const QString &style, const QString &symbol = QString());
// Lines over an optional bar gauge (a fraction from 0 to 1; none when negative).
QVariantMap accessoryRectangular(const QVariantList &lines, double gauge = -1);
QVariantMap accessoryInline(const QString &symbol, const QString &text);
} // namespace WidgetViewParts
