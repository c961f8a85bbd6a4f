#include "FarmSettingsViewModel.h"

#include "FarmSettingsRules.h"

#include "Team/TeamRules.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace {

struct MembershipRow
{
    QString id;
    QString user_id;
    static MembershipRow fromJson(const QJsonObject &o)
    {
        return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("user_id"))};
    }
};

} // namespace

FarmSettingsViewModel::FarmSettingsViewModel(QObject *parent) : ScreenModel(parent)
{
    // Tag sets, spaces and access change through this page's sheets and elsewhere; the farm
    // record itself is replaced here when this page changed it.
    reloadOn(ChangeNotice::Organization | ChangeNotice::Tags | ChangeNotice::Spaces, [this] { load(); });
    // The farm shown decides what may be done here, and which access rows offer a revoke.
    connect(this, &FarmSettingsViewModel::farmChanged, this, &ScreenModel::capabilitiesChanged);
    connect(this, &ScreenModel::capabilitiesChanged, this, &FarmSettingsViewModel::accessChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &FarmSettingsViewModel::accessChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &FarmSettingsViewModel::poolsChanged);
    // An invitation names its role, which the roles list may bring after it.
    connect(this, &FarmSettingsViewModel::membersChanged, this, &FarmSettingsViewModel::invitesChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &FarmSettingsViewModel::invitesChanged);
}

void FarmSettingsViewModel::setFarmId(const QString &id)
{
    if (m_farmId == id)
        return;
    m_farmId = id;
    if (m_farm && m_farm->id != id)
        m_farm.reset();
    emit farmChanged();
}

QVariantMap FarmSettingsViewModel::farmMap() const
{
    if (!m_farm)
        return {};
    const Premises &f = *m_farm;
    return {{QStringLiteral("id"), f.id},
            {QStringLiteral("name"), f.name},
            {QStringLiteral("isActive"), f.is_active.value_or(true)},
            {QStringLiteral("fullAddress"), f.fullAddress()},
            {QStringLiteral("address_line1"), f.address_line1.value_or(QString())},
            {QStringLiteral("city"), f.city.value_or(QString())},
            {QStringLiteral("state"), f.state.value_or(QString())},
            {QStringLiteral("postal_code"), f.postal_code.value_or(QString())},
            {QStringLiteral("jurisdiction"), f.jurisdiction.value_or(QString())}};
}

void FarmSettingsViewModel::setFarmMap(const QVariantMap &farm)
{
    const QString id = farm.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return;
    QVariantMap row = farm;
    // The farm page's form of the record names the flag its own way.
    if (!row.contains(QStringLiteral("is_active")) && row.contains(QStringLiteral("isActive")))
        row.insert(QStringLiteral("is_active"), row.value(QStringLiteral("isActive")).toBool());
    try {
        m_farm = Premises::fromJson(QJsonObject::fromVariantMap(row));
    } catch (const DecodingError &) {
        return;
    }
    m_farmId = id;
    emit farmChanged();
}

QVariantList FarmSettingsViewModel::access() const
{
    QVariantList out;
    const bool manage = canManageAccess();
    Translator &i18n = Translator::shared();
    for (const FarmAccessMember &m : m_access) {
        QVariantList chips;
        for (const FarmAccessRole &r : FarmSettingsRules::chipOrder(m.roles))
            chips.append(QVariantMap{{QStringLiteral("name"), i18n.t(r.role_name)},
                                     {QStringLiteral("organization"), r.access == u"organization"}});
        out.append(
            QVariantMap{{QStringLiteral("membershipId"), m.membership_id},
                        {QStringLiteral("name"), m.display_name.value_or(i18n.t(QStringLiteral("Unknown user")))},
                        {QStringLiteral("email"), m.email.value_or(QString())},
                        {QStringLiteral("canRevoke"), manage && FarmSettingsRules::hasFarmRole(m)},
                        {QStringLiteral("revokeTitle"), revokeTitle(m.membership_id)},
                        {QStringLiteral("revokeMessage"), revokeMessage(m.membership_id)},
                        {QStringLiteral("chips"), chips}});
    }
    return out;
}

