#include "SpaceDetailViewModel.h"
#include "backend/FilterText.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/LocationType.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "shell/SettingsKeys.h"
#include "shell/Symbols.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>

namespace {

using Query = SupabaseClient::Query;

const QString kBatchColumns = QStringLiteral("group_id,batch_id,premises_id,location_id,cultivar_id,lifecycle_stage,"
                                             "planting_date,plant_count,untagged_count,first_tag,last_tag,created_at");

QString orgFilter()
{
    const AppModel *app = AppModel::instance();
    return QStringLiteral("eq.") + (app ? app->orgId() : QString());
}

// The load's queries, built outside the coroutine: GCC 12 fails on a braced
// temporary inside a co_await expression.
Query spaceQuery(const QString &org, const QString &id)
{
    return {{QStringLiteral("select"), LocationDetail::kColumns},
            {QStringLiteral("organization_id"), org},
            {QStringLiteral("id"), QStringLiteral("eq.") + id}};
}

Query farmSpacesQuery(const QString &org, const QString &farm)
{
    return {{QStringLiteral("select"), LocationDetail::kColumns},
            {QStringLiteral("organization_id"), org},
            {QStringLiteral("premises_id"), farm},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

Query premisesQuery(const QString &farm)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active")},
            {QStringLiteral("id"), farm}};
}

Query poolsQuery(const QString &farm)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,premises_id,license_id,name,is_default,license:licenses(license_number,license_type)")},
            {QStringLiteral("premises_id"), farm},
            {QStringLiteral("order"), QStringLiteral("is_default.desc,name.asc")}};
}

Query readingsQuery(const QString &org, const QString &id)
{
    return {{QStringLiteral("select"), QStringLiteral("id,gallons,fill_percent,notes,recorded_at")},
            {QStringLiteral("organization_id"), org},
            {QStringLiteral("location_id"), QStringLiteral("eq.") + id},
            {QStringLiteral("order"), QStringLiteral("recorded_at.desc")},
            {QStringLiteral("limit"), QStringLiteral("20")}};
}

Query batchesQuery(const QString &org, const QStringList &ids)
{
    return {{QStringLiteral("select"), kBatchColumns},
            {QStringLiteral("organization_id"), org},
            {QStringLiteral("location_id"), FilterText::inList(ids)},
            {QStringLiteral("lifecycle_stage"),
             QStringLiteral("not.in.(harvested,destroyed,transferred,removed,archived)")},
            {QStringLiteral("order"), QStringLiteral("created_at.desc")}};
}

Query cultivarsQuery(const QString &org)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,category,is_active,premises_id")},
            {QStringLiteral("organization_id"), org},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

QJsonObject param(const QString &key, const QString &value)
{
    return {{key, value}};
}

SpaceDetail::LiveMap liveMap(const QByteArray &body)
{
    SpaceDetail::LiveMap live;
    for (const LocationLiveStatus &row : Decode::rows<LocationLiveStatus>(body))
        if (!live.contains(row.location_id))
            live.insert(row.location_id, row);
    return live;
}

QVariantMap stat(const QString &symbol, const QString &label, qint64 value)
{
    return {{QStringLiteral("kind"), QStringLiteral("stat")},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), QString::number(value)}};
}

QVariantMap info(const QString &label, const QString &value)
{
    return {{QStringLiteral("kind"), QStringLiteral("info")},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}

QVariantMap chips(const QStringList &texts)
{
    return {{QStringLiteral("kind"), QStringLiteral("chips")}, {QStringLiteral("chips"), texts}};
}

QVariantList idNames(const QList<LocationDetail> &spaces)
{
    QVariantList out;
    for (const LocationDetail &l : spaces)
        out.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("name"), l.name}});
    return out;
}

QVariantList jsonList(const auto &rows)
{
    QVariantList out;
    for (const auto &r : rows)
        out.append(r.toJson().toVariantMap());
    return out;
}

} // namespace

