#include "RolePermissionsViewModel.h"

#include "backend/ChangeNotice.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

RolePermissionsViewModel::RolePermissionsViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &RolePermissionsViewModel::rowsChanged);
    reloadWhenShown([this] { load(); });
}

void RolePermissionsViewModel::load()
{
    if (m_roleId.isEmpty() || !AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn) {
        m_loading = false;
        emit rowsChanged();
        return;
    }
    start(runLoad(), true);
}

QCoro::Task<> RolePermissionsViewModel::runLoad()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    SupabaseClient &client = SupabaseClient::shared();
    // Both reads leave together; the grants are awaited only once the catalogue arrived.
    const SupabaseClient::Query catalogQuery{
        {QStringLiteral("select"), QStringLiteral("id,key,module,description,is_high_risk,is_system_critical")},
        {QStringLiteral("order"), QStringLiteral("module,key")}};
    const SupabaseClient::Query grantQuery{{QStringLiteral("select"), QStringLiteral("permission_id")},
                                           {QStringLiteral("role_id"), QStringLiteral("eq.") + m_roleId}};
    // The role itself too: its grants read by its id alone would read as none once it is deleted.
    const SupabaseClient::Query roleQuery{{QStringLiteral("select"), QStringLiteral("id")},
                                          {QStringLiteral("id"), QStringLiteral("eq.") + m_roleId}};
    const QString catalogTable = QStringLiteral("permissions");
    const QString grantTable = QStringLiteral("role_permissions");
    const QString roleTable = QStringLiteral("roles");
    auto catalogRead = client.selectJson(catalogTable, catalogQuery);
    auto grantRead = client.selectJson(grantTable, grantQuery);
    auto roleRead = client.selectJson(roleTable, roleQuery);
    std::exception_ptr failure;
    QList<TeamRules::Permission> catalog;
    QSet<QString> granted;
    bool roleFound = true;
    try {
        const QJsonArray rows = co_await std::move(catalogRead);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject r = rows[i].toObject();
            Decode::boolean(r, QStringLiteral("is_system_critical")); // required, though not shown
            catalog.append({Decode::string(r, QStringLiteral("id")), Decode::string(r, QStringLiteral("key")),
                            Decode::string(r, QStringLiteral("module")),
                            Decode::string(r, QStringLiteral("description")),
                            Decode::boolean(r, QStringLiteral("is_high_risk"))});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        const QJsonArray rows = co_await std::move(grantRead);
        for (qsizetype i = 0; i < rows.size(); ++i)
            granted.insert(Decode::string(rows[i].toObject(), QStringLiteral("permission_id")));
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        roleFound = !(co_await std::move(roleRead)).isEmpty();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || !ticket)
        co_return;
    if (!failure && !roleFound) {
        m_gone = true;
        m_catalog.clear();
        m_granted.clear();
        m_loading = false;
        emit rowsChanged();
        // Every list of roles is read again, so the role goes from them too.
        ChangeNotice::shared().report(ChangeNotice::Organization, {m_roleId});
        emit roleGone(translated(QStringLiteral("That role no longer exists.")));
        co_return;
    }
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        m_catalog = catalog;
        m_granted = granted;
        setErrorText({});
    }
    m_loading = false;
    emit rowsChanged();
}

QVariantList RolePermissionsViewModel::sections() const
{
    Translator &tr = Translator::shared();
    QVariantList out;
    for (const TeamRules::Module &module : TeamRules::grouped(m_catalog)) {
        QVariantList items;
        for (const TeamRules::Permission &p : module.items)
            items.append(QVariantMap{{QStringLiteral("key"), p.key},
                                     {QStringLiteral("description"), tr.t(p.description)},
                                     {QStringLiteral("granted"), m_granted.contains(p.id)},
                                     {QStringLiteral("highRisk"), p.highRisk}});
        out.append(
            QVariantMap{{QStringLiteral("title"), TeamRules::capitalizedWords(module.module)}, // translated where shown
                        {QStringLiteral("items"), items}});
    }
    return out;
}
