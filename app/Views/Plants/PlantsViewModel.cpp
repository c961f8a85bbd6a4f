#include "PlantsViewModel.h"

#include "PlantLotViewModel.h"
#include "TagSource.h"
#include "backend/Captured.h"
#include "backend/OffThread.h"
#include "backend/ScreenCache.h"
#include "backend/UserFacingError.h"
#include "farms/LocationSort.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "spaces/SpaceDetail.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

const QString kCacheScreen = QStringLiteral("plants.batches");

template <typename T> QJsonArray toJsonArray(const QList<T> &rows)
{
    QJsonArray out;
    for (const T &r : rows)
        out.append(r.toJson());
    return out;
}

template <typename T> QList<T> fromJsonArray(const QJsonArray &rows)
{
    QList<T> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows) {
        if (!v.isObject())
            throw std::runtime_error("not an object");
        out.append(T::fromJson(v.toObject()));
    }
    return out;
}

QVariantMap locationMap(const Location &l)
{
    return l.toJson().toVariantMap();
}

QString stageLabel(const QString &stage)
{
    QStringList words = QString(stage).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return translated(words.join(QLatin1Char(' ')));
}

// The register's scope as the tag range sheet's suggestion source.
class RegisterTagSource : public TagSource
{
public:
    explicit RegisterTagSource(PlantsViewModel *model) : TagSource(model), m_model(model) {}
    QCoro::Task<QStringList> suggest(QString query) override
    {
        if (!m_model)
            co_return QStringList{};
        co_return co_await m_model->suggestTagsInScope(std::move(query));
    }

private:
    QPointer<PlantsViewModel> m_model;
};

// The share of a frame that appending rows may take before the event loop runs again.
constexpr qint64 kSliceBudgetMs = 4;
constexpr qsizetype kSliceRows = 100;

// Appends a page to a list a slice at a time, letting the event loop run between
// slices so that a long page never holds a frame. False when the ticket went
// stale while waiting (a newer load, or the owner is gone): the rest is dropped.
template <typename Row>
QCoro::Task<bool> appendInSlices(RegisterRows<Row> &list, QList<Row> rows, LoadGuard::Ticket ticket)
{
    QElapsedTimer slice;
    slice.start();
    for (qsizetype from = 0; from < rows.size(); from += kSliceRows) {
        if (slice.hasExpired(kSliceBudgetMs)) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!ticket)
                co_return false;
            slice.restart();
        }
        list.appendNew(rows.mid(from, kSliceRows));
    }
    co_return true;
}

// The plants after `last` in the register's order, `limit` at most: the tagged
// ones after its tag and, once those run out, the untagged ones (listed after
// every tagged plant, by id). Each read is one range of the register's index,
// where a page read by offset makes the database walk every row before it again;
// and a plant added or removed meanwhile moves no other plant in or out of a page.
// A run ends where a read from its last plant finds none after it: an answer
// shorter than asked may be the server's cap on rows per read, not the run's end.
QCoro::Task<QList<Plant>> readPlantsAfter(PlantsQuery::Scope scope, QString search, std::optional<PlantBatch> lot,
                                          Plant last, int limit)
{
    QList<Plant> page;
    Plant from = std::move(last);
    for (;;) {
        const int wanted = limit - int(page.size());
        // The read starts at `from` itself: one more, and `from` dropped when it comes back.
        const int asked = std::min(from.id.isEmpty() ? wanted : wanted + 1, SupabaseClient::kMaxRowsPerRequest);
        QList<Plant> rows = co_await SupabaseClient::shared().selectOffThread<Plant>(
            QStringLiteral("plants"), PlantsQuery::plantsFrom(scope, search, lot, from, asked));
        if (!rows.isEmpty() && !from.id.isEmpty() && rows.first().id == from.id)
            rows.removeFirst();
        const bool runEnded = rows.isEmpty();
        if (rows.size() > wanted)
            rows.resize(wanted);
        if (!rows.isEmpty())
            from = rows.last();
        page.append(std::move(rows));
        if (int(page.size()) == limit)
            break;
        if (!runEnded)
            continue;
        // The untagged plants (the last run) read to their end.
        if (!from.official_uid)
            break;
        // The tagged plants ran out: the untagged ones follow, from the first.
        from = Plant{};
    }
    co_return page;
}

} // namespace