SpaceDetailViewModel::SpaceDetailViewModel(QObject *parent)
    : ScreenModel(parent), m_preferredUnit(QSettings().value(SettingsKeys::kWeightUnit, QStringLiteral("g")).toString())
{
    // The space's farm decides what may be done here; the page's own rules
    // (merging lots) read the grants too.
    connect(this, &SpaceDetailViewModel::pageChanged, this, &ScreenModel::capabilitiesChanged);
    // Only the "Since …" texts read the clock; a page with nothing drying, or not
    // shown, lets it rest.
    m_clockTick.setInterval(kClockTickMs);
    connect(&m_clockTick, &QTimer::timeout, this, [this] {
        if (shown() && !m_dryingPlacements.isEmpty())
            emit clockChanged();
    });
    m_clockTick.start();
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &SpaceDetailViewModel::pageChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        rebuildBatches();
        emit pageChanged();
    });
    reloadOn(ChangeNotice::Spaces | ChangeNotice::Plants | ChangeNotice::Lots | ChangeNotice::Harvests |
                 ChangeNotice::Tags | ChangeNotice::Tasks | ChangeNotice::Cultivars,
             [this] {
                 if (!m_locationId.isEmpty())
                     load();
             });
}

void SpaceDetailViewModel::setLocationId(const QString &id)
{
    if (id == m_locationId)
        return;
    m_locationId = id;
    emit locationIdChanged();
}

QString SpaceDetailViewModel::t(const QString &text) const
{
    return Translator::shared().t(text);
}

QDateTime SpaceDetailViewModel::now() const
{
    return m_now.isValid() ? m_now : QDateTime::currentDateTime();
}

bool SpaceDetailViewModel::can(const QString &key) const
{
    return ScreenModel::can(key, farmId());
}

QString SpaceDetailViewModel::farmId() const
{
    return m_location ? m_location->premises_id : QString();
}

// --- load ----------------------------------------------------------------------------------

void SpaceDetailViewModel::load()
{
    start(runLoad(loads().begin()));
}

QCoro::Task<> SpaceDetailViewModel::loadAsync()
{
    return runLoad(loads().begin());
}

void SpaceDetailViewModel::finishLoad(const QString &error)
{
    setErrorText(error);
    m_loading = false;
    rebuildBatches();
    emit pageChanged();
}

