#include "CrewSessionManager.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "shell/AppModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QSettings>

namespace {

// Sees the start of every input on every window of the app and never takes it
// from anyone: the idle lock only needs to know that someone is there.
class CrewActivityFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            CrewSessionManager::shared().noteActivity();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

qint64 monotonicMs()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace

CrewSessionManager::CrewSessionManager(QObject *parent) : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &CrewSessionManager::checkIdle);
}

CrewSessionManager &CrewSessionManager::shared()
{
    static CrewSessionManager manager;
    return manager;
}

qint64 CrewSessionManager::now() const
{
    return m_clock ? m_clock() : monotonicMs();
}

QString CrewSessionManager::crewModeKey(const QString &userId, const QString &orgId)
{
    return QStringLiteral("tl_crew_mode/%1/%2").arg(userId, orgId);
}

QVariantList CrewSessionManager::operators() const
{
    QVariantList out;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (const CrewOperator &op : m_roster)
        out.append(op.toVariantMap(at));
    return out;
}

QString CrewSessionManager::adminOperatorId() const
{
    const auto master = SupabaseClient::shared().masterSession();
    if (!master || master->email.isEmpty())
        return {};
    for (const CrewOperator &op : m_roster)
        if (op.email && op.email->compare(master->email, Qt::CaseInsensitive) == 0)
            return op.id;
    return {};
}

void CrewSessionManager::configure(AppModel *model)
{
    m_model = model;
    if (m_wired)
        return;
    m_wired = true;
    SupabaseClient::shared().onOperatorSessionExpired = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_locked)
                    presentLock();
            },
            Qt::QueuedConnection);
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(new CrewActivityFilter(this));
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                sceneDidBecomeActive();
        });
    }
}

QCoro::Task<> CrewSessionManager::begin(QString orgId)
{
    m_orgId = orgId;
    stopIdleTimer();
    const auto master = SupabaseClient::shared().masterSession();
    m_crewModeKey = master && !orgId.isEmpty() ? crewModeKey(master->userId, orgId) : QString();
    // The app ended locked or with an operator: it starts locked again.
    if (!m_crewModeKey.isEmpty() && QSettings().value(m_crewModeKey).toBool() && !m_locked) {
        presentLock();
        co_return;
    }
    co_await refreshOperators();
}

void CrewSessionManager::reloadOperators()
{
    // refreshOperators keeps its own failure as operatorsError: nothing to await.
    refreshOperators();
}

QCoro::Task<> CrewSessionManager::refreshOperators()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_rosterLoads.begin();
    if (m_orgId.isEmpty()) {
        setRoster({});
        co_return;
    }
    setLoadingOperators(true);
    setOperatorsError({});
    try {
        const QByteArray body = co_await SupabaseClient::shared().listCrewOperators(m_orgId);
        if (!self || !ticket)
            co_return;
        setRoster(CrewOperator::rosterFromJson(body));
    } catch (...) {
        if (!self || !ticket)
            co_return;
        setRoster({});
        setOperatorsError(UserFacingError::message(std::current_exception()));
    }
    setLoadingOperators(false);
}

QCoro::Task<> CrewSessionManager::unlock(QString operatorId, QString pin)
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_sessionWork.join();
    SupabaseClient &client = SupabaseClient::shared();
    co_await client.crewPinUnlock(operatorId, pin);
    if (!self || !ticket) {
        // Signed out meanwhile: the late session belongs to nobody.
        client.dropOperatorSession();
        co_return;
    }
    if (m_model) {
        try {
            co_await m_model->reloadForCrewSwitch();
        } catch (...) {
            if (self)
                client.dropOperatorSession();
            throw;
        }
        if (!self)
            co_return;
        m_operatorContext = true;
    }
    if (!ticket || !m_locked) {
        client.dropOperatorSession();
        co_return;
    }
    setAdminProven(false);
    setLocked(false);
    setCrewMode(true);
    restartIdleTimer();
}

QCoro::Task<> CrewSessionManager::proveAdminWithPin(QString pin)
{
    SupabaseClient &client = SupabaseClient::shared();
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_sessionWork.join();
    QString own = adminOperatorId();
    if (own.isEmpty() && !m_orgId.isEmpty()) {
        // A roster that failed to load says nothing about the PIN: ask again, and
        // let an unreachable backend show as such rather than as a missing PIN.
        const QList<CrewOperator> roster = CrewOperator::rosterFromJson(co_await client.listCrewOperators(m_orgId));
        if (!self)
            co_return;
        if (ticket) {
            setRoster(roster);
            setOperatorsError({});
        }
        own = adminOperatorId();
    }
    if (own.isEmpty())
        throw CrewUnlockFailure(404, QStringLiteral("This device has no PIN of yours. Use your password."),
                                std::nullopt, std::nullopt);
    co_await client.crewProveOwnPin(own, pin);
    if (self && ticket && m_locked)
        setAdminProven(true);
}

