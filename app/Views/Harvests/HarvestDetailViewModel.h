#pragma once

#include "ScreenModel.h"
#include "harvests/HarvestRecords.h"
#include "models/QueueItem.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One harvest: its row, wet weights, Metrc entry tasks, farm, current drying
// placement and boxes, read in one load; the choice of the weight reported to
// Metrc; and what the screen does after each change its sheets saved.
class HarvestDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString harvestId READ harvestId WRITE setHarvestId NOTIFY harvestIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool hasBatch READ hasBatch NOTIFY contentChanged)
    // What the person may do with this harvest, on the harvest's farm.
    Q_PROPERTY(bool canUpdateHarvest READ canUpdateHarvest NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canRecordWeight READ canRecordWeight NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canChooseReportedWeight READ canChooseReportedWeight NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAssignDrying READ canAssignDrying NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canUpdateDrying READ canUpdateDrying NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeePhotos READ canSeePhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAddPhotos READ canAddPhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(QVariantMap batch READ batchMap NOTIFY contentChanged)
    Q_PROPERTY(QVariantList measurements READ measurementRows NOTIFY contentChanged)
    Q_PROPERTY(QVariantList queueItems READ queueRows NOTIFY contentChanged)
    Q_PROPERTY(bool hasDrying READ hasDrying NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap drying READ dryingMap NOTIFY contentChanged)
    Q_PROPERTY(QVariantList boxes READ boxRows NOTIFY contentChanged)
    Q_PROPERTY(int boxCount READ boxCount NOTIFY contentChanged)
    Q_PROPERTY(QString farmName READ farmName NOTIFY contentChanged)
    Q_PROPERTY(QString locationName READ locationName NOTIFY contentChanged)
    Q_PROPERTY(QString selectingId READ selectingId NOTIFY selectingIdChanged)

public:
    explicit HarvestDetailViewModel(QObject *parent = nullptr);

    QString harvestId() const { return m_harvestId; }
    void setHarvestId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasBatch() const { return m_batch.has_value(); }
    QString farmId() const { return m_batch ? m_batch->premises_id : QString(); }
    bool canUpdateHarvest() const { return can(QStringLiteral("harvests.update"), farmId()); }
    bool canRecordWeight() const { return canUpdateHarvest(); }
    bool canChooseReportedWeight() const { return can(QStringLiteral("compliance.update"), farmId()); }
    bool canAssignDrying() const { return can(QStringLiteral("drying.create"), farmId()); }
    bool canUpdateDrying() const { return can(QStringLiteral("drying.update"), farmId()); }
    bool canSeePhotos() const { return can(QStringLiteral("documents.read"), farmId()); }
    bool canAddPhotos() const { return can(QStringLiteral("documents.create"), farmId()); }
    QVariantMap batchMap() const;
    QVariantList measurementRows() const;
    QVariantList queueRows() const;
    bool hasDrying() const { return m_drying.has_value(); }
    QVariantMap dryingMap() const;
    QVariantList boxRows() const;
    int boxCount() const { return int(m_boxes.size()); }
    QString farmName() const { return m_farmName; }
    QString locationName() const { return m_locationName; }
    QString selectingId() const { return m_selectingId; }

    Q_INVOKABLE void load();
    // Makes a wet weight the one reported to Metrc.
    Q_INVOKABLE void select(const QString &measurementId);

    // What the sheets report after the backend accepted their change.
    Q_INVOKABLE void wetWeightRecorded(bool estimate);
    Q_INVOKABLE void wasteRecorded();
    Q_INVOKABLE void conditionsRecorded();
    Q_INVOKABLE void dryingAssigned();
    Q_INVOKABLE void finished();
    Q_INVOKABLE void packed(int boxes);
    Q_INVOKABLE void boxWeighed();

    // The measurement's detail line ("Sample Estimate · 12 sampled · Bench 2 · Mar 7, 2026, 9:41 AM").
    static QString measurementSubtitle(const HarvestRecords::Measurement &m);

signals:
    void harvestIdChanged();
    void contentChanged();
    void selectingIdChanged();
    void loadFinished();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runSelect(QString measurementId);
    // Shows a failed load's error; what was shown stays.
    void loadFailed(std::exception_ptr failure);
    void notFound();
    // A successful load replaces everything at once.
    void apply(const HarvestRecords::Batch &batch, const QList<HarvestRecords::Measurement> &measurements,
               const QList<QueueItem> &queue, const QList<HarvestRecords::NameRow> &farm,
               const QList<HarvestRecords::DryingRow> &drying, const QList<HarvestRecords::HarvestBox> &boxes,
               const QString &spaceName);
    // The change callback, then a reload; the widget data follows the reload when asked.
    void afterChange(const QString &flash, bool refreshWidgets);
    QCoro::Task<> reloadThenRefresh(bool refreshWidgets);

    QString m_harvestId;
    bool m_loading = true;
    std::optional<HarvestRecords::Batch> m_batch;
    QList<HarvestRecords::Measurement> m_measurements;
    QList<QueueItem> m_queue;
    std::optional<HarvestRecords::DryingRow> m_drying;
    QList<HarvestRecords::HarvestBox> m_boxes;
    QString m_farmName;
    QString m_locationName;
    QString m_selectingId;
};
