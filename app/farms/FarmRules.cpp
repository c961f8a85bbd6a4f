#include "FarmRules.h"

#include "LocationSort.h"
#include "shell/DecimalInput.h"
#include "shell/Symbols.h"

#include <QRegularExpression>

#include <algorithm>

namespace FarmRules {

const QStringList &typeOrder()
{
    static const QStringList order{QStringLiteral("greenhouse"),
                                   QStringLiteral("hoophouse"),
                                   QStringLiteral("outdoor_canopy"),
                                   QStringLiteral("indoor_canopy"),
                                   QStringLiteral("nursery"),
                                   QStringLiteral("immature_area"),
                                   QStringLiteral("mother_room"),
                                   QStringLiteral("drying_room"),
                                   QStringLiteral("drying_rack"),
                                   QStringLiteral("trellis"),
                                   QStringLiteral("processing_area"),
                                   QStringLiteral("packaging_area"),
                                   QStringLiteral("storage_area"),
                                   QStringLiteral("water_tank"),
                                   QStringLiteral("shed"),
                                   QStringLiteral("waste_area"),
                                   QStringLiteral("compost_area"),
                                   QStringLiteral("quarantine_area"),
                                   QStringLiteral("research_development"),
                                   QStringLiteral("other")};
    return order;
}

QString typeKey(const Location &location)
{
    return location.location_type.value_or(QStringLiteral("other"));
}

QString typeLabel(const QString &rawType)
{
    // A joined pair of words reads as the trade writes it, not as two words in a row.
    if (rawType == QLatin1String("research_development"))
        return QStringLiteral("Research & Development");
    QStringList words = QString(rawType).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

namespace {

// typeOrder's keys that are present, then the others in code-point order.
QStringList orderedKeys(const QSet<QString> &present)
{
    QStringList out;
    for (const QString &key : typeOrder())
        if (present.contains(key))
            out.append(key);
    QStringList extra;
    for (const QString &key : present)
        if (!typeOrder().contains(key))
            extra.append(key);
    std::sort(extra.begin(), extra.end());
    return out + extra;
}

} // namespace

QStringList availableTypes(const QList<Location> &locations)
{
    QSet<QString> keys;
    for (const Location &l : locations)
        keys.insert(typeKey(l));
    return orderedKeys(keys);
}

QList<Group> groups(const QList<Location> &locations, const QString &search, const QString &typeFilter)
{
    const QString needle = DecimalInput::trimHorizontal(search);
    QList<Location> kept;
    for (const Location &l : locations) {
        if (!needle.isEmpty() && !l.name.contains(needle, Qt::CaseInsensitive))
            continue;
        if (!typeFilter.isEmpty() && typeKey(l) != typeFilter)
            continue;
        kept.append(l);
    }
    const QList<Location> ordered = LocationSort::treeOrdered(
        kept, [](const Location &l) { return l.id; }, [](const Location &l) { return l.parent_id.value_or(QString()); },
        [](const Location &l) { return l.name; });
    QHash<QString, QList<Location>> byType;
    for (const Location &l : ordered)
        byType[typeKey(l)].append(l);
    QList<Group> out;
    for (const QString &key : orderedKeys(QSet<QString>(byType.keyBegin(), byType.keyEnd())))
        out.append({key, byType.value(key)});
    return out;
}

Stat statOf(const std::optional<QString> &type)
{
    if (!type || LocationTypeStyle::isGrowing(*type))
        return Stat::Plants;
    if (LocationTypeStyle::isDryingOrProcessing(*type))
        return Stat::Drying;
    return Stat::None;
}

QPair<QString, QString> subtitleParts(const Location &location, const QHash<QString, QString> &nameById)
{
    const QString type = typeLabel(location.location_type.value_or(QStringLiteral("space")));
    QString parent;
    if (location.parent_id)
        parent = nameById.value(*location.parent_id);
    return {type, parent};
}

QSet<QString> subtreeIds(const QString &id, const QList<Location> &locations)
{
    QSet<QString> out{id};
    QList<QString> stack{id};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        for (const Location &l : locations) {
            if (l.parent_id == current && !out.contains(l.id)) {
                out.insert(l.id);
                stack.append(l.id);
            }
        }
    }
    return out;
}

qint64 livingCount(const QSet<QString> &subtree, const QHash<QString, LocationLiveStatus> &live)
{
    qint64 sum = 0;
    for (const QString &id : subtree)
        sum += live.value(id).plant_count;
    return sum;
}

QList<Location> archiveDestinations(const QSet<QString> &subtree, const QList<Location> &locations)
{
    QList<Location> out;
    for (const Location &l : locations)
        if (!subtree.contains(l.id))
            out.append(l);
    return LocationSort::sortedByName(out, [](const Location &l) { return l.name; });
}

QHash<QString, LocationLiveStatus> liveById(const QList<LocationLiveStatus> &rows)
{
    QHash<QString, LocationLiveStatus> out;
    for (const LocationLiveStatus &row : rows)
        if (!out.contains(row.location_id))
            out.insert(row.location_id, row);
    return out;
}

WholeNumber readWholeNumber(const QString &text)
{
    WholeNumber out;
    const QString trimmed = DecimalInput::trimHorizontal(text);
    if (trimmed.isEmpty())
        return out;
    out.empty = false;
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const bool shaped = shape.match(trimmed).hasMatch();
    const qint64 value = shaped ? trimmed.toLongLong(&ok) : 0;
    out.tooLarge = shaped && !trimmed.startsWith(u'-') && (!ok || value > kMaxCapacity);
    out.valid = ok && value >= 0 && !out.tooLarge;
    out.value = out.valid ? value : 0;
    return out;
}

QString cleanName(const QString &text)
{
    return text.trimmed();
}

std::optional<QString> optionalText(const QString &text)
{
    const QString trimmed = DecimalInput::trimHorizontal(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

const QStringList &purposeOrder()
{
    static const QStringList order{QStringLiteral("growing"), QStringLiteral("drying"), QStringLiteral("processing"),
                                   QStringLiteral("storage")};
    return order;
}

} // namespace FarmRules
