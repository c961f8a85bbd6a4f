#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// A list model of rows given as maps, for screens whose rows are computed in
// C++: each key named at construction is a role of that name. setRows()
// replaces the whole list (a reset); a delegate reads `model.<key>`. Given a
// key role, setRows() with the same rows in the same order (by that role)
// changes their values in place instead: the delegates stay, with the focus
// and the text a person is typing. Rows that only came or went (the others in
// their order) are removed and inserted one by one, so the list keeps its place.
class VariantRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by screen models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit VariantRowsModel(const QStringList &roles, QObject *parent = nullptr);
    VariantRowsModel(const QStringList &roles, const QString &keyRole, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    // The row at `index` as a map; empty outside the list.
    Q_INVOKABLE QVariantMap get(int index) const;

signals:
    void countChanged();

private:
    bool sameKeys(const QList<QVariantMap> &rows) const;
    void replaceRow(qsizetype i, QVariantMap row);
    bool applyEdits(QList<QVariantMap> &rows);

    QHash<int, QByteArray> m_roles;
    QString m_keyRole;
    QList<QVariantMap> m_rows;
};
