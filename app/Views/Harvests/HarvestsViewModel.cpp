#include "HarvestsViewModel.h"

#include "backend/Decoding.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "harvests/HarvestRecords.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

using namespace HarvestRecords;

namespace {

const QString kCacheName = QStringLiteral("harvests");
using HarvestRecords::kHarvests;
using HarvestRecords::kPlacements;
using HarvestRecords::kPremises;
const QString kAttachments = QStringLiteral("attachments");
const QString kPhotos = QStringLiteral("photos");
const QString kDocumentsRead = QStringLiteral("documents.read");
// A signed address this close to its end is asked for again.
constexpr qint64 kResignMarginSeconds = 600;
constexpr int kSignedSeconds = 3600;

AppModel *app()
{
    return AppModel::instance();
}

QString orgId()
{
    return app() ? app()->orgId() : QString();
}

std::optional<QPair<QString, QString>> farmScope()
{
    return app() ? app()->farmScopeFilter() : std::nullopt;
}

QString selectedFarm()
{
    return app() ? app()->selectedFarmId() : QString();
}

} // namespace

HarvestsViewModel::Snapshot HarvestsViewModel::Snapshot::fromJson(const QJsonObject &o)
{
    Snapshot s;
    for (const QJsonValue &v : Decode::array(o, QStringLiteral("harvests")))
        s.harvests.append(HarvestBatch::fromJson(v.toObject()));
    for (const QJsonValue &v : Decode::array(o, QStringLiteral("farms")))
        s.farms.append(Premises::fromJson(v.toObject()));
    return s;
}

QJsonObject HarvestsViewModel::Snapshot::toJson() const
{
    QJsonArray h;
    for (const HarvestBatch &b : harvests)
        h.append(b.toJson());
    QJsonArray f;
    for (const Premises &p : farms)
        f.append(p.toJson());
    return {{QStringLiteral("harvests"), h}, {QStringLiteral("farms"), f}};
}

HarvestsViewModel::HarvestsViewModel(QObject *parent) : ScreenModel(parent)
{
    // Each row offers finishing by its own farm's grants.
    connect(this, &ScreenModel::capabilitiesChanged, this, &HarvestsViewModel::rebuildRows);
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(300);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] {
        if (app() && app()->phase() == AppModel::SignedIn)
            start(runSearch());
    });
    // Signed photo addresses last an hour; those near their end are renewed.
    m_resign.setInterval(5 * 60 * 1000);
    connect(&m_resign, &QTimer::timeout, this, [this] { start(loadThumbnails()); });
    if (AppModel *model = app()) {
        connect(model, &AppModel::selectedFarmIdChanged, this, [this] {
            hydrate();
            load();
        });
        connect(model, &AppModel::permissionsChanged, this, &HarvestsViewModel::rebuildRows);
    }
    reloadOn(ChangeNotice::Harvests | ChangeNotice::Spaces | ChangeNotice::Documents | ChangeNotice::Farms,
             [this] { load(); });
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        m_rows.refreshTexts();
        emit contentChanged();
    });
}

QVariantList HarvestsViewModel::dryingRooms() const
{
    QVariantList out;
    for (const DryingRoomSummary &s : m_dryingRooms) {
        QStringList names;
        for (qsizetype i = 0; i < s.batches.size() && i < 3; ++i)
            names.append(s.batches.at(i).name);
        QString batchLine = names.join(QStringLiteral(", "));
        if (s.batches.size() > 3)
            batchLine += QStringLiteral(" +");
        const QString harvests =
            Translator::shared().t(s.batchCount == 1 ? QStringLiteral("harvest") : QStringLiteral("harvests"));
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("name"), s.name},
                               {QStringLiteral("subtitle"),
                                s.farmName + QStringLiteral(" · ") + QString::number(s.batchCount) + u' ' + harvests},
                               {QStringLiteral("batchLine"), batchLine},
                               {QStringLiteral("plantCount"), s.plantCount}});
    }
    return out;
}

void HarvestsViewModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit filtersChanged();
    rebuildRows();
    m_searchDelay.start();
}

void HarvestsViewModel::setStatusFilter(const QString &filter)
{
    if (filter == m_statusFilter)
        return;
    m_statusFilter = filter;
    emit filtersChanged();
    rebuildRows();
}

void HarvestsViewModel::setNeedsWeightOnly(bool on)
{
    if (on == m_needsWeightOnly)
        return;
    m_needsWeightOnly = on;
    emit filtersChanged();
    rebuildRows();
}

bool HarvestsViewModel::hasActiveFilters() const
{
    return m_statusFilter != QLatin1String("all") || m_needsWeightOnly ||
           !DecimalInput::trimHorizontal(m_search).isEmpty();
}

void HarvestsViewModel::clearFilters()
{
    m_statusFilter = QStringLiteral("all");
    m_needsWeightOnly = false;
    m_search.clear();
    m_searchRows.clear();
    emit filtersChanged();
    rebuildRows();
}

QVariantMap HarvestsViewModel::harvest(const QString &id) const
{
    for (const QList<HarvestBatch> *list : {&m_harvests, &m_searchRows})
        for (const HarvestBatch &h : *list)
            if (h.id == id)
                return {{QStringLiteral("id"), h.id}, {QStringLiteral("batchName"), h.batch_name}};
    return {};
}

QList<HarvestBatch> HarvestsViewModel::visibleHarvests(const QList<HarvestBatch> &loaded,
                                                       const QList<HarvestBatch> &found, const QString &statusFilter,
                                                       bool needsWeightOnly, const QString &search)
{
    const QString term = DecimalInput::trimHorizontal(search);
    QList<HarvestBatch> rows = loaded;
    if (!term.isEmpty()) {
        QSet<QString> ids;
        for (const HarvestBatch &h : loaded)
            ids.insert(h.id);
        for (const HarvestBatch &h : found)
            if (!ids.contains(h.id))
                rows.append(h);
    }
    QList<HarvestBatch> out;
    for (const HarvestBatch &h : rows) {
        if (!matchesStatusFilter(h.status, statusFilter))
            continue;
        // Every harvest without a selected wet weight, drying or packed ones too: the
        // list is where a weight missing past cutting is found and recorded.
        if (needsWeightOnly && h.selected_wet_weight_g.has_value())
            continue;
        if (!term.isEmpty() && !h.batch_name.contains(term, Qt::CaseInsensitive))
            continue;
        out.append(h);
    }
    return out;
}

void HarvestsViewModel::rebuildRows()
{
    m_rows.setRows(visibleHarvests(m_harvests, m_searchRows, m_statusFilter, m_needsWeightOnly, m_search), m_farmNames,
                   [](const QString &farmId) { return can(QStringLiteral("harvests.update"), farmId); });
    QHash<QString, QUrl> urls;
    for (auto it = m_thumbnails.constBegin(); it != m_thumbnails.constEnd(); ++it)
        urls.insert(it.key(), it->url);
    m_rows.setThumbnails(urls);
    emit contentChanged();
}

void HarvestsViewModel::hydrate()
{
    if (!app())
        return;
    const auto snapshot = ScreenCache::load<Snapshot>(kCacheName, app()->cacheScope());
    if (!snapshot)
        return;
    m_harvests = snapshot->harvests;
    m_farmNames.clear();
    for (const Premises &p : snapshot->farms)
        m_farmNames.insert(p.id, p.name);
    m_loading = false;
    rebuildRows();
}

void HarvestsViewModel::appear()
{
    hydrate();
    load();
    m_resign.start();
}

void HarvestsViewModel::load()
{
    // Nothing to load before a session with an organization exists.
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(runLoad(), true);
}

