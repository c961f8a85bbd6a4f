#pragma once

#include <QCollator>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>

// Orderings of space records (or anything with an id, a parent id and a name).
// Names compare the way a file browser sorts them in the user's locale: runs of
// digits by their value ("Bed 2" before "Bed 10") and letters without regard to
// case. Both sorts are stable.
namespace LocationSort {

// That comparison of names, for one locale. The digits are compared here rather
// than by the collator's numeric mode, which some platforms' collation (the C
// locale, a Qt built without ICU) ignores, putting "Room 10" before "Room 2".
class NameCompare
{
public:
    explicit NameCompare(const QLocale &locale = QLocale());
    // -1, 0 or 1.
    int operator()(const QString &a, const QString &b) const;

private:
    QCollator m_collator;
};

// compareNames(a, b) < 0 when `a` comes first, in the current locale.
int compareNames(const QString &a, const QString &b);

// The records sorted by name, equal names keeping their order.
template <typename T, typename NameFn>
QList<T> sortedByName(QList<T> items, NameFn name, const QLocale &locale = QLocale())
{
    const NameCompare compare(locale);
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return compare(name(a), name(b)) < 0; });
    return items;
}

// Every record directly followed by its descendants (depth first, siblings by
// name); records whose parent chain never reaches a root (unknown parent, a
// cycle, their own parent) come last as one flat run sorted by name. An empty
// parent id counts as none.
template <typename T, typename IdFn, typename ParentFn, typename NameFn>
QList<T> treeOrdered(const QList<T> &items, IdFn id, ParentFn parentId, NameFn name)
{
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < items.size(); ++i)
        children[parentId(items.at(i))].append(i);
    const NameCompare compare;
    auto byName = [&](qsizetype a, qsizetype b) { return compare(name(items.at(a)), name(items.at(b))) < 0; };

    QList<T> out;
    out.reserve(items.size());
    QSet<qsizetype> placed;
    QSet<QString> walked; // keys already walked: repeated ids never loop
    std::function<void(const QString &)> walk = [&](const QString &key) {
        if (walked.contains(key))
            return;
        walked.insert(key);
        auto group = children.value(key);
        std::stable_sort(group.begin(), group.end(), byName);
        for (qsizetype index : group) {
            if (placed.contains(index))
                continue;
            placed.insert(index);
            out.append(items.at(index));
            const QString own = id(items.at(index));
            if (!own.isEmpty())
                walk(own);
        }
    };
    walk(QString());

    QList<qsizetype> leftovers;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!placed.contains(i))
            leftovers.append(i);
    std::stable_sort(leftovers.begin(), leftovers.end(), byName);
    for (qsizetype index : leftovers)
        out.append(items.at(index));
    return out;
}

} // namespace LocationSort
