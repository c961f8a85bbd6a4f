#include "FarmSettingsSheetModels.h"

#include "Team/TeamRules.h"
#include "Team/TeamSheetModels.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>

namespace {

QString t(const QString &text)
{
    return Translator::shared().t(text);
}

} // namespace

// --- Grant access -----------------------------------------------------------------------------

GrantFarmAccessSheetModel::GrantFarmAccessSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

namespace {
bool listHolds(const QVariantList &rows, const QString &key, const QString &value)
{
    return std::any_of(rows.begin(), rows.end(), [&](const QVariant &r) { return r.toMap().value(key) == value; });
}
} // namespace

// Roles and members follow the page's reads (the sheet may open before they
// land); a choice already made stays while it is still offered.
void GrantFarmAccessSheetModel::setRoles(const QVariantList &roles)
{
    m_roles = roles;
    if (m_roleId.isEmpty() || !listHolds(roles, QStringLiteral("id"), m_roleId))
        m_roleId =
            TeamRules::defaultRoleId(TeamRules::rolesFrom(roles), TeamRules::RoleScope::Farm).value_or(QString());
    emit changed();
}

void GrantFarmAccessSheetModel::setMembers(const QVariantList &members)
{
    m_members = members;
    if (m_membershipId.isEmpty() || !listHolds(members, QStringLiteral("membershipId"), m_membershipId)) {
        // The first member other than the person granting: the oldest membership
        // is the owner's, who has no use for access to one farm of her own.
        const AppModel *app = AppModel::instance();
        const QString self = app ? app->userId() : QString();
        m_membershipId.clear();
        for (const QVariant &m : members) {
            const QVariantMap member = m.toMap();
            if (self.isEmpty() || member.value(QStringLiteral("userId")).toString() != self) {
                m_membershipId = member.value(QStringLiteral("membershipId")).toString();
                break;
            }
        }
    }
    emit changed();
}

void GrantFarmAccessSheetModel::setMembershipId(const QString &id)
{
    if (m_membershipId == id)
        return;
    m_membershipId = id;
    emit changed();
}

void GrantFarmAccessSheetModel::setRoleId(const QString &id)
{
    if (m_roleId == id)
        return;
    m_roleId = id;
    emit changed();
}

QString GrantFarmAccessSheetModel::roleDescription() const
{
    for (const TeamRules::Role &r : TeamRules::rolesFrom(m_roles))
        if (r.id == m_roleId)
            return r.description;
    return {};
}

void GrantFarmAccessSheetModel::submit()
{
    if (busy() || m_membershipId.isEmpty() || m_roleId.isEmpty())
        return;
    setErrorText({});
    start(runSubmit(m_membershipId, m_premisesId, m_roleId));
}

QCoro::Task<> GrantFarmAccessSheetModel::runSubmit(QString membershipId, QString premisesId, QString roleId)
{
    QPointer self(this);
    const QString procedure = QStringLiteral("grant_farm_access");
    const QJsonObject params{{QStringLiteral("p_membership"), membershipId},
                             {QStringLiteral("p_premises"), premisesId},
                             {QStringLiteral("p_role"), roleId}};
    std::exception_ptr refused;
    try {
        co_await SupabaseClient::shared().rpc(procedure, params);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // A role deleted while the sheet was open is named as gone, not as a permission the person lacks.
        const QString gone = co_await goneRoleMessage({roleId});
        if (!gone.isEmpty()) {
            if (self)
                setErrorText(gone);
            co_return;
        }
        std::rethrow_exception(refused);
    }
    if (self)
        emit granted();
}

// --- Tag set editor ---------------------------------------------------------------------------

ManageTagPoolSheetModel::ManageTagPoolSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

void ManageTagPoolSheetModel::setPool(const QVariantMap &pool)
{
    m_poolMap = pool;
    const QList<TagPool> rows = FarmSettingsRules::poolsFromVariant({pool});
    m_pool = pool.value(QStringLiteral("id")).toString().isEmpty() ? std::nullopt : std::optional(rows.first());
    resetFields();
}

void ManageTagPoolSheetModel::setAllPools(const QVariantList &pools)
{
    m_allPoolsMap = pools;
    m_allPools = FarmSettingsRules::poolsFromVariant(pools);
    resetFields();
}

// The fields start from the edited set, the merge target at the first other set.
void ManageTagPoolSheetModel::resetFields()
{
    m_name = m_pool ? m_pool->name : QString();
    m_licenseNumber = m_pool && m_pool->license ? m_pool->license->license_number.value_or(QString()) : QString();
    const QList<TagPool> targets = FarmSettingsRules::mergeTargets(m_pool, m_allPools);
    m_mergeTargetId = targets.isEmpty() ? QString() : targets.first().id;
    setErrorText({});
    emit changed();
}

void ManageTagPoolSheetModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit changed();
}

void ManageTagPoolSheetModel::setLicenseNumber(const QString &number)
{
    if (m_licenseNumber == number)
        return;
    m_licenseNumber = number;
    emit changed();
}

void ManageTagPoolSheetModel::setMergeTargetId(const QString &id)
{
    if (m_mergeTargetId == id)
        return;
    m_mergeTargetId = id;
    emit changed();
}

bool ManageTagPoolSheetModel::canSave() const
{
    return !busy() && !TeamRules::trimSpaces(m_name).isEmpty();
}

QVariantList ManageTagPoolSheetModel::mergeTargetChoices() const
{
    QVariantList out;
    for (const TagPool &p : FarmSettingsRules::mergeTargets(m_pool, m_allPools))
        out.append(QVariantMap{{QStringLiteral("value"), p.id}, {QStringLiteral("label"), p.shownName()}});
    return out;
}

QString ManageTagPoolSheetModel::mergeMessage() const
{
    QString target = t(QStringLiteral("the other set"));
    for (const TagPool &p : FarmSettingsRules::mergeTargets(m_pool, m_allPools))
        if (p.id == m_mergeTargetId) {
            target = p.shownName();
            break;
        }
    return t(QStringLiteral("Every structure, tag, plant, and lot moves to {0}."))
               .replace(QStringLiteral("{0}"), target) +
           u' ' + t(QStringLiteral("This set is then removed and can't be undone."));
}

void ManageTagPoolSheetModel::submit()
{
    if (!canSave())
        return;
    const QString name = TeamRules::trimSpaces(m_name);
    const QString number = TeamRules::trimSpaces(m_licenseNumber);
    QJsonObject params{{QStringLiteral("p_name"), name}};
    if (m_pool)
        params.insert(QStringLiteral("p_pool"), m_pool->id);
    else
        params.insert(QStringLiteral("p_premises"), m_premisesId);
    if (!number.isEmpty())
        params.insert(QStringLiteral("p_license_number"), number);
    call(m_pool ? QStringLiteral("update_tag_pool") : QStringLiteral("create_tag_pool"), params);
}

void ManageTagPoolSheetModel::merge()
{
    if (busy() || !m_pool || m_mergeTargetId.isEmpty())
        return;
    call(QStringLiteral("merge_tag_pool"),
         {{QStringLiteral("p_source"), m_pool->id}, {QStringLiteral("p_target"), m_mergeTargetId}});
}

void ManageTagPoolSheetModel::remove()
{
    if (busy() || !m_pool)
        return;
    call(QStringLiteral("delete_tag_pool"), {{QStringLiteral("p_pool"), m_pool->id}});
}

void ManageTagPoolSheetModel::call(const QString &procedure, const QJsonObject &params)
{
    setErrorText({});
    start(runCall(procedure, params));
}

QCoro::Task<> ManageTagPoolSheetModel::runCall(QString procedure, QJsonObject params)
{
    QPointer self(this);
    co_await SupabaseClient::shared().rpc(procedure, params);
    if (self)
        emit done();
}

// --- Assign structures ------------------------------------------------------------------------

AssignStructuresToTagSetSheetModel::AssignStructuresToTagSetSheetModel(QObject *parent) : ScreenModel(parent)
{
    followBusyAndError(this);
}

void AssignStructuresToTagSetSheetModel::setPools(const QVariantList &pools)
{
    m_poolsMap = pools;
    m_pools = FarmSettingsRules::poolsFromVariant(pools);
    emit changed();
}

QVariantList AssignStructuresToTagSetSheetModel::poolChoices() const
{
    QVariantList out;
    for (const TagPool &p : m_pools)
        out.append(
            QVariantMap{{QStringLiteral("value"), p.id}, {QStringLiteral("label"), FarmSettingsRules::poolLabel(p)}});
    return out;
}

QVariantList AssignStructuresToTagSetSheetModel::spaces() const
{
    QVariantList out;
    for (const FarmSettingsRules::SpaceRow &s : m_spaces)
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("name"), s.name},
                               {QStringLiteral("type"), FarmSettingsRules::typeLabel(s.location_type)},
                               {QStringLiteral("current"), t(QStringLiteral("Now")) + QStringLiteral(": ") +
                                                               FarmSettingsRules::currentPoolName(s, m_pools)},
                               {QStringLiteral("selected"), m_selected.contains(s.id)}});
    return out;
}

