#include "CrewLockViewModel.h"

#include "i18n/Translator.h"

#include "backend/ClientError.h"
#include "backend/CrewFailures.h"
#include "backend/TransportError.h"
#include "backend/UserFacingError.h"
#include "crew/CrewSessionManager.h"
#include "shell/AppModel.h"

#include <QPointer>

CrewLockViewModel::CrewLockViewModel(QObject *parent) : QObject(parent)
{
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &CrewLockViewModel::changed);
}

bool CrewLockViewModel::canManageCrew() const
{
    const AppModel *app = AppModel::instance();
    return app && app->can(QStringLiteral("crew.manage"));
}

QDateTime CrewLockViewModel::lockoutEnd() const
{
    if (m_lockoutOverride.isValid())
        return m_lockoutOverride;
    return m_selected.value(QStringLiteral("lockedUntil")).toDateTime();
}

bool CrewLockViewModel::lockedOut() const
{
    const QDateTime end = lockoutEnd();
    return end.isValid() && end > QDateTime::currentDateTimeUtc();
}

void CrewLockViewModel::choose(const QVariantMap &op)
{
    m_error.clear();
    m_pin.clear();
    m_lockoutOverride = {};
    m_selected = op;
    emit changed();
}

void CrewLockViewModel::back()
{
    m_selected.clear();
    m_pin.clear();
    m_error.clear();
    m_lockoutOverride = {};
    emit changed();
}

void CrewLockViewModel::append(const QString &digit)
{
    if (digit.size() != 1 || digit.at(0) < u'0' || digit.at(0) > u'9')
        return;
    if (m_pin.size() >= kPinLength || m_submitting)
        return;
    m_error.clear();
    m_pin += digit;
    emit changed();
    if (m_pin.size() == kPinLength) {
        if (m_proofFor.isEmpty())
            submit();
        else
            provePin(m_pin);
    }
}

void CrewLockViewModel::removeLast()
{
    if (m_pin.isEmpty() || m_submitting)
        return;
    m_pin.chop(1);
    emit changed();
}

QCoro::Task<> CrewLockViewModel::submit()
{
    const QString operatorId = m_selected.value(QStringLiteral("id")).toString();
    if (operatorId.isEmpty() || m_submitting)
        co_return;
    QPointer self(this);
    m_submitting = true;
    const QString pin = m_pin;
    emit changed();
    std::optional<CrewUnlockFailure> refused;
    QString other;
    try {
        co_await CrewSessionManager::shared().unlock(operatorId, pin);
    } catch (const CrewUnlockFailure &failure) {
        refused = failure;
    } catch (...) {
        other = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (refused) {
        if (refused->lockedUntil)
            m_lockoutOverride = *refused->lockedUntil;
        fail(Translator::shared().reviewed(refused->message));
        // The tiles show the new lock state; the keypad waits for it.
        co_await CrewSessionManager::shared().refreshOperators();
        if (!self)
            co_return;
    } else if (!other.isEmpty()) {
        fail(other);
    } else {
        m_pin.clear();
        m_selected.clear();
    }
    m_submitting = false;
    emit changed();
}

void CrewLockViewModel::fail(const QString &message)
{
    m_pin.clear();
    m_error = message;
    ++m_shake;
    emit shakeChanged();
    emit changed();
}

void CrewLockViewModel::askProof(const QString &forWhat)
{
    m_proofFor = forWhat;
    m_proofError.clear();
    m_proofUnreachable = false;
    m_pin.clear();
    emit changed();
}

void CrewLockViewModel::cancelProof()
{
    m_proofFor.clear();
    m_proofError.clear();
    m_proofUnreachable = false;
    m_pin.clear();
    emit changed();
}

void CrewLockViewModel::provePin(const QString &pin)
{
    prove(CrewSessionManager::shared().proveAdminWithPin(pin));
}

void CrewLockViewModel::provePassword(const QString &password)
{
    if (password.isEmpty())
        return;
    prove(CrewSessionManager::shared().proveAdminWithPassword(password));
}

QCoro::Task<> CrewLockViewModel::prove(QCoro::Task<> check)
{
    if (m_proving || m_proofFor.isEmpty())
        co_return;
    QPointer self(this);
    m_proving = true;
    m_submitting = true;
    m_proofError.clear();
    emit changed();
    const QString forWhat = m_proofFor;
    QString error;
    bool unreachable = false;
    try {
        co_await std::move(check);
    } catch (const CrewUnlockFailure &failure) {
        error = Translator::shared().reviewed(failure.message);
    } catch (const TransportError &) {
        error = UserFacingError::message(std::current_exception());
        unreachable = true;
    } catch (...) {
        error = UserFacingError::message(std::current_exception());
        try {
            throw;
        } catch (const ClientError &e) {
            unreachable = e.kind() == ClientError::Kind::Server && e.status() >= 500;
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    m_proving = false;
    m_submitting = false;
    m_pin.clear();
    if (!error.isEmpty()) {
        m_proofError = error;
        m_proofUnreachable = unreachable;
        ++m_shake;
        emit shakeChanged();
        emit changed();
        co_return;
    }
    m_proofFor.clear();
    emit changed();
    if (forWhat == QLatin1String("continue")) {
        // Leaving the lock is the manager's own work: the view only shows the outcome.
        co_await CrewSessionManager::shared().returnToMaster();
        if (!self)
            co_return;
    }
    emit proven(forWhat);
}
