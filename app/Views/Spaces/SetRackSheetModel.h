#pragma once

#include "ScreenModel.h"
#include "models/DryingPlacementRow.h"

#include <QJsonObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The form that names the rack a drying harvest hangs on; a blank label clears it.
class SetRackSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap placement READ placementMap WRITE setPlacementMap NOTIFY changed)
    Q_PROPERTY(QString rack READ rack WRITE setRack NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    using ScreenModel::ScreenModel;

    QVariantMap placementMap() const { return m_placement.toJson().toVariantMap(); }
    void setPlacementMap(const QVariantMap &map);
    void setPlacement(const DryingPlacementRow &placement);
    QString rack() const { return m_rack; }
    void setRack(const QString &rack);
    QString title() const;
    QJsonObject params() const;

    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void saved();

private:
    DryingPlacementRow m_placement;
    QString m_rack;
};
