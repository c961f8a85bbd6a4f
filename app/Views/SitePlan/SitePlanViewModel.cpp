#include "SitePlanViewModel.h"

#include "PlanIntake.h"
#include "PlanUpload.h"
#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/OffThread.h"
#include "backend/SupabaseClient.h"
#include "backend/TransportError.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "models/PlanGeometry.h"
#include "models/Scene3DSpec.h"
#include "models/SitePlanRules.h"
#include "shell/AppModel.h"
#include "shell/Network.h"
#include "shell/Symbols.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <qcoronetworkreply.h>

#include <memory>

namespace {

const QString kVersionColumns = QStringLiteral("id,version_number,plan_data,published_at");

QVariantList areaMaps(const QList<PlanArea> &areas)
{
    QVariantList out;
    out.reserve(areas.size());
    for (const PlanArea &a : areas)
        out.append(a.jsonObject().toVariantMap());
    return out;
}

QString cancelSentence()
{
    return translated(QStringLiteral("Canceled waiting. If the upload was already being read, it may still finish in "
                                     "the background — check back on this screen shortly."));
}

} // namespace

SitePlanViewModel::SitePlanViewModel(QObject *parent) : ScreenModel(parent)
{
    loads().setScope([this] { return m_premisesId; });
    m_runs.setScope([this] { return m_premisesId; });
    m_poll.setSingleShot(true);
    m_poll.setInterval(kPollSeconds * 1000);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (!m_draft && m_lingeringJob && m_lingeringJob->status == QLatin1String("processing"))
            load();
    });
    reloadOn(ChangeNotice::Spaces | ChangeNotice::Plants | ChangeNotice::Harvests, [this] { load(); });
    for (auto signal : {&SitePlanViewModel::phaseChanged, &SitePlanViewModel::contentChanged})
        connect(this, signal, this, &SitePlanViewModel::sectionChanged);
}

void SitePlanViewModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    emit inputsChanged();
    emit capabilitiesChanged();
}

QString SitePlanViewModel::phase() const
{
    switch (m_phase) {
    case Phase::Uploading:
        return QStringLiteral("uploading");
    case Phase::Analyzing:
        return QStringLiteral("analyzing");
    case Phase::Approving:
        return QStringLiteral("approving");
    case Phase::Idle:
        break;
    }
    return QStringLiteral("idle");
}

void SitePlanViewModel::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
    emit jobChanged();
}

void SitePlanViewModel::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void SitePlanViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit contentChanged();
}

QString SitePlanViewModel::mainSection() const
{
    if (m_phase == Phase::Uploading || m_phase == Phase::Analyzing)
        return QStringLiteral("analyzing");
    if (m_draft)
        return QStringLiteral("draft");
    if (m_version)
        return QStringLiteral("published");
    if (!m_loading)
        return QStringLiteral("empty");
    return {};
}

// --- loading ------------------------------------------------------------------------------------

void SitePlanViewModel::load()
{
    if (m_premisesId.isEmpty())
        return; // no farm yet: nothing to read
    start(loadNow(), true);
}

void SitePlanViewModel::reloadDraft(const QString &id)
{
    start(loadDraft(id));
}

void SitePlanViewModel::closeDraft()
{
    m_draft.reset();
    m_draftAreas.clear();
    m_draftImage = QImage();
    emit contentChanged();
    emit draftAreasChanged();
    emit sectionChanged();
    load();
}

