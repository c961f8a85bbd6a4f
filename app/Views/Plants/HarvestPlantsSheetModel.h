#pragma once

#include "ScreenModel.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Starts one harvest batch from chosen plants: a name, an optional drying space
// and wet weight, and one create_harvest call. The sheet only checks that the
// plants share one farm, that the batch has a name and that a typed weight is
// usable; the backend decides the rest.
class HarvestPlantsSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Plant rows (id, premises_id) and space rows, as the presenter loaded them.
    Q_PROPERTY(QVariantList plants MEMBER m_plants WRITE setPlants NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList locations MEMBER m_locations WRITE setLocations NOTIFY inputsChanged)
    Q_PROPERTY(QString premisesId MEMBER m_premisesId WRITE setPremisesId NOTIFY inputsChanged)
    // The active organization (the view binds AppModel.orgId).
    Q_PROPERTY(QString orgId MEMBER m_orgId NOTIFY inputsChanged)
    Q_PROPERTY(QString batchName MEMBER m_batchName WRITE setBatchName NOTIFY formChanged)
    Q_PROPERTY(QString harvestLocation MEMBER m_harvestLocation WRITE setHarvestLocation NOTIFY formChanged)
    // The wet-weight section's verdict on the typed weight.
    Q_PROPERTY(bool weightInvalid MEMBER m_weightInvalid NOTIFY formChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY formChanged)
    Q_PROPERTY(bool sameFarm READ sameFarm NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList dryingLocations READ dryingLocations NOTIFY inputsChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(QString nameFooter READ nameFooter NOTIFY inputsChanged)

public:
    explicit HarvestPlantsSheetModel(QObject *parent = nullptr);

    void setPlants(const QVariantList &plants);
    void setLocations(const QVariantList &locations);
    void setPremisesId(const QString &id);
    void setBatchName(const QString &name);
    void setHarvestLocation(const QString &id);

    // One farm among the plants, and the given farm when there is one.
    bool sameFarm() const;
    // The harvest's farm: the given one, else the first plant's; empty when neither.
    QString farmId() const;
    QVariantList dryingLocations() const;
    QString title() const;
    QString nameFooter() const;

    // Create is possible: a name, one farm, a usable (or no) weight, nothing running.
    bool canCreate() const;
    // `grams` is the wet weight in grams or undefined; `estimate` goes only with a weight.
    Q_INVOKABLE void submit(const QVariant &grams, bool estimate);

    // The parameters of create_harvest.
    QJsonObject params(const QVariant &grams, bool estimate) const;

signals:
    void inputsChanged();
    void formChanged();
    void created();

private:
    QCoro::Task<> runSubmit(QJsonObject params);

    QVariantList m_plants;
    QVariantList m_locations;
    QString m_premisesId;
    QString m_orgId;
    QString m_batchName;
    QString m_harvestLocation;
    bool m_weightInvalid = false;
};
