#include "AppModel.h"

#include "backend/ChangeNotice.h"
#include "backend/CrewFailures.h"
#include "backend/Decoding.h"
#include "backend/PrivateFiles.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "push/DesktopNotices.h"
#include "push/PushManager.h"
#include "shell/SettingsKeys.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

Q_LOGGING_CATEGORY(lcAppModel, "tilmora.appmodel")

namespace {

AppModel *g_instance = nullptr;

const QString kFarmsScreen = QStringLiteral("farms");
const QString kFarmColumns = QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active");

// A task with nothing to do, where one of two tasks has already been awaited.
QCoro::Task<> finished()
{
    co_return;
}

// The answer of get_portal_context. The permission refresh reads only the
// short form (display name, active organization, permissions), so a fault in
// the other members does not stop it.
struct PortalContext
{
    std::optional<QString> display_name;
    QList<AppModel::Organization> organizations;
    std::optional<AppModel::Organization> active_org;
    QStringList permissions;
    // What holds for the organization as a whole and on each farm the caller sees.
    std::optional<QStringList> organization_permissions;
    QHash<QString, QSet<QString>> farm_permissions;
    std::optional<QString> preferred_locale;

    AppModel::Grants grants() const
    {
        AppModel::Grants g;
        g.all = QSet<QString>(permissions.begin(), permissions.end());
        if (organization_permissions) {
            g.organization = QSet<QString>(organization_permissions->begin(), organization_permissions->end());
            g.farms = farm_permissions;
        }
        return g;
    }

    static PortalContext decode(const QByteArray &body, bool full)
    {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
        if (err.error != QJsonParseError::NoError)
            throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
        if (!doc.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
        const QJsonObject o = doc.object();
        PortalContext ctx;
        ctx.display_name = Decode::optString(o, QStringLiteral("display_name"));
        ctx.active_org = Decode::optNested<AppModel::Organization>(o, QStringLiteral("active_org"));
        ctx.permissions = Decode::stringArray(o, QStringLiteral("permissions"));
        ctx.organization_permissions = Decode::optStringArray(o, QStringLiteral("organization_permissions"));
        if (const auto farms = Decode::optObject(o, QStringLiteral("farm_permissions"))) {
            for (auto it = farms->begin(); it != farms->end(); ++it) {
                QStringList keys;
                try {
                    keys = Decode::stringArray(*farms, it.key());
                } catch (const DecodingError &e) {
                    throw e.prefixed(QStringLiteral("farm_permissions"));
                }
                ctx.farm_permissions.insert(it.key(), QSet<QString>(keys.begin(), keys.end()));
            }
        }
        if (full) {
            if (const auto orgs = Decode::optArray(o, QStringLiteral("organizations"))) {
                try {
                    ctx.organizations = Decode::rows<AppModel::Organization>(*orgs);
                } catch (const DecodingError &e) {
                    throw e.prefixed(QStringLiteral("organizations"));
                }
            }
            ctx.preferred_locale = Decode::optString(o, QStringLiteral("preferred_locale"));
        }
        return ctx;
    }
};

struct ProfileRow
{
    QString id;
    std::optional<QString> display_name;
    std::optional<QString> email;

    static ProfileRow fromJson(const QJsonObject &o)
    {
        return {Decode::string(o, QStringLiteral("id")), Decode::optString(o, QStringLiteral("display_name")),
                Decode::optString(o, QStringLiteral("email"))};
    }
};

std::optional<QString> storedString(const QString &key)
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

bool launchedWith(const char *variable)
{
    return qEnvironmentVariableIsSet(variable);
}

QVariantMap farmMap(const Premises &p)
{
    auto opt = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("city"), opt(p.city)},
            {QStringLiteral("state"), opt(p.state)},
            {QStringLiteral("jurisdiction"), opt(p.jurisdiction)},
            {QStringLiteral("address_line1"), opt(p.address_line1)},
            {QStringLiteral("postal_code"), opt(p.postal_code)},
            {QStringLiteral("is_active"), p.is_active ? QVariant(*p.is_active) : QVariant()},
            {QStringLiteral("cityState"), p.cityState()}};
}

} // namespace

