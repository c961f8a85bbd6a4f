#include "Overview/OverviewViewModel.h"
#include "Overview/OverviewViewModelParts.h"

#include "backend/Decoding.h"
#include "backend/LoadTrace.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "overview/OverviewSearch.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"
#include "tags/TagLookup.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcOverview, "tilmora.overview")

namespace {

using OverviewReads::Read;
using OverviewReads::Scope;

// A read that degrades on its own: a value, or "failed" so the previous one stays.
template <typename T> struct Outcome
{
    std::optional<T> value; // nullopt: the read failed
    static Outcome fallback(T v) { return {std::move(v)}; }
};

// A read refused because the person signed out meanwhile is no failure: the
// overview goes with the session.
#define TL_LOG_FAILURE(what)                                                                                           \
    do {                                                                                                               \
        if (!UserFacingError::isSignedOut(std::current_exception()))                                                   \
            qCWarning(lcOverview).noquote()                                                                            \
                << what << "failed:" << UserFacingError::message(std::current_exception());                            \
    } while (false)

// Kept out of the coroutine: GCC 12 miscompiles a range-for over a frame-local map there.
qint64 sumOf(const QMap<QString, qint64> &map)
{
    qint64 total = 0;
    for (qint64 n : map)
        total += n;
    return total;
}

QJsonDocument parseJson(const QByteArray &body)
{
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    return doc;
}

QString procedurePath(const QString &name)
{
    return QStringLiteral("rest/v1/rpc/") + name;
}

QMap<QString, qint64> decodeLivingCounts(const QByteArray &body)
{
    const QJsonDocument doc = parseJson(body);
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    QMap<QString, qint64> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
        const QJsonObject row = v.toObject();
        out.insert(Decode::string(row, QStringLiteral("premises_id")),
                   Decode::flexibleInt(row, QStringLiteral("living_count")));
    }
    return out;
}

QCoro::Task<Outcome<QMap<QString, qint64>>> loadLivingPlantCountsByFarm(Scope scope)
{
    if (!OverviewReads::isSent(OverviewReads::definition(Read::LivingPlants), scope))
        co_return Outcome<QMap<QString, qint64>>::fallback({});
    try {
        const QString name = QStringLiteral("get_living_plant_counts_by_premises");
        QByteArray body = co_await SupabaseClient::shared().rpc(name, OverviewReads::procedureParams(scope));
        auto out = co_await SupabaseClient::decodeOffThread(procedurePath(name), std::move(body), decodeLivingCounts);
        co_return Outcome<QMap<QString, qint64>>{std::move(out)};
    } catch (...) {
        TL_LOG_FAILURE("living plant counts");
    }
    co_return Outcome<QMap<QString, qint64>>{};
}

struct Summary
{
    std::optional<qint64> activeHarvests;
    std::optional<qint64> openQueue;
    std::optional<qint64> overdueQueue;
    std::optional<bool> plantsAdded;
};

QCoro::Task<std::optional<qint64>> exactCount(QString table, OverviewReads::Query query)
{
    try {
        co_return co_await SupabaseClient::shared().count(table, query);
    } catch (...) {
        TL_LOG_FAILURE(table);
    }
    co_return std::nullopt;
}

Summary decodeSummary(const QByteArray &body)
{
    const QJsonDocument doc = parseJson(body);
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
    const QJsonObject o = doc.object();
    return Summary{
        Decode::flexibleInt(o, QStringLiteral("active_harvests")), Decode::flexibleInt(o, QStringLiteral("queue_open")),
        Decode::flexibleInt(o, QStringLiteral("queue_overdue")), Decode::optBoolean(o, QStringLiteral("plants_added"))};
}