QCoro::Task<> HarvestsViewModel::runLoad()
{
    QPointer<HarvestsViewModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const QString org = orgId();
    const QString farmAtStart = selectedFarm();
    const auto scope = farmScope();
    const auto cacheSlot = app() ? app()->cacheSlot(kCacheName) : ScreenCache::Slot(kCacheName, {});
    auto &client = SupabaseClient::shared();

    auto harvests = client.select<HarvestBatch>(kHarvests, listQuery(org, scope));
    auto farms = client.select<Premises>(kPremises, farmsQuery(org));
    auto placements = client.select<DryingPlacementRow>(kPlacements, dryingPlacementsQuery(org, scope));

    QList<HarvestBatch> harvestRows;
    QList<Premises> farmRows;
    QList<DryingPlacementRow> placementRows;
    std::exception_ptr failure;
    try {
        harvestRows = co_await std::move(harvests);
        farmRows = co_await std::move(farms);
        placementRows = co_await std::move(placements);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest load applies, and never one started under another farm scope.
    if (!self || !ticket || selectedFarm() != farmAtStart)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        m_harvests = harvestRows;
        m_farmNames.clear();
        for (const Premises &p : farmRows)
            m_farmNames.insert(p.id, p.name);
        cacheSlot.save(Snapshot{harvestRows, farmRows});
        m_dryingRooms = dryingSummaries(placementRows, m_farmNames);
        setErrorText({});
    }
    m_loading = false;
    rebuildRows();
    emit loadFinished();
    if (!DecimalInput::trimHorizontal(m_search).isEmpty())
        start(runSearch());
    co_await loadThumbnails();
}

QCoro::Task<> HarvestsViewModel::runSearch()
{
    QPointer<HarvestsViewModel> self(this);
    const LoadGuard::Ticket ticket = m_searches.begin();
    const QString term = DecimalInput::trimHorizontal(m_search);
    if (term.isEmpty()) {
        m_searchRows.clear();
        rebuildRows();
        co_return;
    }
    const QString farmAtStart = selectedFarm();
    const QList<HarvestBatch> found =
        co_await SupabaseClient::shared().select<HarvestBatch>(kHarvests, listQuery(orgId(), farmScope(), term));
    if (!ticket || selectedFarm() != farmAtStart)
        co_return;
    m_searchRows = found;
    rebuildRows();
}

QCoro::Task<> HarvestsViewModel::loadThumbnails()
{
    QPointer<HarvestsViewModel> self(this);
    // One signing pass at a time, each address asked for in turn through the one
    // client, so a token refresh never races another.
    if (m_signing || !app() || !app()->canOnAnyFarm(kDocumentsRead))
        co_return;
    m_signing = true;
    auto &client = SupabaseClient::shared();
    QList<ThumbnailRow> rows;
    try {
        rows = co_await client.select<ThumbnailRow>(kAttachments, thumbnailsQuery(orgId()));
    } catch (...) {
        if (self)
            m_signing = false;
        co_return;
    }
    if (!self)
        co_return;
    QSet<QString> seen;
    for (const ThumbnailRow &row : rows) {
        if (seen.contains(row.entity_id))
            continue;
        seen.insert(row.entity_id);
        const auto known = m_thumbnails.constFind(row.entity_id);
        if (known != m_thumbnails.constEnd() && known->path == row.storage_path &&
            QDateTime::currentDateTimeUtc().secsTo(known->expires) > kResignMarginSeconds)
            continue;
        std::optional<QUrl> url;
        try {
            url = co_await client.signedURL(kPhotos, row.storage_path, kSignedSeconds);
        } catch (...) {
            url.reset();
        }
        if (!self)
            co_return;
        if (url)
            m_thumbnails.insert(row.entity_id,
                                {row.storage_path, *url, QDateTime::currentDateTimeUtc().addSecs(kSignedSeconds)});
        else
            m_thumbnails.remove(row.entity_id);
        QHash<QString, QUrl> urls;
        for (auto it = m_thumbnails.constBegin(); it != m_thumbnails.constEnd(); ++it)
            urls.insert(it.key(), it->url);
        m_rows.setThumbnails(urls);
    }
    m_signing = false;
    emit thumbnailsFinished();
}
