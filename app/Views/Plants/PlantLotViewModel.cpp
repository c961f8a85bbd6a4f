#include "PlantLotViewModel.h"

#include "LotSheetModels.h"
#include "PlantsQuery.h"
#include "backend/Captured.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/PlantLifecycle.h"
#include "models/ReadableLabel.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "spaces/SpaceDetail.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

QString shortDate(const QDate &date)
{
    return DateText::abbreviatedDate(QDateTime(date, QTime(12, 0)));
}

} // namespace

// --- rows ------------------------------------------------------------------------------------

QVariant LotTagRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Plant &p = m_rows.at(index.row());
    switch (role) {
    case PlantIdRole:
        return p.id;
    case PlantRole:
        return p.toJson().toVariantMap();
    case StageRole:
        return p.lifecycle_stage;
    default:
        return {};
    }
}

QHash<int, QByteArray> LotTagRows::roleNames() const
{
    return {{PlantIdRole, "plantId"}, {PlantRole, "plant"}, {StageRole, "stage"}};
}

void LotTagRows::replace(const QList<Plant> &rows)
{
    beginResetModel();
    m_rows.clear();
    m_ids.clear();
    endResetModel();
    appendNew(rows);
}

qsizetype LotTagRows::appendNew(const QList<Plant> &rows)
{
    QList<Plant> fresh;
    for (const Plant &p : rows) {
        if (m_ids.contains(p.id))
            continue;
        m_ids.insert(p.id);
        fresh.append(p);
    }
    if (fresh.isEmpty())
        return 0;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size() - 1));
    m_rows.append(fresh);
    endInsertRows();
    return fresh.size();
}

// --- screen ----------------------------------------------------------------------------------

PlantLotViewModel::PlantLotViewModel(QObject *parent) : ScreenModel(parent), m_rows(this)
{
    connect(this, &PlantLotViewModel::batchChanged, this, &ScreenModel::capabilitiesChanged);
    // The header's count, title and dates are words of the app's language.
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit batchChanged();
        emit listChanged();
    });
    reloadOn(ChangeNotice::Plants | ChangeNotice::Lots | ChangeNotice::Tags | ChangeNotice::Spaces |
                 ChangeNotice::Harvests,
             [this] { reload(); });
}

void PlantLotViewModel::setBatch(const QVariantMap &batch)
{
    m_batch = LotSheetModel::readBatch(batch);
    emit batchChanged();
}

QString PlantLotViewModel::orgId() const
{
    AppModel *app = AppModel::instance();
    return app ? app->orgId() : QString();
}

QString PlantLotViewModel::title() const
{
    return m_batch.tagLabel().value_or(translated(QStringLiteral("Batch")));
}

QString PlantLotViewModel::countLine() const
{
    return QString::number(m_batch.plant_count) + u' ' +
           translated(m_batch.plant_count == 1 ? QStringLiteral("plant") : QStringLiteral("plants"));
}

std::optional<QDate> PlantLotViewModel::floweringSince() const
{
    std::optional<QDate> earliest;
    for (const Plant &p : m_rows.rows())
        if (p.flowering_date && (!earliest || *p.flowering_date < *earliest))
            earliest = p.flowering_date;
    return earliest;
}

QVariantMap PlantLotViewModel::dateLine() const
{
    const QString &stage = m_batch.lifecycle_stage;
    if (stage == QLatin1String("flowering")) {
        if (const auto since = floweringSince())
            return {{"text", translated(QStringLiteral("Flowering since")) + u' ' + shortDate(*since)},
                    {"symbol", QStringLiteral("sun.max")},
                    {"tone", QStringLiteral("amber")}};
        return {{"text", translated(QStringLiteral("Flowering start date not recorded"))},
                {"symbol", QStringLiteral("questionmark.circle")},
                {"tone", QStringLiteral("faint")}};
    }
    if ((stage == QLatin1String("immature") || stage == QLatin1String("vegetative")) && m_batch.planting_date)
        return {{"text", translated(QStringLiteral("Planted")) + u' ' + shortDate(*m_batch.planting_date) +
                             QStringLiteral(" · ") + translated(QStringLiteral("not yet flowering"))},
                {"symbol", QStringLiteral("leaf")},
                {"tone", QStringLiteral("muted")}};
    return {};
}

QString PlantLotViewModel::tagsHeaderCount() const
{
    return m_batch.plant_count >= 1 ? NumberFormat::whole(m_batch.plant_count) : QString();
}