QCoro::Task<> SpaceDetailViewModel::runLoad(LoadGuard::Ticket ticket)
{
    SupabaseClient &client = SupabaseClient::shared();
    const QString org = orgFilter();
    const QString id = m_locationId;
    const QString locations = QStringLiteral("locations");
    // After each answer: the page is still there and no newer load started.
    const auto current = [&] { return ticket.current(); };
    std::exception_ptr failure;
    try {
        const Query first = spaceQuery(org, id);
        const QList<LocationDetail> spaces = co_await client.select<LocationDetail>(locations, first);
        if (!current())
            co_return;
        if (spaces.isEmpty()) {
            // Deleted elsewhere: nothing of it is offered any more, only the words.
            m_location.reset();
            emit capabilitiesChanged();
            finishLoad(t(QStringLiteral("This space no longer exists.")));
            co_return;
        }
        m_location = spaces.first();
        emit pageChanged();
        const LocationDetail space = *m_location;
        const QString farm = QStringLiteral("eq.") + space.premises_id;

        // The farm's three reads run together; each is awaited, then the first
        // failure (in the order spaces, farm, tag sets) ends the load.
        const Query qa = farmSpacesQuery(org, farm);
        const Query qb = premisesQuery(farm);
        const Query qc = poolsQuery(farm);
        auto farmSpaces = client.select<LocationDetail>(locations, qa);
        auto premises = client.select<Premises>(QStringLiteral("premises"), qb);
        auto pools = client.select<TagPool>(QStringLiteral("tag_pools"), qc);
        std::exception_ptr farmFailure;
        QList<LocationDetail> a;
        QList<Premises> b;
        QList<TagPool> c;
        try {
            a = co_await farmSpaces;
        } catch (...) {
            farmFailure = std::current_exception();
        }
        try {
            b = co_await premises;
        } catch (...) {
            if (!farmFailure)
                farmFailure = std::current_exception();
        }
        try {
            c = co_await pools;
        } catch (...) {
            if (!farmFailure)
                farmFailure = std::current_exception();
        }
        if (farmFailure)
            std::rethrow_exception(farmFailure);
        if (!current())
            co_return;
        applyFarm(space, a, b, c);

        const QJsonObject liveParams = param(QStringLiteral("p_premises"), space.premises_id);
        const QByteArray liveBody = co_await client.rpc(QStringLiteral("get_location_live_status"), liveParams);
        const SpaceDetail::LiveMap live = liveMap(liveBody);
        if (!current())
            co_return;
        m_live = live;
        emit pageChanged();

        if (SpaceDetail::isTank(space)) {
            const Query q = readingsQuery(org, id);
            const QList<WaterReading> readings =
                co_await client.select<WaterReading>(QStringLiteral("water_level_readings"), q);
            if (!current())
                co_return;
            m_readings = readings;
            m_trackingTank = false;
            emit pageChanged();
        }
        if (SpaceDetail::isDrying(space)) {
            const QJsonObject p = param(QStringLiteral("p_location"), space.id);
            const QByteArray body = co_await client.rpc(QStringLiteral("get_drying_placements"), p);
            const QList<DryingPlacementRow> rows = Decode::rows<DryingPlacementRow>(body);
            if (!current())
                co_return;
            m_dryingPlacements = rows;
            emit pageChanged();
        }
        if (SpaceDetail::readsLots(space)) {
            const Query q = batchesQuery(org, SpaceDetail::scopeIds(space.id, m_children));
            const QList<PlantBatch> batches =
                co_await client.selectAll<PlantBatch>(QStringLiteral("plant_batches"), q, 1000);
            if (!current())
                co_return;
            m_batches = batches;
            rebuildBatches();
            emit pageChanged();
        }
        if (m_cultivars.isEmpty() && SpaceDetail::readsCultivars(space, can(QStringLiteral("plants.create")))) {
            const Query q = cultivarsQuery(org);
            const QList<Cultivar> cultivars = co_await client.select<Cultivar>(QStringLiteral("cultivars"), q);
            if (!current())
                co_return;
            m_cultivars = cultivars;
            emit pageChanged();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    finishLoad(failure ? UserFacingError::localizedDescription(failure) : QString());
}

void SpaceDetailViewModel::applyFarm(const LocationDetail &space, const QList<LocationDetail> &farmSpaces,
                                     const QList<Premises> &premises, const QList<TagPool> &pools)
{
    m_pools = pools;
    m_premisesLocations = farmSpaces;
    m_farmLoaded = true;
    QList<LocationDetail> kids;
    m_parent.reset();
    for (const LocationDetail &l : farmSpaces) {
        if (l.parent_id == space.id)
            kids.append(l);
        if (space.parent_id && l.id == *space.parent_id && !m_parent)
            m_parent = l;
    }
    m_children = SpaceDetail::sortedByName(kids);
    m_premisesName.reset();
    if (!premises.isEmpty())
        m_premisesName = premises.first().name;
    emit pageChanged();
}

// --- actions -------------------------------------------------------------------------------

void SpaceDetailViewModel::completed(const QString &what, const QVariantList &args)
{
    const auto arg = [&](int i) { return args.value(i); };
    const auto translate = [this](const QString &s) { return t(s); };
    QString line;
    if (what == QLatin1String("addPlants"))
        line = SpaceDetail::addedFlash(arg(0).toLongLong(), translate);
    else if (what == QLatin1String("replant"))
        line = SpaceDetail::replantedFlash(arg(0).toLongLong(), spaceName(), translate);
    else if (what == QLatin1String("rack"))
        line = t(QStringLiteral("Rack updated."));
    else if (what == QLatin1String("merge"))
        line = SpaceDetail::mergedFlash(arg(0).toLongLong(), arg(1).toLongLong(), translate);
    else if (what == QLatin1String("harvest"))
        line = t(QStringLiteral("Harvest created."));
    else if (what == QLatin1String("split"))
        line = SpaceDetail::movedFlash(arg(0).toLongLong(), arg(1).toString(), translate);
    else if (what == QLatin1String("status"))
        line = arg(0).toString();
    else if (what == QLatin1String("archive")) {
        emit closeRequested();
        return;
    }
    if (!line.isEmpty())
        showFlash(line);
    emit pageChanged();
    if (what == QLatin1String("water")) {
        QPointer self(this);
        start([](QPointer<SpaceDetailViewModel> page) -> QCoro::Task<> {
            co_await page->loadAsync();
            // Tank tracking follows nothing outside the app in this build.
            if (page && AppModel::instance())
                co_await AppModel::instance()->refreshWidgetSnapshotsAsync();
        }(self));
        return;
    }
    load();
}

void SpaceDetailViewModel::deleteLocation()
{
    start(deleteLocationAsync());
}

QCoro::Task<> SpaceDetailViewModel::deleteLocationAsync()
{
    if (m_deleting)
        co_return;
    QPointer self(this);
    m_deleting = true;
    emit pageChanged();
    const QJsonObject params{{QStringLiteral("p_location"), m_locationId},
                             {QStringLiteral("p_source"), DeviceSource::name()}};
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("delete_location"), params);
        if (!self)
            co_return;
        m_deleting = false;
        emit pageChanged();
        emit closeRequested();
    } catch (...) {
        if (!self)
            co_return;
        m_deleting = false;
        setErrorText(UserFacingError::localizedDescription(std::current_exception()));
        emit pageChanged();
    }
}