QCoro::Task<Summary> loadOverviewSummary(Scope scope)
{
    try {
        const QString name = QStringLiteral("get_overview_summary");
        QByteArray body = co_await SupabaseClient::shared().rpc(name, OverviewReads::procedureParams(scope));
        auto summary = co_await SupabaseClient::decodeOffThread(procedurePath(name), std::move(body), decodeSummary);
        co_return summary;
    } catch (...) {
        TL_LOG_FAILURE("overview summary");
    }
    // The procedure is missing or broken: count the three numbers directly.
    const QString now = OverviewReads::overdueCutoff();
    auto harvests = exactCount(QStringLiteral("harvest_batches"), OverviewReads::activeHarvests(scope));
    auto open = exactCount(QStringLiteral("metrc_submission_queue"), OverviewReads::openQueue(scope));
    auto overdue = exactCount(QStringLiteral("metrc_submission_queue"), OverviewReads::overdueQueue(scope, now));
    Summary s;
    s.activeHarvests = co_await std::move(harvests);
    s.openQueue = co_await std::move(open);
    s.overdueQueue = co_await std::move(overdue);
    co_return s;
}

QCoro::Task<Outcome<QList<Certificate>>> loadCertificates(Scope scope)
{
    if (!OverviewReads::isSent(OverviewReads::definition(Read::Certificates), scope))
        co_return Outcome<QList<Certificate>>::fallback({});
    try {
        // Awaited into a local first: GCC 12 destroys a co_await result inside a braced
        // initializer twice.
        auto rows = co_await SupabaseClient::shared().selectOffThread<Certificate>(QStringLiteral("certificates"),
                                                                                   OverviewReads::certificates(scope));
        co_return Outcome<QList<Certificate>>{std::move(rows)};
    } catch (...) {
        TL_LOG_FAILURE("certificates");
    }
    co_return Outcome<QList<Certificate>>{};
}

QCoro::Task<Outcome<WidgetSnapshotsEnvelope>> loadWidgetSnapshots(Scope scope)
{
    if (!OverviewReads::isSent(OverviewReads::definition(Read::WidgetSnapshots), scope))
        co_return Outcome<WidgetSnapshotsEnvelope>::fallback({});
    try {
        const QString name = QStringLiteral("get_widget_snapshots");
        // The dashboard shows only these two; the board's other snapshots are not worked out for it.
        QJsonObject params = OverviewReads::procedureParams(scope);
        params.insert(QStringLiteral("p_members"),
                      QJsonArray{QStringLiteral("tag_inventory"), QStringLiteral("discrepancies")});
        QByteArray body = co_await SupabaseClient::shared().rpc(name, params);
        auto envelope =
            co_await SupabaseClient::decodeOffThread(procedurePath(name), std::move(body), [](const QByteArray &bytes) {
                const QJsonDocument doc = parseJson(bytes);
                if (!doc.isObject())
                    throw DecodingError(DecodingError::Kind::TypeMismatch, QString(),
                                        QStringLiteral("expected an object"));
                return WidgetSnapshotsEnvelope::fromJson(doc.object());
            });
        co_return Outcome<WidgetSnapshotsEnvelope>{std::move(envelope)};
    } catch (...) {
        TL_LOG_FAILURE("widget snapshots");
    }
    co_return Outcome<WidgetSnapshotsEnvelope>{};
}

QCoro::Task<Outcome<std::optional<ComplianceSummary>>> loadComplianceSummary(Scope scope)
{
    using Result = Outcome<std::optional<ComplianceSummary>>;
    if (!OverviewReads::isSent(OverviewReads::definition(Read::ComplianceSummary), scope))
        co_return Result::fallback(std::nullopt);
    try {
        const QString name = QStringLiteral("get_compliance_summary");
        QByteArray body = co_await SupabaseClient::shared().rpc(name, OverviewReads::complianceParams(scope));
        const QList<ComplianceSummary> rows =
            co_await SupabaseClient::decodeOffThread(procedurePath(name), std::move(body), [](const QByteArray &bytes) {
                return Decode::rows<ComplianceSummary>(bytes);
            });
        co_return Result{rows.isEmpty() ? std::nullopt : std::optional<ComplianceSummary>(rows.first())};
    } catch (...) {
        TL_LOG_FAILURE("compliance summary");
    }
    co_return Result{};
}

QCoro::Task<Outcome<qint64>> loadGatedCount(Scope scope, Read read, QString table, OverviewReads::Query query)
{
    if (!OverviewReads::isSent(OverviewReads::definition(read), scope))
        co_return Outcome<qint64>::fallback(0);
    auto value = co_await exactCount(std::move(table), std::move(query));
    co_return Outcome<qint64>{value};
}

