#include "VariantRowsModel.h"

#include <QSet>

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

void VariantRowsModel::replaceRow(qsizetype i, QVariantMap row)
{
    if (row == m_rows.at(i))
        return;
    QList<int> changed;
    for (auto role = m_roles.cbegin(); role != m_roles.cend(); ++role) {
        const QString name = QString::fromUtf8(role.value());
        if (row.value(name) != m_rows.at(i).value(name))
            changed.append(role.key());
    }
    m_rows[i] = std::move(row);
    const QModelIndex at = index(int(i));
    emit dataChanged(at, at, changed);
}

bool VariantRowsModel::applyEdits(QList<QVariantMap> &rows)
{
    if (m_keyRole.isEmpty())
        return false;
    QStringList oldKeys, newKeys;
    for (const QVariantMap &row : std::as_const(m_rows))
        oldKeys.append(row.value(m_keyRole).toString());
    for (const QVariantMap &row : std::as_const(rows))
        newKeys.append(row.value(m_keyRole).toString());
    const QSet<QString> oldSet(oldKeys.cbegin(), oldKeys.cend());
    const QSet<QString> newSet(newKeys.cbegin(), newKeys.cend());
    if (oldSet.size() != oldKeys.size() || newSet.size() != newKeys.size() || oldSet.contains(QString()) ||
        newSet.contains(QString()))
        return false;
    // Only rows left out and rows put in: the rows both lists hold keep their order.
    QStringList keptOld, keptNew;
    for (const QString &key : std::as_const(oldKeys))
        if (newSet.contains(key))
            keptOld.append(key);
    for (const QString &key : std::as_const(newKeys))
        if (oldSet.contains(key))
            keptNew.append(key);
    if (keptOld != keptNew)
        return false;
    const qsizetype before = m_rows.size();
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (newSet.contains(oldKeys.at(i)))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    for (qsizetype j = 0; j < rows.size(); ++j) {
        if (j < m_rows.size() && m_rows.at(j).value(m_keyRole).toString() == newKeys.at(j)) {
            replaceRow(j, std::move(rows[j]));
            continue;
        }
        beginInsertRows({}, int(j), int(j));
        m_rows.insert(j, std::move(rows[j]));
        endInsertRows();
    }
    if (before != m_rows.size())
        emit countChanged();
    return true;
}

void VariantRowsModel::setRows(QList<QVariantMap> rows)
{
    if (sameKeys(rows)) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            replaceRow(i, std::move(rows[i]));
        return;
    }
    // Rows that came or went are taken out and put in one by one, so a list
    // keeps where it was scrolled to; any other change starts it afresh.
    if (applyEdits(rows))
        return;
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