// --- derived state -------------------------------------------------------------------------

std::optional<LocationLiveStatus> SpaceDetailViewModel::status() const
{
    const auto it = m_live.constFind(m_locationId);
    if (it == m_live.constEnd())
        return std::nullopt;
    return *it;
}

QStringList SpaceDetailViewModel::scopeIds() const
{
    return SpaceDetail::scopeIds(m_locationId, m_children);
}

QSet<QString> SpaceDetailViewModel::subtreeIds() const
{
    return SpaceDetail::subtreeIds(m_locationId, m_premisesLocations);
}

qint64 SpaceDetailViewModel::livingCount() const
{
    return SpaceDetail::livingCount(subtreeIds(), m_live);
}

QString SpaceDetailViewModel::title() const
{
    return m_location ? m_location->name : t(QStringLiteral("Space"));
}

QString SpaceDetailViewModel::spaceName() const
{
    return m_location ? m_location->name : QString();
}

QString SpaceDetailViewModel::deleteTitle() const
{
    // The pattern is translated, the name goes in as it is.
    return Translator::fill(t(QStringLiteral("Delete {0}?")),
                            {m_location ? m_location->name : t(QStringLiteral("space"))});
}

QVariantMap SpaceDetailViewModel::header() const
{
    if (!m_location)
        return {};
    const auto translate = [this](const QString &s) { return t(s); };
    const QString type = m_location->location_type.value_or(QString());
    return {{QStringLiteral("name"), m_location->name},
            {QStringLiteral("subtitle"),
             SpaceDetail::subtitle(*m_location, m_parent ? std::optional<QString>(m_parent->name) : std::nullopt,
                                   m_premisesName, m_pools, translate)},
            {QStringLiteral("symbol"), LocationTypeStyle::symbol(type)},
            {QStringLiteral("tint"), LocationTypeStyle::tint(type)}};
}

QVariantList SpaceDetailViewModel::liveRows() const
{
    QVariantList rows;
    if (!m_location)
        return rows;
    const QLocale locale;
    const auto counts = SpaceDetail::scopedCounts(scopeIds(), m_live);
    rows.append(stat(QStringLiteral("camera.macro"), t(QStringLiteral("Living plants")), counts.plants));
    if (m_location->flowering_capacity && *m_location->flowering_capacity > 0)
        rows.append(info(t(QStringLiteral("Flowering")),
                         NumberFormat::whole(counts.flowering, locale) + QStringLiteral(" / ") +
                             SpaceDetail::wholeNumber(*m_location->flowering_capacity, locale)));
    if (const auto range = SpaceDetail::tagRange(m_batches)) {
        rows.append(
            QVariantMap{{QStringLiteral("kind"), QStringLiteral("tags")},
                        {QStringLiteral("symbol"), QStringLiteral("tag")},
                        {QStringLiteral("label"), t(QStringLiteral("Tag range"))},
                        {QStringLiteral("value"), range->first == range->second
                                                      ? range->first
                                                      : range->first + QStringLiteral(" \u2013 ") + range->second}});
    }
    if (counts.drying > 0)
        rows.append(stat(QStringLiteral("wind"), t(QStringLiteral("Plants drying")), counts.drying));
    if (counts.queue > 0)
        rows.append(stat(QStringLiteral("checklist"), t(QStringLiteral("Open Metrc entries")), counts.queue));
    if (const auto s = status()) {
        const QStringList stages = SpaceDetail::stageChips(*s, [this](const QString &x) { return t(x); });
        if (!stages.isEmpty())
            rows.append(chips(stages));
        if (s->cultivars && !s->cultivars->isEmpty())
            rows.append(chips(*s->cultivars));
    }
    return rows;
}