QCoro::Task<Outcome<qint64>> loadMemberCount(Scope scope)
{
    if (!OverviewReads::isSent(OverviewReads::definition(Read::MemberCount), scope))
        co_return Outcome<qint64>::fallback(0);
    try {
        const auto rows = co_await SupabaseClient::shared().selectOffThread<IdRow>(
            QStringLiteral("organization_memberships"), OverviewReads::members(scope));
        co_return Outcome<qint64>{rows.size()};
    } catch (...) {
        TL_LOG_FAILURE("member count");
    }
    co_return Outcome<qint64>{};
}

QCoro::Task<Outcome<bool>> loadHasSitePlan(Scope scope)
{
    if (!OverviewReads::isSent(OverviewReads::definition(Read::HasSitePlan), scope))
        co_return Outcome<bool>::fallback(true);
    const auto n = co_await exactCount(QStringLiteral("site_plan_versions"), OverviewReads::sitePlanVersions(scope));
    if (!n)
        co_return Outcome<bool>{};
    co_return Outcome<bool>{*n > 0};
}

// The screen presented for each of the dashboard's flags, with the title and
// symbol its stand-in page shows while that screen is not built.
struct ScreenInfo
{
    const char *screen;
    const char *title;
    const char *symbol;
};

ScreenInfo screenFor(const QString &target)
{
    static const QHash<QString, ScreenInfo> kScreens = {
        {QStringLiteral("showAddPlants"), {"AddPlantsSheet", "Add plants", "plus"}},
        {QStringLiteral("showAddFarm"), {"AddFarmSheet", "Add farm", "leaf"}},
        {QStringLiteral("showScan"), {"TagScanSheet", "Scan tag", "barcode.viewfinder"}},
        {QStringLiteral("showSearchScan"), {"TagCaptureSheet", "Scan tag", "barcode.viewfinder"}},
        {QStringLiteral("showDiagnose"), {"PlantDiagnosisSheet", "Diagnose", "cross.case"}},
        {QStringLiteral("showDiagnosisHistory"), {"PlantDiagnosisHistoryView", "Diagnosis history", "cross.case"}},
        {QStringLiteral("showHistory"), {"HistoryView", "History & undo", "clock.arrow.circlepath"}},
        {QStringLiteral("showCrew"), {"CrewManagementView", "Crew & devices", "person.2.badge.key"}},
        {QStringLiteral("showTeam"), {"TeamView", "Team & invites", "person.2"}},
        {QStringLiteral("showHelp"), {"HelpView", "Help & how-to", "questionmark.circle"}},
        {QStringLiteral("showEmailTemplates"), {"EmailTemplatesView", "Email templates", "envelope"}},
        {QStringLiteral("showAppSettings"), {"AppSettingsView", "App settings & updates", "gearshape"}},
        {QStringLiteral("showCertificates"), {"CertificatesView", "Certificates & licenses", "checkmark.seal.fill"}},
        {QStringLiteral("showDocuments"), {"DocumentsView", "Documents", "folder"}},
        {QStringLiteral("selectedCertificate"),
         {"CertificateDetailSheet", "Certificates & licenses", "checkmark.seal.fill"}},
        {QStringLiteral("showChecklist"), {"ComplianceChecklistView", "Metrc prep checklist", "checklist.checked"}},
        {QStringLiteral("showTasks"), {"TasksView", "Tasks", "list.bullet.clipboard"}},
        {QStringLiteral("showPhysicalCounts"), {"PhysicalCountsView", "Physical counts", "list.clipboard"}},
        {QStringLiteral("showNotifications"), {"NotificationsInboxView", "Notifications", "bell"}},
        {QStringLiteral("showTagsPage"), {"TagsView", "Tags", "tag.fill"}},
        {QStringLiteral("autoOpenFarm"), {"FarmDetailView", "Farms", "leaf.fill"}},
        {QStringLiteral("sitePlan"), {"SitePlanView", "Upload site plan", "map"}},
        {QStringLiteral("PlantDetailView"), {"PlantDetailView", "Plants", "camera.macro"}},
        {QStringLiteral("HarvestDetailView"), {"HarvestDetailView", "Harvests", "scalemass"}},
        {QStringLiteral("SpaceDetailView"), {"SpaceDetailView", "Spaces", "map"}},
    };
    return kScreens.value(target, {"", "", ""});
}