struct AppModel::State
{
    QList<Premises> farms;
    // The user|organization the farm list belongs to.
    QString farmsScope;
};

AppModel::Organization AppModel::Organization::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("name"))};
}

AppModel::AppModel(QObject *parent) : QObject(parent), m_state(new State)
{
    if (!g_instance)
        g_instance = this;
    // The client calls this on the main thread while the failing request is
    // still unwinding; the model reacts once that request has finished.
    client().onSessionExpired = [self = QPointer<AppModel>(this)] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->handleSessionExpired();
            },
            Qt::QueuedConnection);
    };
    // A role given or taken anywhere (farm settings, the team roster) may be one
    // of this person's: what the screens offer follows at once.
    connect(&ChangeNotice::shared(), &ChangeNotice::changed, this, [this](ChangeNotice::Kinds kinds) {
        if (kinds.testFlag(ChangeNotice::Grants))
            refreshPermissions();
    });
    // A refusal the server still gives (the grants changed on another device):
    // the screen shows the refusal, and what the screens offer is read again.
    connect(&client(), &SupabaseClient::refused, this, &AppModel::refreshPermissions);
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

SupabaseClient &AppModel::client() const
{
    return SupabaseClient::shared();
}

// ---- Fields ----------------------------------------------------------------------------

bool AppModel::can(const QString &key) const
{
    return m_organizationPermissions ? m_organizationPermissions->contains(key) : m_permissions.contains(key);
}

bool AppModel::can(const QString &key, const QString &farmId) const
{
    if (farmId.isEmpty() || !m_organizationPermissions)
        return can(key);
    const auto farm = m_farmPermissions.constFind(farmId);
    // A farm added since the context was read holds what every farm holds.
    return farm != m_farmPermissions.constEnd() ? farm->contains(key) : m_organizationPermissions->contains(key);
}

QSet<QString> AppModel::permissionsOn(const QString &farmId) const
{
    if (!m_organizationPermissions)
        return m_permissions;
    if (farmId.isEmpty())
        return *m_organizationPermissions;
    return m_farmPermissions.value(farmId, *m_organizationPermissions);
}

QSet<QString> AppModel::permissionsInScope() const
{
    return m_selectedFarmId && !m_selectedFarmId->isEmpty() ? permissionsOn(*m_selectedFarmId) : m_permissions;
}

QStringList AppModel::farmsAllowing(const QString &key) const
{
    QStringList ids;
    for (const Premises &farm : farms())
        if (can(key, farm.id))
            ids.append(farm.id);
    return ids;
}

QVariantList AppModel::farmOptionsAllowing(const QString &key) const
{
    QVariantList options;
    for (const Premises &farm : farms())
        if (can(key, farm.id))
            options.append(QVariantMap{{QStringLiteral("value"), farm.id},
                                       {QStringLiteral("label"), farm.name},
                                       {QStringLiteral("translate"), false}});
    return options;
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
    QVariantList out;
    for (const auto &farm : m_state->farms)
        out.append(farmMap(farm));
    return out;
}

