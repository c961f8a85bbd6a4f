#include "StageTransitions.h"

namespace StageTransitions {

const QStringList &stages()
{
    static const QStringList order{QStringLiteral("planned"),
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
    return order;
}

const QHash<QString, QSet<QString>> &table()
{
    // A function-local static: built once, safely, on the first use from any thread.
    static const QHash<QString, QSet<QString>> transitions = [] {
        QHash<QString, QSet<QString>> t;
        const auto add = [&t](const char *from, std::initializer_list<const char *> to) {
            QSet<QString> set;
            for (const char *s : to)
                set.insert(QString::fromLatin1(s));
            t.insert(QString::fromLatin1(from), set);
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
    return transitions;
}

bool isLegal(const QString &from, const QString &to)
{
    return table().value(from).contains(to);
}

} // namespace StageTransitions