QCoro::Task<> CrewSessionManager::proveAdminWithPassword(QString password)
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_sessionWork.join();
    co_await SupabaseClient::shared().checkMasterPassword(password);
    if (self && ticket && m_locked)
        setAdminProven(true);
}

QCoro::Task<> CrewSessionManager::returnToMaster()
{
    if (!m_adminProven || !m_locked)
        co_return;
    QPointer self(this);
    SupabaseClient::shared().dropOperatorSession();
    stopIdleTimer();
    setCrewMode(false);
    m_operatorContext = false;
    setAdminProven(false);
    setLocked(false);
    // The administrator's own context, whoever acted last.
    if (m_model) {
        try {
            co_await m_model->reloadForCrewSwitch();
        } catch (...) {
        }
    }
}

void CrewSessionManager::presentLock()
{
    SupabaseClient &client = SupabaseClient::shared();
    // The client drops a refused operator session before it calls here, so the
    // operator's loaded context is what tells that one has to go.
    const bool hadOperator = client.operatorSession().has_value() || m_operatorContext;
    m_operatorContext = false;
    client.dropOperatorSession();
    stopIdleTimer();
    setAdminProven(false);
    setLocked(true);
    setCrewMode(true);
    auto reload = [](QPointer<CrewSessionManager> self, bool reloadContext) -> QCoro::Task<> {
        // The operator's context must not stay behind the lock: the administrator's comes back.
        if (reloadContext && self && self->m_model) {
            try {
                co_await self->m_model->reloadForCrewSwitch();
            } catch (...) {
            }
        }
        if (self)
            co_await self->refreshOperators();
    };
    reload(QPointer(this), hadOperator);
}

void CrewSessionManager::reset()
{
    stopIdleTimer();
    m_rosterLoads.drop();
    m_sessionWork.drop();
    // Signing out ends the crew mode: the next sign-in asks for the password anyway.
    if (!m_crewModeKey.isEmpty())
        QSettings().remove(m_crewModeKey);
    m_crewModeKey.clear();
    m_operatorContext = false;
    m_orgId.clear();
    setRoster({});
    setOperatorsError({});
    setLoadingOperators(false);
    setAdminProven(false);
    setLocked(false);
}

void CrewSessionManager::sceneDidBecomeActive()
{
    if (!SupabaseClient::shared().operatorSession() || m_locked)
        return;
    restartIdleTimer();
}

void CrewSessionManager::noteActivity()
{
    if (!SupabaseClient::shared().operatorSession() || m_locked)
        return;
    restartIdleTimer();
}

void CrewSessionManager::restartIdleTimer()
{
    stopIdleTimer();
    // The administrator's own session never locks by time.
    if (!SupabaseClient::shared().operatorSession())
        return;
    m_idleDeadline = now() + kIdleTimeoutMs;
    m_idleTimer.start(int(kIdleTimeoutMs));
}

void CrewSessionManager::stopIdleTimer()
{
    m_idleDeadline = -1;
    m_idleTimer.stop();
}

void CrewSessionManager::checkIdle()
{
    if (m_idleDeadline < 0)
        return;
    const qint64 left = m_idleDeadline - now();
    if (left > 0) {
        m_idleTimer.start(int(std::min<qint64>(left, kIdleTimeoutMs)));
        return;
    }
    if (SupabaseClient::shared().operatorSession() && !m_locked)
        presentLock();
    else
        stopIdleTimer();
}

void CrewSessionManager::setCrewMode(bool on)
{
    if (m_crewModeKey.isEmpty())
        return;
    if (on)
        QSettings().setValue(m_crewModeKey, true);
    else
        QSettings().remove(m_crewModeKey);
}

void CrewSessionManager::setRoster(const QList<CrewOperator> &roster)
{
    if (m_roster == roster)
        return;
    m_roster = roster;
    emit operatorsChanged();
}

void CrewSessionManager::setOperatorsError(const QString &text)
{
    if (m_operatorsError == text)
        return;
    m_operatorsError = text;
    emit operatorsErrorChanged();
}

void CrewSessionManager::setLoadingOperators(bool loading)
{
    if (m_loadingOperators == loading)
        return;
    m_loadingOperators = loading;
    emit loadingOperatorsChanged();
}

void CrewSessionManager::setAdminProven(bool proven)
{
    if (m_adminProven == proven)
        return;
    m_adminProven = proven;
    emit adminProvenChanged();
}

void CrewSessionManager::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged();
}
