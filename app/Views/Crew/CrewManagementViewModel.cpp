#include "CrewManagementViewModel.h"

#include "Team/TeamRules.h"
#include "backend/CrewFailures.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

QJsonValue crewIdArray(const QStringList &ids)
{
    return QJsonArray::fromStringList(ids);
}

QString crewTrimmed(const QString &text)
{
    // Spaces and tabs at both ends only: line breaks stay as typed.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == u' ' || text.at(from) == u'\t'))
        ++from;
    while (to > from && (text.at(to - 1) == u' ' || text.at(to - 1) == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

CrewManagementViewModel::CrewManagementViewModel(QObject *parent) : QObject(parent)
{
    if (AppModel *app = AppModel::instance()) {
        connect(app, &AppModel::permissionsChanged, this, &CrewManagementViewModel::changed);
        connect(app, &AppModel::farmsChanged, this, &CrewManagementViewModel::changed);
    }
    connect(&Translator::shared(), &Translator::revisionChanged, this, &CrewManagementViewModel::changed);
}

bool CrewManagementViewModel::canManage() const
{
    AppModel *app = AppModel::instance();
    return app && app->can(QStringLiteral("crew.manage"));
}

QString CrewManagementViewModel::farmLabel(const ManagedCrewOperator &op)
{
    if (op.hasAllFarms)
        return translated(QStringLiteral("All farms"));
    if (op.farmIds.isEmpty())
        return translated(QStringLiteral("No farm access"));
    if (op.farmIds.size() == 1) {
        if (AppModel *app = AppModel::instance())
            for (const Premises &farm : app->farms())
                if (farm.id == op.farmIds.first())
                    return farm.name;
    }
    return translated(QStringLiteral("%1 farms").arg(op.farmIds.size()));
}

QString CrewManagementViewModel::rolesLine(const ManagedCrewOperator &op, const QList<CrewRole> &roles)
{
    QStringList names;
    for (const QString &id : op.roleIds)
        for (const CrewRole &role : roles)
            if (role.id == id) {
                names.append(translated(role.name));
                break;
            }
    return names.isEmpty() ? translated(QStringLiteral("No roles")) : names.join(QStringLiteral(" \u00b7 "));
}

QVariantList CrewManagementViewModel::operators() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVariantList out;
    for (const ManagedCrewOperator &op : m_operators) {
        const bool locked = op.lockedAt(now);
        out.append(QVariantMap{
            {QStringLiteral("id"), op.id},
            {QStringLiteral("displayName"), op.displayName},
            {QStringLiteral("initials"), op.initials()},
            {QStringLiteral("avatarUrl"), crewPictureUrl(op.avatarUrl)},
            {QStringLiteral("rolesLine"), rolesLine(op, m_roles)},
            {QStringLiteral("farmLabel"), op.accessReadable ? farmLabel(op) : translated(QStringLiteral("Unknown"))},
            {QStringLiteral("allFarms"), op.hasAllFarms},
            {QStringLiteral("status"), locked        ? QStringLiteral("locked")
                                       : op.isActive ? QStringLiteral("active")
                                                     : QStringLiteral("inactive")},
            {QStringLiteral("isActive"), op.isActive},
            {QStringLiteral("locked"), locked},
            {QStringLiteral("editable"), op.accessReadable},
            {QStringLiteral("roleIds"), op.roleIds},
            {QStringLiteral("farmIds"), op.farmIds},
        });
    }
    return out;
}

QVariantList CrewManagementViewModel::roles() const
{
    QVariantList out;
    for (const CrewRole &role : m_roles)
        out.append(QVariantMap{{QStringLiteral("id"), role.id},
                               {QStringLiteral("name"), role.name},
                               {QStringLiteral("description"), role.description.value_or(QString())}});
    return TeamRules::sortedByShownName(out);
}

QString CrewManagementViewModel::errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CrewManageFailure &failure) {
        return CrewManageFailure::friendlyMessage(failure.code, failure.detail);
    } catch (...) {
        return UserFacingError::message(error);
    }
}

void CrewManagementViewModel::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit changed();
}

void CrewManagementViewModel::load()
{
    loadAsync();
}

