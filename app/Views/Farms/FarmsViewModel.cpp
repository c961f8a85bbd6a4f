#include "FarmsViewModel.h"

#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "shell/AppModel.h"

#include <QJsonArray>

namespace {

const QStringList kFarmRowRoles{QStringLiteral("id"),           QStringLiteral("name"),
                                QStringLiteral("isActive"),     QStringLiteral("cityState"),
                                QStringLiteral("jurisdiction"), QStringLiteral("spaceCount")};

} // namespace

FarmsViewModel::FarmsViewModel(QObject *parent) : ScreenModel(parent), m_rows(kFarmRowRoles)
{
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::selectedFarmIdChanged, this, &FarmsViewModel::scopeChanged);
    reloadOn(ChangeNotice::Farms | ChangeNotice::Spaces | ChangeNotice::Plants, [this] { reload(); });
    // Its only work is its loads: busy is whether one is under way.
    connect(this, &ScreenModel::busyChanged, this, &FarmsViewModel::loadingChanged);
    connect(this, &ScreenModel::busyChanged, this, &FarmsViewModel::displayChanged);
}

QString FarmsViewModel::scopedFarmId() const
{
    const AppModel *app = AppModel::instance();
    if (!app || app->selectedFarmId().isEmpty())
        return {};
    for (const Premises &farm : m_farms)
        if (farm.id == app->selectedFarmId())
            return farm.id;
    return {};
}

QString FarmsViewModel::display() const
{
    if (!scopedFarmId().isEmpty())
        return QStringLiteral("page");
    const AppModel *app = AppModel::instance();
    if (app && !app->selectedFarmId().isEmpty() && loading())
        return QStringLiteral("loading");
    return QStringLiteral("list");
}

void FarmsViewModel::appear()
{
    hydrate();
    reload();
}

void FarmsViewModel::reload()
{
    start(load(), true);
}

void FarmsViewModel::scopeChanged()
{
    hydrate();
    emit displayChanged();
    reload();
}

QJsonObject FarmsViewModel::snapshot(const QList<Premises> &farms, const QList<Location> &locations)
{
    QJsonArray f;
    for (const Premises &p : farms)
        f.append(p.toJson());
    QJsonArray l;
    for (const Location &x : locations)
        l.append(x.toJson());
    return {{QStringLiteral("farms"), f}, {QStringLiteral("locations"), l}};
}

bool FarmsViewModel::readSnapshot(const QJsonObject &json, QList<Premises> &farms, QList<Location> &locations)
{
    if (!json.value(QStringLiteral("farms")).isArray() || !json.value(QStringLiteral("locations")).isArray())
        return false;
    try {
        QList<Premises> f;
        for (const QJsonValue &v : json.value(QStringLiteral("farms")).toArray())
            f.append(Premises::fromJson(v.toObject()));
        QList<Location> l;
        for (const QJsonValue &v : json.value(QStringLiteral("locations")).toArray())
            l.append(Location::fromJson(v.toObject()));
        farms = std::move(f);
        locations = std::move(l);
        return true;
    } catch (...) {
        return false;
    }
}

void FarmsViewModel::hydrate()
{
    const AppModel *app = AppModel::instance();
    if (!app)
        return;
    const auto cached = ScreenCache::loadJson(kCacheName, app->cacheScope());
    QList<Premises> farms;
    QList<Location> locations;
    if (!cached || !readSnapshot(cached->toObject(), farms, locations))
        return;
    apply(std::move(farms), std::move(locations));
}

void FarmsViewModel::apply(QList<Premises> farms, QList<Location> locations)
{
    m_farms = std::move(farms);
    m_locations = std::move(locations);
    QHash<QString, int> counts;
    for (const Location &l : m_locations)
        ++counts[l.premises_id];
    QList<QVariantMap> rows;
    for (const Premises &farm : m_farms) {
        rows.append({{QStringLiteral("id"), farm.id},
                     {QStringLiteral("name"), farm.name},
                     {QStringLiteral("isActive"), farm.is_active.value_or(true)},
                     {QStringLiteral("cityState"), farm.cityState()},
                     {QStringLiteral("jurisdiction"), farm.jurisdiction.value_or(QString())},
                     {QStringLiteral("spaceCount"), counts.value(farm.id)}});
    }
    m_rows.setRows(std::move(rows));
    emit displayChanged();
}

QCoro::Task<> FarmsViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (!app || app->orgId().isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const auto cacheSlot = app->cacheSlot(kCacheName);
    const std::optional<QString> scope = app->selectedFarmIdValue();

    using Query = SupabaseClient::Query;
    const QPair<QString, QString> org{QStringLiteral("organization_id"), QStringLiteral("eq.") + app->orgId()};
    Query farmsQuery{{QStringLiteral("select"),
                      QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active")},
                     org,
                     {QStringLiteral("order"), QStringLiteral("is_active.desc,name")}};
    Query spacesQuery{
        {QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
        org,
        {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
        {QStringLiteral("order"), QStringLiteral("name")}};
    if (scope) {
        farmsQuery.append({QStringLiteral("id"), QStringLiteral("eq.") + *scope});
        spacesQuery.append(*app->farmScopeFilter());
    }

    QList<Premises> farms;
    QList<Location> locations;
    try {
        auto farmsRead = SupabaseClient::shared().select<Premises>(QStringLiteral("premises"), farmsQuery);
        auto spacesRead = SupabaseClient::shared().selectAll<Location>(QStringLiteral("locations"), spacesQuery, 1000);
        farms = co_await std::move(farmsRead);
        locations = co_await std::move(spacesRead);
    } catch (...) {
        if (!self)
            co_return;
        // Only the newest load of the current scope reports.
        if (ticket.current() && app->selectedFarmIdValue() == scope) {
            setErrorText(UserFacingError::message(std::current_exception()));
        }
        co_return;
    }
    if (!self || !ticket || app->selectedFarmIdValue() != scope)
        co_return;

    if (scope) {
        bool found = false;
        for (const Premises &farm : farms)
            found = found || farm.id == *scope;
        if (!found) {
            // The selected farm is gone (deleted, or not in this organization):
            // widen the app to all farms, which loads the list again.
            app->setSelectedFarm(std::nullopt);
            co_return;
        }
    }
    cacheSlot.saveJson(snapshot(farms, locations));
    apply(std::move(farms), std::move(locations));
    setErrorText({});
}
