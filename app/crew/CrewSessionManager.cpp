#include "CrewSessionManager.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>

CrewSessionManager::CrewSessionManager(QObject *parent) : QObject(parent) {}

CrewSessionManager &CrewSessionManager::shared()
{
    static CrewSessionManager manager;
    return manager;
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
}

QCoro::Task<> CrewSessionManager::begin(QString orgId)
{
    m_orgId = orgId;
    co_await refreshOperators();
}

QCoro::Task<> CrewSessionManager::refreshOperators()
{
    const LoadGuard::Ticket ticket = m_rosterLoads.begin();
    if (m_orgId.isEmpty()) {
        setOperators({});
        co_return;
    }
    setOperatorsError({});
    try {
        const QByteArray body = co_await SupabaseClient::shared().listCrewOperators(m_orgId);
        if (!ticket)
            co_return;
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        setOperators(doc.isArray() ? doc.array().toVariantList() : QVariantList());
    } catch (...) {
        if (ticket)
            setOperatorsError(UserFacingError::message(std::current_exception()));
    }
}

void CrewSessionManager::reset()
{
    m_rosterLoads.drop();
    m_orgId.clear();
    setOperators({});
    setOperatorsError({});
    setLocked(false);
}

void CrewSessionManager::presentLock()
{
    SupabaseClient::shared().dropOperatorSession();
    setLocked(true);
    auto reload = [](CrewSessionManager *self) -> QCoro::Task<> { co_await self->refreshOperators(); };
    reload(this);
}

void CrewSessionManager::setOperators(const QVariantList &operators)
{
    if (m_operators == operators)
        return;
    m_operators = operators;
    emit operatorsChanged();
}

void CrewSessionManager::setOperatorsError(const QString &text)
{
    if (m_operatorsError == text)
        return;
    m_operatorsError = text;
    emit operatorsErrorChanged();
}

void CrewSessionManager::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged();
}
