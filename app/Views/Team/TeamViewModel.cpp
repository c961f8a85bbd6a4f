#include "TeamViewModel.h"

#include "TilmoraConfig.h"

#include "Team/TeamRules.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

const QString kOrgFilter = QStringLiteral("organization_id");

} // namespace

TeamViewModel::TeamViewModel(QObject *parent) : ScreenModel(parent)
{
    reloadOn(ChangeNotice::Organization, [this] { load(); });
    // An invite row offers resending and revoking by its own farm's grants.
    connect(this, &ScreenModel::capabilitiesChanged, this, &TeamViewModel::rowsChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &TeamViewModel::rowsChanged);
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &TeamViewModel::rowsChanged);
    connect(this, &ScreenModel::shownChanged, this, [this] {
        if (!shown())
            showGone({});
    });
}

void TeamViewModel::showGone(const QString &line)
{
    if (line == m_goneLine)
        return;
    m_goneLine = line;
    emit goneLineChanged();
}

void TeamViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (!app || app->phase() != AppModel::SignedIn || app->orgId().isEmpty()) {
        if (m_loading) {
            m_loading = false;
            emit loadingChanged();
        }
        return;
    }
    start(runLoad(), true);
}

QCoro::Task<> TeamViewModel::runLoad()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    const QString org = app->orgId();
    SupabaseClient &client = SupabaseClient::shared();
    try {
        const SupabaseClient::Query memberRowsQuery{{QStringLiteral("select"), QStringLiteral("id,user_id,status")},
                                                    {kOrgFilter, QStringLiteral("eq.") + org},
                                                    {QStringLiteral("status"), QStringLiteral("neq.removed")},
                                                    {QStringLiteral("order"), QStringLiteral("created_at")}};
        const QString memberRowsTable = QStringLiteral("organization_memberships");
        const QJsonArray memberRows = co_await client.selectJson(memberRowsTable, memberRowsQuery);
        if (!self || !ticket)
            co_return;
        QList<Membership> memberships;
        QStringList userIds;
        QStringList membershipIds;
        for (qsizetype i = 0; i < memberRows.size(); ++i) {
            const QJsonObject r = memberRows[i].toObject();
            memberships.append({Decode::string(r, QStringLiteral("id")), Decode::string(r, QStringLiteral("user_id")),
                                Decode::string(r, QStringLiteral("status"))});
            userIds.append(memberships.last().userId);
            membershipIds.append(memberships.last().id);
        }
        const SupabaseClient::Query roleRowsQuery{{QStringLiteral("select"), QStringLiteral("id,name,description")},
                                                  {kOrgFilter, QStringLiteral("eq.") + org},
                                                  {QStringLiteral("order"), QStringLiteral("name")}};
        const QString roleRowsTable = QStringLiteral("roles");
        const QJsonArray roleRows = co_await client.selectJson(roleRowsTable, roleRowsQuery);
        if (!self || !ticket)
            co_return;
        QList<Role> roles;
        for (qsizetype i = 0; i < roleRows.size(); ++i) {
            const QJsonObject r = roleRows[i].toObject();
            roles.append({Decode::string(r, QStringLiteral("id")), Decode::string(r, QStringLiteral("name")),
                          Decode::optString(r, QStringLiteral("description")).value_or(QString())});
        }
        QHash<QString, Profile> profiles;
        QHash<QString, QStringList> assignments;
        QHash<QString, QList<QPair<QString, QString>>> farmAssignments;
        QHash<QString, QDateTime> activity;
        if (!memberships.isEmpty()) {
            const SupabaseClient::Query profileRowsQuery{
                {QStringLiteral("select"), QStringLiteral("id,display_name,email")}};
            const QString profileRowsTable = QStringLiteral("user_profiles");
            const QJsonArray profileRows =
                co_await client.selectJsonWhereIn(profileRowsTable, profileRowsQuery, QStringLiteral("id"), userIds);
            if (!self || !ticket)
                co_return;
            for (qsizetype i = 0; i < profileRows.size(); ++i) {
                const QJsonObject r = profileRows[i].toObject();
                const QJsonValue name = r.value(QStringLiteral("display_name"));
                profiles.insert(Decode::string(r, QStringLiteral("id")),
                                {name.toString(), name.isString(),
                                 Decode::optString(r, QStringLiteral("email")).value_or(QString())});
            }
            // Every grant: on all farms (the roles the role sheet edits) and on one farm.
            const SupabaseClient::Query grantRowsQuery{
                {QStringLiteral("select"), QStringLiteral("membership_id,role_id,resource_scope_id")}};
            const QString grantRowsTable = QStringLiteral("membership_roles");
            const QJsonArray grantRows = co_await client.selectJsonWhereIn(
                grantRowsTable, grantRowsQuery, QStringLiteral("membership_id"), membershipIds);
            if (!self || !ticket)
                co_return;
            for (qsizetype i = 0; i < grantRows.size(); ++i) {
                const QJsonObject r = grantRows[i].toObject();
                const QString membership = Decode::string(r, QStringLiteral("membership_id"));
                const QString role = Decode::string(r, QStringLiteral("role_id"));
                const auto farm = Decode::optString(r, QStringLiteral("resource_scope_id"));
                if (farm)
                    farmAssignments[membership].append({role, *farm});
                else
                    assignments[membership].append(role);
            }
            if (app->canOnAnyFarm(QStringLiteral("audit.read"))) {
                // Last activity is a courtesy: its failure shows nothing.
                try {
                    const SupabaseClient::Query eventsQuery{
                        {QStringLiteral("select"), QStringLiteral("actor_id,created_at")},
                        {kOrgFilter, QStringLiteral("eq.") + org},
                        {QStringLiteral("order"), QStringLiteral("created_at.desc")},
                        {QStringLiteral("limit"), QStringLiteral("500")}};
                    const QString eventsTable = QStringLiteral("audit_events");
                    // Newest first within each slice of members; members are in one slice only.
                    const QJsonArray events = co_await client.selectJsonWhereIn(eventsTable, eventsQuery,
                                                                                QStringLiteral("actor_id"), userIds);
                    for (const QJsonValue &e : events) {
                        const QString actor =
                            Decode::optString(e.toObject(), QStringLiteral("actor_id")).value_or(QString());
                        const QDateTime at =
                            SupabaseClient::decodeFlexibleDate(e.toObject().value(QStringLiteral("created_at")));
                        if (!actor.isEmpty() && at.isValid() && !activity.contains(actor))
                            activity.insert(actor, at);
                    }
                } catch (...) {
                    activity.clear();
                }
                if (!self || !ticket)
                    co_return;
            }
        }
        QList<Invite> invites;
        if (app->canOnAnyFarm(QStringLiteral("team.read"))) {
            const SupabaseClient::Query inviteRowsQuery{
                {QStringLiteral("select"), QStringLiteral("id,email,role_id,expires_at,premises_id")},
                {kOrgFilter, QStringLiteral("eq.") + org},
                {QStringLiteral("status"), QStringLiteral("eq.pending")},
                {QStringLiteral("order"), QStringLiteral("created_at.desc")}};
            const QString inviteRowsTable = QStringLiteral("organization_invites");
            const QJsonArray inviteRows = co_await client.selectJson(inviteRowsTable, inviteRowsQuery);
            if (!self || !ticket)
                co_return;
            for (qsizetype i = 0; i < inviteRows.size(); ++i) {
                const QJsonObject r = inviteRows[i].toObject();
                const QDateTime expires = Decode::date(r, QStringLiteral("expires_at"));
                invites.append({Decode::string(r, QStringLiteral("id")),
                                Decode::string(r, QStringLiteral("email")),
                                Decode::optString(r, QStringLiteral("role_id")).value_or(QString()),
                                expires,
                                {},
                                Decode::optString(r, QStringLiteral("premises_id")).value_or(QString())});
            }
            // The token is a secret of those who may invite: only they read the links.
            if (app->canOnAnyFarm(QStringLiteral("team.invite")) && !invites.isEmpty()) {
                const SupabaseClient::Query linksQuery{{QStringLiteral("select"), QStringLiteral("id,invite_url")},
                                                       {kOrgFilter, QStringLiteral("eq.") + org}};
                const QString linksTable = QStringLiteral("organization_invite_links");
                const QJsonArray links = co_await client.selectJson(linksTable, linksQuery);
                if (!self || !ticket)
                    co_return;
                QHash<QString, QString> byId;
                for (const QJsonValue &l : links)
                    byId.insert(Decode::optString(l.toObject(), QStringLiteral("id")).value_or(QString()),
                                Decode::optString(l.toObject(), QStringLiteral("invite_url")).value_or(QString()));
                for (Invite &invite : invites)
                    invite.link = byId.value(invite.id);
            }
        }
        m_memberships = memberships;
        m_roles = roles;
        m_profiles = profiles;
        m_assignments = assignments;
        m_farmAssignments = farmAssignments;
        m_lastActivity = activity;
        m_invites = invites;
        setErrorText({});
        setState(m_memberships.isEmpty() ? State::Empty : State::Ready);
        emit rowsChanged();
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self || !ticket)
            co_return;
        setErrorText(message);
    }
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

