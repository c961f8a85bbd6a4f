#include "TagsViewModel.h"

#include "backend/FilterText.h"
#include "backend/LoadTrace.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

AppModel *tagsApp()
{
    return AppModel::instance();
}

SupabaseClient::Query inventoryQuery(const QString &premisesId)
{
    return {{QStringLiteral("select"), TagInventoryRow::kColumns},
            {QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId},
            {QStringLiteral("order"), QStringLiteral("uid.asc")}};
}

// The farm's whole inventory in tag order: where each page starts first, then the
// pages side by side, each one range of tag numbers.
QCoro::Task<QList<TagInventoryRow>> readInventory(QString premisesId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_premises"), premisesId);
    params.insert(QStringLiteral("p_page"), TagsViewModel::kPageSize);
    const QByteArray answer = co_await SupabaseClient::shared().rpc(QStringLiteral("get_tag_inventory_bounds"), params);
    QStringList bounds;
    for (const QJsonValue &bound : QJsonDocument::fromJson(answer).array())
        bounds.append(bound.toString());
    co_return co_await SupabaseClient::shared().selectRanges<TagInventoryRow>(
        QStringLiteral("tag_inventory"), inventoryQuery(premisesId), QStringLiteral("uid"), bounds);
}

// The farm's open restock requests, newest first; nothing when the read fails.
QCoro::Task<std::optional<QList<TagRequestTask>>> readTagRequests(QString premisesId)
{
    const SupabaseClient::Query query{
        {QStringLiteral("select"), TagRequestTask::kColumns},
        {QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId},
        {QStringLiteral("task_type"), QStringLiteral("eq.tag_request")},
        {QStringLiteral("status"), FilterText::inList({QStringLiteral("open"), QStringLiteral("in_progress")})},
        {QStringLiteral("order"), QStringLiteral("created_at.desc")}};
    try {
        co_return co_await SupabaseClient::shared().select<TagRequestTask>(QStringLiteral("tasks"), query);
    } catch (...) {
        UserFacingError::log(std::current_exception()); // the banner just stays away
    }
    co_return std::nullopt;
}

// Where the farm's assigned plant tags sit (get_tag_places); nothing when the read fails.
QCoro::Task<QJsonObject> readTagPlaces(QString premisesId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_premises"), premisesId);
    try {
        const QByteArray answer = co_await SupabaseClient::shared().rpc(QStringLiteral("get_tag_places"), params);
        co_return QJsonDocument::fromJson(answer).object();
    } catch (...) {
        UserFacingError::log(std::current_exception()); // those tags show no place
    }
    co_return QJsonObject();
}

} // namespace

TagsViewModel::TagsViewModel(QObject *parent) : ScreenModel(parent)
{
    m_rows.setNameOf([](const std::optional<QString> &id) {
        AppModel *app = tagsApp();
        return app && id ? app->memberName(*id) : QString();
    });
    loads().setScope([this] { return cacheScope(); });
    reloadOn(ChangeNotice::Tags | ChangeNotice::Tasks | ChangeNotice::Plants | ChangeNotice::Lots, [this] { load(); });
    if (AppModel *app = tagsApp()) {
        connect(app, &AppModel::permissionsChanged, this, [this] {
            emit permissionsChanged();
            emit contentChanged();
        });
        connect(app, &AppModel::memberNamesChanged, this, [this] { m_rows.refreshTexts(); });
    }
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        m_rows.refreshTexts();
        emit bannerChanged();
    });
    m_readiness.setSingleShot(true);
    connect(&m_readiness, &QTimer::timeout, this, [this] {
        emit bannerChanged();
        scheduleReadiness();
    });
}

void TagsViewModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    emit inputsChanged();
    // What may be done here is decided on this farm.
    emit permissionsChanged();
    emit contentChanged();
}

QString TagsViewModel::cacheScope() const
{
    const AppModel *app = tagsApp();
    return (app ? app->userId() : QString()) + QLatin1Char('|') + (app ? app->orgId() : QString()) + QLatin1Char('|') +
           m_premisesId;
}

QVariantList TagsViewModel::ranges() const
{
    QVariantList out;
    out.reserve(m_ranges.size());
    for (const AvailableRange &r : m_ranges)
        out.append(QVariantMap{{QStringLiteral("kind"), r.kind},
                               {QStringLiteral("first"), r.first},
                               {QStringLiteral("last"), r.last},
                               {QStringLiteral("count"), r.count}});
    return out;
}

