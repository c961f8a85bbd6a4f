#include "PlantLifecycle.h"

#include "ReadableLabel.h"
#include "i18n/Translator.h"

#include <QHash>

namespace {

struct Tables
{
    QStringList order;
    QHash<QString, QSet<QString>> transitions;
};

const Tables &tables()
{
    // A function-local static: built once, safely, on the first use from any thread.
    static const Tables t = [] {
        Tables t;
        t.order = {QStringLiteral("planned"),
                   QStringLiteral("seed"),
                   QStringLiteral("clone"),
                   QStringLiteral("immature_lot"),
                   QStringLiteral("immature"),
                   QStringLiteral("mother"),
                   QStringLiteral("vegetative"),
                   QStringLiteral("moved_to_canopy"),
                   QStringLiteral("flowering"),
                   QStringLiteral("mature"),
                   QStringLiteral("partially_harvested"),
                   QStringLiteral("harvested"),
                   QStringLiteral("destroyed"),
                   QStringLiteral("transferred"),
                   QStringLiteral("removed"),
                   QStringLiteral("archived")};
        const auto add = [&t](const char *from, std::initializer_list<const char *> to) {
            QSet<QString> set;
            for (const char *s : to)
                set.insert(QString::fromLatin1(s));
            t.transitions.insert(QString::fromLatin1(from), set);
        };
        add("planned", {"seed", "clone", "immature_lot", "immature", "archived"});
        add("seed", {"immature_lot", "immature", "destroyed", "archived"});
        add("clone", {"immature_lot", "immature", "destroyed", "archived"});
        add("immature_lot", {"immature", "vegetative", "flowering", "destroyed", "transferred", "archived"});
        add("immature", {"mother", "vegetative", "flowering", "destroyed", "transferred", "archived"});
        add("mother", {"vegetative", "destroyed", "removed", "archived"});
        add("vegetative", {"mother", "moved_to_canopy", "flowering", "destroyed", "transferred", "archived"});
        add("moved_to_canopy", {"flowering", "destroyed", "transferred", "archived"});
        add("flowering", {"mature", "partially_harvested", "harvested", "destroyed", "archived"});
        add("mature", {"partially_harvested", "harvested", "destroyed", "archived"});
        add("partially_harvested", {"harvested", "destroyed", "archived"});
        add("harvested", {"archived"});
        add("destroyed", {"archived"});
        add("transferred", {"archived"});
        add("removed", {"archived"});
        add("archived", {});
        return t;
    }();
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
