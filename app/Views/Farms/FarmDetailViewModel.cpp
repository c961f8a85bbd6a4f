#include "FarmDetailViewModel.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Symbols.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QStringList kFarmSectionRoles{QStringLiteral("kind"),      QStringLiteral("title"),    QStringLiteral("id"),
                                    QStringLiteral("name"),      QStringLiteral("type"),     QStringLiteral("symbol"),
                                    QStringLiteral("tint"),      QStringLiteral("subtitle"), QStringLiteral("statKind"),
                                    QStringLiteral("statValue"), QStringLiteral("statWord")};

QList<LocationLiveStatus> decodeLive(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("Expected an array"));
    return Decode::rows<LocationLiveStatus>(doc.array());
}

} // namespace

FarmDetailViewModel::FarmDetailViewModel(QObject *parent) : ScreenModel(parent), m_rows(kFarmSectionRoles)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &FarmDetailViewModel::rebuild);
    connect(&Translator::shared(), &Translator::localeChanged, this, &FarmDetailViewModel::rebuild);
    // A space archived or deleted on its page, plants added or moved, a harvest placed in a
    // drying room: the rows and counts here follow.
    reloadOn(ChangeNotice::Farms | ChangeNotice::Spaces | ChangeNotice::Plants | ChangeNotice::Lots |
                 ChangeNotice::Harvests | ChangeNotice::Tags,
             [this] {
                 if (!m_farmId.isEmpty())
                     reload();
             });
}

void FarmDetailViewModel::setFarmId(const QString &id)
{
    if (m_farmId == id)
        return;
    const bool otherFarm = !m_farmId.isEmpty();
    m_farmId = id;
    if (otherFarm) {
        m_live.clear();
        m_liveLoaded = false;
        m_liveError.clear();
        m_farm.reset();
        m_locations.clear();
        rebuild();
        emit farmChanged();
    }
    emit farmIdChanged();
    emit capabilitiesChanged();
}

QVariantMap FarmDetailViewModel::farmMap() const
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

void FarmDetailViewModel::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit filterChanged();
    rebuild();
}

void FarmDetailViewModel::setTypeFilter(const QString &type)
{
    if (m_typeFilter == type)
        return;
    m_typeFilter = type;
    emit filterChanged();
    rebuild();
}

void FarmDetailViewModel::clearFilters()
{
    m_search.clear();
    m_typeFilter.clear();
    emit filterChanged();
    rebuild();
}

QVariantList FarmDetailViewModel::typeChoices() const
{
    QVariantList out;
    for (const QString &type : FarmRules::availableTypes(m_locations))
        out.append(QVariantMap{{QStringLiteral("value"), type},
                               {QStringLiteral("label"), translated(FarmRules::typeLabel(type))}});
    return out;
}

QVariantList FarmDetailViewModel::parentChoices() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        out.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("name"), l.name}});
    return out;
}

QString FarmDetailViewModel::spaceName(const QString &locationId) const
{
    for (const Location &l : m_locations)
        if (l.id == locationId)
            return l.name;
    return {};
}

void FarmDetailViewModel::rebuild()
{
    QHash<QString, QString> nameById;
    for (const Location &l : m_locations)
        nameById.insert(l.id, l.name);
    const QList<FarmRules::Group> groups = FarmRules::groups(m_locations, m_search, m_typeFilter);
    QList<QVariantMap> rows;
    for (const FarmRules::Group &group : groups) {
        rows.append({{QStringLiteral("kind"), QStringLiteral("header")},
                     {QStringLiteral("title"), translated(FarmRules::typeLabel(group.type)) + QStringLiteral(" (") +
                                                   QString::number(group.items.size()) + QLatin1Char(')')},
                     {QStringLiteral("id"), QStringLiteral("header:") + group.type}});
        for (const Location &l : group.items) {
            const auto [type, parent] = FarmRules::subtitleParts(l, nameById);
            QString subtitle = translated(type);
            if (!parent.isEmpty())
                subtitle += QStringLiteral(" \u00B7 ") + translatedWith(QStringLiteral("inside {0}"), {parent});
            const LocationLiveStatus status = m_live.value(l.id);
            QString statKind;
            qint64 statValue = 0;
            switch (FarmRules::statOf(l.location_type)) {
            case FarmRules::Stat::Plants:
                // A greenhouse holds the plants of the beds inside it too.
                statKind = QStringLiteral("plants");
                statValue = FarmRules::livingCount(FarmRules::subtreeIds(l.id, m_locations), m_live);
                break;
            case FarmRules::Stat::Drying:
                statKind = QStringLiteral("drying");
                statValue = status.drying_count;
                break;
            case FarmRules::Stat::None:
                break;
            }
            const QString rawType = l.location_type.value_or(QString());
            rows.append({{QStringLiteral("kind"), QStringLiteral("space")},
                         {QStringLiteral("id"), l.id},
                         {QStringLiteral("name"), l.name},
                         {QStringLiteral("type"), rawType},
                         {QStringLiteral("symbol"), LocationTypeStyle::symbol(rawType)},
                         {QStringLiteral("tint"), LocationTypeStyle::tint(rawType)},
                         {QStringLiteral("subtitle"), subtitle},
                         {QStringLiteral("statKind"), statKind},
                         {QStringLiteral("statValue"), statValue},
                         {QStringLiteral("statWord"), statKind.isEmpty() ? QString() : translated(statKind)}});
        }
    }
    m_rows.setRows(std::move(rows));
    if (!m_locations.isEmpty() && groups.isEmpty())
        m_noMatchText = m_typeFilter.isEmpty() ? translated(QStringLiteral("No spaces match your search."))
                                               : translated(QStringLiteral("No spaces match your search and filter."));
    else
        m_noMatchText.clear();
    emit rowsChanged();
}

