#include "VariantRowsModel.h"

VariantRowsModel::VariantRowsModel(const QStringList &roles, QObject *parent) : QAbstractListModel(parent)
{
    int role = Qt::UserRole + 1;
    for (const QString &name : roles)
        m_roles.insert(role++, name.toUtf8());
}

int VariantRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VariantRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromUtf8(m_roles.value(role)));
}

QHash<int, QByteArray> VariantRowsModel::roleNames() const
{
    return m_roles;
}

void VariantRowsModel::setRows(QList<QVariantMap> rows)
{
    const bool sizeChanged = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (sizeChanged)
        emit countChanged();
}

QVariantMap VariantRowsModel::get(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : QVariantMap();
}
