#pragma once

#include "models/Plant.h"
#include "models/PlantBatch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The register's selection: selection mode, the keys of the chosen rows (lots
// in the lot view, plants in the plant view) and the records behind them. The
// records stay when their rows leave the list (another filter, a reload), so
// the count on the bar and the plants an action gets are the same selection.
// It never reads the lists: whoever selects a row hands over its record.
class PlantSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The register owns its selection.")
    // Selection mode: rows are ticked rather than opened.
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(int size READ size NOTIFY changed)
    // The plants the selection stands for: a lot's count, one per single plant
    // (not again for a plant whose lot is selected too).
    Q_PROPERTY(qint64 plantCount READ plantCount NOTIFY changed)

public:
    // One selected row: its key and the record behind it (none for a key the list does not hold).
    struct Entry
    {
        QString key;
        std::optional<PlantBatch> lot;
        std::optional<Plant> plant;
        // For a plant listed as one of a lot's plants: that lot's key.
        std::optional<QString> plantsLot;
    };
    // A whole selection, with the records behind its keys.
    struct Parts
    {
        QSet<QString> keys;
        QHash<QString, PlantBatch> lots;
        QHash<QString, Plant> plants;
        QHash<QString, QString> plantLot;
    };
    // Every given row selected. Pure: a select-all runs it on a worker.
    static Parts ofRows(const QList<PlantBatch> &lots, const QList<Plant> &plants,
                        const std::optional<QString> &plantsLot);

    explicit PlantSelection(QObject *parent = nullptr);
    ~PlantSelection() override;

    bool active() const { return m_active; }
    // Selection mode on; what is selected stays.
    void begin();
    // Selection mode off and nothing selected. Work that selects and was started
    // before (a select-all, a tag range) sees the generation moved and selects nothing.
    void end();
    quint64 generation() const { return m_generation; }

    bool contains(const QString &key) const { return m_parts.keys.contains(key); }
    bool isEmpty() const { return m_parts.keys.isEmpty(); }
    int size() const { return int(m_parts.keys.size()); }
    const QSet<QString> &keys() const { return m_parts.keys; }
    qint64 plantCount() const;

    // Keys selected already keep their record.
    void add(const QList<Entry> &entries);
    void remove(const QString &key);
    // The selection becomes these rows (none: nothing selected).
    void replace(const QList<Entry> &entries);
    // The selection becomes `parts` whole; the one it replaces is freed on a worker.
    void adopt(Parts parts);

    // The selected lots and single plants: those of `listed` in its order, then the others.
    QList<PlantBatch> lots(const QList<PlantBatch> &listed) const;
    QList<Plant> plants(const QList<Plant> &listed) const;
    // Whether `allowed` holds for the farm of every selected record.
    bool everyFarm(const std::function<bool(const QString &farm)> &allowed) const;

signals:
    void changed();
    // The selected state of one row changed; an empty key: of any row.
    void rowsChanged(const QString &key);

private:
    void put(const Entry &entry);
    void touched(const QString &key);

    bool m_active = false;
    quint64 m_generation = 0;
    Parts m_parts;
};