QString TeamViewModel::portalOrigin()
{
    return QString::fromUtf8(TilmoraConfig::kPortalOrigin);
}

QString TeamViewModel::roleName(const QString &roleId) const
{
    for (const Role &r : m_roles)
        if (r.id == roleId)
            return Translator::shared().t(r.name);
    return {};
}

QString TeamViewModel::farmName(const QString &farmId)
{
    if (const AppModel *app = AppModel::instance())
        for (const Premises &farm : app->farms())
            if (farm.id == farmId)
                return farm.name;
    return {};
}

QString TeamViewModel::memberName(const QString &membershipId) const
{
    for (const Membership &m : m_memberships) {
        if (m.id != membershipId)
            continue;
        const auto p = m_profiles.constFind(m.userId);
        if (p != m_profiles.constEnd() && p->hasName)
            return p->displayName;
    }
    return Translator::shared().t(QStringLiteral("Unknown user"));
}

QStringList TeamViewModel::assignedRoles(const QString &membershipId) const
{
    return m_assignments.value(membershipId);
}

QVariantList TeamViewModel::members() const
{
    AppModel *app = AppModel::instance();
    const QString self = app ? app->userId() : QString();
    const QLocale locale(Translator::shared().locale());
    QVariantList out;
    for (const Membership &m : m_memberships) {
        QStringList names;
        for (const QString &roleId : m_assignments.value(m.id)) {
            const QString name = roleName(roleId); // in the person's language
            if (!name.isEmpty())
                names.append(name);
        }
        // Roles on one farm stand apart from the organization's, each naming its farm:
        // "Cultivator on North Field Farm".
        QStringList farmRoles;
        for (const auto &[roleId, farmId] : m_farmAssignments.value(m.id)) {
            const QString name = roleName(roleId);
            if (name.isEmpty())
                continue;
            const QString farm = farmName(farmId);
            farmRoles.append(farm.isEmpty() ? name : translatedWith(QStringLiteral("{0} on {1}"), {name, farm}));
        }
        const auto p = m_profiles.constFind(m.userId);
        const auto active = m_lastActivity.constFind(m.userId);
        out.append(QVariantMap{
            {QStringLiteral("id"), m.id},
            {QStringLiteral("userId"), m.userId},
            {QStringLiteral("name"), memberName(m.id)},
            {QStringLiteral("email"), p != m_profiles.constEnd() ? p->email : QString()},
            {QStringLiteral("rolesLine"), names.isEmpty() ? Translator::shared().t(QStringLiteral("No roles"))
                                                          : names.join(QStringLiteral(" \u00b7 "))},
            {QStringLiteral("farmRolesLine"), farmRoles.join(QStringLiteral(", "))},
            {QStringLiteral("lastActive"), active != m_lastActivity.constEnd()
                                               ? Translator::shared().t(QStringLiteral("Last active")) + u' ' +
                                                     DueFormat::relativePhrase(*active, now(), locale)
                                               : QString()},
            {QStringLiteral("isSelf"), !self.isEmpty() && m.userId == self},
            {QStringLiteral("busy"), m_busyRows.contains(m.id)},
        });
    }
    return out;
}