bool PlantLotViewModel::morePlantsThan(bool fullPage) const
{
    // A full page of a lot that holds no more plants than are listed is its last:
    // offering more would only read an empty page.
    return fullPage && loadedCount() < m_batch.plant_count;
}

QString PlantLotViewModel::loadMoreText() const
{
    return translatedWith(QStringLiteral("Load more tags ({0} of {1})"),
                          {QString::number(loadedCount()), QString::number(m_batch.plant_count)});
}

QString PlantLotViewModel::loadAllText() const
{
    return translated(QStringLiteral("Load all tags")) + QStringLiteral(" (") +
           NumberFormat::whole(m_batch.plant_count) + u')';
}

QString PlantLotViewModel::loadingAllText() const
{
    return translatedWith(QStringLiteral("Loading all tags… ({0} of {1})"),
                          {NumberFormat::whole(loadedCount()), NumberFormat::whole(m_batch.plant_count)});
}

QVariantList PlantLotViewModel::splitDestinations() const
{
    QVariantList out;
    for (const Location &l : m_locations) {
        const bool growing = !l.purposes || l.purposes->contains(QStringLiteral("growing"));
        if (growing && (!m_batch.location_id || l.id != *m_batch.location_id))
            out.append(QVariantMap{{"id", l.id}, {"name", l.name}});
    }
    return out;
}

void PlantLotViewModel::fail(std::exception_ptr error)
{
    setErrorText(UserFacingError::localizedDescription(error));
}

void PlantLotViewModel::reload()
{
    start(load());
}

void PlantLotViewModel::loadMore()
{
    start(loadMoreTags());
}

void PlantLotViewModel::loadAll()
{
    start(loadAllTags());
}

void PlantLotViewModel::assignTags()
{
    start(beginAssignTags());
}

PlantBatch PlantLotViewModel::followed(const PlantBatch &shown, const QList<PlantBatch> &rows)
{
    for (const PlantBatch &row : rows)
        if (row.lifecycle_stage == shown.lifecycle_stage && row.location_id == shown.location_id)
            return row;
    if (rows.size() == 1)
        return rows.first();
    PlantBatch gone = shown;
    gone.plant_count = 0;
    gone.untagged_count = 0;
    gone.first_tag.reset();
    gone.last_tag.reset();
    return gone;
}

QCoro::Task<PlantLotViewModel::Followed> PlantLotViewModel::follow(QString orgId, PlantBatch shown, QString plantId)
{
    SupabaseClient &client = SupabaseClient::shared();
    const QList<PlantBatch> rows =
        co_await client.select<PlantBatch>(QStringLiteral("plant_batches"), PlantsQuery::lotRows(orgId, shown));
    const PlantBatch byGroup = followed(shown, rows);
    if (byGroup.plant_count > 0)
        co_return Followed{byGroup, false};
    if (!plantId.isEmpty()) {
        const QJsonArray plants =
            co_await client.selectJson(QStringLiteral("plants"), PlantsQuery::plantWhereabouts(orgId, plantId));
        if (!plants.isEmpty()) {
            const QJsonObject plant = plants.first().toObject();
            const QString group = plant.value(QStringLiteral("batch_id")).isString()
                                      ? plant.value(QStringLiteral("batch_id")).toString()
                                      : plant.value(QStringLiteral("id")).toString();
            const QJsonValue space = plant.value(QStringLiteral("location_id"));
            const std::optional<QString> location =
                space.isString() ? std::optional<QString>(space.toString()) : std::nullopt;
            const QList<PlantBatch> there = co_await client.select<PlantBatch>(
                QStringLiteral("plant_batches"),
                PlantsQuery::lotRowAt(orgId, group, plant.value(QStringLiteral("lifecycle_stage")).toString(),
                                      location));
            if (!there.isEmpty())
                co_return Followed{there.first(), false};
        }
    }
    // None of its plants stand anywhere: the shown lot, empty, keeps its name.
    PlantBatch gone = shown;
    gone.plant_count = 0;
    gone.untagged_count = 0;
    co_return Followed{gone, true};
}

