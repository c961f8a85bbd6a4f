#include "SitePlanViewModel.h"

#include "PlanIntake.h"
#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/OffThread.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "models/PlanGeometry.h"
#include "models/Scene3DSpec.h"
#include "models/SitePlanRules.h"
#include "shell/AppModel.h"
#include "shell/Network.h"
#include "shell/Symbols.h"
#include "siteplan/SitePlanPublish.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <qcoronetworkreply.h>

#include <algorithm>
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

} // namespace

SitePlanViewModel::SitePlanViewModel(QObject *parent) : ScreenModel(parent)
{
    loads().setScope([this] { return m_premisesId; });
    // The area list, the key and the reading's message are words of the app's language.
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit contentChanged();
        emit jobChanged();
    });
    m_reading.setScope([this] { return m_premisesId; });
    connect(&m_reading, &PlanReading::phaseChanged, this, [this] {
        emit phaseChanged();
        emit jobChanged();
    });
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

SitePlanViewModel::Phase SitePlanViewModel::phaseValue() const
{
    switch (m_reading.phase()) {
    case PlanReading::Phase::Uploading:
        return Phase::Uploading;
    case PlanReading::Phase::Analyzing:
        return Phase::Analyzing;
    case PlanReading::Phase::Idle:
        break;
    }
    return Phase::Idle;
}

QString SitePlanViewModel::phase() const
{
    switch (phaseValue()) {
    case Phase::Uploading:
        return QStringLiteral("uploading");
    case Phase::Analyzing:
        return QStringLiteral("analyzing");
    case Phase::Idle:
        break;
    }
    return QStringLiteral("idle");
}

void SitePlanViewModel::setNotice(const QString &notice)
{
    showNotice(notice, m_draft ? m_draft->id : QString());
}

void SitePlanViewModel::showNotice(const QString &notice, const QString &draftId)
{
    // The review's own lines (published, revision, changed elsewhere) share the one notice line.
    if (notice.isEmpty()) {
        clearFlash();
        return;
    }
    m_noticeDraftId = draftId;
    showFlash(notice);
}

void SitePlanViewModel::showError(const QString &error)
{
    setErrorText(error);
}

void SitePlanViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit contentChanged();
}

bool SitePlanViewModel::reviewingDraft() const
{
    // A draft left in review (an abandoned scan, another person's revision) never hides
    // the published plan: it waits behind a banner until someone opens it.
    return m_draft && (m_reviewing || !m_version);
}

void SitePlanViewModel::reviewDraft()
{
    if (!m_draft || m_reviewing)
        return;
    m_reviewing = true;
    emit contentChanged();
}

QString SitePlanViewModel::mainSection() const
{
    const Phase phase = phaseValue();
    if (phase == Phase::Uploading || phase == Phase::Analyzing)
        return QStringLiteral("analyzing");
    if (reviewingDraft())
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
    m_reviewing = false;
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
        // A selection survives reloads only while the plan still has that area: a newly
        // published version may not, and its card and edit chip would name nothing.
        if (!m_selectedKey.isEmpty() &&
            (!m_version || std::none_of(m_version->plan_data.areas.cbegin(), m_version->plan_data.areas.cend(),
                                        [&](const PlanArea &a) { return a.key == m_selectedKey; })))
            m_selectedKey.clear();
        setErrorText({});
        if (!draftRows.isEmpty()) {
            if (!m_draft || m_draft->id != draftRows.first().id)
                m_reviewing = false;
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
    // What was said of one draft says nothing of another.
    if (!m_noticeDraftId.isEmpty() && m_noticeDraftId != draft.id)
        clearFlash();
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
        // A draft that can't be read changes nothing.
        UserFacingError::log(std::current_exception());
        co_return;
    }
    if (!ticket || rows.isEmpty())
        co_return;
    co_await showDraft(rows.first());
}