QVariantList FarmSettingsViewModel::pools() const
{
    QVariantList out;
    for (const TagPool &p : m_pools) {
        const std::optional<QString> number = p.license ? p.license->license_number : std::nullopt;
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("premises_id"), p.premises_id},
                               {QStringLiteral("name"), p.shownName()},
                               {QStringLiteral("is_default"), p.is_default},
                               {QStringLiteral("license_number"), number.value_or(QString())},
                               {QStringLiteral("hasLicense"), number.has_value()},
                               {QStringLiteral("label"), FarmSettingsRules::poolLabel(p)}});
    }
    return out;
}

void FarmSettingsViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (m_farmId.isEmpty() || !app || app->phase() != AppModel::SignedIn) {
        if (m_loading) {
            m_loading = false;
            emit loadingChanged();
        }
        return;
    }
    start(runLoad(), true);
}

void FarmSettingsViewModel::fail(std::exception_ptr error)
{
    setErrorText(UserFacingError::message(error));
}

QCoro::Task<> FarmSettingsViewModel::runLoad()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    if (!m_farm)
        co_await runLoadFarm(ticket);
    if (!self || !ticket)
        co_return;
    co_await runLoadAccess(m_accessLoads.begin());
    if (!self || !ticket)
        co_return;
    co_await runLoadPools(m_poolLoads.begin());
    if (!self || !ticket)
        co_return;
    if (canManageAccess()) {
        co_await runLoadRolesAndMembers(ticket);
        if (!self || !ticket)
            co_return;
    }
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