QString PlantLotViewModel::whatBecameOf(const PlantBatch &before, const Followed &now, const QList<Location> &spaces)
{
    if (now.gone)
        return translated(QStringLiteral("None of this lot's plants are left: they were removed or undone since."));
    if (now.lot.location_id != before.location_id) {
        QString name;
        for (const Location &l : spaces)
            if (now.lot.location_id && l.id == *now.lot.location_id)
                name = l.name;
        if (!name.isEmpty())
            return translatedWith(QStringLiteral("This lot has moved to {0} since."), {name});
        return translated(QStringLiteral("This lot has moved to another space since."));
    }
    if (now.lot.lifecycle_stage != before.lifecycle_stage)
        return translatedWith(QStringLiteral("This lot is in the {0} stage now."),
                              {translated(readableLabel(now.lot.lifecycle_stage))});
    if (now.lot.plant_count != before.plant_count)
        return translatedWith(QStringLiteral("This lot holds {0} {0:plant|plants} now."),
                              {QString::number(now.lot.plant_count)});
    return {};
}

QCoro::Task<> PlantLotViewModel::load()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    SupabaseClient &client = SupabaseClient::shared();
    const QString org = orgId();
    PlantsQuery::Scope farm{
        org,
        QPair<QString, QString>(QStringLiteral("premises_id"), QStringLiteral("eq.") + m_batch.premises_id),
        {},
        {}};
    auto spacesTask = capture(client.select<Location>(QStringLiteral("locations"), PlantsQuery::locations(farm)));
    // The lot first: a lot moved or changed as a whole is listed where it is now.
    const QString listedPlant = m_rows.rows().isEmpty() ? QString() : m_rows.rows().first().id;
    auto lotRows = co_await capture(follow(org, m_batch, listedPlant));
    if (!ticket)
        co_return;
    const PlantBatch lot = lotRows.error ? m_batch : lotRows.value->lot;
    auto page = co_await capture(
        client.select<Plant>(QStringLiteral("plants"), PlantsQuery::lotTagPage(org, lot, 0, kTagPageSize)));
    auto spaces = co_await std::move(spacesTask);
    // Only the newest load applies: an older one finishing late changes nothing.
    if (!ticket)
        co_return;
    if (lotRows.error || page.error || spaces.error) {
        fail(lotRows.error ? lotRows.error : page.error ? page.error : spaces.error);
    } else {
        const PlantBatch before = m_batch;
        m_locations = *spaces.value;
        if (!(lot == m_batch)) {
            m_batch = lot;
            emit batchChanged();
        }
        ++m_listEpoch;
        m_rows.replace(*page.value);
        m_hasMoreTags = morePlantsThan(page.value->size() == kTagPageSize);
        // After a refusal, or once nothing of the lot is left: what became of it, in words.
        const bool gone = lotRows.value->gone;
        if (m_sayWhatChanged || gone != m_gone) {
            m_gone = gone;
            if (m_sayWhatChanged || gone)
                setChange(Change{before, *lotRows.value});
            else
                setChange(std::nullopt);
        }
        m_sayWhatChanged = false;
        setErrorText({});
    }
    m_loading = false;
    emit listChanged();
}