void AssignStructuresToTagSetSheetModel::setTargetPoolId(const QString &id)
{
    if (m_targetPoolId == id)
        return;
    m_targetPoolId = id;
    emit changed();
}

void AssignStructuresToTagSetSheetModel::setReattribute(bool on)
{
    if (m_reattribute == on)
        return;
    m_reattribute = on;
    emit changed();
}

void AssignStructuresToTagSetSheetModel::toggle(const QString &id)
{
    if (m_selected.contains(id))
        m_selected.remove(id);
    else if (std::any_of(m_spaces.begin(), m_spaces.end(), [&](const auto &s) { return s.id == id; }))
        m_selected.insert(id);
    emit changed();
}

void AssignStructuresToTagSetSheetModel::toggleAll()
{
    if (allSelected()) {
        m_selected.clear();
    } else {
        m_selected.clear();
        for (const auto &s : m_spaces)
            m_selected.insert(s.id);
    }
    emit changed();
}

void AssignStructuresToTagSetSheetModel::load()
{
    if (m_targetPoolId.isEmpty())
        m_targetPoolId = FarmSettingsRules::initialTarget(m_pools);
    m_loading = true;
    emit changed();
    start(runLoad(), true);
}

// The sets handed in come from the page, which may still show what it read
// before a set was added or deleted; the sheet reads them again with the
// spaces so a move never names a set that is gone.
QCoro::Task<> AssignStructuresToTagSetSheetModel::runLoad()
{
    QPointer self(this);
    // Loaded or not, the sheet stops showing its spinner.
    auto finished = qScopeGuard([self] {
        if (self) {
            self->m_loading = false;
            emit self->changed();
        }
    });
    SupabaseClient &client = SupabaseClient::shared();
    const SupabaseClient::Query spaceQuery{
        {QStringLiteral("select"), QStringLiteral("id,name,location_type,parent_id,tag_pool_id")},
        {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_premisesId},
        {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
        {QStringLiteral("order"), QStringLiteral("name.asc")}};
    const SupabaseClient::Query poolQuery{{QStringLiteral("select"), FarmSettingsRules::kPoolColumns},
                                          {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_premisesId},
                                          {QStringLiteral("order"), QStringLiteral("is_default.desc,name.asc")}};
    const QString spaceTable = QStringLiteral("locations");
    const QString poolTable = QStringLiteral("tag_pools");
    auto spacesRead = client.select<FarmSettingsRules::SpaceRow>(spaceTable, spaceQuery);
    auto poolsRead = client.select<TagPool>(poolTable, poolQuery);
    const QList<FarmSettingsRules::SpaceRow> rows = co_await std::move(spacesRead);
    QList<TagPool> pools = co_await std::move(poolsRead);
    if (!self)
        co_return;
    m_spaces = FarmSettingsRules::sortedSpaces(rows);
    m_pools = std::move(pools);
    const bool targetKnown =
        std::any_of(m_pools.begin(), m_pools.end(), [&](const TagPool &p) { return p.id == m_targetPoolId; });
    if (!targetKnown)
        m_targetPoolId = FarmSettingsRules::initialTarget(m_pools);
}

void AssignStructuresToTagSetSheetModel::submit()
{
    if (!canAssign())
        return;
    FarmSettingsRules::MoveRequest sent;
    sent.poolId = m_targetPoolId;
    for (const TagPool &p : m_pools)
        if (p.id == m_targetPoolId) {
            sent.poolName = p.shownName();
            break;
        }
    sent.spaceCount = m_selected.size();
    sent.reattribute = m_reattribute;
    setErrorText({});
    start(runSubmit(sent, QStringList(m_selected.begin(), m_selected.end())));
}

QCoro::Task<> AssignStructuresToTagSetSheetModel::runSubmit(FarmSettingsRules::MoveRequest sent, QStringList ids)
{
    QPointer self(this);
    const QString procedure = QStringLiteral("reassign_spaces_to_pool");
    const QJsonObject params{{QStringLiteral("p_pool"), sent.poolId},
                             {QStringLiteral("p_location_ids"), QJsonArray::fromStringList(ids)},
                             {QStringLiteral("p_reattribute"), sent.reattribute}};
    const QByteArray body = co_await SupabaseClient::shared().rpc(procedure, params);
    if (!self)
        co_return;
    m_result = FarmSettingsRules::moveSummary(sent, FarmSettingsRules::MoveResult::fromBody(body));
    emit changed();
}