QVariantList SpaceDetailViewModel::detailRows() const
{
    QVariantList rows;
    if (!m_location)
        return rows;
    const QLocale locale;
    const LocationDetail &l = *m_location;
    rows.append(info(t(QStringLiteral("Type")),
                     SpaceDetail::typeLabel(l.location_type, [this](const QString &s) { return t(s); })));
    if (l.purposes && !l.purposes->isEmpty()) {
        QStringList words;
        for (const QString &p : *l.purposes)
            words.append(p.isEmpty() ? p : p.at(0).toUpper() + p.mid(1));
        rows.append(info(t(QStringLiteral("Used for")), t(words.join(QStringLiteral(", ")))));
    }
    if (m_parent)
        rows.append(info(t(QStringLiteral("Inside")), m_parent->name));
    if (l.square_footage && *l.square_footage > 0)
        rows.append(info(t(QStringLiteral("Area")),
                         SpaceDetail::wholeNumber(*l.square_footage, locale) + u' ' + t(QStringLiteral("sq ft"))));
    if (l.capacity && *l.capacity > 0)
        rows.append(info(t(QStringLiteral("Capacity")), SpaceDetail::wholeNumber(*l.capacity, locale)));
    if (l.flowering_capacity && *l.flowering_capacity > 0)
        rows.append(
            info(t(QStringLiteral("Flowering capacity")), SpaceDetail::wholeNumber(*l.flowering_capacity, locale)));
    return rows;
}

QString SpaceDetailViewModel::childrenTitle() const
{
    return m_location ? Translator::fill(t(QStringLiteral("Inside {0}")), {m_location->name})
                      : t(QStringLiteral("Inside this space"));
}

QVariantList SpaceDetailViewModel::childRows() const
{
    QVariantList rows;
    for (const LocationDetail &c : m_children) {
        const QString type = c.location_type.value_or(QString());
        QString count;
        const auto live = m_live.constFind(c.id);
        if ((!c.location_type || LocationTypeStyle::isGrowing(type)) && live != m_live.constEnd())
            count = QString::number(live->plant_count);
        rows.append(QVariantMap{{QStringLiteral("id"), c.id},
                                {QStringLiteral("name"), c.name},
                                {QStringLiteral("typeLabel"),
                                 SpaceDetail::typeLabel(c.location_type, [this](const QString &s) { return t(s); })},
                                {QStringLiteral("symbol"), LocationTypeStyle::symbol(type)},
                                {QStringLiteral("tint"), LocationTypeStyle::tint(type)},
                                {QStringLiteral("count"), count}});
    }
    return rows;
}

QVariantMap SpaceDetailViewModel::waterAlertMap() const
{
    const auto alert = SpaceDetail::waterAlert(
        m_location, m_readings, now(), [this](const QString &s) { return t(s); }, QLocale());
    if (!alert)
        return {};
    return {{QStringLiteral("title"), alert->title},
            {QStringLiteral("subtitle"), alert->subtitle},
            {QStringLiteral("tint"), alert->tint},
            {QStringLiteral("symbol"), alert->symbol}};
}