// The farm page loads the farm, its spaces and their counts itself.
QVariantMap farmPage(const Premises &farm)
{
    return {{QStringLiteral("farmId"), farm.id}};
}

QVariantMap farmMap(const Premises &farm)
{
    return {{QStringLiteral("id"), farm.id}, {QStringLiteral("name"), farm.name}};
}

} // namespace

namespace OverviewParts {

void logFailure(const char *what)
{
    TL_LOG_FAILURE(what);
}

QString findName(const QList<Premises> &farms, const QString &id)
{
    for (const Premises &p : farms)
        if (p.id == id)
            return p.name;
    return {};
}

QString findName(const QList<Location> &locations, const std::optional<QString> &id)
{
    if (!id)
        return {};
    for (const Location &l : locations)
        if (l.id == *id)
            return l.name;
    return {};
}

} // namespace OverviewParts

OverviewViewModel::OverviewViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &OverviewViewModel::dashboardChanged, this, &OverviewViewModel::refreshControls);
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(250);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] { start(runSearch()); });

    if (AppModel *model = app()) {
        connect(model, &AppModel::selectedFarmIdChanged, this, [this] {
            hydrate();
            reload();
        });
        for (auto signal : {&AppModel::permissionsChanged, &AppModel::organizationsChanged, &AppModel::farmsChanged,
                            &AppModel::displayNameChanged, &AppModel::orgNameChanged, &AppModel::selectedFarmChanged,
                            // The lock entry reads "Switch user or lock" exactly while an operator acts.
                            &AppModel::actingSessionChanged})
            connect(model, signal, this, &OverviewViewModel::dashboardChanged);
    }
    connect(&PushManager::shared(), &PushManager::pendingFarmIdChanged, this, [this] { start(consumePendingFarm()); });
    connect(&PushManager::shared(), &PushManager::pendingTaskIdChanged, this, [this] { consumePendingTask(); });
    connect(&CrewSessionManager::shared(), &CrewSessionManager::operatorsChanged, this,
            &OverviewViewModel::dashboardChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit dashboardChanged();
        emit searchChanged();
    });
    reloadOn(ChangeNotice::Plants | ChangeNotice::Lots | ChangeNotice::Spaces | ChangeNotice::Farms |
                 ChangeNotice::Harvests | ChangeNotice::Tags | ChangeNotice::Tasks | ChangeNotice::QueueRows |
                 ChangeNotice::Documents | ChangeNotice::Counts,
             [this] { reload(); });
    refreshControls();
}

OverviewViewModel::~OverviewViewModel() = default;

AppModel *OverviewViewModel::app() const
{
    return AppModel::instance();
}

Scope OverviewViewModel::captureScope() const
{
    Scope s;
    if (AppModel *model = app()) {
        s.orgId = model->orgId();
        s.userId = model->userId();
        s.selectedFarmId = model->selectedFarmId();
        if (const auto filter = model->farmScopeFilter())
            s.farmScopeFilter = {*filter};
        s.permissions = model->permissionsInScope();
    }
    return scopeInReach(s, m_state);
}

Scope OverviewViewModel::scopeInReach(Scope scope, const OverviewState &state)
{
    scope.farmInReach = OverviewDashboard::diagnosePremisesId(scope.selectedFarmId, state);
    if (AppModel *model = AppModel::instance())
        scope.permissionsInReach = model->permissionsOn(scope.farmInReach);
    return scope;
}

OverviewControls::Context OverviewViewModel::controlContext() const
{
    OverviewControls::Context c;
    if (AppModel *model = app()) {
        c.permissions = model->permissionsInScope();
        c.farmSelected = !model->selectedFarmId().isEmpty();
        c.organizationCount = int(model->organizations().size());
    }
    c.farmInReach = !diagnosePremisesId().isEmpty();
    // "Switch user" needs a lock screen to switch on.
    c.crewOperators = CrewSessionManager::kHasLockScreen && !CrewSessionManager::shared().operators().isEmpty();
    c.memberCount = int(m_state.memberCount);
    return c;
}