QCoro::Task<> CrewManagementViewModel::loadAsync()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_loads.begin();
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    if (orgId.isEmpty()) {
        m_loading = false;
        emit changed();
        co_return;
    }
    m_error.clear();
    emit changed();
    SupabaseClient &client = SupabaseClient::shared();
    SupabaseClient::Query query;
    query.append({QStringLiteral("select"), QStringLiteral("id,name,description")});
    query.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId});
    query.append({QStringLiteral("order"), QStringLiteral("name")});
    try {
        const QJsonArray roleRows = co_await client.selectJson(QStringLiteral("roles"), query);
        if (!self || !ticket)
            co_return;
        const QList<CrewRole> roles = CrewRole::listFromJson(QJsonDocument(roleRows).toJson());
        const QByteArray roster = co_await client.listCrewOperators(orgId);
        if (!self || !ticket)
            co_return;
        m_roles = roles;
        m_operators = ManagedCrewOperator::listFromJson(roster);
    } catch (...) {
        if (!self || !ticket)
            co_return;
        m_error = UserFacingError::message(std::current_exception());
    }
    m_loading = false;
    emit changed();
}

void CrewManagementViewModel::setActive(const QString &operatorId, bool active)
{
    setActiveAsync(operatorId, active);
}

QCoro::Task<> CrewManagementViewModel::administer(QString function, QJsonObject body)
{
    co_await SupabaseClient::shared().crewAdminister(function, body);
    co_await CrewSessionManager::shared().refreshOperators();
}

QCoro::Task<> CrewManagementViewModel::setActiveAsync(QString operatorId, bool active)
{
    // A second tap on the same row waits for the first; other rows go ahead.
    if (m_busyIds.contains(operatorId))
        co_return;
    QPointer self(this);
    m_busyIds.append(operatorId);
    m_error.clear();
    emit changed();
    QJsonObject body;
    body.insert(QStringLiteral("operator_id"), operatorId);
    body.insert(QStringLiteral("active"), active);
    try {
        co_await SupabaseClient::shared().crewAdminister(QStringLiteral("crew-deactivate-operator"), body);
        if (!self)
            co_return;
        co_await loadAsync();
        co_await CrewSessionManager::shared().refreshOperators();
    } catch (...) {
        if (self)
            m_error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busyIds.removeAll(operatorId);
    emit changed();
}

void CrewManagementViewModel::report(QCoro::Task<> work)
{
    auto run = [](QPointer<CrewManagementViewModel> self, QCoro::Task<> task) -> QCoro::Task<> {
        QString text;
        try {
            co_await std::move(task);
        } catch (...) {
            text = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        emit self->finished(text);
        if (text.isEmpty())
            co_await self->loadAsync();
    };
    run(QPointer(this), std::move(work));
}

void CrewManagementViewModel::provision(const QString &name, const QString &pin, const QString &avatarUrl,
                                        const QStringList &roleIds, bool allFarms, const QStringList &farmIds)
{
    AppModel *app = AppModel::instance();
    const QString avatar = crewTrimmed(avatarUrl);
    QJsonObject body{{QStringLiteral("organization_id"), app ? app->orgId() : QString()},
                     {QStringLiteral("display_name"), crewTrimmed(name)},
                     {QStringLiteral("pin"), pin},
                     {QStringLiteral("avatar_url"), avatar.isEmpty() ? QJsonValue() : QJsonValue(avatar)},
                     {QStringLiteral("role_ids"), crewIdArray(roleIds)},
                     {QStringLiteral("farm_ids"), allFarms ? QJsonValue() : crewIdArray(farmIds)}};
    report(administer(QStringLiteral("crew-provision-operator"), body));
}

void CrewManagementViewModel::update(const QString &operatorId, const QStringList &roleIds, bool allFarms,
                                     const QStringList &farmIds)
{
    // A record whose access could not be read opens no edit: saving it could widen access.
    for (const ManagedCrewOperator &op : m_operators)
        if (op.id == operatorId && !op.accessReadable) {
            emit finished(
                translated(QStringLiteral("This operator's farm access could not be read. Refresh and try again.")));
            return;
        }
    QJsonObject body{{QStringLiteral("operator_id"), operatorId},
                     {QStringLiteral("role_ids"), crewIdArray(roleIds)},
                     {QStringLiteral("farm_ids"), allFarms ? QJsonValue() : crewIdArray(farmIds)}};
    report(administer(QStringLiteral("crew-update-operator"), body));
}

void CrewManagementViewModel::resetPin(const QString &operatorId, const QString &pin)
{
    report(administer(QStringLiteral("crew-set-pin"),
                      QJsonObject{{QStringLiteral("operator_id"), operatorId}, {QStringLiteral("pin"), pin}}));
}

QString CrewManagementViewModel::pinDigits(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out += c;
        if (out.size() == 4)
            break;
    }
    return out;
}

bool CrewManagementViewModel::isPin(const QString &text)
{
    return text.size() == 4 && pinDigits(text) == text;
}
