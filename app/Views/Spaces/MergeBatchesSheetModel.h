#pragma once

#include "ScreenModel.h"
#include "models/PlantBatch.h"

#include <QJsonObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The sheet that merges lots of one space, stage and cultivar into a surviving lot.
class MergeBatchesSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList batches READ batchesList WRITE setBatchesList NOTIFY changed)
    Q_PROPERTY(QVariantMap cultivarNames MEMBER m_cultivarNames NOTIFY changed)
    Q_PROPERTY(QString primaryId READ primaryId WRITE setPrimaryId NOTIFY changed)
    Q_PROPERTY(QString reason MEMBER m_reason NOTIFY changed)
    Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY changed)
    // [{id, label}] of every mergeable lot, for the picker.
    Q_PROPERTY(QVariantList primaryChoices READ primaryChoices NOTIFY changed)
    // [{id, label, selected}] of the lots that may merge into the primary.
    Q_PROPERTY(QVariantList compatibleRows READ compatibleRows NOTIFY changed)
    Q_PROPERTY(QString primaryFooter READ primaryFooter NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)

public:
    explicit MergeBatchesSheetModel(QObject *parent = nullptr);

    void setBatches(const QList<PlantBatch> &batches);
    QVariantList batchesList() const;
    void setBatchesList(const QVariantList &list);
    QString primaryId() const { return m_primaryId; }
    void setPrimaryId(const QString &id);
    void setReason(const QString &reason) { m_reason = reason; }

    std::optional<PlantBatch> primary() const;
    QList<PlantBatch> compatible() const;
    bool hasPrimary() const { return primary().has_value(); }
    bool valid() const;
    QVariantList primaryChoices() const;
    QVariantList compatibleRows() const;
    QString primaryFooter() const;
    QString label(const PlantBatch &batch) const;
    QJsonObject params() const;
    // The counts reported when the answer is not the expected object: the plants
    // of the surviving lot and of every merged lot, and the number of lots.
    QPair<qint64, qint64> fallbackCounts() const;

    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void merged(int plants, int lots);

private:
    QList<PlantBatch> chosen() const;

    QList<PlantBatch> m_batches;
    QVariantMap m_cultivarNames;
    QString m_primaryId;
    QSet<QString> m_selected;
    QString m_reason;
};