QString OverviewViewModel::diagnosePremisesId() const
{
    return OverviewDashboard::diagnosePremisesId(app() ? app()->selectedFarmId() : QString(), m_state);
}

void OverviewViewModel::readStoredChoices()
{
    const QString org = app() ? app()->orgId() : QString();
    const QString farm = app() ? app()->selectedFarmId() : QString();
    QSettings settings;
    m_gettingStartedDismissed = settings.value(OverviewRules::gettingStartedKey(org, farm), false).toBool();
    m_sitePlanSkipped = settings.value(OverviewRules::sitePlanSkipKey(org, farm), false).toBool();
    emit dashboardChanged();
}

void OverviewViewModel::appear()
{
    QPointer self(this);
    hydrate();
    // Nothing to load before a session with an organization exists.
    if (!app() || app()->phase() != AppModel::SignedIn)
        return;
    start([](QPointer<OverviewViewModel> self) -> QCoro::Task<> {
        co_await self->load();
        if (!self)
            co_return;
        co_await self->consumePendingFarm();
        if (!self)
            co_return;
        self->consumePendingTask();
    }(self));
}

void OverviewViewModel::reload()
{
    if (!app() || app()->phase() != AppModel::SignedIn)
        return;
    start(load());
}

void OverviewViewModel::hydrate()
{
    if (!app())
        return;
    const QString scope = app()->cacheScope();
    const auto snapshot = ScreenCache::load<OverviewSnapshot>(OverviewSnapshot::kScreen, scope);
    if (!snapshot)
        return;
    m_state.restore(*snapshot);
    m_stateScope = scope;
    m_loading = false;
    emit dashboardChanged();
}