QVariantList TeamViewModel::roles() const
{
    QVariantList out;
    for (const Role &r : m_roles)
        out.append(QVariantMap{{QStringLiteral("id"), r.id},
                               {QStringLiteral("name"), r.name},
                               {QStringLiteral("description"), r.description}});
    return TeamRules::sortedByShownName(out);
}

QVariantList TeamViewModel::invites() const
{
    const QLocale locale(Translator::shared().locale());
    QVariantList out;
    for (const Invite &i : m_invites) {
        const bool expired = i.expiresAt < now();
        QString role = roleName(i.roleId);
        if (role.isEmpty())
            role = Translator::shared().t(QStringLiteral("Member"));
        // A farm-limited invitation names its farm: the role holds there only.
        QStringList details{role};
        if (!i.premisesId.isEmpty()) {
            const AppModel *app = AppModel::instance();
            QString farm;
            for (const Premises &p : app ? app->farms() : QList<Premises>())
                if (p.id == i.premisesId)
                    farm = p.name;
            details.append(farm.isEmpty() ? Translator::shared().t(QStringLiteral("one farm")) : farm);
        }
        details.append(Translator::shared().t(expired ? QStringLiteral("expired") : QStringLiteral("expires")) + u' ' +
                       DateText::abbreviatedDate(i.expiresAt.toLocalTime(), locale));
        out.append(QVariantMap{
            {QStringLiteral("id"), i.id},
            {QStringLiteral("email"), i.email},
            {QStringLiteral("expired"), expired},
            {QStringLiteral("details"), details.join(QStringLiteral(" \u00b7 "))},
            {QStringLiteral("hasLink"), !i.link.isEmpty()},
            {QStringLiteral("busy"), m_busyRows.contains(i.id)},
            // Resending or revoking an invite is inviting on its farm (or the organization).
            {QStringLiteral("canManage"), can(QStringLiteral("team.invite"), i.premisesId)},
        });
    }
    return out;
}