QCoro::Task<> SitePlanViewModel::loadNow()
{
    const LoadGuard::Ticket ticket = loads().begin();
    SupabaseClient &client = SupabaseClient::shared();
    const QString farm = m_premisesId;
    std::exception_ptr failure;
    try {
        // Both reads go out together; neither lands unless both succeed.
        SupabaseClient::Query versionQuery;
        versionQuery.append({QStringLiteral("select"), kVersionColumns});
        versionQuery.append({QStringLiteral("premises_id"), QStringLiteral("eq.") + farm});
        versionQuery.append({QStringLiteral("order"), QStringLiteral("version_number.desc")});
        versionQuery.append({QStringLiteral("limit"), QStringLiteral("1")});
        SupabaseClient::Query draftQuery;
        draftQuery.append({QStringLiteral("select"), SitePlanDraft::kColumns});
        draftQuery.append({QStringLiteral("premises_id"), QStringLiteral("eq.") + farm});
        draftQuery.append({QStringLiteral("status"), QStringLiteral("eq.in_review")});
        draftQuery.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
        draftQuery.append({QStringLiteral("limit"), QStringLiteral("1")});
        auto versions = client.select<SitePlanVersion>(QStringLiteral("site_plan_versions"), versionQuery);
        auto drafts = client.select<SitePlanDraft>(QStringLiteral("site_plan_drafts"), draftQuery);
        // Both are awaited whatever the first gives, so neither request outlives this load.
        QList<SitePlanVersion> versionRows;
        QList<SitePlanDraft> draftRows;
        std::exception_ptr readFailure;
        try {
            versionRows = co_await std::move(versions);
        } catch (...) {
            readFailure = std::current_exception();
        }
        try {
            draftRows = co_await std::move(drafts);
        } catch (...) {
            if (!readFailure)
                readFailure = std::current_exception();
        }
        if (readFailure)
            std::rethrow_exception(readFailure);
        if (!ticket)
            co_return;
        m_version = versionRows.isEmpty() ? std::nullopt : std::optional<SitePlanVersion>(versionRows.first());
        setErrorText({});
        if (!draftRows.isEmpty()) {
            applyDraft(draftRows.first());
            if (const auto path = draftRows.first().draft_data.image_path) {
                QImage image = co_await fetchImage(*path);
                if (!ticket)
                    co_return;
                m_draftImage = image;
            }
        }
        if (m_version && m_version->plan_data.image_path) {
            QImage image = co_await fetchImage(*m_version->plan_data.image_path);
            if (!ticket)
                co_return;
            m_planImage = image;
        }
        emit contentChanged();
        emit selectionChanged();
        if (m_version) {
            QJsonObject params;
            params.insert(QStringLiteral("p_premises"), farm);
            const QByteArray body = co_await client.rpc(QStringLiteral("get_location_live_status"), params);
            if (!ticket)
                co_return;
            QHash<QString, LocationLiveStatus> live;
            for (const LocationLiveStatus &row : Decode::rows<LocationLiveStatus>(body))
                live.insert(row.location_id, row);
            m_live = live;
            emit contentChanged();
            emit selectionChanged();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure)
        setErrorText(UserFacingError::message(failure));
    setLoading(false);
    setState(m_version || m_draft ? State::Ready : State::Empty);
    co_await loadScanStatus();
    if (!ticket)
        co_return;
    co_await refreshLingeringJob();
}

void SitePlanViewModel::applyDraft(const SitePlanDraft &draft)
{
    const bool same = m_draft && m_draft->id == draft.id;
    m_draft = draft;
    m_draftAreas = draft.draft_data.areas;
    if (!same)
        m_draftImage = QImage();
    emit draftAreasChanged();
    emit contentChanged();
}

QCoro::Task<> SitePlanViewModel::loadDraft(QString id)
{
    const LoadGuard::Ticket ticket = loads().watchScope();
    QList<SitePlanDraft> rows;
    try {
        SupabaseClient::Query query;
        query.append({QStringLiteral("select"), SitePlanDraft::kColumns});
        query.append({QStringLiteral("id"), QStringLiteral("eq.") + id});
        rows = co_await SupabaseClient::shared().select<SitePlanDraft>(QStringLiteral("site_plan_drafts"), query);
    } catch (...) {
        // Logged by the wording; a draft that can't be read changes nothing.
        (void)UserFacingError::message(std::current_exception());
        co_return;
    }
    if (!ticket || rows.isEmpty())
        co_return;
    applyDraft(rows.first());
    if (const auto path = rows.first().draft_data.image_path) {
        QImage image = co_await fetchImage(*path);
        if (!ticket)
            co_return;
        m_draftImage = image;
        emit contentChanged();
    }
}

QCoro::Task<> SitePlanViewModel::loadScanStatus()
{
    const LoadGuard::Ticket ticket = loads().watchScope();
    std::optional<QString> source;
    if (m_draft && m_draft->draft_data.source_id)
        source = m_draft->draft_data.source_id;
    else if (m_version && m_version->plan_data.source_id)
        source = m_version->plan_data.source_id;
    std::optional<SitePlanScanStatus> status;
    if (source) {
        try {
            QJsonObject params;
            params.insert(QStringLiteral("p_source"), *source);
            const QByteArray body =
                co_await SupabaseClient::shared().rpc(QStringLiteral("site_plan_rescan_status"), params);
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            if (doc.isObject())
                status = SitePlanScanStatus::fromJson(doc.object());
        } catch (...) {
            status.reset(); // the quota is then unknown; no error line
        }
    }
    if (!ticket)
        co_return;
    m_scanStatus = status;
    emit scanStatusChanged();
}

QCoro::Task<> SitePlanViewModel::refreshLingeringJob()
{
    const LoadGuard::Ticket ticket = loads().watchScope();
    std::optional<SitePlanProcessingJobStatus> job;
    if (!m_draft) {
        try {
            SupabaseClient::Query query;
            query.append({QStringLiteral("select"), QStringLiteral("id,stage,status,error_message,created_at")});
            query.append({QStringLiteral("premises_id"), QStringLiteral("eq.") + m_premisesId});
            query.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
            query.append({QStringLiteral("limit"), QStringLiteral("1")});
            const auto rows = co_await SupabaseClient::shared().select<SitePlanProcessingJobStatus>(
                QStringLiteral("site_plan_processing_jobs"), query);
            if (!rows.isEmpty() &&
                (rows.first().status == QLatin1String("processing") || rows.first().status == QLatin1String("failed")))
                job = rows.first();
        } catch (...) {
            job.reset();
        }
    }
    if (!ticket)
        co_return;
    m_lingeringJob = job;
    emit jobChanged();
    if (job && job->status == QLatin1String("processing"))
        startPolling();
}

void SitePlanViewModel::startPolling()
{
    if (!m_poll.isActive())
        m_poll.start();
}

QCoro::Task<QImage> SitePlanViewModel::fetchImage(QString path)
{
    try {
        const QUrl url = co_await SupabaseClient::shared().signedURL(QStringLiteral("site-plans"), path, kSignSeconds);
        QNetworkRequest request(url);
        request.setTransferTimeout(60'000);
        std::unique_ptr<QNetworkReply> reply(appNetwork().get(request));
        co_await qCoro(reply.get()).waitForFinished();
        if (reply->error() != QNetworkReply::NoError)
            co_return QImage();
        // A plan image may be hundreds of megabytes decoded: decoded on the pool.
        const QByteArray bytes = reply->readAll();
        auto decode = [bytes] { return PlanIntake::decodeImage(bytes); };
        co_return co_await offThread(std::move(decode));
    } catch (...) {
        co_return QImage(); // no image: the plan shows on its placeholder
    }
}

// --- what the screen shows ---------------------------------------------------------------------

QVariantList SitePlanViewModel::planAreas() const
{
    return m_version ? areaMaps(m_version->plan_data.areas) : QVariantList();
}

double SitePlanViewModel::planAspect() const
{
    return SitePlanRules::imageAspect(m_planImage.size());
}

double SitePlanViewModel::drawingRatio() const
{
    return SitePlanRules::drawingFrameRatio(planAspect());
}

double SitePlanViewModel::draftAspect() const
{
    return SitePlanRules::imageAspect(m_draftImage.size());
}

QVariantList SitePlanViewModel::keyRows(const PlanData &data, const QList<PlanArea> &areas) const
{
    const QList<PlanKeyEntry> entries = data.key ? *data.key : SitePlanRules::derivePlanKey(areas);
    QVariantList out;
    for (const PlanKeyEntry &e : entries) {
        out.append(QVariantMap{{QStringLiteral("id"), e.id()},
                               {QStringLiteral("name"), e.name},
                               {QStringLiteral("typeLabel"), FarmRules::typeLabel(e.location_type)},
                               {QStringLiteral("tint"), LocationTypeStyle::tint(e.location_type)},
                               {QStringLiteral("type"), e.location_type},
                               {QStringLiteral("count"), e.count},
                               {QStringLiteral("dimension"), e.dimensionLabel().value_or(QString())},
                               {QStringLiteral("notes"), e.notes.value_or(QString())}});
    }
    return out;
}

QVariantList SitePlanViewModel::planKey() const
{
    return m_version ? keyRows(m_version->plan_data, m_version->plan_data.areas) : QVariantList();
}

namespace {

// The reading's notes, and one saying how many stored areas could not be drawn.
QStringList notesOf(const PlanData &data)
{
    QStringList notes = data.notes_used.value_or(QStringList());
    if (data.skipped_areas > 0)
        notes.append(translatedWith(QStringLiteral("{0} {0:area|areas} of this plan could not be drawn and {0:is|are} "
                                                   "left out. Rescan or revise the plan to replace {0:it|them}."),
                                    {QString::number(data.skipped_areas)}));
    return notes;
}

} // namespace

QStringList SitePlanViewModel::planNotes() const
{
    return m_version ? notesOf(m_version->plan_data) : QStringList();
}

QVariantList SitePlanViewModel::draftKey() const
{
    return m_draft ? keyRows(m_draft->draft_data, m_draftAreas) : QVariantList();
}

QStringList SitePlanViewModel::draftNotes() const
{
    return m_draft ? notesOf(m_draft->draft_data) : QStringList();
}

QVariantList SitePlanViewModel::draftAreas() const
{
    return areaMaps(m_draftAreas);
}

QVariantMap SitePlanViewModel::live() const
{
    QVariantMap out;
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        out.insert(it.key(), QVariantMap{{QStringLiteral("plant_count"), it->plant_count},
                                         {QStringLiteral("drying_count"), it->drying_count}});
    return out;
}

QVariantList SitePlanViewModel::areaRows() const
{
    if (!m_version)
        return {};
    QVariantList out;
    for (const PlanArea &a : SitePlanRules::hierarchicalOrder(m_version->plan_data.areas)) {
        QString badge;
        QString badgeTint;
        if (a.location_id && m_live.contains(*a.location_id)) {
            const LocationLiveStatus &s = m_live[*a.location_id];
            if (LocationTypeStyle::isGrowing(a.location_type) && s.plant_count > 0) {
                badge = translatedWith(QStringLiteral("{0} {0:plant|plants}"), {QString::number(s.plant_count)});
                badgeTint = QStringLiteral("mora");
            } else if (LocationTypeStyle::isDryingOrProcessing(a.location_type) && s.drying_count >= 1) {
                badge = translatedWith(QStringLiteral("{0} drying"), {QString::number(s.drying_count)});
                badgeTint = QStringLiteral("amber");
            }
        }
        out.append(QVariantMap{{QStringLiteral("key"), a.key},
                               {QStringLiteral("name"), a.name},
                               {QStringLiteral("typeLabel"), FarmRules::typeLabel(a.location_type)},
                               {QStringLiteral("symbol"), LocationTypeStyle::symbol(a.location_type)},
                               {QStringLiteral("tint"), LocationTypeStyle::tint(a.location_type)},
                               {QStringLiteral("nested"), a.parent_key && !a.parent_key->isEmpty()},
                               {QStringLiteral("badge"), badge},
                               {QStringLiteral("badgeTint"), badgeTint}});
    }
    return out;
}

QVariantMap SitePlanViewModel::selectedCard() const
{
    if (!m_version || m_selectedKey.isEmpty())
        return {};
    const QList<PlanArea> &areas = m_version->plan_data.areas;
    const auto it =
        std::find_if(areas.cbegin(), areas.cend(), [&](const PlanArea &a) { return a.key == m_selectedKey; });
    if (it == areas.cend())
        return {};
    const PlanArea &a = *it;
    std::optional<LocationLiveStatus> status;
    if (a.location_id && m_live.contains(*a.location_id))
        status = m_live.value(*a.location_id);
    QString parentName;
    if (a.parent_key)
        for (const PlanArea &p : areas)
            if (p.key == *a.parent_key) {
                parentName = p.name;
                break;
            }
    QString figureWord;
    QString figureTint;
    qint64 figure = 0;
    if (LocationTypeStyle::isGrowing(a.location_type)) {
        figure = status ? status->plant_count : 0;
        figureWord = QStringLiteral("plants");
        figureTint = QStringLiteral("mora");
    } else if (LocationTypeStyle::isDryingOrProcessing(a.location_type)) {
        figure = status ? status->drying_count : 0;
        figureWord = QStringLiteral("drying");
        figureTint = QStringLiteral("amber");
    }
    return {{QStringLiteral("key"), a.key},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("typeLabel"), FarmRules::typeLabel(a.location_type)},
            {QStringLiteral("parentName"), parentName},
            {QStringLiteral("symbol"), LocationTypeStyle::symbol(a.location_type)},
            {QStringLiteral("tint"), LocationTypeStyle::tint(a.location_type)},
            {QStringLiteral("figure"), figure},
            {QStringLiteral("figureWord"), figureWord},
            {QStringLiteral("figureTint"), figureTint},
            {QStringLiteral("metrc"), status ? status->open_queue_items : 0},
            {QStringLiteral("locationId"), a.location_id.value_or(QString())}};
}

void SitePlanViewModel::tapPublished(const QString &key)
{
    m_selectedKey = key.isEmpty() || key == m_selectedKey ? QString() : key;
    emit selectionChanged();
}

QString SitePlanViewModel::jobBanner() const
{
    if (m_phase != Phase::Idle || m_draft || !m_lingeringJob || m_lingeringJob->id == m_dismissedJobId)
        return {};
    if (m_lingeringJob->status == QLatin1String("processing") || m_lingeringJob->status == QLatin1String("failed"))
        return m_lingeringJob->status;
    return {};
}

QString SitePlanViewModel::jobMessage() const
{
    if (!m_lingeringJob)
        return {};
    if (m_lingeringJob->error_message && !m_lingeringJob->error_message->isEmpty())
        return translated(*m_lingeringJob->error_message);
    return translated(QStringLiteral("The plan reader didn't report a result in time. Upload it again when ready."));
}

void SitePlanViewModel::dismissJob()
{
    if (m_lingeringJob)
        m_dismissedJobId = m_lingeringJob->id;
    emit jobChanged();
}

void SitePlanViewModel::setZoom(double zoom)
{
    zoom = std::clamp(zoom, SitePlanRules::kMinZoom, SitePlanRules::kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    emit zoomChanged();
}

void SitePlanViewModel::setPublishedMode(const QString &mode)
{
    static const QStringList modes{QStringLiteral("generated"), QStringLiteral("threeD"), QStringLiteral("uploaded")};
    if (!modes.contains(mode) || mode == m_publishedMode)
        return;
    m_publishedMode = mode;
    emit publishedModeChanged();
}

// --- intake and reading ------------------------------------------------------------------------

void SitePlanViewModel::uploadPhoto(const QUrl &file)
{
    start(runPicked(file, true));
}

void SitePlanViewModel::uploadFile(const QUrl &file)
{
    start(runPicked(file, false));
}

QCoro::Task<> SitePlanViewModel::runPicked(QUrl file, bool photo)
{
    // Read and decoded on the pool (a large photo or PDF page), the screen
    // showing the upload meanwhile.
    setErrorText({});
    setNotice({});
    setPhase(Phase::Uploading);
    const QUrl chosen = file;
    const bool asPhoto = photo;
    auto read = [chosen, asPhoto] {
        return PlanIntake::readChosen(chosen, asPhoto, QStringLiteral("site-plan-photo.jpg"));
    };
    QPointer self(this);
    const auto picked = co_await offThread(std::move(read));
    // Gone, or cancelled while the file was read.
    if (!self || m_phase != Phase::Uploading)
        co_return;
    if (const QString *error = std::get_if<QString>(&picked)) {
        setPhase(Phase::Idle);
        setErrorText(translated(*error));
        co_return;
    }
    const auto &p = std::get<PlanIntake::Picked>(picked);
    co_await runExtraction(p.image, p.fileName);
}

void SitePlanViewModel::cancelExtraction()
{
    if (m_phase != Phase::Uploading && m_phase != Phase::Analyzing)
        return;
    m_runs.drop();
    setNotice(cancelSentence());
    setPhase(Phase::Idle);
    start(refreshLingeringJob());
}

QString SitePlanViewModel::extractionErrorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        if (e.code() == QNetworkReply::TimeoutError || e.code() == QNetworkReply::OperationCanceledError)
            return translated(
                QStringLiteral("This is taking longer than usual — dense plans with a lot of buildings can "
                               "take a few minutes. It's still working; check back on this screen "
                               "shortly instead of uploading again."));
    } catch (...) {
    }
    return UserFacingError::message(error);
}

