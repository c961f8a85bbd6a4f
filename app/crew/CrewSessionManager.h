#pragma once

#include "shell/LoadGuard.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <qcorotask.h>

class AppModel;

// The crew-operator side of a shared device, as far as the signed-in shell
// needs it: the organization's operator roster, and a lock flag that the
// client's operator-expiry hook raises. Unlocking with a PIN, the idle lock and
// the lock window are not part of this build yet.
class CrewSessionManager : public QObject
{
    Q_OBJECT
    // [{...}] rows of list_crew_operators as the backend sent them.
    Q_PROPERTY(QVariantList operators READ operators NOTIFY operatorsChanged)
    Q_PROPERTY(QString operatorsError READ operatorsError NOTIFY operatorsErrorChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)

public:
    static CrewSessionManager &shared();

    QVariantList operators() const { return m_operators; }
    QString operatorsError() const { return m_operatorsError; }
    bool locked() const { return m_locked; }
    QString orgId() const { return m_orgId; }

    // Keeps the model; the first call also installs the client's operator-expiry hook.
    void configure(AppModel *model);
    // Keeps the organization and reloads its roster. Never fails.
    QCoro::Task<> begin(QString orgId);
    // Reloads the roster of the kept organization; a failure is kept as operatorsError.
    QCoro::Task<> refreshOperators();
    // Forgets the organization and the roster and unlocks.
    void reset();
    // Drops the operator session and marks the device locked.
    void presentLock();
    // Whether a crew lock screen shows the locked state, so that a switch of
    // operator can be offered. This build has none yet.
    static constexpr bool kHasLockScreen = false;
    // The app became active again; nothing to restart while no idle lock exists.
    void sceneDidBecomeActive() {}

signals:
    void operatorsChanged();
    void operatorsErrorChanged();
    void lockedChanged();

private:
    explicit CrewSessionManager(QObject *parent = nullptr);
    void setOperators(const QVariantList &operators);
    void setOperatorsError(const QString &text);
    void setLocked(bool locked);

    QPointer<AppModel> m_model;
    bool m_wired = false;
    QString m_orgId;
    QVariantList m_operators;
    QString m_operatorsError;
    bool m_locked = false;
    LoadGuard m_rosterLoads;
};
