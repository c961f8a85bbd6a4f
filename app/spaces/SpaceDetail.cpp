#include "SpaceDetail.h"

#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "models/LocationType.h"
#include "models/PlantLifecycle.h"
#include "shell/Formatting.h"
#include "shell/Symbols.h"

#include <QCollator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SpaceDetail {

namespace {

bool hasPurpose(const QStringList &purposes, std::initializer_list<const char *> any)
{
    for (const char *p : any)
        if (purposes.contains(QLatin1String(p)))
            return true;
    return false;
}

QString grouped(qint64 value, const QLocale &locale)
{
    return NumberFormat::whole(value, locale);
}

// Whole numbers shown for values far beyond any real tank or room are clamped.
qint64 clampToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace

bool isGrowing(const std::optional<LocationDetail> &location)
{
    if (location && location->purposes)
        return location->purposes->contains(QStringLiteral("growing"));
    if (!location || !location->location_type)
        return true;
    return LocationTypeStyle::isGrowing(*location->location_type);
}

bool isDrying(const std::optional<LocationDetail> &location)
{
    if (location && location->purposes)
        return hasPurpose(*location->purposes, {"drying", "processing"});
    if (!location || !location->location_type)
        return false;
    return LocationTypeStyle::isDryingOrProcessing(*location->location_type);
}

bool isTank(const std::optional<LocationDetail> &location)
{
    if (!location)
        return false;
    return location->location_type == QStringLiteral("water_tank") || location->tank_capacity_gallons.has_value();
}

bool readsLots(const LocationDetail &location)
{
    return !location.location_type || LocationTypeStyle::isGrowing(*location.location_type) ||
           isGrowing(std::optional<LocationDetail>(location));
}

bool readsCultivars(const LocationDetail &location, bool canCreatePlants)
{
    return readsLots(location) || canCreatePlants;
}

QStringList scopeIds(const QString &locationId, const QList<LocationDetail> &children)
{
    QStringList ids{locationId};
    for (const LocationDetail &c : children)
        if (!ids.contains(c.id))
            ids.append(c.id);
    return ids;
}

QSet<QString> subtreeIds(const QString &locationId, const QList<LocationDetail> &premisesLocations)
{
    QSet<QString> found{locationId};
    QStringList stack{locationId};
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        for (const LocationDetail &l : premisesLocations) {
            if (l.parent_id != id || found.contains(l.id))
                continue;
            found.insert(l.id);
            stack.append(l.id);
        }
    }
    return found;
}

QList<LocationDetail> parentOptions(const QList<LocationDetail> &premisesLocations, const QSet<QString> &subtree)
{
    QList<LocationDetail> out;
    for (const LocationDetail &l : premisesLocations)
        if (!subtree.contains(l.id))
            out.append(l);
    return out;
}

QList<Location> pickerLocations(const QList<LocationDetail> &premisesLocations)
{
    QList<Location> out;
    for (const LocationDetail &l : premisesLocations)
        out.append(l.toLocation());
    return out;
}

qint64 livingCount(const QSet<QString> &subtree, const LiveMap &live)
{
    qint64 sum = 0;
    for (const QString &id : subtree) {
        const auto it = live.constFind(id);
        if (it != live.constEnd())
            sum += it->plant_count;
    }
    return sum;
}