PlantsViewModel::PlantsViewModel(QObject *parent)
    : ScreenModel(parent), m_plants(m_lookup, this), m_batches(m_lookup, this)
{
    m_tagSource = new RegisterTagSource(this);
    m_lookup.selection = &m_selection;
    connect(&m_selection, &PlantSelection::rowsChanged, this, [this](const QString &key) {
        if (key.isEmpty()) {
            m_plants.refreshAll();
            m_batches.refreshAll();
        } else {
            m_plants.refreshKey(key);
            m_batches.refreshKey(key);
        }
    });
    connect(&m_selection, &PlantSelection::changed, this, &PlantsViewModel::selectionChanged);
    // A refusal of what was selected says nothing about another selection.
    connect(&m_selection, &PlantSelection::changed, this, [this] {
        if (m_selectionRefusal.isEmpty())
            return;
        if (errorText() == m_selectionRefusal)
            setErrorText(QString());
        m_selectionRefusal.clear();
    });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(250);
    connect(&m_debounce, &QTimer::timeout, this, &PlantsViewModel::startLoad);
    connect(this, &PlantsViewModel::selectionChanged, this, &PlantsViewModel::hintChanged);
    // What a selection may be used for follows the farms of its rows.
    connect(this, &PlantsViewModel::selectionChanged, this, &ScreenModel::capabilitiesChanged);
    connect(this, &PlantsViewModel::viewChanged, this, &PlantsViewModel::hintChanged);
    connect(this, &ScreenModel::capabilitiesChanged, this, &PlantsViewModel::hintChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &PlantsViewModel::hintChanged);
    // The line under the lot chip is a sentence of the app's language.
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        if (m_batchFilterGone)
            emit viewChanged();
    });
    if (AppModel *app = AppModel::instance())
        m_farmConnection = connect(app, &AppModel::selectedFarmIdChanged, this, &PlantsViewModel::farmChanged);
    for (auto *rows : {static_cast<QAbstractItemModel *>(&m_plants), static_cast<QAbstractItemModel *>(&m_batches)}) {
        connect(rows, &QAbstractItemModel::modelReset, this, &PlantsViewModel::loadingChanged);
        connect(rows, &QAbstractItemModel::rowsInserted, this, &PlantsViewModel::loadingChanged);
    }
    // A page, a select-all or a range fetched for other filters never lands in this list.
    loads().setScope([this] { return scopeKey(); });
    reloadOn(ChangeNotice::Plants | ChangeNotice::Lots | ChangeNotice::Spaces | ChangeNotice::Tags |
                 ChangeNotice::Cultivars,
             [this] { startLoad(); });
}

PlantsViewModel::~PlantsViewModel() = default;

QString PlantsViewModel::orgId() const
{
    AppModel *app = AppModel::instance();
    return app ? app->orgId() : QString();
}

PlantsQuery::Scope PlantsViewModel::scope() const
{
    PlantsQuery::Scope s;
    AppModel *app = AppModel::instance();
    s.orgId = app ? app->orgId() : QString();
    if (app)
        s.farm = app->farmScopeFilter();
    s.stageFilter = m_stageFilter;
    s.locationFilter = m_locationFilter;
    return s;
}

QString PlantsViewModel::scopeKey() const
{
    const PlantsQuery::Scope s = scope();
    return QStringList{s.orgId,
                       s.farm ? s.farm->second : QString(),
                       s.stageFilter,
                       s.locationFilter,
                       m_search,
                       groupedView() ? QStringLiteral("lots") : QStringLiteral("plants"),
                       m_batchFilter ? m_batchFilter->id() : QString()}
        .join(QChar(0x1f));
}

