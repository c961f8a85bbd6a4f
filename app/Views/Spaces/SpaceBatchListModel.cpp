#include "SpaceBatchListModel.h"

int SpaceBatchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpaceBatchListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case BatchIdRole:
        return r.batchId;
    case CountTextRole:
        return r.countText;
    case CultivarNameRole:
        return r.cultivarName;
    case TagLabelRole:
        return r.tagLabel;
    case UntaggedTextRole:
        return r.untaggedText;
    case StageRole:
        return r.stage;
    case HarvestEnabledRole:
        return r.harvestEnabled;
    case SplitEnabledRole:
        return r.splitEnabled;
    case StageEnabledRole:
        return r.stageEnabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> SpaceBatchListModel::roleNames() const
{
    return {{BatchIdRole, "batchId"},
            {CountTextRole, "countText"},
            {CultivarNameRole, "cultivarName"},
            {TagLabelRole, "tagLabel"},
            {UntaggedTextRole, "untaggedText"},
            {StageRole, "stage"},
            {HarvestEnabledRole, "harvestEnabled"},
            {SplitEnabledRole, "splitEnabled"},
            {StageEnabledRole, "stageEnabled"}};
}

void SpaceBatchListModel::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}