void TagsViewModel::setKindFilter(const QString &filter)
{
    if (filter == m_kindFilter)
        return;
    m_kindFilter = filter;
    rebuildRows();
    emit filtersChanged();
}

void TagsViewModel::setStatusFilter(const QString &filter)
{
    if (filter == m_statusFilter)
        return;
    m_statusFilter = filter;
    rebuildRows();
    emit filtersChanged();
}

bool TagsViewModel::canIssue() const
{
    const AppModel *app = tagsApp();
    // Without a farm the issue sheet offers the farms; on one farm, that farm decides.
    if (m_premisesId.isEmpty())
        return app && app->canOnAnyFarm(QStringLiteral("tags.create"));
    return app && app->can(QStringLiteral("tags.create"), m_premisesId);
}

bool TagsViewModel::canRequest() const
{
    const AppModel *app = tagsApp();
    if (m_premisesId.isEmpty())
        return app && app->canOnAnyFarm(QStringLiteral("plants.update"));
    return app && app->can(QStringLiteral("plants.update"), m_premisesId);
}

QString TagsViewModel::emptyCopy() const
{
    if (canIssue())
        return translated(QStringLiteral("Issue a range to start tracking Metrc tags for this farm."));
    if (canRequest())
        return translated(QStringLiteral("Ask an admin to issue a range, or send a restock request below."));
    return translated(QStringLiteral("Nobody has issued Metrc tags for this farm yet. Ask an admin to issue a range."));
}

QString TagsViewModel::bannerSubtitle() const
{
    return bannerSubtitle(m_requests, nudgeReady(), canNudge());
}

bool TagsViewModel::nudgeReady() const
{
    return !m_requests.isEmpty() && nudgeReady(m_requests.first(), QDateTime::currentDateTimeUtc());
}

void TagsViewModel::appear()
{
    hydrate();
    load();
}

void TagsViewModel::hydrate()
{
    const auto snapshot = ScreenCache::load<TagsSnapshot>(kScreen, cacheScope());
    if (!snapshot)
        return;
    setTags(snapshot->tags);
    setRequests(snapshot->requests);
    setLocations(snapshot->locationByTag);
    setLoading(false);
}

void TagsViewModel::load()
{
    if (m_premisesId.isEmpty())
        return;
    start(runLoad(), true);
}

QCoro::Task<> TagsViewModel::runLoad()
{
    const LoadGuard::Ticket ticket = loads().begin();
    const QString farm = m_premisesId;
    const QString scope = cacheScope();
    setLoading(true);
    setErrorText({});

    // The places are asked beside the inventory: one read for the whole farm.
    auto requests = readTagRequests(farm);
    auto placesRead = readTagPlaces(farm);
    QList<TagInventoryRow> tags;
    std::exception_ptr failure;
    try {
        tags = co_await readInventory(farm);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await std::move(requests); // dropped: the screen keeps what it showed
        co_await std::move(placesRead);
        if (ticket) {
            setErrorText(UserFacingError::message(failure));
            setLoading(false);
            emit loadFinished();
        }
        co_return;
    }
    if (!ticket) {
        co_await std::move(requests);
        co_await std::move(placesRead);
        co_return;
    }
    {
        const LoadTrace::Timed timed(QStringLiteral("apply"), QStringLiteral("tags"));
        setTags(tags);
    }

    QStringList actors;
    for (const TagInventoryRow &row : tags)
        actors += row.actorIds();
    if (AppModel *app = tagsApp(); app && !actors.isEmpty())
        co_await app->resolveNamesAsync(actors);

    const auto openRequests = co_await std::move(requests);
    const QJsonObject placesAnswer = co_await std::move(placesRead);
    if (!ticket)
        co_return;
    setRequests(openRequests.value_or(QList<TagRequestTask>()));

    {
        const LoadTrace::Timed timed(QStringLiteral("apply"), QStringLiteral("tag places"));
        QHash<QString, QString> places;
        applyPlaces(places, placesAnswer);
        setLocations(places);
    }

    // A large farm's snapshot takes longer to encode than its rows take to show:
    // it is written behind the screen, from copies that share the rows' data.
    ScreenCache::saveInBackground(TagsSnapshot{m_tags, m_requests, m_locationByTag}, kScreen, scope);
    setLoading(false);
    emit loadFinished();
}

