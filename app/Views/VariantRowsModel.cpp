#include "VariantRowsModel.h"

VariantRowsModel::VariantRowsModel(const QStringList &roles, QObject *parent) : QAbstractListModel(parent)
{
    int role = Qt::UserRole + 1;
    for (const QString &name : roles)
        m_roles.insert(role++, name.toUtf8());
}

VariantRowsModel::VariantRowsModel(const QStringList &roles, const QString &keyRole, QObject *parent)
    : VariantRowsModel(roles, parent)
{
    m_keyRole = keyRole;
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

bool VariantRowsModel::sameKeys(const QList<QVariantMap> &rows) const
{
    if (m_keyRole.isEmpty() || rows.size() != m_rows.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).value(m_keyRole) != m_rows.at(i).value(m_keyRole))
            return false;
    return true;
}

void VariantRowsModel::setRows(QList<QVariantMap> rows)
{
    if (sameKeys(rows)) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == m_rows.at(i))
                continue;
            QList<int> changed;
            for (auto role = m_roles.cbegin(); role != m_roles.cend(); ++role) {
                const QString name = QString::fromUtf8(role.value());
                if (rows.at(i).value(name) != m_rows.at(i).value(name))
                    changed.append(role.key());
            }
            m_rows[i] = std::move(rows[i]);
            const QModelIndex at = index(int(i));
            emit dataChanged(at, at, changed);
        }
        return;
    }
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