QCoro::Task<> OverviewViewModel::load()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    readStoredChoices();
    const Scope scope = captureScope();
    const QString cacheScope = app() ? app()->cacheScope() : QString();
    auto &client = SupabaseClient::shared();

    // Every read starts now; they are awaited in table order below.
    auto farms = client.selectOffThread<Premises>(QStringLiteral("premises"), OverviewReads::farms(scope));
    auto spaces = client.selectOffThread<Location>(QStringLiteral("locations"), OverviewReads::spaces(scope));
    auto cultivars = client.selectOffThread<Cultivar>(QStringLiteral("cultivars"), OverviewReads::cultivars(scope));
    auto living = loadLivingPlantCountsByFarm(scope);
    auto summary = loadOverviewSummary(scope);
    auto needingWeight = client.count(QStringLiteral("harvest_batches"), OverviewReads::harvestsNeedingWeight(scope));
    auto certificates = loadCertificates(scope);
    auto snapshots = loadWidgetSnapshots(scope);
    // The checklist asks about one farm: the selected one, else the first farm
    // the screen knows. A first load (nothing cached) knows none yet, so that
    // read starts as soon as the farm list arrives, beside the reads still running.
    std::optional<QCoro::Task<Outcome<std::optional<ComplianceSummary>>>> compliance;
    if (!scope.farmInReach.isEmpty())
        compliance.emplace(loadComplianceSummary(scope));
    auto myTasks = loadGatedCount(scope, Read::MyOpenTasks, QStringLiteral("tasks"), OverviewReads::myOpenTasks(scope));
    auto members = loadMemberCount(scope);
    auto unread = loadGatedCount(scope, Read::UnreadNotifications, QStringLiteral("notifications"),
                                 OverviewReads::unreadNotifications(scope));
    auto sitePlan = loadHasSitePlan(scope);

    OverviewState next;
    std::exception_ptr failure;
    try {
        next.farms = co_await std::move(farms);
        if (!compliance)
            compliance.emplace(loadComplianceSummary(scopeInReach(scope, next)));
        next.locations = co_await std::move(spaces);
        next.cultivars = co_await std::move(cultivars);
    } catch (...) {
        failure = std::current_exception();
    }
    // GCC 12 mishandles co_await inside a conditional expression: plain statements here.
    Outcome<QMap<QString, qint64>> livingOutcome;
    Summary summaryOutcome;
    if (!failure) {
        livingOutcome = co_await std::move(living);
        summaryOutcome = co_await std::move(summary);
    }
    if (!failure) {
        try {
            next.harvestsNeedingWeight = co_await std::move(needingWeight);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    if (failure) {
        // The reads not awaited finish on their own; their results are dropped.
        if (!self || !ticket || (app() && app()->selectedFarmId() != scope.selectedFarmId))
            co_return;
        setErrorText(UserFacingError::message(failure));
        m_loading = false;
        emit dashboardChanged();
        emit loadFinished();
        co_return;
    }

    auto certificateOutcome = co_await std::move(certificates);
    auto snapshotOutcome = co_await std::move(snapshots);
    auto complianceOutcome = co_await std::move(*compliance);
    auto myTasksOutcome = co_await std::move(myTasks);
    auto membersOutcome = co_await std::move(members);
    auto unreadOutcome = co_await std::move(unread);
    auto sitePlanOutcome = co_await std::move(sitePlan);

    // A newer load, or another farm scope, owns the screen now.
    if (!self || !ticket || (app() && app()->selectedFarmId() != scope.selectedFarmId))
        co_return;
    std::optional<LoadTrace::Timed> applying;
    applying.emplace(QStringLiteral("apply"), QStringLiteral("overview"));

    // A read that failed keeps the value the screen already had for this scope,
    // rather than showing its fallback as if nothing were due; the screen says
    // that some numbers may be out of date.
    const bool sameScope = m_stateScope == cacheScope;
    const OverviewState &previous = m_state;
    bool stale = false;
    auto pick = [&stale, sameScope](const auto &outcome, const auto &previousValue, const auto &fallback) {
        if (outcome.value)
            return *outcome.value;
        stale = true;
        return sameScope ? previousValue : fallback;
    };

    if (livingOutcome.value) {
        next.plantsByFarm = *livingOutcome.value;
        next.livingPlants = sumOf(next.plantsByFarm);
    } else {
        stale = true;
        next.plantsByFarm = sameScope ? previous.plantsByFarm : QMap<QString, qint64>{};
        next.livingPlants = sameScope ? previous.livingPlants : 0;
    }
    auto count = [&stale, sameScope](const std::optional<qint64> &value, qint64 previousValue) {
        if (value)
            return *value;
        stale = true;
        return sameScope ? previousValue : qint64(0);
    };
    next.activeHarvests = count(summaryOutcome.activeHarvests, previous.activeHarvests);
    next.openQueue = count(summaryOutcome.openQueue, previous.openQueue);
    next.overdueQueue = count(summaryOutcome.overdueQueue, previous.overdueQueue);
    // Unknown (an older backend, a failed read): what is known of this scope, or living plants now.
    next.plantsAdded = summaryOutcome.plantsAdded.value_or(sameScope && previous.plantsAdded) || next.livingPlants > 0;
    next.certificates = pick(certificateOutcome, previous.certificates, QList<Certificate>{});
    if (snapshotOutcome.value) {
        next.tagInventory = snapshotOutcome.value->tagInventory;
        next.discrepancies = snapshotOutcome.value->discrepancies;
    } else {
        stale = true;
        next.tagInventory = sameScope ? previous.tagInventory : std::nullopt;
        next.discrepancies = sameScope ? previous.discrepancies : std::nullopt;
    }
    next.complianceSummary = pick(complianceOutcome, previous.complianceSummary, std::optional<ComplianceSummary>{});
    next.myOpenTasksCount = pick(myTasksOutcome, previous.myOpenTasksCount, qint64(0));
    next.memberCount = pick(membersOutcome, previous.memberCount, qint64(0));
    next.unreadNotifications = pick(unreadOutcome, previous.unreadNotifications, qint64(0));
    next.hasSitePlan = pick(sitePlanOutcome, previous.hasSitePlan, true);

    m_state = std::move(next);
    m_stateScope = cacheScope;
    m_stale = stale;
    setErrorText({});
    m_loading = false;
    emit dashboardChanged();
    applying.reset();
    // The snapshot only serves the next start: it is written once the new numbers
    // are on screen, and not at all if another load or user owns the screen by then.
    afterNextFrame([this, ticket, cacheScope] {
        if (!ticket || (app() ? app()->cacheScope() : QString()) != cacheScope)
            return;
        const LoadTrace::Timed timed(QStringLiteral("snapshot"), QStringLiteral("overview"));
        ScreenCache::save(m_state.snapshot(), OverviewSnapshot::kScreen, cacheScope);
    });
    emit loadFinished();
}

QCoro::Task<> OverviewViewModel::refreshUnreadCount()
{
    QPointer self(this);
    const auto outcome =
        co_await loadGatedCount(captureScope(), Read::UnreadNotifications, QStringLiteral("notifications"),
                                OverviewReads::unreadNotifications(captureScope()));
    if (!self)
        co_return;
    if (outcome.value)
        m_state.unreadNotifications = *outcome.value;
    else
        m_stale = true;
    emit dashboardChanged();
}

QCoro::Task<> OverviewViewModel::consumePendingFarm()
{
    QPointer self(this);
    const QString id = PushManager::shared().pendingFarmId();
    if (id.isEmpty())
        co_return;
    PushManager::shared().setPendingFarmId({});
    for (const Premises &farm : m_state.farms) {
        if (farm.id == id) {
            m_autoOpenFarmRow = farm;
            present(QStringLiteral("autoOpenFarm"), farmPage(farm));
            co_return;
        }
    }
    // The farm may lie outside the farm scope: read it by its id alone.
    OverviewReads::Query query = OverviewReads::farms({});
    query = {query.first(), {QStringLiteral("id"), QStringLiteral("eq.") + id}};
    try {
        const auto rows = co_await SupabaseClient::shared().select<Premises>(QStringLiteral("premises"), query);
        if (!self)
            co_return;
        if (rows.isEmpty()) {
            m_noticeLine = translated(QStringLiteral("That farm from your notification is no longer available."));
            emit dashboardChanged();
            co_return;
        }
        m_autoOpenFarmRow = rows.first();
        present(QStringLiteral("autoOpenFarm"), farmPage(rows.first()));
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
    }
}

void OverviewViewModel::consumePendingTask()
{
    const QString id = PushManager::shared().pendingTaskId();
    if (id.isEmpty())
        return;
    PushManager::shared().setPendingTaskId({});
    m_focusTaskId = id;
    present(QStringLiteral("showTasks"), {{QStringLiteral("focusTaskId"), id}});
}

void OverviewViewModel::present(const QString &target, const QVariantMap &arguments)
{
    m_presented = target;
    const ScreenInfo info = screenFor(target);
    emit openRequested(QString::fromLatin1(info.screen), target, arguments, QString::fromUtf8(info.title),
                       QString::fromLatin1(info.symbol));
}

void OverviewViewModel::activate(const QString &target, const QString &argument)
{
    if (target.startsWith(QLatin1String("tab."))) {
        emit tabRequested(target.mid(4));
        return;
    }
    AppModel *model = app();
    if (target == QLatin1String("switchOrganization")) {
        if (model)
            model->switchOrganization(argument);
        return;
    }
    if (target == QLatin1String("setLanguage")) {
        if (model)
            model->setLanguage(argument);
        return;
    }
    if (target == QLatin1String("signOut")) {
        if (model)
            model->signOut();
        return;
    }
    if (target == QLatin1String("skipSitePlan")) {
        skipSitePlanStep();
        return;
    }
    if (target == QLatin1String("presentLock")) {
        CrewSessionManager::shared().presentLock();
        return;
    }
    if (target == QLatin1String("selectedCertificate")) {
        for (const Certificate &c : m_state.certificates) {
            if (c.id == argument) {
                present(target, {{QStringLiteral("certificate"), c.toJson().toVariantMap()}});
                return;
            }
        }
        return;
    }
    if (target == QLatin1String("sitePlan")) {
        // Only a farm the dashboard has loaded can be opened.
        const auto farm =
            OverviewDashboard::setupFarm(model ? model->selectedFarm() : std::optional<Premises>{}, m_state);
        if (!farm)
            return;
        for (const Premises &p : m_state.farms)
            if (p.id == farm->id)
                present(target, farmMap(p));
        return;
    }
    if (target == QLatin1String("openFarm")) {
        for (const Premises &p : m_state.farms) {
            if (p.id == argument) {
                present(QStringLiteral("autoOpenFarm"), farmPage(p));
                return;
            }
        }
        return;
    }
    if (target == QLatin1String("openSearchHit")) {
        // The hit's page reports changes through its own reload; nothing to do on return.
        const QString screen = argument.section(QLatin1Char(':'), 0, 0);
        // Each record page takes its id under its own name.
        static const QHash<QString, QString> kIdProperty = {
            {QStringLiteral("HarvestDetailView"), QStringLiteral("harvestId")},
            {QStringLiteral("PlantDetailView"), QStringLiteral("plantId")},
            {QStringLiteral("SpaceDetailView"), QStringLiteral("locationId")}};
        present(screen, {{kIdProperty.value(screen, QStringLiteral("id")), argument.section(QLatin1Char(':'), 1)}});
        m_presented.clear();
        return;
    }
    if (target == QLatin1String("showAddPlants")) {
        // The view binds the sheet to farmList, spaceList and cultivarList.
        present(target, {});
        return;
    }
    // Presentation flags: the farm-bound screens get the farm in reach.
    static const QSet<QString> kFarmBound = {QStringLiteral("showDiagnose"), QStringLiteral("showChecklist"),
                                             QStringLiteral("showTagsPage")};
    QVariantMap args;
    const QString farm = diagnosePremisesId();
    if (kFarmBound.contains(target) && !farm.isEmpty()) {
        args.insert(QStringLiteral("premisesId"), farm);
        args.insert(QStringLiteral("farmName"), OverviewParts::findName(m_state.farms, farm));
    }
    if (target == QLatin1String("showTasks"))
        args.insert(QStringLiteral("focusTaskId"), m_focusTaskId);
    present(target, args);
}

void OverviewViewModel::dismissed(const QString &target)
{
    if (m_presented == target)
        m_presented.clear();
    if (target == QLatin1String("showTasks"))
        m_focusTaskId.clear();
    if (target == QLatin1String("showNotifications")) {
        start(refreshUnreadCount());
        return;
    }
    if (OverviewControls::reloadsOnClose(target))
        reload();
}

void OverviewViewModel::returned()
{
    if (!m_presented.isEmpty())
        dismissed(m_presented);
}

void OverviewViewModel::dismissGettingStarted()
{
    if (!app())
        return;
    QSettings().setValue(OverviewRules::gettingStartedKey(app()->orgId(), app()->selectedFarmId()), true);
    m_gettingStartedDismissed = true;
    emit dashboardChanged();
}

void OverviewViewModel::skipSitePlanStep()
{
    if (!app())
        return;
    QSettings().setValue(OverviewRules::sitePlanSkipKey(app()->orgId(), app()->selectedFarmId()), true);
    m_sitePlanSkipped = true;
    emit dashboardChanged();
}

bool OverviewViewModel::opensRecord(const QString &kind, const QString &entityType, const QString &entityId)
{
    if (entityId.isEmpty())
        return false;
    return kind == QLatin1String("metrc_queue") || kind == QLatin1String("certificate_expiration") ||
           (kind == QLatin1String("water_report_due") && entityType == QLatin1String("premises")) ||
           (kind == QLatin1String("tag_request_nudge") && entityType == QLatin1String("tasks"));
}

bool OverviewViewModel::routeNotice(const QString &kind, const QString &entityType, const QString &entityId)
{
    if (!opensRecord(kind, entityType, entityId))
        return false;
    if (!m_noticeLine.isEmpty()) {
        m_noticeLine.clear();
        emit dashboardChanged();
    }
    PushManager &push = PushManager::shared();
    if (kind == QLatin1String("metrc_queue")) {
        push.setPendingQueueItemId(entityId);
    } else if (kind == QLatin1String("certificate_expiration")) {
        push.setPendingCertificateId(entityId);
    } else if (kind == QLatin1String("water_report_due") && entityType == QLatin1String("premises")) {
        push.setPendingFarmId(entityId);
    } else {
        push.setPendingTaskId(entityId);
    }
    dismissed(QStringLiteral("showNotifications"));
    return true;
}

void OverviewViewModel::refreshBadge()
{
    start(refreshUnreadCount());
}