// ---- filters and view ------------------------------------------------------------

void PlantsViewModel::setStageFilter(const QString &stage)
{
    if (stage == m_stageFilter)
        return;
    m_stageFilter = stage;
    emit filtersChanged();
    emit viewChanged();
    startLoad();
}

void PlantsViewModel::setLocationFilter(const QString &id)
{
    if (id == m_locationFilter)
        return;
    m_locationFilter = id;
    emit filtersChanged();
    emit viewChanged();
    startLoad();
}

void PlantsViewModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit viewChanged();
    emit loadingChanged();
    hydrate();
    if (m_search.isEmpty()) {
        m_debounce.stop();
        startLoad();
    } else {
        m_debounce.start();
    }
}

void PlantsViewModel::setViewMode(const QString &mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    emit viewChanged();
    emit loadingChanged();
    emit selectionChanged();
    startLoad();
}

bool PlantsViewModel::groupedView() const
{
    return m_viewMode == QLatin1String("batches") && m_search.isEmpty() && !m_batchFilter;
}

bool PlantsViewModel::isDefaultGrouped() const
{
    return m_viewMode == QLatin1String("batches") && m_search.isEmpty() && m_stageFilter.isEmpty() &&
           m_locationFilter.isEmpty() && !m_batchFilter;
}

QString PlantsViewModel::batchFilterGoneLine() const
{
    return m_batchFilter && m_batchFilterGone
               ? translated(QStringLiteral("None of this batch's plants are left: they were removed or undone since."))
               : QString();
}

QString PlantsViewModel::batchFilterTagLabel() const
{
    return m_batchFilter ? m_batchFilter->tagLabel().value_or(QString()) : QString();
}

void PlantsViewModel::openBatch(const QString &key)
{
    const PlantBatch *batch = m_batches.find(key);
    if (!batch)
        return;
    m_batchFilter = *batch;
    m_batchFilterPlant.clear();
    m_batchFilterGone = false;
    m_viewMode = QStringLiteral("plants");
    emit viewChanged();
    emit loadingChanged();
    startLoad();
}

void PlantsViewModel::clearBatchFilter()
{
    m_batchFilter.reset();
    m_batchFilterPlant.clear();
    m_batchFilterGone = false;
    m_viewMode = QStringLiteral("batches");
    emit viewChanged();
    emit loadingChanged();
    startLoad();
}

void PlantsViewModel::farmChanged()
{
    // Rows of the farm left behind are no longer shown: a bulk action must not take them.
    if (m_selection.active() || !m_selection.isEmpty())
        endSelection();
    if (!m_locationFilter.isEmpty()) {
        m_locationFilter.clear();
        emit filtersChanged();
    }
    // A batch belongs to one farm: on another, its filter would show no plants.
    const AppModel *app = AppModel::instance();
    const QString farm = app ? app->selectedFarmId() : QString();
    if (m_batchFilter && !farm.isEmpty() && farm != m_batchFilter->premises_id) {
        m_batchFilter.reset();
        m_viewMode = QStringLiteral("batches");
        emit viewChanged();
    }
    hydrate();
    startLoad();
}

QVariantList PlantsViewModel::stageOptions() const
{
    static const QStringList stages{QString(),
                                    QStringLiteral("seed"),
                                    QStringLiteral("clone"),
                                    QStringLiteral("immature"),
                                    QStringLiteral("vegetative"),
                                    QStringLiteral("moved_to_canopy"),
                                    QStringLiteral("flowering"),
                                    QStringLiteral("mature"),
                                    QStringLiteral("mother"),
                                    QStringLiteral("harvested")};
    QVariantList out;
    for (const QString &s : stages)
        out.append(QVariantMap{
            {QStringLiteral("value"), s},
            {QStringLiteral("label"), s.isEmpty() ? translated(QStringLiteral("All stages")) : stageLabel(s)}});
    return out;
}

