#pragma once

#include <QSet>
#include <functional>

#include "models/HarvestBatch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Harvest rows as the harvest lists draw them: name, status chip, farm, plants,
// the wet weight reported to Metrc, whether "Finish" is offered, and a thumbnail.
class HarvestListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a harvest screen model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        BatchNameRole,
        StatusRole,
        StatusLabelRole,
        ChipToneRole,
        FarmNameRole,
        PlantCountRole,
        HasWeightRole,
        GramsRole,
        CanFinishRole,
        ThumbnailRole,
    };

    explicit HarvestListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // A row offers finishing only where `canUpdateOn` allows it for the row's farm.
    void setRows(const QList<HarvestBatch> &rows, const QHash<QString, QString> &farmNames,
                 const std::function<bool(const QString &farmId)> &canUpdateOn);
    void setThumbnails(const QHash<QString, QUrl> &thumbnails);
    // Labels follow the translator.
    void refreshTexts();
    const QList<HarvestBatch> &rows() const { return m_rows; }

signals:
    void countChanged();

private:
    QList<HarvestBatch> m_rows;
    QHash<QString, QString> m_farmNames;
    QHash<QString, QUrl> m_thumbnails;
    QSet<QString> m_updatableFarms;
};
