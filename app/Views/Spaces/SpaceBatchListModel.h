#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The plant lots of the space page as its rows show them.
class SpaceBatchListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    struct Row
    {
        QString batchId;
        QString countText;
        QString cultivarName;
        QString tagLabel;
        QString untaggedText; // "3 untagged" beside a tag label; empty for none
        QString stage;
        bool harvestEnabled = false;
        bool splitEnabled = false;
        bool stageEnabled = false;
    };
    enum Role {
        BatchIdRole = Qt::UserRole + 1,
        CountTextRole,
        CultivarNameRole,
        TagLabelRole,
        UntaggedTextRole,
        StageRole,
        HarvestEnabledRole,
        SplitEnabledRole,
        StageEnabledRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};