QVariantList PlantsViewModel::locationFilterOptions() const
{
    AppModel *app = AppModel::instance();
    QHash<QString, QString> farmNames;
    if (app)
        for (const Premises &f : app->farms())
            farmNames.insert(f.id, f.name);
    const bool showFarms = app && app->selectedFarmId().isEmpty() && app->farms().size() > 1;
    const QList<Location> sorted = LocationSort::sortedByName(m_locations, [](const Location &l) { return l.name; });
    QVariantList out;
    for (const Location &l : sorted) {
        QString label = l.name;
        if (showFarms)
            label += QStringLiteral(" · ") + farmNames.value(l.premises_id);
        out.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("label"), label}});
    }
    return out;
}

QVariantList PlantsViewModel::spaceList() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        out.append(l.toJson().toVariantMap());
    return out;
}

QVariantList PlantsViewModel::cultivarList() const
{
    QVariantList out;
    for (const Cultivar &c : m_cultivars)
        out.append(c.toJson().toVariantMap());
    return out;
}

void PlantsViewModel::setLookups(QList<Location> locations, QList<Cultivar> cultivars)
{
    m_locations = std::move(locations);
    m_cultivars = std::move(cultivars);
    m_lookup.locationNames.clear();
    for (const Location &l : std::as_const(m_locations))
        m_lookup.locationNames.insert(l.id, l.name);
    m_lookup.cultivarNames.clear();
    for (const Cultivar &c : std::as_const(m_cultivars))
        if (!m_lookup.cultivarNames.contains(c.id))
            m_lookup.cultivarNames.insert(c.id, c.name);
    m_plants.refreshAll();
    m_batches.refreshAll();
    emit lookupsChanged();
}

void PlantsViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

// ---- loading ---------------------------------------------------------------------

void PlantsViewModel::appear()
{
    hydrate();
    if (m_search.isEmpty())
        startLoad();
    else
        m_debounce.start();
}

void PlantsViewModel::reload()
{
    startLoad();
}

void PlantsViewModel::startLoad()
{
    start(load());
}

void PlantsViewModel::hydrate()
{
    AppModel *app = AppModel::instance();
    if (!isDefaultGrouped() || !app)
        return;
    const auto cached = ScreenCache::loadJson(kCacheScreen, app->cacheScope());
    if (!cached || !cached->isObject())
        return;
    const QJsonObject o = cached->toObject();
    for (const char *key : {"batches", "locations", "cultivars", "hasMore"})
        if (!o.contains(QLatin1String(key)))
            return;
    if (!o.value(QStringLiteral("batches")).isArray() || !o.value(QStringLiteral("locations")).isArray() ||
        !o.value(QStringLiteral("cultivars")).isArray() || !o.value(QStringLiteral("hasMore")).isBool())
        return;
    try {
        auto batches = fromJsonArray<PlantBatch>(o.value(QStringLiteral("batches")).toArray());
        auto locations = fromJsonArray<Location>(o.value(QStringLiteral("locations")).toArray());
        auto cultivars = fromJsonArray<Cultivar>(o.value(QStringLiteral("cultivars")).toArray());
        m_batches.replace(std::move(batches));
        setLookups(std::move(locations), std::move(cultivars));
        m_hasMoreBatches = o.value(QStringLiteral("hasMore")).toBool();
        setLoading(false);
        emit loadingChanged();
    } catch (const std::exception &) {
        // An unreadable snapshot counts as none: the load fills the list.
    }
}