QVariantMap SpaceDetailViewModel::newestReading() const
{
    if (m_readings.isEmpty())
        return {};
    const QLocale locale;
    const auto translate = [this](const QString &s) { return t(s); };
    const WaterReading &r = m_readings.first();
    QVariantMap m{{QStringLiteral("when"), SpaceDetail::relativeDate(r.recorded_at, now(), locale)}};
    if (r.fill_percent) {
        m.insert(QStringLiteral("fill"), SpaceDetail::fillFraction(*r.fill_percent));
        m.insert(QStringLiteral("fillTint"), SpaceDetail::fillTint(*r.fill_percent));
        m.insert(QStringLiteral("percentText"), QString::number(SpaceDetail::roundHalfAway(*r.fill_percent)) +
                                                    QStringLiteral("% ") + t(QStringLiteral("full")));
    }
    if (r.gallons) {
        QString g = NumberFormat::whole(SpaceDetail::roundHalfAway(*r.gallons), locale);
        if (m_location && m_location->tank_capacity_gallons)
            g += QStringLiteral(" / ") + SpaceDetail::wholeNumber(*m_location->tank_capacity_gallons, locale);
        m.insert(QStringLiteral("gallonsText"), g + u' ' + t(QStringLiteral("gal")));
    }
    if (const auto d = SpaceDetail::delta(m_readings, r.id)) {
        m.insert(QStringLiteral("deltaText"), SpaceDetail::deltaText(*d, true, translate, locale));
        m.insert(QStringLiteral("deltaRise"), d->change > 0);
    }
    return m;
}

QVariantList SpaceDetailViewModel::readingHistory() const
{
    QVariantList rows;
    const QLocale locale;
    const auto translate = [this](const QString &s) { return t(s); };
    for (qsizetype i = 1; i < m_readings.size(); ++i) {
        const WaterReading &r = m_readings[i];
        QVariantMap m{{QStringLiteral("id"), r.id},
                      {QStringLiteral("label"), SpaceDetail::readingLabel(r, translate, locale)},
                      {QStringLiteral("notes"), r.notes.value_or(QString())},
                      {QStringLiteral("when"), SpaceDetail::relativeDate(r.recorded_at, now(), locale)}};
        if (const auto d = SpaceDetail::delta(m_readings, r.id)) {
            m.insert(QStringLiteral("deltaText"), SpaceDetail::deltaText(*d, false, translate, locale));
            m.insert(QStringLiteral("deltaRise"), d->change > 0);
        }
        rows.append(m);
    }
    return rows;
}

QString SpaceDetailViewModel::waterFooter() const
{
    if (m_location && m_location->water_reporting_enabled.value_or(false))
        return QStringLiteral("Weekly reports are on: the team is reminded to record this tank every week.");
    return {};
}

QVariantList SpaceDetailViewModel::dryingRows() const
{
    const auto s = status();
    QVariantList rows{stat(QStringLiteral("wind"), t(QStringLiteral("Plants drying")), s ? s->drying_count : 0)};
    if (s && s->open_queue_items > 0)
        rows.append(stat(QStringLiteral("checklist"), t(QStringLiteral("Open Metrc entries")), s->open_queue_items));
    return rows;
}

QVariantList SpaceDetailViewModel::placementRows() const
{
    QVariantList rows;
    const QLocale locale;
    for (const DryingPlacementRow &p : m_dryingPlacements) {
        QVariantMap m{{QStringLiteral("placementId"), p.placement_id},
                      {QStringLiteral("harvestId"), p.harvest_id},
                      {QStringLiteral("batchName"), p.batch_name},
                      {QStringLiteral("status"), t(QString(p.status).replace(u'_', u' '))}};
        if (p.plant_count && *p.plant_count > 0)
            m.insert(QStringLiteral("plantsText"),
                     SpaceDetail::plants(*p.plant_count, [this](const QString &s) { return t(s); }));
        if (p.wet_weight_g) {
            QString wet = t(QStringLiteral("Wet")) + u' ' + WeightFormat::display(*p.wet_weight_g, m_preferredUnit);
            if (p.wet_weight_is_estimate.value_or(false))
                wet += QStringLiteral(" (") + t(QStringLiteral("est.")) + u')';
            m.insert(QStringLiteral("wetText"), wet);
        }
        if (p.source_location_names && !p.source_location_names->isEmpty())
            m.insert(
                QStringLiteral("sourcesText"),
                Translator::fill(t(QStringLiteral("from {0}")), {p.source_location_names->join(QStringLiteral(", "))}));
        if (p.rack_label && !p.rack_label->isEmpty())
            m.insert(QStringLiteral("rack"), *p.rack_label);
        if (p.location_id != m_locationId)
            m.insert(QStringLiteral("spaceName"), p.location_name);
        if (p.started_at)
            m.insert(QStringLiteral("startedAt"), *p.started_at);
        rows.append(m);
    }
    return rows;
}