void TagsViewModel::applyPlaces(QHash<QString, QString> &places, const QJsonObject &answer)
{
    const QJsonObject plants = answer.value(QStringLiteral("plants")).toObject();
    for (auto it = plants.constBegin(); it != plants.constEnd(); ++it) {
        if (it.value().isString())
            places.insert(it.key(), it.value().toString());
    }
    const QJsonObject lots = answer.value(QStringLiteral("lots")).toObject();
    for (auto it = lots.constBegin(); it != lots.constEnd(); ++it) {
        if (it.value().isString() && !places.contains(it.key()))
            places.insert(it.key(), it.value().toString() + QStringLiteral(" · ") + translated(QStringLiteral("lot")));
    }
}

void TagsViewModel::setTags(QList<TagInventoryRow> tags)
{
    const bool hadTags = !m_tags.isEmpty();
    m_tags = std::move(tags);
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    for (const TagInventoryRow &row : m_tags) {
        const bool plant = row.tag_type == QLatin1String("plant");
        const bool package = row.tag_type == QLatin1String("package");
        if (!plant && !package)
            continue;
        const int base = plant ? 0 : 2;
        if (row.status == QLatin1String("available"))
            ++m_counts[base];
        else if (row.status == QLatin1String("assigned"))
            ++m_counts[base + 1];
    }
    m_ranges = availableRanges(m_tags);
    rebuildRows();
    emit contentChanged();
    if (hadTags != !m_tags.isEmpty())
        emit permissionsChanged();
}

void TagsViewModel::setRequests(QList<TagRequestTask> requests)
{
    m_requests = std::move(requests);
    emit bannerChanged();
    scheduleReadiness();
}

void TagsViewModel::setLocations(QHash<QString, QString> places)
{
    m_locationByTag = std::move(places);
    m_rows.setLocations(m_locationByTag);
}

void TagsViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit contentChanged();
}

void TagsViewModel::rebuildRows()
{
    m_rows.setRows(filteredRows(m_tags, m_kindFilter, m_statusFilter));
}

void TagsViewModel::scheduleReadiness()
{
    m_readiness.stop();
    if (m_requests.isEmpty() || !m_requests.first().details || !m_requests.first().details->last_nudge_at)
        return;
    const QDateTime readyAt = m_requests.first().details->last_nudge_at->addSecs(kNudgeCooldownSeconds);
    const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(readyAt);
    if (wait >= 0)
        m_readiness.start(int(std::min<qint64>(wait + 50, 24 * 3600 * 1000)));
}

QList<TagInventoryRow> TagsViewModel::filteredRows(const QList<TagInventoryRow> &tags, const QString &kindFilter,
                                                   const QString &statusFilter)
{
    static const QStringList known{QStringLiteral("available"), QStringLiteral("assigned"), QStringLiteral("damaged"),
                                   QStringLiteral("missing")};
    const bool allKinds = kindFilter == QLatin1String("all");
    const bool allStatuses = statusFilter == QLatin1String("all");
    const bool other = statusFilter == QLatin1String("other");
    QList<TagInventoryRow> out;
    for (const TagInventoryRow &row : tags) {
        if (!allKinds && row.tag_type != kindFilter)
            continue;
        if (!allStatuses && (other ? known.contains(row.status) : row.status != statusFilter))
            continue;
        out.append(row);
    }
    return out;
}

QString TagsViewModel::bannerHeadline(const QList<TagRequestTask> &requests)
{
    if (requests.isEmpty())
        return {};
    if (requests.size() >= 2) {
        qint64 total = 0;
        for (const TagRequestTask &r : requests)
            total += r.details && r.details->expected_tags ? *r.details->expected_tags : 0;
        return translated(QStringLiteral("You have ") + QString::number(requests.size()) +
                          QStringLiteral(" open tag requests — ") + QString::number(total) +
                          QStringLiteral(" tags total"));
    }
    const TagRequestTask &only = requests.first();
    const qint64 quantity = only.details && only.details->expected_tags ? *only.details->expected_tags : 0;
    const QString n = QString::number(quantity);
    const auto kind = only.kindLabel();
    if (kind == QLatin1String("plant"))
        return quantity == 1 ? translated(QStringLiteral("You currently have an open request for ") + n +
                                          QStringLiteral(" plant tag"))
                             : translated(QStringLiteral("You currently have an open request for ") + n +
                                          QStringLiteral(" plant tags"));
    if (kind == QLatin1String("package"))
        return quantity == 1 ? translated(QStringLiteral("You currently have an open request for ") + n +
                                          QStringLiteral(" package tag"))
                             : translated(QStringLiteral("You currently have an open request for ") + n +
                                          QStringLiteral(" package tags"));
    return quantity == 1
               ? translated(QStringLiteral("You currently have an open request for ") + n + QStringLiteral(" tag"))
               : translated(QStringLiteral("You currently have an open request for ") + n + QStringLiteral(" tags"));
}