QVariantMap AppModel::memberNameMap() const
{
    QVariantMap out;
    for (auto it = m_memberNames.cbegin(); it != m_memberNames.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void AppModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void AppModel::setOrgId(const QString &id)
{
    if (m_orgId == id)
        return;
    m_orgId = id;
    emit orgIdChanged();
    emit cacheScopeChanged();
}

void AppModel::setOrgName(const QString &name)
{
    if (m_orgName == name)
        return;
    m_orgName = name;
    emit orgNameChanged();
}

void AppModel::setDisplayName(const QString &name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    emit displayNameChanged();
}

void AppModel::setPermissions(Grants grants)
{
    if (adoptGrants(std::move(grants)))
        emit permissionsChanged();
}

bool AppModel::adoptGrants(Grants grants)
{
    if (m_permissions == grants.all && m_organizationPermissions == grants.organization &&
        m_farmPermissions == grants.farms)
        return false;
    m_permissions = std::move(grants.all);
    m_organizationPermissions = std::move(grants.organization);
    m_farmPermissions = std::move(grants.farms);
    return true;
}

void AppModel::setSignedOutReason(std::optional<QString> reason)
{
    if (m_signedOutReason == reason)
        return;
    m_signedOutReason = std::move(reason);
    emit signedOutReasonChanged();
}

void AppModel::setNeedsOwnPin(bool needs)
{
    if (m_needsOwnPin == needs)
        return;
    m_needsOwnPin = needs;
    emit needsOwnPinChanged();
}

void AppModel::setOrganizations(QList<Organization> organizations)
{
    if (m_organizations == organizations)
        return;
    m_organizations = std::move(organizations);
    emit organizationsChanged();
}

void AppModel::setFarms(QList<Premises> farms)
{
    if (m_state->farms == farms)
        return;
    m_state->farms = std::move(farms);
    emit farmsChanged();
    emit selectedFarmChanged();
}

void AppModel::setMemberNames(QHash<QString, QString> names)
{
    if (m_memberNames == names)
        return;
    m_memberNames = std::move(names);
    emit memberNamesChanged();
}

void AppModel::setContextError(const QString &text)
{
    if (m_contextError == text)
        return;
    m_contextError = text;
    emit contextErrorChanged();
}

void AppModel::setBusy(bool busy)
{
    const bool before = this->busy();
    m_busyCount += busy ? 1 : -1;
    if (before != this->busy())
        emit busyChanged();
}

void AppModel::notifyActingSession()
{
    emit actingSessionChanged();
    emit cacheScopeChanged();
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

// ---- Derived values --------------------------------------------------------------------

QString AppModel::userId() const
{
    return client().actingUserId();
}

QString AppModel::email() const
{
    return client().actingEmail();
}

QString AppModel::cacheScope() const
{
    return userId() + u'|' + m_orgId + u'|' + m_selectedFarmId.value_or(QStringLiteral("all"));
}

QString AppModel::farmCacheScope() const
{
    return userId() + u'|' + m_orgId;
}

ScreenCache::Slot AppModel::cacheSlot(const QString &screen) const
{
    QPointer<const AppModel> self(this);
    return ScreenCache::Slot(screen, [self] { return self ? self->cacheScope() : QString(); });
}

std::optional<QPair<QString, QString>> AppModel::farmScopeFilter() const
{
    if (!m_selectedFarmId)
        return std::nullopt;
    return QPair<QString, QString>(QStringLiteral("premises_id"), QStringLiteral("eq.") + *m_selectedFarmId);
}

std::optional<Premises> AppModel::selectedFarm() const
{
    if (!m_selectedFarmId)
        return std::nullopt;
    for (const auto &farm : m_state->farms) {
        if (farm.id == *m_selectedFarmId)
            return farm;
    }
    return std::nullopt;
}

QVariantMap AppModel::selectedFarmMap() const
{
    const auto farm = selectedFarm();
    return farm ? farmMap(*farm) : QVariantMap();
}

QString AppModel::memberName(const QString &id) const
{
    if (id.isEmpty())
        return {};
    return m_memberNames.value(id);
}

// ---- Session start, context load, sign-out and expiry -------------------------------------

QCoro::Task<> AppModel::restoreSessionAsync()
{
    if (m_phase != Loading || m_restoreStarted)
        co_return;
    m_restoreStarted = true;
    QPointer self(this);
    const bool found = co_await client().restore();
    if (!self)
        co_return;
    notifyActingSession();
    if (!found) {
        setPhase(SignedOut);
        co_return;
    }
    co_await loadContext();
}

QCoro::Task<> AppModel::signInAsync(QString email, QString password)
{
    QPointer self(this);
    setBusy(true);
    try {
        co_await client().signIn(email, password);
    } catch (...) {
        if (self)
            setBusy(false);
        throw;
    }
    if (!self)
        co_return;
    setBusy(false);
    notifyActingSession();
    co_await loadContext();
}

QCoro::Task<> AppModel::retryContextLoadAsync()
{
    if (m_phase != Loading || !client().masterSession())
        co_return;
    co_await loadContext();
}

QCoro::Task<> AppModel::loadContext()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_contextLoads.begin();
    setBusy(true);
    setContextError({});

    QJsonObject body;
    if (const auto preferred = storedString(SettingsKeys::kPreferredOrgId))
        body.insert(QStringLiteral("p_preferred_org"), *preferred);

    std::optional<PortalContext> context;
    std::exception_ptr failure;
    try {
        const QByteArray answer = co_await client().rpc(QStringLiteral("get_portal_context"), body);
        context = PortalContext::decode(answer, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    // A sign-out or a newer load happened meanwhile: this answer belongs to nobody.
    if (!ticket)
        co_return;
    if (failure) {
        handleContextFailure(failure);
        co_return;
    }

    setOrgId(context->active_org ? context->active_org->id : QString());
    setOrgName(context->active_org ? context->active_org->name : QString());
    setDisplayName(context->display_name.value_or(email()));
    setPermissions(context->grants());
    setOrganizations(context->organizations);
    if (!m_orgId.isEmpty())
        QSettings().setValue(SettingsKeys::kPreferredOrgId, m_orgId);
    setSelectedFarm(storedString(SettingsKeys::kSelectedFarmId));

    adoptContextLocale(context->preferred_locale);

    setPhase(SignedIn);

    if (!launchedWith(LaunchEnvironment::kScreenshotTab) && canOnAnyFarm(QStringLiteral("certificates.read"))) {
        PushManager::shared().setOrgId(m_orgId);
        PushManager::shared().registerForPush();
    }
    if (!launchedWith(LaunchEnvironment::kScreenshotTab) && canOnAnyFarm(QStringLiteral("notifications.read")))
        DesktopNotices::shared().start(m_orgId);
    else
        DesktopNotices::shared().stop();
    CrewSessionManager::shared().configure(this);

    // Farms shown before the network answers: this user's and organization's
    // cached list, never a list left from another user or organization.
    const QString farmScope = farmCacheScope();
    if (m_state->farms.isEmpty() || m_state->farmsScope != farmScope) {
        setFarms(ScreenCache::load<QList<Premises>>(kFarmsScreen, farmScope).value_or(QList<Premises>()));
        m_state->farmsScope = farmScope;
    }

    auto farms = refreshFarmsAsync();
    auto widgets = refreshWidgetSnapshotsAsync();
    auto crew = CrewSessionManager::shared().begin(m_orgId);
    auto ownPin = refreshOwnPinStatus();
    co_await std::move(farms);
    co_await std::move(widgets);
    co_await std::move(crew);
    co_await std::move(ownPin);
}

void AppModel::adoptContextLocale(const std::optional<QString> &preferredLocale)
{
    Translator &translator = Translator::shared();
    translator.setOrgId(m_orgId);
    if (client().operatorSession())
        translator.adoptOperatorLocale(preferredLocale);
    else
        translator.adoptServerLocale(preferredLocale);
}

void AppModel::handleContextFailure(std::exception_ptr failure)
{
    const QString sentence = UserFacingError::message(failure);
    bool undecodable = false;
    try {
        std::rethrow_exception(failure);
    } catch (const DecodingError &) {
        undecodable = true;
    } catch (...) {
    }
    // The client drops the master session itself when the backend refuses it.
    const bool refused = !client().masterSession();

    if (refused || undecodable) {
        // The expiry handling would run right after this anyway; running it
        // first keeps its reason for the sign-in screen.
        if (refused)
            handleSessionExpired();
        client().signOut();
        clearUserState();
        setContextError({});
        setPhase(SignedOut);
        notifyActingSession();
        return;
    }
    // No network or a server fault: the stored session is still good.
    clearUserState();
    setContextError(sentence);
    setPhase(Loading);
}

void AppModel::clearUserState()
{
    setOrgId({});
    setOrgName({});
    setDisplayName({});
    setPermissions({});
    setOrganizations({});
    setFarms({});
    m_state->farmsScope.clear();
    m_nameLoads.drop();
    setMemberNames({});
    setSelectedFarm(std::nullopt);
    setNeedsOwnPin(false);
}

void AppModel::signOut()
{
    m_contextLoads.drop();
    client().signOut();
    CrewSessionManager::shared().reset();
    WidgetSnapshotService::shared().clearAll();
    ScreenCache::clearAll();
    PrivateFiles::clearAtSignOut();
    clearUserState();
    setSignedOutReason(std::nullopt);
    setContextError({});
    PushManager::shared().clearPendingDeepLinks();
    DesktopNotices::shared().stop();
    QSettings().remove(SettingsKeys::kPreferredOrgId);
    Translator::shared().resetToDeviceLocale();
    setPhase(SignedOut);
    notifyActingSession();
}

void AppModel::handleSessionExpired()
{
    if (m_phase == SignedOut)
        return;
    m_contextLoads.drop();
    CrewSessionManager::shared().reset();
    ScreenCache::clearAll();
    PrivateFiles::clearAtSignOut();
    clearUserState();
    PushManager::shared().clearPendingDeepLinks();
    DesktopNotices::shared().stop();
    setSignedOutReason(kSessionExpiredReason);
    setContextError({});
    setPhase(SignedOut);
    notifyActingSession();
}

// ---- Small operations ---------------------------------------------------------------------

QCoro::Task<> AppModel::refreshFarmsAsync(std::optional<Grants> grants)
{
    QPointer self(this);
    const QString scope = farmCacheScope();
    SupabaseClient::Query query;
    query.append({QStringLiteral("select"), kFarmColumns});
    query.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + m_orgId});
    query.append({QStringLiteral("is_active"), QStringLiteral("eq.true")});
    query.append({QStringLiteral("order"), QStringLiteral("name")});
    QList<Premises> rows;
    try {
        rows = co_await client().select<Premises>(QStringLiteral("premises"), query);
    } catch (...) {
        qCWarning(lcAppModel) << "Farm reload failed:" << UserFacingError::message(std::current_exception());
        co_return;
    }
    // The acting user or organization changed meanwhile: these farms are not theirs.
    if (!self || farmCacheScope() != scope)
        co_return;
    // A screen that reloads for the farm unselected below asks only what this
    // person may; the change of grants is told after.
    const bool grantsChanged = grants && adoptGrants(std::move(*grants));
    setFarms(rows);
    m_state->farmsScope = scope;
    ScreenCache::save(rows, kFarmsScreen, scope);
    if (m_selectedFarmId && !selectedFarm())
        setSelectedFarm(std::nullopt);
    if (grantsChanged)
        emit permissionsChanged();
}

QCoro::Task<> AppModel::resolveNamesAsync(QStringList ids)
{
    QSet<QString> wanted;
    for (const QString &id : ids) {
        if (id.isEmpty() || m_memberNames.contains(id))
            continue;
        // Member ids are user ids: anything else names nobody and would fail the whole lookup.
        if (QUuid::fromString(id).isNull()) {
            qCWarning(lcAppModel) << "Skipping a member id that is not a user id";
            continue;
        }
        wanted.insert(id);
    }
    if (wanted.isEmpty())
        co_return;

    QPointer self(this);
    const LoadGuard::Ticket ticket = m_nameLoads.join();
    const QStringList asked(wanted.begin(), wanted.end());
    SupabaseClient::Query query;
    query.append({QStringLiteral("select"), QStringLiteral("id,display_name,email")});
    QList<ProfileRow> rows;
    try {
        const QJsonArray found =
            co_await client().selectJsonWhereIn(QStringLiteral("user_profiles"), query, QStringLiteral("id"), asked);
        for (const QJsonValue &row : found)
            rows.append(ProfileRow::fromJson(row.toObject()));
    } catch (...) {
        qCWarning(lcAppModel) << "Name lookup failed:" << UserFacingError::message(std::current_exception());
        co_return;
    }
    // Names were emptied meanwhile (sign-out, operator switch): they belong to another session.
    if (!self || !ticket)
        co_return;
    QHash<QString, QString> names = m_memberNames;
    for (const auto &row : rows)
        names.insert(row.id, row.display_name ? *row.display_name : row.email.value_or(QString()));
    for (const QString &id : asked) {
        if (!names.contains(id))
            names.insert(id, QString());
    }
    setMemberNames(std::move(names));
}

QCoro::Task<> AppModel::setLanguageAsync(QString code)
{
    Translator::shared().selectLocale(code);
    SupabaseClient::Query query;
    query.append({QStringLiteral("id"), QStringLiteral("eq.") + userId()});
    QJsonObject values;
    values.insert(QStringLiteral("preferred_locale"), code);
    try {
        co_await client().patch(QStringLiteral("user_profiles"), query, values);
    } catch (...) {
        qCWarning(lcAppModel) << "Saving the language failed:" << UserFacingError::message(std::current_exception());
    }
}

// ---- Operator switch, own PIN, organization switch, refreshes ------------------------------

QCoro::Task<> AppModel::reloadForCrewSwitch()
{
    QPointer self(this);
    QJsonObject body;
    if (!m_orgId.isEmpty())
        body.insert(QStringLiteral("p_preferred_org"), m_orgId);
    const LoadGuard::Ticket ticket = m_contextLoads.begin();
    std::optional<PortalContext> read;
    try {
        const QByteArray answer = co_await client().rpc(QStringLiteral("get_portal_context"), body);
        read = PortalContext::decode(answer, true);
    } catch (...) {
        // The screens still learn whose session it is.
        if (self && ticket)
            notifyActingSession();
        throw;
    }
    if (!self || !ticket)
        co_return;
    const PortalContext &context = *read;
    // A farm selected before the hand-over may be one the new person cannot see:
    // with one selected, their farms answer first (and clear it, with the new
    // person's grants already in place), so neither the screens nor the widgets
    // ask for a farm that is not theirs, nor by the last person's grants.
    const bool farmsFirst = m_selectedFarmId.has_value();
    if (farmsFirst) {
        co_await refreshFarmsAsync(context.grants());
        if (!self || !ticket)
            co_return;
    }
    notifyActingSession();

    setOrgId(context.active_org ? context.active_org->id : QString());
    setOrgName(context.active_org ? context.active_org->name : QString());
    setDisplayName(context.display_name.value_or(email()));
    setPermissions(context.grants());
    setOrganizations(context.organizations);
    m_nameLoads.drop();
    setMemberNames({});
    adoptContextLocale(context.preferred_locale);

    const QString farmScope = farmCacheScope();
    setFarms(ScreenCache::load<QList<Premises>>(kFarmsScreen, farmScope).value_or(QList<Premises>()));
    m_state->farmsScope = farmScope;

    auto farms = farmsFirst ? finished() : refreshFarmsAsync();
    auto widgets = refreshWidgetSnapshotsAsync();
    co_await std::move(farms);
    co_await std::move(widgets);
    // The screens start over for the new session once its farms and widget data are
    // in: built anew, they read the farm list of the person now acting, not the last
    // person's (or an empty one).
    if (!self || !ticket)
        co_return;
    ++m_sessionEpoch;
    emit sessionEpochChanged();
}

QCoro::Task<> AppModel::refreshOwnPinStatus()
{
    if (launchedWith(LaunchEnvironment::kScreenshotTab) || launchedWith(LaunchEnvironment::kDemoEmail)) {
        setNeedsOwnPin(false);
        co_return;
    }
    if (m_phase != SignedIn || m_orgId.isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_contextLoads.join();
    bool needs = false;
    try {
        needs = !(co_await client().masterHasCrewPin());
    } catch (...) {
        qCWarning(lcAppModel) << "Own PIN check failed:" << UserFacingError::message(std::current_exception());
        needs = false;
    }
    // Signed out (or another context loaded) meanwhile: the answer is stale.
    if (!self || m_phase != SignedIn || !ticket)
        co_return;
    setNeedsOwnPin(needs);
}

QCoro::Task<> AppModel::setOwnPinAsync(QString pin, QString name)
{
    QPointer self(this);
    setBusy(true);
    const QString shownName = name.trimmed().isEmpty() ? m_displayName : name.trimmed();
    try {
        co_await client().crewSetOwnPin(m_orgId, shownName, pin);
    } catch (...) {
        if (self)
            setBusy(false);
        throw;
    }
    if (!self)
        co_return;
    setBusy(false);
    setNeedsOwnPin(false);
    co_await CrewSessionManager::shared().refreshOperators();
}

QCoro::Task<> AppModel::switchOrganizationAsync(QString id)
{
    if (id == m_orgId)
        co_return;
    QSettings().setValue(SettingsKeys::kPreferredOrgId, id);
    setSelectedFarm(std::nullopt);
    co_await loadContext();
}

QCoro::Task<> AppModel::refreshPermissionsAsync()
{
    if (m_phase != SignedIn || m_orgId.isEmpty())
        co_return;
    QPointer self(this);
    const QString org = m_orgId;
    const LoadGuard::Ticket ticket = m_contextLoads.join();
    PortalContext context;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("p_preferred_org"), org);
        const QByteArray answer = co_await client().rpc(QStringLiteral("get_portal_context"), body);
        context = PortalContext::decode(answer, false);
    } catch (...) {
        qCWarning(lcAppModel) << "Permission refresh failed:" << UserFacingError::message(std::current_exception());
        co_return;
    }
    if (!self || m_phase != SignedIn || m_orgId != org || !ticket)
        co_return;
    // The backend made another organization active (this one is no longer the
    // user's): its permissions must not gate this organization's screens.
    // Load the whole context again instead.
    if (!context.active_org || context.active_org->id != org) {
        co_await loadContext();
        co_return;
    }
    setPermissions(context.grants());
    setOrgName(context.active_org->name);
    if (context.display_name)
        setDisplayName(*context.display_name);
}

QCoro::Task<> AppModel::refreshWidgetSnapshotsAsync()
{
    if (m_phase != SignedIn && m_orgId.isEmpty())
        co_return;
    co_await WidgetSnapshotService::shared().refresh(m_orgId, m_selectedFarmId);
}

void AppModel::sceneDidBecomeActive()
{
    if (m_phase != SignedIn)
        return;
    detach(refreshWidgetSnapshotsAsync());
    detach(refreshPermissionsAsync());
    CrewSessionManager::shared().sceneDidBecomeActive();
}

// ---- Entry points for QML -----------------------------------------------------------------

namespace {
// Runs `work` and reports its outcome as one line: empty on success.
QCoro::Task<> reportOutcome(QPointer<AppModel> self, QCoro::Task<> work, void (AppModel::*finished)(const QString &))
{
    QString errorText;
    try {
        co_await std::move(work);
    } catch (...) {
        errorText = UserFacingError::message(std::current_exception());
    }
    if (self)
        emit(self.data()->*finished)(errorText);
}
} // namespace

void AppModel::signIn(const QString &email, const QString &password)
{
    reportOutcome(QPointer<AppModel>(this), signInAsync(email, password), &AppModel::signInFinished);
}

void AppModel::setOwnPin(const QString &pin, const QString &name)
{
    auto run = [](QPointer<AppModel> self, QCoro::Task<> work) -> QCoro::Task<> {
        QString errorText;
        bool nameTaken = false;
        try {
            co_await std::move(work);
        } catch (const CrewManageFailure &failure) {
            // The crew functions answer with a reason the person can act on; the
            // general error line would only say that something went wrong.
            UserFacingError::log(std::current_exception());
            errorText = CrewManageFailure::friendlyMessage(failure.code, failure.detail);
            nameTaken = failure.code == QLatin1String("conflict");
        } catch (...) {
            errorText = UserFacingError::message(std::current_exception());
        }
        if (self)
            emit self->ownPinFinished(errorText, nameTaken);
    };
    run(QPointer<AppModel>(this), setOwnPinAsync(pin, name));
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
