#pragma once

#include "PlantSelection.h"
#include "models/Plant.h"
#include "models/PlantBatch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What the register's rows look up besides their own record: names and the selection.
struct RegisterLookup
{
    QHash<QString, QString> locationNames; // space id -> name
    QHash<QString, QString> cultivarNames; // cultivar id -> name (first of an id wins)
    const PlantSelection *selection = nullptr;
};

// The rows of one of the register's lists, with their keys for de-duplicated appends.
template <typename Row> class RegisterRows : public QAbstractListModel
{
public:
    explicit RegisterRows(const RegisterLookup &lookup, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_lookup(lookup)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    bool containsKey(const QString &key) const { return m_keys.contains(key); }
    const Row *find(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_rows.at(*it);
    }

    void replace(QList<Row> rows)
    {
        beginResetModel();
        m_rows.clear();
        m_keys.clear();
        m_index.clear();
        for (Row &r : rows)
            put(std::move(r));
        endResetModel();
    }
    // Appends the rows whose key is not listed yet; returns how many were added.
    qsizetype appendNew(const QList<Row> &rows)
    {
        QList<Row> fresh;
        QSet<QString> seen;
        for (const Row &r : rows) {
            const QString key = keyOf(r);
            if (!m_keys.contains(key) && !seen.contains(key)) {
                seen.insert(key);
                fresh.append(r);
            }
        }
        if (fresh.isEmpty())
            return 0;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size() - 1));
        for (Row &r : fresh)
            put(std::move(r));
        endInsertRows();
        return fresh.size();
    }
    // Names or selection changed: every row redraws.
    void refreshAll()
    {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
    void refreshKey(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd())
            emit dataChanged(index(*it), index(*it));
    }
    static QString keyOf(const Row &r);

protected:
    const RegisterLookup &m_lookup;
    QList<Row> m_rows;

private:
    void put(Row r)
    {
        const QString key = keyOf(r);
        m_keys.insert(key);
        m_index.insert(key, m_rows.size());
        m_rows.append(std::move(r));
    }
    QSet<QString> m_keys;
    QHash<QString, qsizetype> m_index;
};

template <> inline QString RegisterRows<Plant>::keyOf(const Plant &r)
{
    return r.id;
}
template <> inline QString RegisterRows<PlantBatch>::keyOf(const PlantBatch &r)
{
    return r.id();
}

// Plant rows: tag (own, else the lot's), space name and stage.
class PlantRegisterRows : public RegisterRows<Plant>
{
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, TagPlantRole, SpaceNameRole, StageRole, SelectedRole };
    using RegisterRows::RegisterRows;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// Lot rows: count, cultivar, tag run, untagged count, space name and stage.
class BatchRegisterRows : public RegisterRows<PlantBatch>
{
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        PlantCountRole,
        CultivarNameRole,
        TagLabelRole,
        UntaggedCountRole,
        SpaceNameRole,
        StageRole,
        SelectedRole
    };
    using RegisterRows::RegisterRows;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