QCoro::Task<> PlantsViewModel::load()
{
    setLoading(true);
    const LoadGuard::Ticket ticket = loads().begin();
    const auto cacheSlot =
        AppModel::instance() ? AppModel::instance()->cacheSlot(kCacheScreen) : ScreenCache::Slot(kCacheScreen, {});
    // Pages still coming for the list this load replaces are dropped when they arrive.
    m_loadingMore = false;
    const PlantsQuery::Scope sc = scope();
    if (sc.orgId.isEmpty()) {
        setLoading(false);
        co_return;
    }
    SupabaseClient &client = SupabaseClient::shared();
    const bool grouped = groupedView();
    std::exception_ptr failure;
    if (grouped) {
        auto pageTask = capture(
            client.select<PlantBatch>(QStringLiteral("plant_batches"), PlantsQuery::batchesPage(sc, 0, kPageSize)));
        auto cultivarsTask =
            capture(client.select<Cultivar>(QStringLiteral("cultivars"), PlantsQuery::cultivars(sc.orgId)));
        auto locationsTask =
            capture(client.selectAll<Location>(QStringLiteral("locations"), PlantsQuery::locations(sc), 1000));
        auto page = co_await std::move(pageTask);
        auto cultivars = co_await std::move(cultivarsTask);
        auto locations = co_await std::move(locationsTask);
        if (!ticket)
            co_return;
        failure = page.error ? page.error : cultivars.error ? cultivars.error : locations.error;
        if (!failure) {
            const bool more = page.value->size() == kPageSize;
            const QList<PlantBatch> firstPage = *page.value;
            m_batches.replace(*page.value);
            m_hasMoreBatches = more;
            setLookups(*locations.value, *cultivars.value);
            if (isDefaultGrouped())
                cacheSlot.saveJson(QJsonObject{{QStringLiteral("batches"), toJsonArray(firstPage)},
                                               {QStringLiteral("locations"), toJsonArray(m_locations)},
                                               {QStringLiteral("cultivars"), toJsonArray(m_cultivars)},
                                               {QStringLiteral("hasMore"), more}});
        }
    } else {
        // The lot filtered on is read again first: a tag given to it, plants split off or the
        // whole lot moved since it was opened show in the chip and in which plants are listed.
        std::optional<PlantBatch> lot = m_batchFilter;
        if (lot) {
            // Followed by its group, else by one of its plants listed before, wherever they stand now.
            auto lotRows = co_await capture(PlantLotViewModel::follow(sc.orgId, *lot, m_batchFilterPlant));
            if (!ticket)
                co_return;
            if (lotRows.error) {
                setErrorText(UserFacingError::message(lotRows.error));
                setLoading(false);
                emit loadingChanged();
                co_return;
            }
            lot = lotRows.value->lot;
            if (lotRows.value->gone != m_batchFilterGone) {
                m_batchFilterGone = lotRows.value->gone;
                emit viewChanged();
            }
            if (m_batchFilter && !(*lot == *m_batchFilter)) {
                const bool elsewhere = lot->id() != m_batchFilter->id();
                m_batchFilter = lot;
                emit viewChanged();
                // A lot now in another stage or space is another list: this load's
                // pages no longer belong to it, so the list is read for it anew.
                if (elsewhere) {
                    startLoad();
                    co_return;
                }
            }
        }
        auto pageTask = capture(
            client.select<Plant>(QStringLiteral("plants"), PlantsQuery::plantsPage(sc, m_search, lot, 0, kPageSize)));
        auto locationsTask =
            capture(client.selectAll<Location>(QStringLiteral("locations"), PlantsQuery::locations(sc), 1000));
        auto cultivarsTask =
            capture(client.select<Cultivar>(QStringLiteral("cultivars"), PlantsQuery::cultivars(sc.orgId)));
        auto page = co_await std::move(pageTask);
        auto locations = co_await std::move(locationsTask);
        auto cultivars = co_await std::move(cultivarsTask);
        if (!ticket)
            co_return;
        failure = page.error ? page.error : locations.error ? locations.error : cultivars.error;
        if (!failure) {
            m_hasMorePlants = page.value->size() == kPageSize;
            m_lastPaged = page.value->isEmpty() ? std::nullopt : std::optional(page.value->last());
            // A plant of the lot, to follow it by once its group no longer tells where it went.
            if (lot && !page.value->isEmpty() && m_search.isEmpty())
                m_batchFilterPlant = page.value->first().id;
            m_plants.replace(*page.value);
            setLookups(*locations.value, *cultivars.value);
        }
    }
    setErrorText(failure ? UserFacingError::message(failure) : QString());
    setLoading(false);
    emit loadingChanged();
}