QList<LocationDetail> sortedByName(QList<LocationDetail> spaces)
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(spaces.begin(), spaces.end(), [&](const LocationDetail &a, const LocationDetail &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return spaces;
}

ScopedCounts scopedCounts(const QStringList &scope, const LiveMap &live)
{
    ScopedCounts c;
    for (const QString &id : scope) {
        const auto it = live.constFind(id);
        if (it == live.constEnd())
            continue;
        c.plants += it->plant_count;
        c.drying += it->drying_count;
        c.queue += it->open_queue_items;
        if (it->flowering_count) {
            c.flowering += *it->flowering_count;
        } else if (it->lifecycle_stages) {
            for (const QString &stage : PlantLifecycle::floweringOccupancyStages())
                c.flowering += it->lifecycle_stages->value(stage, 0);
        }
    }
    return c;
}

int compareTags(const QString &a, const QString &b)
{
    static const QRegularExpression shape(QStringLiteral("^(.*?)([0-9]+)$"));
    const auto ma = shape.match(a);
    const auto mb = shape.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1)) {
        QString na = ma.captured(2);
        QString nb = mb.captured(2);
        while (na.size() > 1 && na.startsWith(u'0'))
            na.remove(0, 1);
        while (nb.size() > 1 && nb.startsWith(u'0'))
            nb.remove(0, 1);
        if (na.size() != nb.size())
            return na.size() < nb.size() ? -1 : 1;
        if (const int c = na.compare(nb); c != 0)
            return c < 0 ? -1 : 1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<QPair<QString, QString>> tagRange(const QList<PlantBatch> &batches)
{
    std::optional<QString> first;
    std::optional<QString> last;
    for (const PlantBatch &b : batches) {
        if (b.first_tag && (!first || compareTags(*b.first_tag, *first) < 0))
            first = b.first_tag;
        if (b.last_tag && (!last || compareTags(*b.last_tag, *last) > 0))
            last = b.last_tag;
    }
    if (!first || !last)
        return std::nullopt;
    return QPair<QString, QString>(*first, *last);
}

QString typeLabel(const std::optional<QString> &type, const Translate &t)
{
    return t(FarmRules::typeLabel(type.value_or(QStringLiteral("space"))));
}

QString subtitle(const LocationDetail &location, const std::optional<QString> &parentName,
                 const std::optional<QString> &premisesName, const QList<TagPool> &pools, const Translate &t)
{
    QStringList parts{typeLabel(location.location_type, t)};
    if (parentName)
        parts.append(Translator::fill(t(QStringLiteral("inside {0}")), {*parentName}));
    if (premisesName)
        parts.append(*premisesName);
    if (pools.size() >= 2) {
        std::optional<QString> poolId = location.tag_pool_id;
        if (!poolId) {
            for (const TagPool &p : pools)
                if (p.is_default) {
                    poolId = p.id;
                    break;
                }
        }
        const TagPool *shown = nullptr;
        if (poolId)
            for (const TagPool &p : pools)
                if (p.id == *poolId) {
                    shown = &p;
                    break;
                }
        if (shown) {
            QString part = t(QStringLiteral("Tag set")) + QStringLiteral(": ") + shown->shownName();
            if (!location.tag_pool_id)
                part += QStringLiteral(" (") + t(QStringLiteral("default")) + u')';
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList stageChips(const LocationLiveStatus &status, const Translate &t)
{
    if (!status.lifecycle_stages)
        return {};
    QList<QPair<QString, qint64>> entries;
    for (auto it = status.lifecycle_stages->constBegin(); it != status.lifecycle_stages->constEnd(); ++it)
        entries.append({it.key(), it.value()});
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList chips;
    for (const auto &e : entries) {
        QString stage = e.first;
        stage.replace(u'_', u' ');
        chips.append(t(stage) + u' ' + QString::number(e.second));
    }
    return chips;
}

QString wholeNumber(double value, const QLocale &locale)
{
    return grouped(clampToInt64(std::trunc(value)), locale);
}

QString compatibilityKey(const PlantBatch &batch)
{
    static const QString none = QStringLiteral("\u2205");
    return batch.location_id.value_or(none) + u'|' + batch.lifecycle_stage + u'|' + batch.cultivar_id.value_or(none);
}

QList<PlantBatch> mergeableBatches(const QList<PlantBatch> &batches)
{
    QHash<QString, int> counts;
    for (const PlantBatch &b : batches)
        ++counts[compatibilityKey(b)];
    QList<PlantBatch> out;
    for (const PlantBatch &b : batches)
        if (b.location_id && counts.value(compatibilityKey(b)) >= 2)
            out.append(b);
    return out;
}

QList<IdName> splitDestinations(const PlantBatch &batch, const QList<LocationDetail> &premisesLocations)
{
    QList<IdName> out;
    for (const LocationDetail &l : premisesLocations) {
        const bool growing = l.purposes
                                 ? l.purposes->contains(QStringLiteral("growing"))
                                 : LocationPurpose::defaults(l.location_type).contains(LocationPurpose::kGrowing);
        if (growing && (!batch.location_id || l.id != *batch.location_id))
            out.append({l.id, l.name});
    }
    return out;
}

std::optional<QString> batchLocationName(const PlantBatch &batch, const QString &locationId,
                                         const QList<LocationDetail> &children,
                                         const std::optional<LocationDetail> &location)
{
    if (batch.location_id && *batch.location_id != locationId) {
        for (const LocationDetail &c : children)
            if (c.id == *batch.location_id)
                return c.name;
    }
    if (location)
        return location->name;
    return std::nullopt;
}

std::optional<QString> cultivarName(const std::optional<QString> &id, const QList<Cultivar> &cultivars)
{
    if (!id)
        return std::nullopt;
    for (const Cultivar &c : cultivars)
        if (c.id == *id)
            return c.name;
    return std::nullopt;
}

QString plants(qint64 count, const Translate &t)
{
    return QString::number(count) + u' ' + t(count == 1 ? QStringLiteral("plant") : QStringLiteral("plants"));
}

std::optional<QDateTime> readTimestamp(const QString &text)
{
    // Internet date-time only: a date and a time with an offset or Z.
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        // Qt reads at most milliseconds: cut longer fractions before the offset.
        static const QRegularExpression fraction(QStringLiteral("\\.(\\d{3})\\d+"));
        QString cut = text;
        cut.replace(fraction, QStringLiteral(".\\1"));
        dt = QDateTime::fromString(cut, Qt::ISODateWithMs);
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QString relativeDate(const QString &text, const QDateTime &now, const QLocale &locale)
{
    const auto dt = readTimestamp(text);
    if (!dt)
        return {};
    return DueFormat::relativePhrase(*dt, now, locale);
}

qint64 roundHalfAway(double value)
{
    return clampToInt64(std::round(value));
}

std::optional<WaterAlert> waterAlert(const std::optional<LocationDetail> &location, const QList<WaterReading> &readings,
                                     const QDateTime &now, const Translate &t, const QLocale &locale)
{
    if (!isTank(location))
        return std::nullopt;
    const WaterReading *newest = readings.isEmpty() ? nullptr : &readings.first();
    if (location->water_reporting_enabled.value_or(false)) {
        const WaterAlert overdue{t(QStringLiteral("Water reading is overdue")), QString(), QStringLiteral("amber"),
                                 QStringLiteral("clock.badge.exclamationmark")};
        if (!newest) {
            WaterAlert a = overdue;
            a.subtitle = t(QStringLiteral("No reading has ever been recorded for this tank."));
            return a;
        }
        const auto when = readTimestamp(newest->recorded_at);
        if (!when || double(when->secsTo(now)) / 86400.0 >= 7.0) {
            WaterAlert a = overdue;
            a.subtitle = t(QStringLiteral("Last recorded")) + u' ' + relativeDate(newest->recorded_at, now, locale) +
                         QStringLiteral(" \u2014 ") + t(QStringLiteral("weekly reports are on."));
            return a;
        }
    }
    if (newest && newest->fill_percent && *newest->fill_percent < 20.0) {
        return WaterAlert{t(QStringLiteral("Low water level")),
                          QString::number(roundHalfAway(*newest->fill_percent)) + QStringLiteral("% ") +
                              t(QStringLiteral("full")) + QStringLiteral(" \u2014 ") +
                              t(QStringLiteral("record a refill or plan a reorder soon.")),
                          QStringLiteral("red"), QStringLiteral("exclamationmark.triangle.fill")};
    }
    return std::nullopt;
}

std::optional<WaterDelta> delta(const QList<WaterReading> &readings, const QString &readingId)
{
    for (qsizetype i = 0; i < readings.size(); ++i) {
        if (readings[i].id != readingId)
            continue;
        if (i + 1 >= readings.size())
            return std::nullopt;
        const WaterReading &a = readings[i];
        const WaterReading &b = readings[i + 1];
        if (a.gallons && b.gallons)
            return WaterDelta{*a.gallons - *b.gallons, true};
        if (a.fill_percent && b.fill_percent)
            return WaterDelta{*a.fill_percent - *b.fill_percent, false};
        return std::nullopt;
    }
    return std::nullopt;
}

QString deltaText(const WaterDelta &d, bool sincePrevious, const Translate &t, const QLocale &locale)
{
    const qint64 m = roundHalfAway(std::fabs(d.change));
    if (m < 1)
        return {};
    QString text = (d.change > 0 ? QStringLiteral("+") : QStringLiteral("-")) + grouped(m, locale);
    text += d.gallons ? u' ' + t(QStringLiteral("gal")) : QStringLiteral("%");
    if (sincePrevious)
        text += u' ' + t(QStringLiteral("since last reading"));
    return text;
}

QString readingLabel(const WaterReading &reading, const Translate &t, const QLocale &locale)
{
    QStringList parts;
    if (reading.fill_percent)
        parts.append(QString::number(roundHalfAway(*reading.fill_percent)) + u'%');
    if (reading.gallons)
        parts.append(grouped(roundHalfAway(*reading.gallons), locale) + u' ' + t(QStringLiteral("gal")));
    return parts.isEmpty() ? QStringLiteral("\u2014") : parts.join(QStringLiteral(" \u00b7 "));
}

double fillFraction(double percent)
{
    return std::clamp(percent, 0.0, 100.0) / 100.0;
}

QString fillTint(double percent)
{
    if (percent < 20.0)
        return QStringLiteral("red");
    if (percent < 50.0)
        return QStringLiteral("amber");
    return QStringLiteral("water");
}

// Each flash is one sentence with its numbers and names put in, so that a
// language words it whole and makes its words agree with the count.
QString addedFlash(qint64 count, const Translate &t)
{
    return Translator::fill(t(QStringLiteral("Added {0} {0:plant|plants}.")), {QString::number(count)});
}

QString replantedFlash(qint64 count, const QString &spaceName, const Translate &t)
{
    return Translator::fill(
        t(QStringLiteral("Replanted {0} {0:plant|plants} in {1}. A tag-assignment task was created.")),
        {QString::number(count), spaceName});
}

QString mergedFlash(qint64 plantCount, qint64 lots, const Translate &t)
{
    return Translator::fill(t(QStringLiteral("Merged {0} batches into one \u2014 {1} {1:plant|plants}.")),
                            {QString::number(lots), QString::number(plantCount)});
}

QString movedFlash(qint64 count, const QString &destination, const Translate &t)
{
    // A count the backend did not give is not made up.
    if (count < 0)
        return Translator::fill(t(QStringLiteral("Plants moved to {0} — queued for Metrc.")), {destination});
    return Translator::fill(t(QStringLiteral("Moved {0} {0:plant|plants} to {1} \u2014 queued for Metrc.")),
                            {QString::number(count), destination});
}

} // namespace SpaceDetail
