#include "SitePlanRules.h"

#include "farms/LocationSort.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace SitePlanRules {

namespace {

bool isRoot(const PlanArea &a)
{
    return !a.parent_key || a.parent_key->isEmpty();
}

QList<PlanArea> byName(const QList<PlanArea> &areas)
{
    return LocationSort::sortedByName(areas, [](const PlanArea &a) { return a.name; });
}

// A size as a whole number of feet, halves away from zero; nothing past what a number can say.
std::optional<qint64> roundedFeet(double v)
{
    const double r = std::round(v);
    if (!std::isfinite(r) || std::abs(r) > 9.0e15)
        return std::nullopt;
    return qint64(r);
}

QString sizeText(const PlanArea &a)
{
    if (!a.scene3d || !a.scene3d->length_ft || !a.scene3d->width_ft)
        return QStringLiteral("unknown");
    const auto l = roundedFeet(*a.scene3d->length_ft);
    const auto w = roundedFeet(*a.scene3d->width_ft);
    if (!l || !w)
        return QStringLiteral("unknown");
    return QString::number(std::max(*l, *w)) + u'x' + QString::number(std::min(*l, *w));
}

struct Numbered
{
    QString prefix;
    qint64 number = 0;
};

std::optional<Numbered> numbered(const QString &name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    const QString &last = words.last();
    qsizetype digitsFrom = (last.startsWith(u'+') || last.startsWith(u'-')) ? 1 : 0;
    if (last.size() <= digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < last.size(); ++i)
        if (last.at(i) < u'0' || last.at(i) > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 n = last.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return Numbered{words.mid(0, words.size() - 1).join(u' '), n};
}

} // namespace

QList<PlanArea> hierarchicalOrder(const QList<PlanArea> &areas)
{
    QList<PlanArea> roots;
    for (const PlanArea &a : areas)
        if (isRoot(a))
            roots.append(a);
    QList<PlanArea> out;
    QSet<QString> placed;
    for (const PlanArea &root : byName(roots)) {
        out.append(root);
        placed.insert(root.key);
        QList<PlanArea> children;
        for (const PlanArea &a : areas)
            if (!isRoot(a) && *a.parent_key == root.key)
                children.append(a);
        for (const PlanArea &child : byName(children)) {
            out.append(child);
            placed.insert(child.key);
        }
    }
    for (const PlanArea &a : areas)
        if (!placed.contains(a.key))
            out.append(a);
    return out;
}

QString groupName(QStringList names, const QString &locationType)
{
    names = LocationSort::sortedByName(names, [](const QString &name) { return name; });
    if (names.isEmpty())
        return locationType;
    if (names.size() == 1)
        return names.first();
    QList<qint64> numbers;
    std::optional<QString> prefix;
    bool allNumbered = true;
    for (const QString &n : std::as_const(names)) {
        const auto parsed = numbered(n);
        if (!parsed || (prefix && *prefix != parsed->prefix)) {
            allNumbered = false;
            break;
        }
        prefix = parsed->prefix;
        numbers.append(parsed->number);
    }
    if (allNumbered) {
        std::sort(numbers.begin(), numbers.end());
        return *prefix + u' ' + QString::number(numbers.first()) + QChar(0x2013) + QString::number(numbers.last());
    }
    return names.first() + QStringLiteral(" (+") + QString::number(names.size() - 1) + u')';
}

QList<PlanKeyEntry> derivePlanKey(const QList<PlanArea> &areas)
{
    struct Agg
    {
        QString locationType;
        std::optional<double> length;
        std::optional<double> width;
        QStringList names;
        QStringList keys;
    };
    QHash<QString, Agg> groups;
    QStringList order; // first appearance, so equal names come out the same way every time
    for (const PlanArea &a : areas) {
        const QString groupKey = a.location_type + u'|' + sizeText(a);
        auto it = groups.find(groupKey);
        if (it == groups.end()) {
            Agg agg{a.location_type,
                    a.scene3d ? a.scene3d->length_ft : std::nullopt,
                    a.scene3d ? a.scene3d->width_ft : std::nullopt,
                    {},
                    {}};
            it = groups.insert(groupKey, agg);
            order.append(groupKey);
        }
        it->names.append(a.name);
        it->keys.append(a.key);
    }
    QList<PlanKeyEntry> entries;
    for (const QString &groupKey : std::as_const(order)) {
        const Agg &agg = groups.value(groupKey);
        PlanKeyEntry e;
        e.name = groupName(agg.names, agg.locationType);
        e.location_type = agg.locationType;
        e.length_ft = agg.length;
        e.width_ft = agg.width;
        e.count = agg.keys.size();
        e.area_keys = agg.keys;
        entries.append(e);
    }
    entries = LocationSort::sortedByName(entries, [](const PlanKeyEntry &e) { return e.name; });
    return entries;
}

double imageAspect(const QSizeF &imageSize)
{
    if (imageSize.height() > 0 && imageSize.width() > 0)
        return imageSize.width() / imageSize.height();
    return kDefaultAspect;
}

double drawingFrameRatio(double aspect)
{
    const double a = std::clamp(aspect, 0.4, 3.5);
    return 1000 / (1000 / a + 150);
}

double effectiveScale(double zoom, double pinch)
{
    return std::clamp(zoom * pinch, kMinZoom, kMaxZoom);
}

} // namespace SitePlanRules