void FarmDetailViewModel::reload()
{
    start(loadAsync(), true);
}

void FarmDetailViewModel::loadLive()
{
    start(loadLiveAsync());
}

QCoro::Task<> FarmDetailViewModel::loadAsync()
{
    AppModel *app = AppModel::instance();
    if (m_farmId.isEmpty() || !app || app->orgId().isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const QString farmId = m_farmId;
    using Query = SupabaseClient::Query;
    const QPair<QString, QString> org{QStringLiteral("organization_id"), QStringLiteral("eq.") + app->orgId()};
    auto farmRead = SupabaseClient::shared().select<Premises>(
        QStringLiteral("premises"),
        Query{{QStringLiteral("select"),
               QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active")},
              org,
              {QStringLiteral("id"), QStringLiteral("eq.") + farmId}});
    auto spacesRead = SupabaseClient::shared().selectAll<Location>(
        QStringLiteral("locations"),
        Query{{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
              org,
              {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
              {QStringLiteral("order"), QStringLiteral("name")},
              {QStringLiteral("premises_id"), QStringLiteral("eq.") + farmId}},
        1000);
    auto liveRead = loadLiveAsync();
    const QList<Premises> farms = co_await std::move(farmRead);
    QList<Location> locations = co_await std::move(spacesRead);
    co_await std::move(liveRead);
    if (!self || !ticket || farmId != m_farmId)
        co_return;
    if (farms.isEmpty()) {
        setErrorText(translated(QStringLiteral("This farm could not be found.")));
        co_return;
    }
    m_farm = farms.first();
    m_locations = std::move(locations);
    emit farmChanged();
    setErrorText(m_liveError);
    rebuild();
}

QCoro::Task<> FarmDetailViewModel::loadLiveAsync()
{
    if (m_farmId.isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = m_liveLoads.begin();
    const QString farmId = m_farmId;
    try {
        const QJsonObject params{{QStringLiteral("p_premises"), farmId}};
        const QByteArray body =
            co_await SupabaseClient::shared().rpc(QStringLiteral("get_location_live_status"), params);
        const auto rows = decodeLive(body);
        if (!ticket || farmId != m_farmId)
            co_return;
        m_live = FarmRules::liveById(rows);
        m_liveLoaded = true;
        if (!m_liveError.isEmpty() && errorText() == m_liveError)
            setErrorText({});
        m_liveError.clear();
        rebuild();
    } catch (...) {
        if (!ticket || farmId != m_farmId)
            co_return;
        // Counts already shown stay; a first failure is worth a line.
        if (m_live.isEmpty()) {
            m_liveError = UserFacingError::message(std::current_exception());
            setErrorText(m_liveError);
        }
    }
}

void FarmDetailViewModel::setReactivating(bool on)
{
    if (m_reactivating == on)
        return;
    m_reactivating = on;
    emit reactivatingChanged();
}

void FarmDetailViewModel::reactivate()
{
    if (m_reactivating || !m_farm)
        return;
    start(reactivateAsync());
}

QCoro::Task<> FarmDetailViewModel::reactivateAsync()
{
    QPointer self(this);
    setReactivating(true);
    setErrorText({});
    const QString farmId = m_farm->id;
    const QJsonObject params{{QStringLiteral("p_premises"), farmId}};
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("reactivate_premises"), params);
    } catch (...) {
        if (self) {
            setErrorText(UserFacingError::message(std::current_exception()));
            setReactivating(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (m_farm && m_farm->id == farmId) {
        m_farm->is_active = true;
        emit farmChanged();
    }
    setReactivating(false);
    emit changed();
    // The app's own farm list holds active farms only: it gains this one.
    if (AppModel *app = AppModel::instance())
        co_await app->refreshFarmsAsync();
}

void FarmDetailViewModel::deleteLocation(const QString &locationId)
{
    start(deleteAsync(locationId));
}

QCoro::Task<> FarmDetailViewModel::deleteAsync(QString locationId)
{
    QPointer self(this);
    const QJsonObject params{{QStringLiteral("p_location"), locationId},
                             {QStringLiteral("p_source"), DeviceSource::name()}};
    co_await SupabaseClient::shared().rpc(QStringLiteral("delete_location"), params);
    if (!self)
        co_return;
    setErrorText({});
    emit changed();
    reload();
}

QVariantMap FarmDetailViewModel::archiveInputs(const QString &locationId) const
{
    const Location *space = nullptr;
    for (const Location &l : m_locations)
        if (l.id == locationId)
            space = &l;
    if (!space)
        return {};
    const QSet<QString> subtree = FarmRules::subtreeIds(locationId, m_locations);
    QVariantList destinations;
    for (const Location &l : FarmRules::archiveDestinations(subtree, m_locations))
        destinations.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("name"), l.name}});
    return {{QStringLiteral("location"), space->toJson().toVariantMap()},
            {QStringLiteral("livingCount"), FarmRules::livingCount(subtree, m_live)},
            {QStringLiteral("livingKnown"), m_liveLoaded},
            {QStringLiteral("destinations"), destinations}};
}

void FarmDetailViewModel::farmSaved(const QVariantMap &farm)
{
    if (!m_farm || farm.value(QStringLiteral("id")).toString() != m_farm->id)
        return;
    Premises updated = Premises::fromJson(QJsonObject::fromVariantMap(farm));
    // The sheet does not know the active flag; the farm keeps its own.
    updated.is_active = m_farm->is_active;
    m_farm = updated;
    emit farmChanged();
    emit changed();
}