QString SpaceDetailViewModel::sinceText(const QDateTime &startedAt, const QDateTime &clock) const
{
    if (!startedAt.isValid())
        return {};
    return t(QStringLiteral("Since")) + u' ' + DueFormat::relativePhrase(startedAt, clock, QLocale());
}

bool SpaceDetailViewModel::canMerge() const
{
    return can(QStringLiteral("plants.update")) && !SpaceDetail::mergeableBatches(m_batches).isEmpty();
}

QString SpaceDetailViewModel::plantsFooter() const
{
    if (!m_batches.isEmpty() && (can(QStringLiteral("harvests.create")) || can(QStringLiteral("plants.update"))))
        return QStringLiteral("Click a batch for details and actions, or right-click it for quick actions: harvest, "
                              "move / split, change stage.");
    return {};
}

void SpaceDetailViewModel::rebuildBatches()
{
    QList<SpaceBatchListModel::Row> rows;
    const auto translate = [this](const QString &s) { return t(s); };
    for (const PlantBatch &b : m_batches) {
        SpaceBatchListModel::Row r;
        r.batchId = b.id();
        r.countText = SpaceDetail::plants(b.plant_count, translate);
        r.cultivarName = SpaceDetail::cultivarName(b.cultivar_id, m_cultivars).value_or(QString());
        if (const auto label = b.tagLabel()) {
            r.tagLabel = *label;
            if (b.untagged_count >= 1)
                r.untaggedText = QString::number(b.untagged_count) + u' ' + t(QStringLiteral("untagged"));
        }
        r.stage = t(b.lifecycle_stage);
        r.harvestEnabled = b.plant_count != 0;
        r.stageEnabled = b.plant_count != 0;
        r.splitEnabled = !SpaceDetail::splitDestinations(b, m_premisesLocations).isEmpty();
        rows.append(r);
    }
    m_batchModel.setRows(rows);
}

const PlantBatch *SpaceDetailViewModel::batchById(const QString &id) const
{
    for (const PlantBatch &b : m_batches)
        if (b.id() == id)
            return &b;
    return nullptr;
}

// --- sheet arguments -----------------------------------------------------------------------

QVariantMap SpaceDetailViewModel::editArguments() const
{
    if (!m_location)
        return {};
    QVariantList pools;
    for (const TagPool &p : m_pools)
        pools.append(QVariantMap{{QStringLiteral("id"), p.id},
                                 {QStringLiteral("name"), p.shownName()},
                                 {QStringLiteral("is_default"), p.is_default}});
    // The edit sheet's inputs: the space's row, where it may move to, and the
    // farm's tag sets.
    return {{QStringLiteral("location"), m_location->toJson().toVariantMap()},
            {QStringLiteral("parents"), idNames(SpaceDetail::parentOptions(m_premisesLocations, subtreeIds()))},
            {QStringLiteral("pools"), pools}};
}

QVariantMap SpaceDetailViewModel::archiveArguments() const
{
    if (!m_location)
        return {};
    return {{QStringLiteral("location"), m_location->toJson().toVariantMap()},
            {QStringLiteral("livingCount"), livingCount()},
            {QStringLiteral("destinations"), idNames(SpaceDetail::parentOptions(m_premisesLocations, subtreeIds()))}};
}

QVariantMap SpaceDetailViewModel::waterArguments() const
{
    if (!m_location)
        return {};
    return {{QStringLiteral("location"), m_location->toJson().toVariantMap()}};
}