// Only when the opener handed no record (a restored page, a link).
QCoro::Task<> FarmSettingsViewModel::runLoadFarm(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    try {
        const SupabaseClient::Query query{
            {QStringLiteral("select"),
             QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active")},
            {QStringLiteral("id"), QStringLiteral("eq.") + m_farmId}};
        const QString table = QStringLiteral("premises");
        const QList<Premises> rows = co_await SupabaseClient::shared().select<Premises>(table, query);
        if (!self || !ticket)
            co_return;
        if (!rows.isEmpty()) {
            m_farm = rows.first();
            emit farmChanged();
        }
    } catch (...) {
        if (self && ticket)
            fail(std::current_exception());
    }
}

void FarmSettingsViewModel::loadAccess()
{
    if (!m_farmId.isEmpty())
        start(runLoadAccess(m_accessLoads.begin()));
}

QCoro::Task<> FarmSettingsViewModel::runLoadAccess(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    try {
        const QString procedure = QStringLiteral("get_farm_access");
        const QJsonObject params{{QStringLiteral("p_premises"), m_farmId}};
        const QByteArray body = co_await SupabaseClient::shared().rpc(procedure, params);
        QList<FarmAccessMember> rows = Decode::rows<FarmAccessMember>(body);
        if (!self || !ticket)
            co_return;
        // Those invited to this farm, until they accept: reaching the farm is
        // pending for them, so Access lists them below the members.
        QList<PendingInvite> invites;
        if (can(QStringLiteral("team.read"), m_farmId) || can(QStringLiteral("team.invite"), m_farmId)) {
            const SupabaseClient::Query inviteQuery{
                {QStringLiteral("select"), QStringLiteral("id,email,role_id,expires_at,roles(name)")},
                {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_farmId},
                {QStringLiteral("status"), QStringLiteral("eq.pending")},
                {QStringLiteral("order"), QStringLiteral("created_at.desc")}};
            const QString inviteTable = QStringLiteral("organization_invites");
            const QJsonArray inviteRows = co_await SupabaseClient::shared().selectJson(inviteTable, inviteQuery);
            if (!self || !ticket)
                co_return;
            for (const QJsonValue &v : inviteRows) {
                const QJsonObject r = v.toObject();
                const QJsonObject role = r.value(QStringLiteral("roles")).toObject();
                invites.append({Decode::string(r, QStringLiteral("id")), Decode::string(r, QStringLiteral("email")),
                                Decode::optString(r, QStringLiteral("role_id")).value_or(QString()),
                                Decode::date(r, QStringLiteral("expires_at")),
                                Decode::optString(role, QStringLiteral("name")).value_or(QString())});
            }
        }
        m_invites = std::move(invites);
        m_access = std::move(rows);
        emit accessChanged();
        emit invitesChanged();
        setErrorText({});
    } catch (...) {
        if (self && ticket)
            fail(std::current_exception());
    }
}

QVariantList FarmSettingsViewModel::roles() const
{
    return TeamRules::sortedByShownName(m_roles);
}

QVariantList FarmSettingsViewModel::invites() const
{
    const QLocale locale = Translator::formatsFor(Translator::shared().locale());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVariantList out;
    for (const PendingInvite &i : m_invites) {
        // The roles list names a role renamed since the invitation was read.
        QString role = i.roleName;
        for (const QVariant &r : m_roles)
            if (r.toMap().value(QStringLiteral("id")).toString() == i.roleId)
                role = r.toMap().value(QStringLiteral("name")).toString();
        // The role's name as the team screen shows it, in the person's language.
        role = role.isEmpty() ? translated(QStringLiteral("Member")) : translated(role);
        const bool expired = i.expiresAt < now;
        out.append(QVariantMap{{QStringLiteral("id"), i.id},
                               {QStringLiteral("email"), i.email},
                               {QStringLiteral("expired"), expired},
                               {QStringLiteral("details"),
                                role + QStringLiteral(" \u00b7 ") +
                                    translated(expired ? QStringLiteral("expired") : QStringLiteral("expires")) + u' ' +
                                    DateText::abbreviatedDate(i.expiresAt.toLocalTime(), locale)}});
    }
    return out;
}

void FarmSettingsViewModel::loadPools()
{
    if (!m_farmId.isEmpty())
        start(runLoadPools(m_poolLoads.begin()));
}

QCoro::Task<> FarmSettingsViewModel::runLoadPools(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    try {
        const SupabaseClient::Query query{{QStringLiteral("select"), FarmSettingsRules::kPoolColumns},
                                          {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_farmId},
                                          {QStringLiteral("order"), QStringLiteral("is_default.desc,name.asc")}};
        const QString table = QStringLiteral("tag_pools");
        QList<TagPool> rows = co_await SupabaseClient::shared().select<TagPool>(table, query);
        if (!self || !ticket)
            co_return;
        // A save reloads twice (its done and its dismissal): rows that did not
        // change are not rebuilt under a pointer about to click them.
        const QVariantList before = pools();
        m_pools = std::move(rows);
        if (pools() != before)
            emit poolsChanged();
    } catch (...) {
        if (self && ticket)
            fail(std::current_exception());
    }
}

QCoro::Task<> FarmSettingsViewModel::runLoadRolesAndMembers(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    const QString org = app->orgId();
    SupabaseClient &client = SupabaseClient::shared();
    try {
        const SupabaseClient::Query roleQuery{{QStringLiteral("select"), QStringLiteral("id,name,description")},
                                              {QStringLiteral("organization_id"), QStringLiteral("eq.") + org},
                                              {QStringLiteral("order"), QStringLiteral("name")}};
        const QString roleTable = QStringLiteral("roles");
        const QJsonArray roleRows = co_await client.selectJson(roleTable, roleQuery);
        if (!self || !ticket)
            co_return;
        QVariantList roles;
        for (const QJsonValue &v : roleRows) {
            const QJsonObject r = v.toObject();
            roles.append(QVariantMap{{QStringLiteral("id"), Decode::string(r, QStringLiteral("id"))},
                                     {QStringLiteral("name"), Decode::string(r, QStringLiteral("name"))},
                                     {QStringLiteral("description"),
                                      Decode::optString(r, QStringLiteral("description")).value_or(QString())}});
        }
        m_roles = roles;
        emit membersChanged();

        const SupabaseClient::Query memberQuery{{QStringLiteral("select"), QStringLiteral("id,user_id")},
                                                {QStringLiteral("organization_id"), QStringLiteral("eq.") + org},
                                                {QStringLiteral("status"), QStringLiteral("eq.active")},
                                                {QStringLiteral("order"), QStringLiteral("created_at")}};
        const QString memberTable = QStringLiteral("organization_memberships");
        const QList<MembershipRow> rows = co_await client.select<MembershipRow>(memberTable, memberQuery);
        if (!self || !ticket)
            co_return;
        QStringList userIds;
        for (const MembershipRow &r : rows)
            userIds.append(r.user_id);
        co_await app->resolveNamesAsync(userIds);
        if (!self || !ticket)
            co_return;
        QVariantList members;
        for (const MembershipRow &r : rows) {
            const QString name = r.user_id.isEmpty() ? QString() : app->memberNames().value(r.user_id);
            members.append(QVariantMap{{QStringLiteral("membershipId"), r.id},
                                       {QStringLiteral("userId"), r.user_id},
                                       {QStringLiteral("name"),
                                        name.isEmpty() ? Translator::shared().t(QStringLiteral("Unknown user")) : name},
                                       {QStringLiteral("email"), QString()}});
        }
        m_members = members;
        emit membersChanged();
    } catch (...) {
        if (self && ticket)
            fail(std::current_exception());
    }
}

void FarmSettingsViewModel::reactivate()
{
    if (m_reactivating || !m_farm)
        return;
    runReactivate(m_farm->id);
}

QCoro::Task<> FarmSettingsViewModel::runReactivate(QString farmId)
{
    QPointer self(this);
    m_reactivating = true;
    emit reactivatingChanged();
    try {
        const QString procedure = QStringLiteral("reactivate_premises");
        const QJsonObject params{{QStringLiteral("p_premises"), farmId}};
        co_await SupabaseClient::shared().rpc(procedure, params);
        if (!self)
            co_return;
        if (m_farm && m_farm->id == farmId) {
            m_farm->is_active = true;
            emit farmChanged();
        }
    } catch (...) {
        if (self)
            fail(std::current_exception());
    }
    if (!self)
        co_return;
    m_reactivating = false;
    emit reactivatingChanged();
}

const FarmAccessMember *FarmSettingsViewModel::accessMember(const QString &membershipId) const
{
    for (const FarmAccessMember &m : m_access)
        if (m.membership_id == membershipId)
            return &m;
    return nullptr;
}

QString FarmSettingsViewModel::revokeTitle(const QString &membershipId) const
{
    const FarmAccessMember *m = accessMember(membershipId);
    return m ? FarmSettingsRules::revokeTitle(*m) : QString();
}

QString FarmSettingsViewModel::revokeMessage(const QString &membershipId) const
{
    const FarmAccessMember *m = accessMember(membershipId);
    return m ? FarmSettingsRules::revokeMessage(*m, m_farm ? m_farm->name : QString()) : QString();
}

void FarmSettingsViewModel::revoke(const QString &membershipId)
{
    if (!accessMember(membershipId) || m_farmId.isEmpty())
        return;
    start(runRevoke(membershipId, m_farmId));
}

QCoro::Task<> FarmSettingsViewModel::runRevoke(QString membershipId, QString farmId)
{
    QPointer self(this);
    try {
        const QString procedure = QStringLiteral("revoke_farm_access");
        const QJsonObject params{{QStringLiteral("p_membership"), membershipId},
                                 {QStringLiteral("p_premises"), farmId}};
        co_await SupabaseClient::shared().rpc(procedure, params);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    co_await runLoadAccess(m_accessLoads.begin());
}

void FarmSettingsViewModel::farmSaved(const QVariantMap &farm)
{
    if (!m_farm || farm.value(QStringLiteral("id")).toString() != m_farm->id)
        return;
    Premises updated = Premises::fromJson(QJsonObject::fromVariantMap(farm));
    updated.is_active = m_farm->is_active;
    m_farm = updated;
    emit farmChanged();
}
