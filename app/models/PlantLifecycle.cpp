#include "PlantLifecycle.h"

#include "ReadableLabel.h"
#include "StageTransitions.h"
#include "i18n/Translator.h"

#include <QHash>

namespace {

struct Tables
{
    const QStringList &order = StageTransitions::stages();
    const QHash<QString, QSet<QString>> &transitions = StageTransitions::table();
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

QStringList inOrder(const QSet<QString> &set)
{
    QStringList out;
    for (const QString &stage : tables().order) {
        if (set.contains(stage))
            out.append(stage);
    }
    return out;
}

} // namespace

namespace PlantLifecycle {

const QStringList &stages()
{
    return tables().order;
}

QStringList legalTargets(const QString &from)
{
    return inOrder(tables().transitions.value(from));
}

QStringList legalTargets(const QSet<QString> &fromAny)
{
    QSet<QString> all;
    for (const QString &from : fromAny)
        all.unite(tables().transitions.value(from));
    return inOrder(all);
}

QStringList legalTargets(const QStringList &fromAny)
{
    return legalTargets(QSet<QString>(fromAny.begin(), fromAny.end()));
}

bool isGone(const QString &stage)
{
    static const QSet<QString> gone{QStringLiteral("harvested"), QStringLiteral("destroyed"),
                                    QStringLiteral("transferred"), QStringLiteral("removed"),
                                    QStringLiteral("archived")};
    return gone.contains(stage);
}

std::optional<QString> transitionSummary(const QString &from, Translator &i18n)
{
    const QStringList targets = legalTargets(from);
    if (targets.isEmpty())
        return std::nullopt;
    QStringList labels;
    for (const QString &target : targets)
        labels.append(i18n.t(readableLabel(target)));
    return i18n.t(QStringLiteral("From")) + u' ' + i18n.t(readableLabel(from)) + u' ' +
           i18n.t(QStringLiteral("you can move to")) + QStringLiteral(": ") + labels.join(QStringLiteral(", ")) + u'.';
}

const QSet<QString> &floweringOccupancyStages()
{
    static const QSet<QString> s{QStringLiteral("flowering"), QStringLiteral("mature"),
                                 QStringLiteral("partially_harvested")};
    return s;
}

} // namespace PlantLifecycle
