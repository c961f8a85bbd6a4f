#pragma once

#include "ScreenModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The form that settles one discrepancy with what caused it. The reason is
// trimmed of white space and line breaks once, for the button and for the call.
class ResolveDiscrepancySheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString discrepancyId READ discrepancyId WRITE setDiscrepancyId NOTIFY changed)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(bool canResolve READ canResolve NOTIFY changed)
    Q_PROPERTY(bool resolving READ resolving NOTIFY changed)

public:
    explicit ResolveDiscrepancySheetModel(QObject *parent = nullptr);

    QString discrepancyId() const { return m_discrepancyId; }
    void setDiscrepancyId(const QString &id);
    QString reason() const { return m_reason; }
    void setReason(const QString &reason);
    bool canResolve() const;
    bool resolving() const { return m_resolving; }

    Q_INVOKABLE void reset(const QString &discrepancyId);
    Q_INVOKABLE void resolve();
    QCoro::Task<> resolveAsync();

signals:
    void changed();
    // The backend took the resolution (the presenter reloads its list).
    void resolved();
    // The widget data has followed; the sheet closes.
    void finished();

private:
    QString m_discrepancyId;
    QString m_reason;
    bool m_resolving = false;
};
