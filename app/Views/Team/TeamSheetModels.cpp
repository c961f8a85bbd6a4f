#include "TeamSheetModels.h"
#include "backend/FilterText.h"

#include "TeamViewModel.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

QString grantTable()
{
    return QStringLiteral("membership_roles");
}

// The organization-wide grants of these roles to one membership (farm-scoped ones are never touched).
SupabaseClient::Query grantFilter(const QString &membership, const QStringList &roleIds)
{
    return {{QStringLiteral("membership_id"), QStringLiteral("eq.") + membership},
            {QStringLiteral("role_id"), FilterText::inList(roleIds)},
            {QStringLiteral("resource_scope_id"), QStringLiteral("is.null")}};
}

} // namespace

QCoro::Task<QString> goneRoleMessage(QStringList roleIds)
{
    roleIds.removeDuplicates();
    roleIds.removeAll(QString());
    if (roleIds.isEmpty())
        co_return QString();
    const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("id")},
                                      {QStringLiteral("id"), FilterText::inList(roleIds)}};
    qsizetype found = roleIds.size();
    try {
        found = (co_await SupabaseClient::shared().selectJson(QStringLiteral("roles"), query)).size();
    } catch (...) {
        // Not knowing, the refusal stands as the server gave it.
    }
    if (found == roleIds.size())
        co_return QString();
    // Deleted on another device: every list of roles is read again, and the role goes
    // from the lists and sheets that still offer it.
    ChangeNotice::shared().report(ChangeNotice::Organization, roleIds);
    co_return translated(QStringLiteral("That role no longer exists. Choose another one."));
}

// --- Invite ---------------------------------------------------------------------------------

InviteMemberSheetModel::InviteMemberSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

void InviteMemberSheetModel::setRoles(const QVariantList &roles)
{
    m_roles = roles;
    const QList<TeamRules::Role> list = TeamRules::rolesFrom(roles);
    // A role the person chose stays when the list is read again and still holds it.
    const bool chosenStays =
        !m_roleId.isEmpty() && std::any_of(list.begin(), list.end(), [&](const auto &r) { return r.id == m_roleId; });
    if (!chosenStays)
        m_roleId = TeamRules::defaultRoleId(list, m_premisesId.isEmpty() ? TeamRules::RoleScope::Organization
                                                                         : TeamRules::RoleScope::Farm)
                       .value_or(QString());
    emit changed();
}

void InviteMemberSheetModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit changed();
}

void InviteMemberSheetModel::setRoleId(const QString &id)
{
    if (m_roleId == id)
        return;
    m_roleId = id;
    emit changed();
}

bool InviteMemberSheetModel::emailValid() const
{
    return EmailValidation::isValid(m_email);
}

QString InviteMemberSheetModel::roleDescription() const
{
    for (const TeamRules::Role &r : TeamRules::rolesFrom(m_roles))
        if (r.id == m_roleId)
            return r.description;
    return {};
}

void InviteMemberSheetModel::send()
{
    if (busy())
        return;
    if (!emailValid()) {
        setErrorText(Translator::shared().t(QStringLiteral("Enter a valid email address.")));
        return;
    }
    setErrorText({});
    start(runSend(TeamRules::trimSpaces(m_email), m_roleId, m_premisesId));
}

QCoro::Task<> InviteMemberSheetModel::runSend(QString email, QString roleId, QString premisesId)
{
    QPointer self(this);
    AppModel *app = AppModel::instance();
    QJsonObject params{{QStringLiteral("p_org"), app ? app->orgId() : QString()},
                       {QStringLiteral("p_email"), email},
                       {QStringLiteral("p_origin"), TeamViewModel::portalOrigin()}};
    if (!premisesId.isEmpty())
        params.insert(QStringLiteral("p_premises"), premisesId);
    if (!roleId.isEmpty())
        params.insert(QStringLiteral("p_role_id"), roleId);
    const QString procedure = QStringLiteral("invite_to_organization");
    const QByteArray body = co_await SupabaseClient::shared().rpc(procedure, params);
    if (!self)
        co_return;
    const QJsonValue url = QJsonDocument::fromJson(body).object().value(QStringLiteral("invite_url"));
    m_inviteUrl = url.isString() ? url.toString() : QString();
    m_sentTo = email;
    emit changed();
    emit invited();
}

void InviteMemberSheetModel::copyLink()
{
    if (m_inviteUrl.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_inviteUrl);
    m_copied = true;
    emit changed();
    // Each copy has its own two seconds: a second copy within them does not
    // lengthen the first, which ends "Copied" on time.
    QTimer::singleShot(2000, this, [this] {
        if (m_copied) {
            m_copied = false;
            emit changed();
        }
    });
}

// --- Edit roles -----------------------------------------------------------------------------

EditRolesSheetModel::EditRolesSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

