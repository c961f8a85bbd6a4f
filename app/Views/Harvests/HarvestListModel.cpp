#include "HarvestListModel.h"

#include "harvests/HarvestRecords.h"
#include "i18n/Translator.h"
#include "models/ReadableLabel.h"

HarvestListModel::HarvestListModel(QObject *parent) : QAbstractListModel(parent) {}

int HarvestListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HarvestListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const HarvestBatch &h = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return h.id;
    case BatchNameRole:
        return h.batch_name;
    case StatusRole:
        return h.status;
    case StatusLabelRole:
        return Translator::shared().t(readableLabel(h.status));
    case ChipToneRole:
        return HarvestRecords::chipTone(h.status);
    case FarmNameRole:
        return m_farmNames.value(h.premises_id);
    case PlantCountRole:
        return h.source_plant_count ? QVariant(*h.source_plant_count) : QVariant();
    case HasWeightRole:
        return h.selected_wet_weight_g.has_value();
    case GramsRole:
        return h.selected_wet_weight_g.value_or(0.0);
    case CanFinishRole:
        return m_updatableFarms.contains(h.premises_id) &&
               HarvestRecords::canFinish(h.status, h.selected_wet_weight_g.has_value());
    case ThumbnailRole:
        return m_thumbnails.value(h.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> HarvestListModel::roleNames() const
{
    return {{IdRole, "harvestId"},          {BatchNameRole, "batchName"},
            {StatusRole, "status"},         {StatusLabelRole, "statusLabel"},
            {ChipToneRole, "chipTone"},     {FarmNameRole, "farmName"},
            {PlantCountRole, "plantCount"}, {HasWeightRole, "hasWeight"},
            {GramsRole, "grams"},           {CanFinishRole, "canFinish"},
            {ThumbnailRole, "thumbnail"}};
}

void HarvestListModel::setRows(const QList<HarvestBatch> &rows, const QHash<QString, QString> &farmNames,
                               const std::function<bool(const QString &farmId)> &canUpdateOn)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = rows;
    m_farmNames = farmNames;
    m_updatableFarms.clear();
    for (const HarvestBatch &h : rows)
        if (!m_updatableFarms.contains(h.premises_id) && canUpdateOn(h.premises_id))
            m_updatableFarms.insert(h.premises_id);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void HarvestListModel::setThumbnails(const QHash<QString, QUrl> &thumbnails)
{
    m_thumbnails = thumbnails;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ThumbnailRole});
}

void HarvestListModel::refreshTexts()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {StatusLabelRole});
}