void TeamViewModel::setRowBusy(const QString &id, bool busy)
{
    if (busy)
        m_busyRows.insert(id);
    else
        m_busyRows.remove(id);
    emit rowsChanged();
}

void TeamViewModel::remove(const QString &membershipId)
{
    for (const Membership &m : m_memberships)
        if (m.id == membershipId && !m_busyRows.contains(m.id))
            start(runStatusChange(QStringLiteral("organization_memberships"), m.id, QStringLiteral("removed")));
}

void TeamViewModel::resend(const QString &inviteId)
{
    if (m_busyRows.contains(inviteId))
        return;
    for (const Invite &i : m_invites)
        if (i.id == inviteId)
            start(runResend(i));
}

QCoro::Task<> TeamViewModel::runResend(Invite invite)
{
    QPointer self(this);
    setRowBusy(invite.id, true);
    setErrorText({});
    AppModel *app = AppModel::instance();
    QJsonObject params{{QStringLiteral("p_org"), app ? app->orgId() : QString()},
                       {QStringLiteral("p_email"), invite.email},
                       {QStringLiteral("p_origin"), portalOrigin()}};
    if (!invite.roleId.isEmpty())
        params.insert(QStringLiteral("p_role_id"), invite.roleId);
    try {
        const QString procedure = QStringLiteral("invite_to_organization");
        co_await SupabaseClient::shared().rpc(procedure, params);
        if (!self)
            co_return;
        setRowBusy(invite.id, false);
        showFlash(Translator::shared().t(QStringLiteral("New invitation sent to")) + u' ' + invite.email + u'.',
                  std::chrono::seconds(5));
        co_await runLoad();
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        setRowBusy(invite.id, false);
        setErrorText(message);
    }
}

void TeamViewModel::revoke(const QString &inviteId)
{
    for (const Invite &i : m_invites)
        if (i.id == inviteId && !m_busyRows.contains(i.id))
            start(runStatusChange(QStringLiteral("organization_invites"), i.id, QStringLiteral("revoked")));
}

// Removing a member and revoking an invitation: one row's status, then the roster again. A write
// that changed no row (the backend's rules stopped it) is a failure, never a quiet success.
QCoro::Task<> TeamViewModel::runStatusChange(QString table, QString id, QString status)
{
    QPointer self(this);
    setRowBusy(id, true);
    try {
        const SupabaseClient::Query filter{{QStringLiteral("id"), QStringLiteral("eq.") + id}};
        const QJsonObject values{{QStringLiteral("status"), status}};
        const qint64 changed = co_await SupabaseClient::shared().patchCounted(table, filter, values);
        if (!self)
            co_return;
        setRowBusy(id, false);
        if (changed < 1) {
            setErrorText(Translator::shared().t(QStringLiteral("You don't have permission to change this.")));
            co_return;
        }
        co_await runLoad();
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        setRowBusy(id, false);
        setErrorText(message);
    }
}

void TeamViewModel::copyLink(const QString &inviteId) const
{
    for (const Invite &i : m_invites)
        if (i.id == inviteId && !i.link.isEmpty())
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(i.link);
}

void TeamViewModel::rolesSaved(const QString &membershipId)
{
    QString userId;
    for (const Membership &m : m_memberships)
        if (m.id == membershipId)
            userId = m.userId;
    start(runRolesSaved(userId));
}

QCoro::Task<> TeamViewModel::runRolesSaved(QString userId)
{
    QPointer self(this);
    co_await runLoad();
    if (!self)
        co_return;
    AppModel *app = AppModel::instance();
    if (app && !userId.isEmpty() && userId == app->userId())
        co_await app->refreshPermissionsAsync();
}