bool TagsViewModel::nudgeReady(const TagRequestTask &request, const QDateTime &now)
{
    if (!request.details || !request.details->last_nudge_at)
        return true;
    return request.details->last_nudge_at->secsTo(now) >= kNudgeCooldownSeconds;
}

QString TagsViewModel::bannerSubtitle(const QList<TagRequestTask> &requests, bool firstReady, bool canNudge)
{
    if (requests.isEmpty())
        return {};
    // Without the Nudge button the line never points at it.
    if (!canNudge)
        return translated(QStringLiteral("Whoever handles tag orders sees the open requests in Tasks."));
    if (requests.size() >= 2)
        return translated(QStringLiteral("Tap Nudge to remind whoever handles tag orders."));
    return firstReady ? translated(QStringLiteral("Nudge the person who handles tag orders that this is waiting."))
                      : translated(QStringLiteral("A reminder was sent recently — you can nudge again shortly."));
}

QString TagsViewModel::nudgeNotice(const QByteArray &reply)
{
    const QJsonObject o = QJsonDocument::fromJson(reply).object();
    const QJsonValue notified = o.value(QStringLiteral("notified"));
    const QJsonValue limited = o.value(QStringLiteral("rate_limited"));
    const auto count = notified.isDouble()
                           ? Decode::exactInteger(notified.toDouble(), -(qint64(1) << 53), qint64(1) << 53)
                           : std::nullopt;
    if (count && limited.isBool()) {
        if (limited.toBool())
            return translated(QStringLiteral("A reminder was already sent recently. Try again in a few minutes."));
        if (*count > 0)
            return *count == 1 ? translated(QStringLiteral("Reminder sent to ") + QString::number(*count) +
                                            QStringLiteral(" person."))
                               : translated(QStringLiteral("Reminder sent to ") + QString::number(*count) +
                                            QStringLiteral(" people."));
    }
    return translated(QStringLiteral("Nobody is set up to receive tag reminders for this farm yet."));
}

void TagsViewModel::issued(const QString &message)
{
    showFlash(message);
    start(flashAfterReload(message, 4, true));
}

void TagsViewModel::removed(const QString &message)
{
    showFlash(message);
    start(flashAfterReload(message, 5, true));
}

void TagsViewModel::requested()
{
    const QString message = translated(QStringLiteral("Tag request sent — view it in Tasks on the Overview screen."));
    showFlash(message);
    start(flashAfterReload(message, 5, false));
}

QCoro::Task<> TagsViewModel::flashAfterReload(QString message, int seconds, bool onlyIfSame)
{
    QPointer self(this);
    co_await runLoad();
    if (self)
        clearFlashLater(message, seconds, onlyIfSame);
}

void TagsViewModel::clearFlashLater(const QString &message, int seconds, bool onlyIfSame)
{
    // A timer owned by the screen, not a suspended coroutine: it goes with the screen, and the
    // screen is not left busy while the line shows.
    QTimer::singleShot(std::chrono::seconds(seconds), this, [this, message, onlyIfSame] {
        if (!onlyIfSame || flash() == message)
            clearFlash();
    });
}

void TagsViewModel::nudge()
{
    if (m_requests.isEmpty() || nudging() || !canNudge())
        return;
    start(runNudge());
}

QCoro::Task<> TagsViewModel::runNudge()
{
    QPointer self(this);
    const QString id = m_requests.first().id;
    m_nudgingId = id;
    emit bannerChanged();
    const QJsonObject params{{QStringLiteral("p_task"), id}};
    QByteArray reply;
    std::exception_ptr failure;
    try {
        reply = co_await SupabaseClient::shared().rpc(QStringLiteral("nudge_tag_request"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
        m_nudgingId.clear();
        emit bannerChanged();
        co_return;
    }
    const QString notice = nudgeNotice(reply);
    showFlash(notice);
    co_await runLoad();
    if (!self)
        co_return;
    clearFlashLater(notice, 5, true);
    m_nudgingId.clear();
    emit bannerChanged();
}

void TagsViewModel::selectFarmForTasks()
{
    if (AppModel *app = tagsApp())
        app->setSelectedFarmId(m_premisesId);
}