QVariantList EditRolesSheetModel::roles() const
{
    QVariantList out;
    for (const TeamRules::Role &r : m_roles)
        out.append(QVariantMap{{QStringLiteral("id"), r.id},
                               {QStringLiteral("name"), r.name},
                               {QStringLiteral("description"), r.description},
                               {QStringLiteral("selected"), m_selected.contains(r.id)}});
    return out;
}

void EditRolesSheetModel::setRoles(const QVariantList &roles)
{
    m_roles = TeamRules::rolesFrom(roles);
    emit changed();
}

void EditRolesSheetModel::setAssigned(const QStringList &assigned)
{
    m_assigned = assigned;
    m_selected = QSet<QString>(assigned.begin(), assigned.end());
    emit changed();
}

QStringList EditRolesSheetModel::selected() const
{
    QStringList out;
    for (const TeamRules::Role &r : m_roles)
        if (m_selected.contains(r.id))
            out.append(r.id);
    return out;
}

void EditRolesSheetModel::toggle(const QString &roleId)
{
    if (m_selected.contains(roleId))
        m_selected.remove(roleId);
    else
        m_selected.insert(roleId);
    emit changed();
}

void EditRolesSheetModel::save()
{
    if (busy() || m_selected.isEmpty())
        return;
    const TeamRules::RoleDiff diff = TeamRules::roleDiff(m_roles, m_assigned, m_selected);
    if (diff.add.isEmpty() && diff.remove.isEmpty()) {
        emit saved();
        return;
    }
    setErrorText({});
    start(runSave(diff));
}

QCoro::Task<> EditRolesSheetModel::runSave(TeamRules::RoleDiff diff)
{
    QPointer self(this);
    SupabaseClient &client = SupabaseClient::shared();
    const QString membership = m_membershipId;
    bool added = false;
    std::exception_ptr failure;
    try {
        if (!diff.add.isEmpty()) {
            QJsonArray rows;
            for (const QString &id : diff.add)
                rows.append(
                    QJsonObject{{QStringLiteral("membership_id"), membership}, {QStringLiteral("role_id"), id}});
            const QString table = QStringLiteral("membership_roles");
            co_await client.insert(table, rows, false);
            added = true;
        }
        if (!diff.remove.isEmpty()) {
            const SupabaseClient::Query filter = grantFilter(membership, diff.remove);
            co_await client.remove(grantTable(), filter);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && added) {
        // The removal failed: take the additions back, so nothing of the edit stays.
        try {
            const SupabaseClient::Query filter = grantFilter(membership, diff.add);
            co_await client.remove(grantTable(), filter);
        } catch (...) {
        }
    }
    QString gone;
    if (failure && !diff.add.isEmpty())
        gone = co_await goneRoleMessage(diff.add);
    if (!self)
        co_return;
    if (failure) {
        // The error line says the edit was taken back whole.
        setErrorText((gone.isEmpty() ? UserFacingError::message(failure) : gone) + u' ' +
                     Translator::shared().t(QStringLiteral("Nothing was saved.")));
        co_return;
    }
    emit saved();
}

// --- Notice ---------------------------------------------------------------------------------

SendNoticeSheetModel::SendNoticeSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

void SendNoticeSheetModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void SendNoticeSheetModel::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

bool SendNoticeSheetModel::canSend() const
{
    return !busy() && !m_sent && TeamRules::hasContent(m_title) && TeamRules::hasContent(m_message);
}

QString SendNoticeSheetModel::sentText() const
{
    if (!m_sent)
        return {};
    if (!m_count)
        return Translator::shared().t(QStringLiteral("Sent."));
    Translator &tr = Translator::shared();
    return tr.t(QStringLiteral("Sent to")) + u' ' + QString::number(*m_count) + u' ' +
           tr.t(*m_count == 1 ? QStringLiteral("member") : QStringLiteral("members")) + u' ' +
           tr.t(QStringLiteral("as an in-app notification and email."));
}

void SendNoticeSheetModel::send()
{
    if (!canSend())
        return;
    setErrorText({});
    start(runSend(TeamRules::trimSpaces(m_title), TeamRules::trimSpaces(m_message)));
}

QCoro::Task<> SendNoticeSheetModel::runSend(QString title, QString message)
{
    QPointer self(this);
    AppModel *app = AppModel::instance();
    const QString procedure = QStringLiteral("send_org_notice");
    const QJsonObject params{{QStringLiteral("p_org"), app ? app->orgId() : QString()},
                             {QStringLiteral("p_title"), title},
                             {QStringLiteral("p_message"), message}};
    const QByteArray body = co_await SupabaseClient::shared().rpc(procedure, params);
    if (!self)
        co_return;
    m_count = TeamRules::parseCount(body);
    m_sent = true;
    emit changed();
}
