#include "OnboardingRules.h"

#include "i18n/Translator.h"
#include "models/LocationType.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace OnboardingRules {

namespace {

bool isOnboardingTrimmable(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmed(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isOnboardingTrimmable(text.at(from)))
        ++from;
    while (to > from && isOnboardingTrimmable(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QList<PlanArea> confirmedAreas(const QList<PlanArea> &areas, const QSet<QString> &excludedKeys)
{
    QList<PlanArea> out;
    for (const PlanArea &a : areas)
        if (!excludedKeys.contains(a.key) && !trimmed(a.name).isEmpty())
            out.append(a);
    return out;
}

QList<Planned> creationOrder(const QList<PlanArea> &confirmed)
{
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < confirmed.size(); ++i)
        indexOf.insert(confirmed.at(i).key, i);
    auto parentOf = [&](qsizetype i) -> qsizetype {
        const QString key = confirmed.at(i).parent_key.value_or(QString());
        if (key.isEmpty() || key == confirmed.at(i).key)
            return -1;
        return indexOf.value(key, -1);
    };
    // Depth along the parents; a walk that comes back to where it started is a loop.
    QList<qsizetype> parent(confirmed.size(), -1);
    QList<int> depth(confirmed.size(), 0);
    for (qsizetype i = 0; i < confirmed.size(); ++i) {
        qsizetype cur = parentOf(i);
        int steps = 0;
        bool loop = false;
        while (cur >= 0 && steps <= confirmed.size()) {
            if (cur == i) {
                loop = true;
                break;
            }
            cur = parentOf(cur);
            ++steps;
        }
        if (!loop)
            parent[i] = parentOf(i);
    }
    for (qsizetype i = 0; i < confirmed.size(); ++i) {
        qsizetype cur = parent.at(i);
        int steps = 0;
        while (cur >= 0 && steps <= confirmed.size()) {
            cur = parent.at(cur);
            ++steps;
        }
        depth[i] = steps;
    }
    QList<Planned> out;
    for (qsizetype i = 0; i < confirmed.size(); ++i)
        out.append({i, parent.at(i) >= 0 ? confirmed.at(parent.at(i)).key : QString()});
    std::stable_sort(out.begin(), out.end(),
                     [&](const Planned &a, const Planned &b) { return depth.at(a.index) < depth.at(b.index); });
    return out;
}

QStringList defaultPurposes(const QString &type)
{
    const QSet<QString> set = LocationPurpose::defaults(type);
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

QJsonObject locationRow(const QString &orgId, const QString &premisesId, const QString &name, const QString &type,
                        QStringList purposes, const QString &parentId, std::optional<double> squareFootage)
{
    purposes.removeDuplicates();
    std::sort(purposes.begin(), purposes.end());
    QJsonObject row{{QStringLiteral("organization_id"), orgId},
                    {QStringLiteral("premises_id"), premisesId},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("location_type"), type},
                    {QStringLiteral("purposes"), QJsonArray::fromStringList(purposes)}};
    if (!parentId.isEmpty())
        row.insert(QStringLiteral("parent_id"), parentId);
    if (squareFootage)
        row.insert(QStringLiteral("square_footage"), *squareFootage);
    return row;
}

std::optional<double> squareFootage(const PlanArea &area)
{
    if (!area.scene3d || !area.scene3d->length_ft || !area.scene3d->width_ft)
        return std::nullopt;
    const double feet = *area.scene3d->length_ft * *area.scene3d->width_ft;
    if (!std::isfinite(feet) || !(feet > 0))
        return std::nullopt;
    return std::round(feet * 10) / 10;
}

QString createLabel(qsizetype includedCount)
{
    if (includedCount == 1)
        return translated(QStringLiteral("Create 1 space"));
    return translatedWith(QStringLiteral("Create {0} spaces"), {QString::number(includedCount)});
}

QString readyMessage(const QString &farmName, const QString &spaceName, qint64 createdCount)
{
    if (createdCount >= 2)
        return translatedWith(
            QStringLiteral("{0} is ready with {1} spaces. Start adding plants whenever you're ready."),
            {farmName, QString::number(createdCount)});
    const QString name = trimmed(spaceName);
    if (name.isEmpty())
        return translatedWith(
            QStringLiteral("{0} is ready with its first space. Start adding plants whenever you're ready."),
            {farmName});
    return translatedWith(QStringLiteral("{0} is ready with {1}. Start adding plants whenever you're ready."),
                          {farmName, name});
}

QString leaveMessage(const QString &farmName)
{
    return translatedWith(QStringLiteral("{0} is already saved, but you can't add plants until it has at least one "
                                         "space. You can finish this later from the farm page."),
                          {farmName});
}

} // namespace OnboardingRules