void PlantsViewModel::loadMore()
{
    start(groupedView() ? loadMoreBatches() : loadMorePlants());
}

QCoro::Task<> PlantsViewModel::loadMorePlants(int limit)
{
    if (m_loadingMore || !m_lastPaged)
        co_return;
    const LoadGuard::Ticket ticket = loads().join();
    m_loadingMore = true;
    emit loadingChanged();
    QString failure;
    try {
        const auto page = co_await readPlantsAfter(scope(), m_search, m_batchFilter, *m_lastPaged, limit);
        if (!ticket)
            co_return;
        const bool appended = co_await appendInSlices(m_plants, page, ticket);
        if (!appended)
            co_return;
        if (!page.isEmpty())
            m_lastPaged = page.last();
        m_hasMorePlants = page.size() == limit;
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!ticket)
        co_return;
    setErrorText(failure);
    m_loadingMore = false;
    emit loadingChanged();
    emit selectionChanged();
}

QCoro::Task<> PlantsViewModel::loadMoreBatches()
{
    if (m_loadingMore)
        co_return;
    const LoadGuard::Ticket ticket = loads().join();
    m_loadingMore = true;
    emit loadingChanged();
    QString failure;
    try {
        const auto page = co_await SupabaseClient::shared().selectOffThread<PlantBatch>(
            QStringLiteral("plant_batches"), PlantsQuery::batchesPage(scope(), m_batches.rowCount(), kPageSize));
        if (!ticket)
            co_return;
        const bool appended = co_await appendInSlices(m_batches, page, ticket);
        if (!appended)
            co_return;
        m_hasMoreBatches = page.size() == kPageSize;
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!ticket)
        co_return;
    setErrorText(failure);
    m_loadingMore = false;
    emit loadingChanged();
    emit selectionChanged();
}

// ---- flash and hint --------------------------------------------------------------

void PlantsViewModel::showFlash(const QString &text)
{
    ScreenModel::showFlash(text, std::chrono::seconds(4));
}

QString PlantsViewModel::hint() const
{
    // The tip names Unassign tags: no tip where that action is not offered.
    if (!m_selection.isEmpty())
        return canUpdateSelection()
                   ? translated(QStringLiteral(
                         "Tip: Select tag range, then Unassign tags to clear a sticker run in one step."))
                   : QString();
    if (groupedView())
        return translated(QStringLiteral("Tap batches to select them (or use Select All), then choose an action."));
    return translated(QStringLiteral("Tap plants to select them (or Select tag range), then choose an action."));
}

QString PlantsViewModel::moveFlashText(qint64 moved)
{
    return translatedWith(QStringLiteral("Moved {0} {0:plant|plants} — queued for Metrc."), {QString::number(moved)});
}

// ---- bulk actions ----------------------------------------------------------------

std::optional<QList<Location>> PlantsViewModel::moveDestinations(const QList<Plant> &plants,
                                                                 const QList<Location> &spaces)
{
    QString farm;
    for (const Plant &p : plants) {
        if (!farm.isEmpty() && p.premises_id != farm)
            return std::nullopt;
        farm = p.premises_id;
    }
    QList<Location> out;
    for (const Location &l : spaces)
        if (l.premises_id == farm)
            out.append(l);
    return out;
}

