#pragma once

#include "crew/CrewRecords.h"
#include "shell/LoadGuard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <qcorotask.h>

#include <functional>

class AppModel;

// Crew mode of a shared device. Three states: administrator (the signed-in
// master session only), locked (the lock screen covers the app, no operator
// session) and operator (an operator's session adopted after a PIN, locked
// again after 300 seconds without input). Leaving the lock for the
// administrator, or opening the crew administration from it, takes proof: the
// administrator's own device PIN or account password. A relaunch keeps the
// lock: a per-user and per-organization flag starts the app locked when it
// ended locked or with an operator.
class CrewSessionManager : public QObject
{
    Q_OBJECT
    // [{id, displayName, initials, avatarUrl, locked, lockedUntil}] in the backend's order.
    Q_PROPERTY(QVariantList operators READ operators NOTIFY operatorsChanged)
    Q_PROPERTY(QString operatorsError READ operatorsError NOTIFY operatorsErrorChanged)
    Q_PROPERTY(bool loadingOperators READ loadingOperators NOTIFY loadingOperatorsChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    // The lock screen can check the administrator's own PIN (they have an operator record).
    Q_PROPERTY(bool adminHasPin READ adminHasPin NOTIFY operatorsChanged)
    // The administrator proved they are at the locked device (until the next lock).
    Q_PROPERTY(bool adminProven READ adminProven NOTIFY adminProvenChanged)

public:
    using Clock = std::function<qint64()>; // milliseconds

    static CrewSessionManager &shared();

    QVariantList operators() const;
    QList<CrewOperator> roster() const { return m_roster; }
    QString operatorsError() const { return m_operatorsError; }
    bool loadingOperators() const { return m_loadingOperators; }
    bool locked() const { return m_locked; }
    QString orgId() const { return m_orgId; }
    bool adminHasPin() const { return !adminOperatorId().isEmpty(); }
    bool adminProven() const { return m_adminProven; }

    // Keeps the model; the first call installs the client's operator-expiry hook
    // and the one application event filter that watches for input.
    void configure(AppModel *model);
    // Keeps the organization and reloads its roster; locks at once when the crew
    // mode flag says the app last ended locked or with an operator.
    QCoro::Task<> begin(QString orgId);
    // Reloads the roster of the kept organization; a failure is kept as operatorsError.
    QCoro::Task<> refreshOperators();
    // The same for QML ("Try again", the roster after crew administration closes).
    Q_INVOKABLE void reloadOperators();
    // Unlocks with the operator's PIN: adopts the operator's session and loads its
    // context. Throws CrewUnlockFailure for a refused PIN, any other error as is;
    // on any failure the device stays locked without an operator session.
    QCoro::Task<> unlock(QString operatorId, QString pin);
    // Proof that the administrator is at the device: their own device PIN
    // (checked by the backend against their own operator record) or their
    // account password. Throws when it cannot be checked or is wrong.
    QCoro::Task<> proveAdminWithPin(QString pin);
    QCoro::Task<> proveAdminWithPassword(QString password);
    // Leaves the lock for the administrator's session; does nothing without a proof.
    QCoro::Task<> returnToMaster();
    // Drops any operator session and locks (idle lock, expired operator, "Switch user").
    Q_INVOKABLE void presentLock();
    // Forgets the organization and the roster and unlocks (sign-out, expiry).
    void reset();
    // The app became active: a fresh idle period while an operator is unlocked.
    void sceneDidBecomeActive();
    // Input began (a press, a key, a wheel turn, a touch): a fresh idle period.
    void noteActivity();
    // Locks when the idle period has run out; the timer calls it, tests too.
    void checkIdle();

    // The operator's roster entry for the administrator (by the master session's e-mail), or "".
    QString adminOperatorId() const;
    // Whether an idle lock is armed, and when it fires (clock milliseconds).
    bool idleArmed() const { return m_idleDeadline >= 0; }

    static constexpr qint64 kIdleTimeoutMs = 300 * 1000;
    // Tests move time by hand.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // "Switch user" has a lock screen to switch on.
    static constexpr bool kHasLockScreen = true;

    // The crew-mode flag of the signed-in user in the organization.
    static QString crewModeKey(const QString &userId, const QString &orgId);

signals:
    void operatorsChanged();
    void operatorsErrorChanged();
    void loadingOperatorsChanged();
    void lockedChanged();
    void adminProvenChanged();

private:
    explicit CrewSessionManager(QObject *parent = nullptr);
    void setRoster(const QList<CrewOperator> &roster);
    void setOperatorsError(const QString &text);
    void setLoadingOperators(bool loading);
    void setLocked(bool locked);
    void setAdminProven(bool proven);
    void restartIdleTimer();
    void stopIdleTimer();
    void setCrewMode(bool on);
    qint64 now() const;

    QPointer<AppModel> m_model;
    bool m_wired = false;
    QString m_orgId;
    QList<CrewOperator> m_roster;
    QString m_operatorsError;
    bool m_loadingOperators = false;
    bool m_locked = false;
    bool m_adminProven = false;
    // The app model holds the context loaded for an unlocked operator.
    bool m_operatorContext = false;
    LoadGuard m_rosterLoads;
    // A sign-out or reset makes a running unlock or proof stale.
    LoadGuard m_sessionWork;
    Clock m_clock;
    qint64 m_idleDeadline = -1;
    QTimer m_idleTimer;
    QString m_crewModeKey;
};