QCoro::Task<> SitePlanViewModel::runExtraction(QImage image, QString fileName)
{
    const LoadGuard::Ticket run = m_runs.begin();
    setErrorText({});
    setNotice({});
    setPhase(Phase::Uploading);
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    const QString farm = m_premisesId;
    std::exception_ptr failure;
    try {
        QPointer self(this);
        std::function<bool()> wanted = [run] { return run.current(); };
        std::function<void()> registered = [self] {
            if (self)
                self->setPhase(Phase::Analyzing);
        };
        const std::optional<DraftReview::ExtractResult> read =
            co_await PlanUpload::uploadAndRead(image, fileName, orgId, farm, wanted, registered);
        if (!read || !run)
            co_return;
        const QString draftId = read->draft_id;
        const qint64 count = read->area_count;
        co_await loadDraft(draftId);
        if (!run)
            co_return;
        co_await loadScanStatus();
        if (!run)
            co_return;
        setNotice(
            translatedWith(QStringLiteral("Read {0} {0:area|areas} from the drawing. Review, correct, then approve."),
                           {QString::number(count)}));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run)
        co_return;
    if (failure)
        setErrorText(extractionErrorMessage(failure));
    setPhase(Phase::Idle);
    co_await refreshLingeringJob();
}

// --- a draft built on the satellite map ---------------------------------------------------------

void SitePlanViewModel::takeCapturedDraft(const QString &draftId, int areaCount)
{
    start(showCapturedDraft(draftId, areaCount));
}

QCoro::Task<> SitePlanViewModel::showCapturedDraft(QString draftId, int areaCount)
{
    QPointer self(this);
    co_await loadDraft(draftId);
    if (!self)
        co_return;
    co_await loadScanStatus();
    if (!self)
        co_return;
    setNotice(
        translatedWith(QStringLiteral("Found {0} {0:area|areas} on the satellite image. Review, adjust, then approve."),
                       {QString::number(areaCount)}));
}
