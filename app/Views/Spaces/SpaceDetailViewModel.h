#pragma once

#include "ScreenModel.h"
#include "SpaceBatchListModel.h"
#include "models/Premises.h"
#include "spaces/SpaceDetail.h"

#include <QDateTime>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The page of one space: the space, its farm's spaces, live counts, tank
// readings, drying placements, plant lots and cultivars, loaded step by step;
// the texts of its sections; and the arguments of each sheet it opens.
//
// `error` of the page is the model's errorText. A load keeps what earlier
// steps assigned when a later step fails, and a load that a newer one
// overtook assigns nothing more.
class SpaceDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString locationId READ locationId WRITE setLocationId NOTIFY locationIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY pageChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY pageChanged)
    // The farm's spaces and tag sets have arrived: the edit and archive sheets
    // pick from them, so a sheet opened before would send the parent as none.
    Q_PROPERTY(bool farmLoaded READ farmLoaded NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY pageChanged)
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY pageChanged)
    Q_PROPERTY(bool isGrowing READ isGrowing NOTIFY pageChanged)
    Q_PROPERTY(bool isDrying READ isDrying NOTIFY pageChanged)
    Q_PROPERTY(bool isTank READ isTank NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap header READ header NOTIFY pageChanged)
    // [{kind: "stat"|"info"|"tags"|"chips", symbol, label, value, chips}]
    Q_PROPERTY(QVariantList liveRows READ liveRows NOTIFY pageChanged)
    Q_PROPERTY(QVariantList detailRows READ detailRows NOTIFY pageChanged)
    Q_PROPERTY(QString childrenTitle READ childrenTitle NOTIFY pageChanged)
    // [{id, name, typeLabel, symbol, tint, count}]
    Q_PROPERTY(QVariantList childRows READ childRows NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap waterAlert READ waterAlertMap NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap newestReading READ newestReading NOTIFY pageChanged)
    Q_PROPERTY(QVariantList readingHistory READ readingHistory NOTIFY pageChanged)
    // Source texts (the section translates them).
    Q_PROPERTY(QString waterFooter READ waterFooter NOTIFY pageChanged)
    Q_PROPERTY(QVariantList dryingRows READ dryingRows NOTIFY pageChanged)
    // null: no placements section; [] with the empty line; else the rows.
    Q_PROPERTY(bool showPlacements READ showPlacements NOTIFY pageChanged)
    Q_PROPERTY(QVariantList placementRows READ placementRows NOTIFY pageChanged)
    // The time the page's relative texts are read against, moving on while the
    // page is shown and something dries here ("Since 2 minutes ago").
    Q_PROPERTY(QDateTime clock READ now NOTIFY clockChanged)
    Q_PROPERTY(SpaceBatchListModel *batches READ batchModel CONSTANT)
    Q_PROPERTY(bool showNoPlants READ showNoPlants NOTIFY pageChanged)
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY pageChanged)
    Q_PROPERTY(QString plantsFooter READ plantsFooter NOTIFY pageChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY pageChanged)
    // The farm's cultivars, which arrive after the page: sheets opened early follow them.
    Q_PROPERTY(QVariantList cultivarList READ cultivarList NOTIFY pageChanged)
    // The same as {id: name}, for the merge sheet's description of a lot.
    Q_PROPERTY(QVariantMap cultivarNames READ cultivarNames NOTIFY pageChanged)
    // What the person may do here, on the space's farm.
    Q_PROPERTY(bool canEditSpace READ canEditSpace NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAddPlants READ canAddPlants NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canUpdatePlants READ canUpdatePlants NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canHarvest READ canHarvest NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canRack READ canRack NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canRecordWater READ canRecordWater NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeePhotos READ canSeePhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAddPhotos READ canAddPhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeeHistory READ canSeeHistory NOTIFY capabilitiesChanged)

