#include "AppModel.h"

#include "backend/Decoding.h"
#include "backend/UserFacingError.h"
#include "shell/SettingsKeys.h"

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAppModel, "tilmora.appmodel")

struct Premises
{
};

struct AppModel::State
{
    QList<Premises> farms;
};

namespace {
AppModel *g_instance = nullptr;
}

AppModel::Organization AppModel::Organization::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("name"))};
}

AppModel::AppModel(QObject *parent) : QObject(parent), m_state(new State)
{
    if (!g_instance)
        g_instance = this;
}

AppModel::~AppModel()
{
    if (g_instance == this)
        g_instance = nullptr;
    delete m_state;
}

AppModel *AppModel::instance()
{
    return g_instance;
}

QStringList AppModel::permissionList() const
{
    QStringList keys(m_permissions.begin(), m_permissions.end());
    keys.sort();
    return keys;
}

QVariantList AppModel::organizationList() const
{
    QVariantList out;
    for (const auto &org : m_organizations)
        out.append(QVariantMap{{QStringLiteral("id"), org.id}, {QStringLiteral("name"), org.name}});
    return out;
}

const QList<Premises> &AppModel::farms() const
{
    return m_state->farms;
}

QVariantList AppModel::farmList() const
{
    return {};
}

QVariantMap AppModel::memberNameMap() const
{
    QVariantMap out;
    for (auto it = m_memberNames.cbegin(); it != m_memberNames.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void AppModel::setSelectedFarmId(const QString &id)
{
    setSelectedFarm(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void AppModel::setSelectedFarm(std::optional<QString> id)
{
    const auto previous = m_selectedFarmId;
    m_selectedFarmId = id;
    QSettings settings;
    if (id)
        settings.setValue(SettingsKeys::kSelectedFarmId, *id);
    else
        settings.remove(SettingsKeys::kSelectedFarmId);
    if (previous == id)
        return;
    emit selectedFarmIdChanged();
    emit selectedFarmChanged();
    emit cacheScopeChanged();
    if (m_phase != SignedIn)
        return;
    detach(refreshWidgetSnapshotsAsync());
}

QString AppModel::userId() const
{
    return {};
}

QString AppModel::email() const
{
    return {};
}

QString AppModel::cacheScope() const
{
    return userId() + u'|' + m_orgId + u'|' + m_selectedFarmId.value_or(QStringLiteral("all"));
}

QString AppModel::farmCacheScope() const
{
    return userId() + u'|' + m_orgId;
}

std::optional<QPair<QString, QString>> AppModel::farmScopeFilter() const
{
    if (!m_selectedFarmId)
        return std::nullopt;
    return QPair<QString, QString>(QStringLiteral("premises_id"), QStringLiteral("eq.") + *m_selectedFarmId);
}

std::optional<Premises> AppModel::selectedFarm() const
{
    return std::nullopt;
}

QVariantMap AppModel::selectedFarmMap() const
{
    return {};
}

QString AppModel::memberName(const QString &id) const
{
    if (id.isEmpty())
        return {};
    return m_memberNames.value(id);
}

QCoro::Task<> AppModel::restoreSessionAsync()
{
    co_return;
}
QCoro::Task<> AppModel::loadContext()
{
    co_return;
}
QCoro::Task<> AppModel::signInAsync(QString, QString)
{
    co_return;
}
QCoro::Task<> AppModel::retryContextLoadAsync()
{
    co_return;
}
QCoro::Task<> AppModel::switchOrganizationAsync(QString)
{
    co_return;
}
QCoro::Task<> AppModel::refreshFarmsAsync()
{
    co_return;
}
QCoro::Task<> AppModel::resolveNamesAsync(QStringList)
{
    co_return;
}
QCoro::Task<> AppModel::setLanguageAsync(QString)
{
    co_return;
}
QCoro::Task<> AppModel::refreshPermissionsAsync()
{
    co_return;
}
QCoro::Task<> AppModel::refreshWidgetSnapshotsAsync()
{
    co_return;
}
QCoro::Task<> AppModel::refreshOwnPinStatus()
{
    co_return;
}
QCoro::Task<> AppModel::setOwnPinAsync(QString)
{
    co_return;
}
QCoro::Task<> AppModel::reloadForCrewSwitch()
{
    co_return;
}

void AppModel::signIn(const QString &email, const QString &password)
{
    QPointer self(this);
    auto run = [](QPointer<AppModel> self, QCoro::Task<> work) -> QCoro::Task<> {
        QString errorText;
        try {
            co_await std::move(work);
        } catch (...) {
            errorText = UserFacingError::message(std::current_exception());
        }
        if (self)
            emit self->signInFinished(errorText);
    };
    run(self, signInAsync(email, password));
}

void AppModel::setOwnPin(const QString &pin)
{
    QPointer self(this);
    auto run = [](QPointer<AppModel> self, QCoro::Task<> work) -> QCoro::Task<> {
        QString errorText;
        try {
            co_await std::move(work);
        } catch (...) {
            errorText = UserFacingError::message(std::current_exception());
        }
        if (self)
            emit self->ownPinFinished(errorText);
    };
    run(self, setOwnPinAsync(pin));
}

void AppModel::restoreSession()
{
    detach(restoreSessionAsync());
}
void AppModel::retryContextLoad()
{
    detach(retryContextLoadAsync());
}
void AppModel::switchOrganization(const QString &id)
{
    detach(switchOrganizationAsync(id));
}
void AppModel::refreshFarms()
{
    detach(refreshFarmsAsync());
}
void AppModel::resolveNames(const QStringList &ids)
{
    detach(resolveNamesAsync(ids));
}
void AppModel::setLanguage(const QString &code)
{
    detach(setLanguageAsync(code));
}
void AppModel::refreshPermissions()
{
    detach(refreshPermissionsAsync());
}
void AppModel::refreshWidgetSnapshots()
{
    detach(refreshWidgetSnapshotsAsync());
}

void AppModel::signOut() {}

void AppModel::handleSessionExpired() {}

void AppModel::sceneDidBecomeActive() {}

void AppModel::detach(QCoro::Task<> task)
{
    auto run = [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            qCWarning(lcAppModel) << "Background work failed:" << UserFacingError::message(std::current_exception());
        }
    };
    run(std::move(task));
}
