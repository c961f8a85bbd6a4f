#include "PlantSelection.h"

#include <QThreadPool>

#include <utility>

PlantSelection::Parts PlantSelection::ofRows(const QList<PlantBatch> &lots, const QList<Plant> &plants,
                                             const std::optional<QString> &plantsLot)
{
    Parts out;
    out.keys.reserve(lots.size() + plants.size());
    for (const PlantBatch &b : lots) {
        out.keys.insert(b.id());
        out.lots.insert(b.id(), b);
    }
    for (const Plant &p : plants) {
        out.keys.insert(p.id);
        out.plants.insert(p.id, p);
        if (plantsLot)
            out.plantLot.insert(p.id, *plantsLot);
    }
    return out;
}

PlantSelection::PlantSelection(QObject *parent) : QObject(parent) {}

PlantSelection::~PlantSelection() = default;

void PlantSelection::begin()
{
    if (m_active)
        return;
    m_active = true;
    emit changed();
}

void PlantSelection::end()
{
    ++m_generation;
    m_active = false;
    m_parts = {};
    emit rowsChanged({});
    emit changed();
}

qint64 PlantSelection::plantCount() const
{
    qint64 count = 0;
    for (const QString &key : m_parts.keys) {
        if (const auto b = m_parts.lots.constFind(key); b != m_parts.lots.constEnd())
            count += b->plant_count;
        else if (m_parts.plants.contains(key) && !m_parts.keys.contains(m_parts.plantLot.value(key)))
            count += 1;
    }
    return count;
}

void PlantSelection::put(const Entry &entry)
{
    m_parts.keys.insert(entry.key);
    if (entry.lot) {
        m_parts.lots.insert(entry.key, *entry.lot);
    } else if (entry.plant) {
        m_parts.plants.insert(entry.key, *entry.plant);
        if (entry.plantsLot)
            m_parts.plantLot.insert(entry.key, *entry.plantsLot);
    }
}

void PlantSelection::touched(const QString &key)
{
    emit rowsChanged(key);
    emit changed();
}

void PlantSelection::add(const QList<Entry> &entries)
{
    qsizetype added = 0;
    QString key;
    for (const Entry &e : entries) {
        if (m_parts.keys.contains(e.key))
            continue;
        put(e);
        key = e.key;
        ++added;
    }
    if (added == 0)
        return;
    touched(added == 1 ? key : QString());
}

void PlantSelection::remove(const QString &key)
{
    if (!m_parts.keys.remove(key))
        return;
    m_parts.lots.remove(key);
    m_parts.plants.remove(key);
    m_parts.plantLot.remove(key);
    touched(key);
}

void PlantSelection::replace(const QList<Entry> &entries)
{
    m_parts = {};
    for (const Entry &e : entries)
        put(e);
    touched({});
}

void PlantSelection::adopt(Parts parts)
{
    // The selection replaced may be as large (a select-all of tens of thousands): freed on a worker.
    QThreadPool::globalInstance()->start([old = std::exchange(m_parts, std::move(parts))]() mutable { old = {}; });
    touched({});
}

namespace {

// The records of the selected keys: those of `listed` in its order, then the others.
template <typename Row, typename KeyOf>
QList<Row> inListOrder(const QList<Row> &listed, const QHash<QString, Row> &records, const QSet<QString> &keys,
                       KeyOf keyOf)
{
    QList<Row> out;
    QSet<QString> seen;
    for (const Row &row : listed) {
        const auto it = records.constFind(keyOf(row));
        if (it != records.constEnd() && keys.contains(it.key())) {
            out.append(*it);
            seen.insert(it.key());
        }
    }
    for (auto it = records.constBegin(); it != records.constEnd(); ++it)
        if (!seen.contains(it.key()) && keys.contains(it.key()))
            out.append(*it);
    return out;
}

} // namespace

QList<PlantBatch> PlantSelection::lots(const QList<PlantBatch> &listed) const
{
    return inListOrder(listed, m_parts.lots, m_parts.keys, [](const PlantBatch &b) { return b.id(); });
}

QList<Plant> PlantSelection::plants(const QList<Plant> &listed) const
{
    return inListOrder(listed, m_parts.plants, m_parts.keys, [](const Plant &p) { return p.id; });
}

bool PlantSelection::everyFarm(const std::function<bool(const QString &farm)> &allowed) const
{
    for (auto it = m_parts.lots.cbegin(); it != m_parts.lots.cend(); ++it)
        if (m_parts.keys.contains(it.key()) && !allowed(it->premises_id))
            return false;
    for (auto it = m_parts.plants.cbegin(); it != m_parts.plants.cend(); ++it)
        if (m_parts.keys.contains(it.key()) && !allowed(it->premises_id))
            return false;
    return true;
}
