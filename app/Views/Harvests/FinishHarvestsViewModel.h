#pragma once

#include "HarvestListModel.h"
#include "ScreenModel.h"
#include "models/Premises.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The harvests of one farm (or of the app's farm scope) that are ready to be
// marked finished: packaged, or holding a wet weight selected for Metrc.
class FinishHarvestsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString scopedPremisesId READ scopedPremisesId WRITE setScopedPremisesId NOTIFY scopeChanged)
    Q_PROPERTY(HarvestListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)

public:
    explicit FinishHarvestsViewModel(QObject *parent = nullptr);

    QString scopedPremisesId() const { return m_scopedPremisesId; }
    void setScopedPremisesId(const QString &id);
    HarvestListModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }

    Q_INVOKABLE void load();
    // {id, batchName} of a listed harvest.
    Q_INVOKABLE QVariantMap harvest(const QString &id) const;

signals:
    void scopeChanged();
    void contentChanged();
    void loadFinished();

private:
    QCoro::Task<> runLoad();
    void apply(std::exception_ptr failure, const QList<HarvestBatch> &rows, const QList<Premises> &farms);

    QString m_scopedPremisesId;
    HarvestListModel m_rows;
    bool m_loading = true;
};