QCoro::Task<> PlantLotViewModel::loadMoreTags()
{
    if (m_loadingMoreTags)
        co_return;
    QPointer self(this);
    m_loadingMoreTags = true;
    emit listChanged();
    const quint64 epoch = m_listEpoch;
    std::exception_ptr failure;
    QList<Plant> page;
    try {
        page = co_await SupabaseClient::shared().select<Plant>(
            QStringLiteral("plants"), PlantsQuery::lotTagPage(orgId(), m_batch, loadedCount(), kTagPageSize));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loadingMoreTags = false;
    if (failure) {
        fail(failure);
    } else if (epoch == m_listEpoch) {
        // A page asked for a list that a reload replaced meanwhile would leave a gap.
        m_rows.appendNew(page);
        m_hasMoreTags = morePlantsThan(page.size() == kTagPageSize);
        setErrorText({});
    }
    emit listChanged();
}

QCoro::Task<> PlantLotViewModel::loadAllTags()
{
    if (m_loadingAllTags || m_loadingMoreTags)
        co_return;
    QPointer self(this);
    m_loadingAllTags = true;
    emit listChanged();
    const quint64 epoch = m_listEpoch;
    std::exception_ptr failure;
    while (m_hasMoreTags && epoch == m_listEpoch) {
        QList<Plant> page;
        try {
            page = co_await SupabaseClient::shared().select<Plant>(
                QStringLiteral("plants"), PlantsQuery::lotTagPage(orgId(), m_batch, loadedCount(), kLoadAllPageSize));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure || epoch != m_listEpoch)
            break;
        const qsizetype added = m_rows.appendNew(page);
        m_hasMoreTags = morePlantsThan(page.size() == kLoadAllPageSize && added > 0);
        emit listChanged();
    }
    m_loadingAllTags = false;
    if (failure)
        fail(failure);
    else
        setErrorText({});
    emit listChanged();
}

QCoro::Task<> PlantLotViewModel::beginAssignTags()
{
    if (m_resolvingAssignTags)
        co_return;
    QPointer self(this);
    m_resolvingAssignTags = true;
    emit resolvingChanged();
    std::exception_ptr failure;
    QList<IdRow> rows;
    try {
        rows = co_await SupabaseClient::shared().selectAll<IdRow>(
            QStringLiteral("plants"), PlantsQuery::lotPlantIds(orgId(), m_batch, 0, kIdPageSize), kIdPageSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_resolvingAssignTags = false;
    emit resolvingChanged();
    if (failure) {
        fail(failure);
        co_return;
    }
    QVariantList ids;
    ids.reserve(rows.size());
    for (const IdRow &r : std::as_const(rows))
        ids.append(r.id);
    emit assignTagsReady(ids);
}

void PlantLotViewModel::showFlash(const QString &text)
{
    ScreenModel::showFlash(text, std::chrono::seconds(4));
}

QString PlantLotViewModel::spaceName() const
{
    if (m_batch.location_id)
        for (const Location &l : m_locations)
            if (l.id == *m_batch.location_id)
                return l.name;
    return {};
}

QVariantList PlantLotViewModel::locationList() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        out.append(l.toJson().toVariantMap());
    return out;
}

QVariantMap PlantLotViewModel::sheetArguments(const QString &kind, const QVariantList &plantIds) const
{
    const QVariantMap batch = batchMap();
    if (kind == QLatin1String("harvest"))
        return {{"batch", batch}, {"locations", locationList()}};
    if (kind == QLatin1String("harvestTags"))
        return {{"batch", batch}, {"orgId", orgId()}, {"locations", locationList()}};
    if (kind == QLatin1String("split"))
        return {{"batch", batch}, {"destinations", splitDestinations()}};
    if (kind == QLatin1String("stage") || kind == QLatin1String("destroy")) {
        const QVariantMap target{{"groupId", m_batch.group_id},
                                 {"fromLocation", m_batch.location_id.value_or(QString())},
                                 {"stage", m_batch.lifecycle_stage},
                                 {"count", m_batch.plant_count},
                                 {"firstTag", m_batch.first_tag.value_or(QString())},
                                 {"lastTag", m_batch.last_tag.value_or(QString())}};
        return {{"mode", kind},
                {"plantIds", QStringList()},
                {"batchTargets", QVariantList{target}},
                {"currentStages", QStringList()}};
    }
    if (kind == QLatin1String("assignTags"))
        return {{"plantIds", plantIds},
                {"premisesId", m_batch.premises_id},
                {"locationId", m_batch.location_id ? QVariant(*m_batch.location_id) : QVariant()}};
    return {};
}

bool PlantLotViewModel::living() const
{
    return m_batch.plant_count > 0 && !PlantLifecycle::isGone(m_batch.lifecycle_stage);
}

void PlantLotViewModel::sheetRefused(const QString &kind)
{
    Q_UNUSED(kind)
    m_sayWhatChanged = true;
    start(load());
}

void PlantLotViewModel::setChange(std::optional<Change> change)
{
    if (!change && !m_change)
        return;
    m_change = std::move(change);
    emit batchChanged();
}

QString PlantLotViewModel::changeLine() const
{
    // Worded when read, so it follows the app's language.
    return m_change ? whatBecameOf(m_change->before, m_change->now, m_locations) : QString();
}

void PlantLotViewModel::sheetFinished(const QString &kind, const QVariantList &args)
{
    setChange(std::nullopt);
    QString banner;
    if (kind == QLatin1String("harvest"))
        banner = translated(QStringLiteral("Harvest created."));
    else if (kind == QLatin1String("split"))
        banner = SpaceDetail::movedFlash(args.value(0).toLongLong(), args.value(1).toString(), translated);
    else
        banner = args.value(0).toString();
    showFlash(banner);
    start(load());
}