QVariantMap SpaceDetailViewModel::addPlantsArguments() const
{
    if (!m_location)
        return {};
    return {{QStringLiteral("premises"), QVariantList()},
            {QStringLiteral("locations"), QVariantList()},
            {QStringLiteral("cultivars"), cultivarList()},
            {QStringLiteral("fixedPremisesId"), m_location->premises_id},
            {QStringLiteral("fixedLocationId"), m_location->id},
            {QStringLiteral("fixedLocationName"), m_location->name}};
}

QVariantList SpaceDetailViewModel::cultivarList() const
{
    return jsonList(m_cultivars);
}

QVariantMap SpaceDetailViewModel::replantArguments() const
{
    if (!m_location)
        return {};
    return {{QStringLiteral("locationId"), m_location->id},
            {QStringLiteral("locationName"), m_location->name},
            {QStringLiteral("premisesId"), m_location->premises_id}};
}

QVariantMap SpaceDetailViewModel::cultivarNames() const
{
    QVariantMap names;
    for (const Cultivar &c : m_cultivars)
        names.insert(c.id, c.name);
    return names;
}

QVariantMap SpaceDetailViewModel::mergeArguments() const
{
    return {{QStringLiteral("batches"), jsonList(m_batches)}};
}

QVariantMap SpaceDetailViewModel::rackArguments(const QString &placementId) const
{
    for (const DryingPlacementRow &p : m_dryingPlacements)
        if (p.placement_id == placementId)
            return {{QStringLiteral("placement"), p.toJson().toVariantMap()}};
    return {};
}

QVariantMap SpaceDetailViewModel::harvestArguments(const QString &batchId) const
{
    const PlantBatch *b = batchById(batchId);
    if (!b)
        return {};
    QVariantList locations;
    for (const Location &l : SpaceDetail::pickerLocations(m_premisesLocations))
        locations.append(l.toJson().toVariantMap());
    return {
        {QStringLiteral("batch"), b->toJson().toVariantMap()},
        {QStringLiteral("locations"), locations},
        {QStringLiteral("cultivarName"), SpaceDetail::cultivarName(b->cultivar_id, m_cultivars).value_or(QString())}};
}

QVariantMap SpaceDetailViewModel::splitArguments(const QString &batchId) const
{
    const PlantBatch *b = batchById(batchId);
    if (!b)
        return {};
    QVariantList destinations;
    for (const auto &d : SpaceDetail::splitDestinations(*b, m_premisesLocations))
        destinations.append(QVariantMap{{QStringLiteral("id"), d.first}, {QStringLiteral("name"), d.second}});
    return {{QStringLiteral("batch"), b->toJson().toVariantMap()}, {QStringLiteral("destinations"), destinations}};
}

QVariantMap SpaceDetailViewModel::statusArguments(const QString &batchId, const QString &mode) const
{
    const PlantBatch *b = batchById(batchId);
    if (!b)
        return {};
    QVariantMap target{{QStringLiteral("groupId"), b->group_id},
                       {QStringLiteral("fromLocation"), b->location_id.value_or(QString())},
                       {QStringLiteral("stage"), b->lifecycle_stage},
                       {QStringLiteral("count"), b->plant_count},
                       {QStringLiteral("firstTag"), b->first_tag.value_or(QString())},
                       {QStringLiteral("lastTag"), b->last_tag.value_or(QString())}};
    return {{QStringLiteral("mode"), mode},
            {QStringLiteral("plantIds"), QStringList()},
            {QStringLiteral("batchTargets"), QVariantList{target}},
            {QStringLiteral("currentStages"), QStringList()}};
}

QVariantMap SpaceDetailViewModel::batchDetailArguments(const QString &batchId) const
{
    const PlantBatch *b = batchById(batchId);
    if (!b)
        return {};
    return {
        {QStringLiteral("batch"), b->toJson().toVariantMap()},
        {QStringLiteral("locationName"),
         SpaceDetail::batchLocationName(*b, m_locationId, m_children, m_location).value_or(QString())},
        {QStringLiteral("cultivarName"), SpaceDetail::cultivarName(b->cultivar_id, m_cultivars).value_or(QString())}};
}