QCoro::Task<> SitePlanViewModel::showDraft(SitePlanDraft draft)
{
    const LoadGuard::Ticket ticket = loads().watchScope();
    m_reviewing = true;
    setErrorText({});
    applyDraft(draft);
    if (const auto path = draft.draft_data.image_path) {
        QImage image = co_await fetchImage(*path);
        if (!ticket || !m_draft || m_draft->id != draft.id)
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

QVariantList SitePlanViewModel::keyRows(const PlanData &data, const QList<PlanArea> &areas)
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

QStringList SitePlanViewModel::notesOf(const PlanData &data)
{
    QStringList notes = data.notes_used.value_or(QStringList());
    if (data.skipped_areas > 0)
        notes.append(translatedWith(QStringLiteral("{0} {0:area|areas} of this plan could not be drawn and {0:is|are} "
                                                   "left out. Rescan or revise the plan to replace {0:it|them}."),
                                    {QString::number(data.skipped_areas)}));
    return notes;
}

QStringList SitePlanViewModel::planNotes() const
{
    return m_version ? notesOf(m_version->plan_data) : QStringList();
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
    if (phaseValue() != Phase::Idle || m_draft || !m_lingeringJob || m_lingeringJob->id == m_dismissedJobId)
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
    if (m_reading.running())
        co_return;
    setErrorText({});
    setNotice({});
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    const PlanReading::Outcome read =
        co_await m_reading.readChosen(file, photo, QStringLiteral("site-plan-photo.jpg"), orgId, m_premisesId);
    if (!read.dropped)
        co_await takeReading(read, false);
}

QCoro::Task<> SitePlanViewModel::runExtraction(QImage image, QString fileName)
{
    if (m_reading.running())
        co_return;
    setErrorText({});
    setNotice({});
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    const PlanReading::Outcome read = co_await m_reading.readImage(image, fileName, orgId, m_premisesId);
    if (!read.dropped)
        co_await takeReading(read, false);
}

void SitePlanViewModel::rescan(const QString &sourceId)
{
    if (sourceId.isEmpty() || m_reading.running())
        return;
    start(runRescan(sourceId));
}

QCoro::Task<> SitePlanViewModel::runRescan(QString sourceId)
{
    setErrorText({});
    setNotice({});
    const PlanReading::Outcome read = co_await m_reading.rescan(sourceId);
    if (!read.dropped)
        co_await takeReading(read, true);
}

QCoro::Task<> SitePlanViewModel::takeReading(PlanReading::Outcome read, bool rescan)
{
    const LoadGuard::Ticket ticket = loads().watchScope();
    if (read.draft) {
        // The new reading replaces the draft shown: the old one leaves review rather than
        // coming back once the new one is discarded.
        const std::optional<QString> replaced =
            m_draft && m_draft->id != read.draft->id ? std::optional<QString>(m_draft->id) : std::nullopt;
        co_await showDraft(*read.draft);
        if (!ticket)
            co_return;
        if (replaced) {
            try {
                co_await SitePlanPublish::discard(*replaced);
            } catch (...) {
                if (ticket)
                    setErrorText(UserFacingError::message(std::current_exception()));
            }
            if (!ticket)
                co_return;
        }
        co_await loadScanStatus();
        if (!ticket)
            co_return;
        if (rescan) {
            const qint64 left =
                read.rescansRemaining ? *read.rescansRemaining : (m_scanStatus ? m_scanStatus->rescans_remaining : 0);
            setNotice(DraftReview::rescanNotice(read.areaCount, left));
        } else {
            setNotice(translatedWith(
                QStringLiteral("Read {0} {0:area|areas} from the drawing. Review, correct, then approve."),
                {QString::number(read.areaCount)}));
        }
    } else {
        setErrorText(read.error);
    }
    co_await refreshLingeringJob();
}

void SitePlanViewModel::cancelExtraction()
{
    const QString notice = m_reading.cancel();
    if (notice.isEmpty())
        return;
    setNotice(notice);
    start(refreshLingeringJob());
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
