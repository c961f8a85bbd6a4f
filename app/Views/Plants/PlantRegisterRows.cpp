#include "PlantRegisterRows.h"

#include <QVariantMap>

QVariant PlantRegisterRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Plant &p = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return p.id;
    case TagPlantRole: {
        QVariantMap lot;
        if (p.lot && p.lot->official_uid)
            lot.insert(QStringLiteral("official_uid"), *p.lot->official_uid);
        return QVariantMap{{QStringLiteral("official_uid"), p.official_uid.value_or(QString())},
                           {QStringLiteral("lot"), lot}};
    }
    case SpaceNameRole:
        return p.location_id ? m_lookup.locationNames.value(*p.location_id) : QString();
    case StageRole:
        return p.lifecycle_stage;
    case SelectedRole:
        return m_lookup.selection && m_lookup.selection->contains(p.id);
    }
    return {};
}

QHash<int, QByteArray> PlantRegisterRows::roleNames() const
{
    return {{KeyRole, "rowKey"},
            {TagPlantRole, "tagPlant"},
            {SpaceNameRole, "spaceName"},
            {StageRole, "stage"},
            {SelectedRole, "selected"}};
}

QVariant BatchRegisterRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PlantBatch &b = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return b.id();
    case PlantCountRole:
        return b.plant_count;
    case CultivarNameRole:
        return b.cultivar_id ? m_lookup.cultivarNames.value(*b.cultivar_id) : QString();
    case TagLabelRole:
        return b.tagLabel().value_or(QString());
    case UntaggedCountRole:
        return b.untagged_count;
    case SpaceNameRole:
        return b.location_id ? m_lookup.locationNames.value(*b.location_id) : QString();
    case StageRole:
        return b.lifecycle_stage;
    case SelectedRole:
        return m_lookup.selection && m_lookup.selection->contains(b.id());
    }
    return {};
}

QHash<int, QByteArray> BatchRegisterRows::roleNames() const
{
    return {{KeyRole, "rowKey"},
            {PlantCountRole, "plantCount"},
            {CultivarNameRole, "cultivarName"},
            {TagLabelRole, "tagLabel"},
            {UntaggedCountRole, "untaggedCount"},
            {SpaceNameRole, "spaceName"},
            {StageRole, "stage"},
            {SelectedRole, "selected"}};
}