public:
    explicit SpaceDetailViewModel(QObject *parent = nullptr);

    QString locationId() const { return m_locationId; }
    void setLocationId(const QString &id);

    // Runs the nine-step load; a newer load overtakes an older one.
    Q_INVOKABLE void load();
    QCoro::Task<> loadAsync();

    // A sheet or pushed screen reported success: "edit", "water", "addPlants",
    // "replant", "rack", "merge", "harvest", "split", "status", "archive",
    // "nested" (a nested space or lot screen changed) or "harvestDetail".
    Q_INVOKABLE void completed(const QString &what, const QVariantList &args = {});
    Q_INVOKABLE void deleteLocation();
    QCoro::Task<> deleteLocationAsync();

    // Whether the acting session holds a permission key on the space's farm.
    bool can(const QString &key) const;
    QString farmId() const;
    bool canEditSpace() const { return can(QStringLiteral("locations.update")); }
    bool canAddPlants() const { return can(QStringLiteral("plants.create")); }
    bool canUpdatePlants() const { return can(QStringLiteral("plants.update")); }
    bool canHarvest() const { return can(QStringLiteral("harvests.create")); }
    bool canRack() const { return can(QStringLiteral("drying.update")); }
    bool canRecordWater() const { return can(QStringLiteral("counts.create")); }
    bool canSeePhotos() const { return can(QStringLiteral("documents.read")); }
    bool canAddPhotos() const { return can(QStringLiteral("documents.create")); }
    // The audit trail is read for the organization by anyone who may read it on some farm.
    bool canSeeHistory() const { return canOnAnyFarm(QStringLiteral("audit.read")); }

    // The arguments of each sheet, built from the state of this moment.
    Q_INVOKABLE QVariantMap editArguments() const;
    Q_INVOKABLE QVariantMap archiveArguments() const;
    Q_INVOKABLE QVariantMap waterArguments() const;
    Q_INVOKABLE QVariantMap addPlantsArguments() const;
    Q_INVOKABLE QVariantMap replantArguments() const;
    Q_INVOKABLE QVariantMap mergeArguments() const;
    Q_INVOKABLE QVariantMap rackArguments(const QString &placementId) const;
    Q_INVOKABLE QVariantMap harvestArguments(const QString &batchId) const;
    Q_INVOKABLE QVariantMap splitArguments(const QString &batchId) const;
    Q_INVOKABLE QVariantMap statusArguments(const QString &batchId, const QString &mode) const;
    Q_INVOKABLE QVariantMap batchDetailArguments(const QString &batchId) const;
    Q_INVOKABLE QString deleteTitle() const;

    // State, for tests and the sections.
    bool loading() const { return m_loading; }
    bool loaded() const { return m_location.has_value(); }
    bool farmLoaded() const { return m_farmLoaded; }
    const std::optional<LocationDetail> &location() const { return m_location; }
    const std::optional<LocationDetail> &parentSpace() const { return m_parent; }
    const QList<LocationDetail> &children() const { return m_children; }
    const QList<LocationDetail> &premisesLocations() const { return m_premisesLocations; }
    const std::optional<QString> &premisesName() const { return m_premisesName; }
    const SpaceDetail::LiveMap &live() const { return m_live; }
    const QList<PlantBatch> &batchList() const { return m_batches; }
    const QList<DryingPlacementRow> &dryingPlacements() const { return m_dryingPlacements; }
    const QList<Cultivar> &cultivars() const { return m_cultivars; }
    QVariantList cultivarList() const;
    QVariantMap cultivarNames() const;
    const QList<TagPool> &pools() const { return m_pools; }
    const QList<WaterReading> &readings() const { return m_readings; }
    std::optional<LocationLiveStatus> status() const;
    QStringList scopeIds() const;
    QSet<QString> subtreeIds() const;
    qint64 livingCount() const;

    QString title() const;
    QString spaceName() const;
    bool isGrowing() const { return SpaceDetail::isGrowing(m_location); }
    bool isDrying() const { return SpaceDetail::isDrying(m_location); }
    bool isTank() const { return SpaceDetail::isTank(m_location); }
    QVariantMap header() const;
    QVariantList liveRows() const;
    QVariantList detailRows() const;
    QString childrenTitle() const;
    QVariantList childRows() const;
    QVariantMap waterAlertMap() const;
    QVariantMap newestReading() const;
    QVariantList readingHistory() const;
    QString waterFooter() const;
    QVariantList dryingRows() const;
    bool showPlacements() const { return !m_dryingPlacements.isEmpty() || !m_loading; }
    QVariantList placementRows() const;
    // "Since" and how long ago `startedAt` was, against `clock` (passed so a binding follows it).
    Q_INVOKABLE QString sinceText(const QDateTime &startedAt, const QDateTime &clock) const;
    SpaceBatchListModel *batchModel() { return &m_batchModel; }
    bool showNoPlants() const { return m_batches.isEmpty() && !m_loading; }
    bool canMerge() const;
    QString plantsFooter() const;
    bool deleting() const { return m_deleting; }

    // The clock the water section reads (tests fix it).
    void setNow(const QDateTime &now)
    {
        m_now = now;
        emit clockChanged();
    }
    static constexpr int kClockTickMs = 1000;

signals:
    void locationIdChanged();
    void pageChanged();
    void clockChanged();
    // The page closes itself (after an archive or a delete).
    void closeRequested();

private:
    QCoro::Task<> runLoad(LoadGuard::Ticket ticket);
    void finishLoad(const QString &error);
    void applyFarm(const LocationDetail &space, const QList<LocationDetail> &farmSpaces,
                   const QList<Premises> &premises, const QList<TagPool> &pools);
    void rebuildBatches();
    const PlantBatch *batchById(const QString &id) const;
    QString t(const QString &text) const;
    QDateTime now() const;

    QString m_locationId;
    std::optional<LocationDetail> m_location;
    std::optional<LocationDetail> m_parent;
    QList<LocationDetail> m_children;
    QList<LocationDetail> m_premisesLocations;
    std::optional<QString> m_premisesName;
    SpaceDetail::LiveMap m_live;
    QList<PlantBatch> m_batches;
    QList<DryingPlacementRow> m_dryingPlacements;
    bool m_loading = true;
    bool m_farmLoaded = false;
    QList<Cultivar> m_cultivars;
    QList<TagPool> m_pools;
    QString m_preferredUnit;
    QList<WaterReading> m_readings;
    bool m_trackingTank = false;
    bool m_deleting = false;
    QDateTime m_now;
    QTimer m_clockTick;
    SpaceBatchListModel m_batchModel;
};