void PlantsViewModel::startAction(const QString &action)
{
    if (action == QLatin1String("scan")) {
        emit sheetRequested(QStringLiteral("TagScanSheet"), {}, action);
        return;
    }
    if (action == QLatin1String("addPlants")) {
        // The farms of the organization; the view binds the sheet's spaces and
        // cultivars to spaceList and cultivarList.
        QVariantList farms;
        if (const AppModel *app = AppModel::instance())
            for (const Premises &p : app->farms())
                farms.append(p.toJson().toVariantMap());
        emit sheetRequested(QStringLiteral("AddPlantsSheet"), {{QStringLiteral("premises"), farms}}, action);
        return;
    }
    if (m_selection.isEmpty() || m_resolvingAction)
        return;
    start(runAction(action));
}

QCoro::Task<> PlantsViewModel::runAction(QString action)
{
    QPointer self(this);
    const QList<Plant> singles = selectedIndividualPlants();
    const QList<PlantBatch> lots = selectedBatches();
    if (action == QLatin1String("harvest") && singles.isEmpty() && lots.size() == 1) {
        m_harvestBatchTarget = lots.first();
        openSheetFor(QStringLiteral("harvestLot"));
        co_return;
    }
    const bool lotTargets = action == QLatin1String("stage") || action == QLatin1String("destroy");
    if (lotTargets && singles.isEmpty() && !lots.isEmpty()) {
        m_actionPlants.clear();
        m_actionBatchTargets.clear();
        for (const PlantBatch &b : lots)
            m_actionBatchTargets.append(
                QVariantMap{{QStringLiteral("groupId"), b.group_id},
                            {QStringLiteral("fromLocation"), b.location_id ? QVariant(*b.location_id) : QVariant()},
                            {QStringLiteral("stage"), b.lifecycle_stage},
                            {QStringLiteral("count"), b.plant_count},
                            {QStringLiteral("firstTag"), b.first_tag ? QVariant(*b.first_tag) : QVariant()},
                            {QStringLiteral("lastTag"), b.last_tag ? QVariant(*b.last_tag) : QVariant()}});
        openSheetFor(action);
        co_return;
    }
    // The plant procedures take at most kMaxPlantsAtOnce plants a call; a larger
    // selection is refused here, in words, before any sheet opens.
    if (const auto refusal = tooManyPlants(m_selection.plantCount())) {
        refuseSelection(*refusal);
        co_return;
    }
    m_resolvingAction = true;
    m_actionBatchTargets.clear();
    emit selectionChanged();
    QList<Plant> resolved;
    QString failure;
    try {
        resolved = co_await resolveSelectedPlants();
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    m_resolvingAction = false;
    emit selectionChanged();
    if (!failure.isEmpty()) {
        setErrorText(failure);
        co_return;
    }
    if (resolved.isEmpty()) {
        // A sheet with no plants could only fail or do nothing: say so here instead.
        refuseSelection(translated(QStringLiteral("None of the selected plants could be found.")));
        co_return;
    }
    if (const auto refusal = tooManyPlants(resolved.size())) {
        refuseSelection(*refusal);
        co_return;
    }
    m_actionPlants = resolved;
    openSheetFor(action);
}

void PlantsViewModel::refuseSelection(const QString &text)
{
    setErrorText(text);
    m_selectionRefusal = text;
}

std::optional<QString> PlantsViewModel::tooManyPlants(qint64 count)
{
    if (count <= kMaxPlantsAtOnce)
        return std::nullopt;
    return translatedWith(QStringLiteral("At most 10,000 plants are taken at once, and {0} are selected. Select "
                                         "fewer, or select whole lots to change their stage or destroy them."),
                          {NumberFormat::whole(count)});
}

void PlantsViewModel::openSheetFor(const QString &action)
{
    QVariantList plantIds;
    QVariantList stages;
    QVariantList plantMaps;
    for (const Plant &p : std::as_const(m_actionPlants)) {
        plantIds.append(p.id);
        stages.append(p.lifecycle_stage);
        plantMaps.append(p.toJson().toVariantMap());
    }
    QVariantList locations;
    for (const Location &l : std::as_const(m_locations))
        locations.append(locationMap(l));

    if (action == QLatin1String("move")) {
        // "All farms" lists every farm's spaces; the backend refuses a move to another farm.
        const auto destinations = moveDestinations(m_actionPlants, m_locations);
        if (!destinations) {
            refuseSelection(translated(QStringLiteral(
                "These plants are on more than one farm. A move stays within one farm: select plants of one farm.")));
            return;
        }
        QVariantList farmSpaces;
        for (const Location &l : *destinations)
            farmSpaces.append(locationMap(l));
        emit sheetRequested(QStringLiteral("MovePlantsSheet"),
                            {{QStringLiteral("locations"), farmSpaces}, {QStringLiteral("plantIds"), plantIds}},
                            action);
    } else if (action == QLatin1String("harvest")) {
        emit sheetRequested(QStringLiteral("HarvestPlantsSheet"),
                            {{QStringLiteral("plants"), plantMaps}, {QStringLiteral("locations"), locations}}, action);
    } else if (action == QLatin1String("harvestLot") && m_harvestBatchTarget) {
        QVariant cultivarName;
        if (m_harvestBatchTarget->cultivar_id)
            for (const Cultivar &c : std::as_const(m_cultivars))
                if (c.id == *m_harvestBatchTarget->cultivar_id) {
                    cultivarName = c.name;
                    break;
                }
        emit sheetRequested(QStringLiteral("HarvestLotSheet"),
                            {{QStringLiteral("batch"), m_harvestBatchTarget->toJson().toVariantMap()},
                             {QStringLiteral("locations"), locations},
                             {QStringLiteral("cultivarName"), cultivarName}},
                            QStringLiteral("harvest"));
    } else if (action == QLatin1String("assignTags")) {
        QSet<QString> farms;
        QSet<QString> spaces;
        for (const Plant &p : std::as_const(m_actionPlants)) {
            farms.insert(p.premises_id);
            if (p.location_id)
                spaces.insert(*p.location_id);
        }
        emit sheetRequested(
            QStringLiteral("BulkAssignTagsSheet"),
            {{QStringLiteral("plantIds"), plantIds},
             {QStringLiteral("premisesId"), farms.size() == 1 ? QVariant(*farms.cbegin()) : QVariant()},
             {QStringLiteral("locationId"), spaces.size() == 1 ? QVariant(*spaces.cbegin()) : QVariant()}},
            action);
    } else if (action == QLatin1String("unassignTags")) {
        emit sheetRequested(QStringLiteral("BulkRemoveTagsSheet"), {{QStringLiteral("plantIds"), plantIds}}, action);
    } else if (action == QLatin1String("stage") || action == QLatin1String("health") ||
               action == QLatin1String("destroy")) {
        emit sheetRequested(QStringLiteral("PlantStatusSheet"),
                            {{QStringLiteral("mode"), action},
                             {QStringLiteral("plantIds"), plantIds},
                             {QStringLiteral("batchTargets"), m_actionBatchTargets},
                             {QStringLiteral("currentStages"), stages}},
                            action);
    }
}

void PlantsViewModel::actionFinished(const QString &action, const QVariant &value)
{
    if (action == QLatin1String("scan"))
        return;
    QString text;
    if (action == QLatin1String("move"))
        text = moveFlashText(value.toLongLong());
    else if (action == QLatin1String("harvest"))
        text = translated(QStringLiteral("Harvest created."));
    else if (action == QLatin1String("addPlants"))
        text = SpaceDetail::addedFlash(value.toLongLong(), [](const QString &s) { return translated(s); });
    else
        text = value.toString();
    showFlash(text);
    endSelection();
    startLoad();
}

void PlantsViewModel::actionRefused(const QString &action)
{
    if (action == QLatin1String("scan"))
        return;
    endSelection();
    startLoad();
}
