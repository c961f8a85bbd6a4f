#pragma once

#include "AwaitTask.h"
#include "Database.h"
#include "UseSession.h"
#include "backend/SupabaseClient.h"
#include "shell/Router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>

// What the use tests of per-farm grants share: opening one screen for a farm,
// giving a demo person a role on one farm alone, and asking the server what it
// lets the acting person do there, apart from what any screen offers.
namespace FarmGrants {

inline Database &database(UseSession &use)
{
    return use.backend().database();
}

// The model of type T of a shown view that `loaded` accepts, waiting for it.
template <typename T> T *shownModel(UseSession &use, const QString &what, const std::function<bool(T *)> &loaded)
{
    // A view's own model is a QObject child of its root item; pages live in the item tree.
    const std::function<T *(QQuickItem *)> search = [&search, &loaded](QQuickItem *item) -> T * {
        if (!item || !item->isVisible())
            return nullptr;
        if (T *model = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly); model && loaded(model))
            return model;
        for (QQuickItem *child : item->childItems())
            if (T *model = search(child))
                return model;
        return nullptr;
    };
    T *model = nullptr;
    if (!use.waitFor(
            [&] {
                model = search(use.window()->contentItem());
                return model != nullptr;
            },
            what))
        return nullptr;
    use.settle();
    return model;
}

// Opens `view` on the present tab and waits until its model of type T has read.
template <typename T>
T *openScreen(UseSession &use, const QString &view, const QVariantMap &properties,
              const std::function<bool(T *)> &loaded)
{
    Router::shared().popToRoot();
    use.settle();
    Router::shared().push(view, properties);
    return shownModel<T>(use, QStringLiteral("the loaded ") + view, loaded);
}

// Gives `user` the organization's role `role` on farm `farmId` alone, as farm
// settings does; the grant's id.
inline QString grantOnFarm(UseSession &use, DemoUser user, const QString &role, const QString &farmId)
{
    const QString grant = Database::newId();
    database(use).exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id, resource_scope_id) "
                                      "SELECT $1::uuid, m.id, r.id, $4::uuid FROM organization_memberships m "
                                      "JOIN roles r ON r.organization_id = m.organization_id AND r.name = $3 "
                                      "WHERE m.user_id = (SELECT id FROM auth.users WHERE email = $2)"),
                       {grant, use.email(user), role, farmId});
    return grant;
}

// The server's answer to changing one row as the acting person: one row
// changed (accepted) or none (the row policy refused it). The value it holds
// is written back, so the row stays as it was.
inline bool serverAcceptsPatch(UseSession &use, const QString &table, const QString &id, const QString &column)
{
    const QJsonValue value = database(use).scalar(
        QStringLiteral("SELECT to_jsonb(%1) FROM %2 WHERE id = $1::uuid").arg(column, table), {id});
    try {
        return awaitTask(SupabaseClient::shared().patchCounted(
                   table, {{QStringLiteral("id"), QStringLiteral("eq.") + id}}, {{column, value}})) == 1;
    } catch (const std::exception &) {
        return false;
    }
}

// The server's own rule for an action a screen sends as a procedure or an upload.
inline bool serverHolds(const QString &orgId, const QString &farmId, const QString &key)
{
    const QByteArray answer = awaitTask(SupabaseClient::shared().rpc(
        QStringLiteral("has_permission"),
        {{QStringLiteral("p_org"), orgId}, {QStringLiteral("p_farm"), farmId}, {QStringLiteral("p_key"), key}}));
    return QJsonDocument::fromJson("[" + answer + "]").array().first().toBool();
}

} // namespace FarmGrants
