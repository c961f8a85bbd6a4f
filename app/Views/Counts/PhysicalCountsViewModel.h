#pragma once

#include "ScreenModel.h"
#include "counts/CountRecords.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The organization's latest 50 counts in the farm scope, newest first, with each
// card's progress or discrepancy number from at most three batched reads.
class PhysicalCountsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(QVariantList sessions READ sessionRows NOTIFY contentChanged)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY contentChanged)
    Q_PROPERTY(QString farmName READ farmName NOTIFY contentChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY contentChanged)

public:
    explicit PhysicalCountsViewModel(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QVariantList sessionRows() const;
    int sessionCount() const { return int(m_sessions.size()); }
    QString farmName() const;
    bool canStart() const;
    const QList<Counts::CountSession> &sessions() const { return m_sessions; }
    const QHash<QString, Counts::Extras> &extras() const { return m_extras; }

    Q_INVOKABLE void load();
    QCoro::Task<> loadAsync();

    // The extras of `sessions`, read in at most three requests; never throws.
    static QCoro::Task<QHash<QString, Counts::Extras>> loadExtras(QList<Counts::CountSession> sessions,
                                                                  bool canReadReconciliation);

signals:
    void contentChanged();

private:
    bool m_loading = true;
    QList<Counts::CountSession> m_sessions;
    QHash<QString, Counts::Extras> m_extras;
};
