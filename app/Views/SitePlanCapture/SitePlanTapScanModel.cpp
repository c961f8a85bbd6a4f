#include "SitePlanTapScanModel.h"

#include "FarmMapModel.h"
#include "SitePlan/PlanUpload.h"
#include "SitePlan/SitePlanViewModel.h"
#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "models/DraftReview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {
// A tap closer than this to a pin is the same roof.
constexpr double kMinPinSpacingMeters = 2.5;
// The square searched around each pin.
constexpr double kTapRoiMeters = 40;
constexpr double kMaxFootprintDriftMeters = 18;

QVariantList latLonPairs(const QList<GeoCoordinate> &points)
{
    QVariantList out;
    for (const GeoCoordinate &c : points)
        out.append(QVariant(QVariantList{c.latitude, c.longitude}));
    return out;
}
} // namespace

SitePlanTapScanModel::SitePlanTapScanModel(QObject *parent)
    : ScreenModel(parent), m_imageryUrlTemplate(FarmMapModel::imageryUrlTemplate())
{
}

QVariantList SitePlanTapScanModel::captureOutline() const
{
    if (!m_capture)
        return {};
    return latLonPairs(SatellitePlanCapture::imageCornerCoordinates(m_capture->geo).value_or(QList<GeoCoordinate>()));
}

QVariantList SitePlanTapScanModel::pins() const
{
    QVariantList out;
    for (const Pin &p : m_pins)
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("latitude"), p.at.latitude},
                               {QStringLiteral("longitude"), p.at.longitude},
                               {QStringLiteral("status"), p.status}});
    return out;
}

int SitePlanTapScanModel::pendingCount() const
{
    return int(std::count_if(m_pins.begin(), m_pins.end(), [](const Pin &p) {
        return p.status == QLatin1String("pending") || p.status == QLatin1String("failed");
    }));
}

QVariantList SitePlanTapScanModel::footprints() const
{
    QVariantList out;
    if (!m_capture)
        return out;
    for (const PlanArea &a : m_areas) {
        QList<QList<double>> normalized;
        for (const QPointF &p : a.shape.safePoints())
            normalized.append({p.x(), p.y()});
        const auto points = SatellitePlanCapture::coordinates(normalized, m_capture->geo);
        out.append(QVariantMap{{QStringLiteral("key"), a.key},
                               {QStringLiteral("name"), a.name},
                               {QStringLiteral("locationType"), a.location_type},
                               {QStringLiteral("points"), latLonPairs(points.value_or(QList<GeoCoordinate>()))}});
    }
    return out;
}

QVariantList SitePlanTapScanModel::areasJson() const
{
    QVariantList out;
    for (const PlanArea &a : m_areas)
        out.append(a.jsonObject().toVariantMap());
    return out;
}

std::optional<AreaGeometry::Feet> SitePlanTapScanModel::geoFeetPerCanvas(const QJsonObject &geo)
{
    const QJsonValue width = geo.value(QStringLiteral("width_m"));
    const QJsonValue height = geo.value(QStringLiteral("height_m"));
    if (!width.isDouble() || !height.isDouble())
        return std::nullopt;
    PlanData plan;
    plan.geo = PlanGeoReference{};
    plan.geo->width_m = width.toDouble();
    plan.geo->height_m = height.toDouble();
    return DraftReview::geoFeetPerCanvas(plan);
}

double SitePlanTapScanModel::geoFeetWidth() const
{
    const auto feet = m_capture ? geoFeetPerCanvas(m_capture->geo) : std::nullopt;
    return feet ? feet->width : 0;
}

double SitePlanTapScanModel::geoFeetHeight() const
{
    const auto feet = m_capture ? geoFeetPerCanvas(m_capture->geo) : std::nullopt;
    return feet ? feet->height : 0;
}

double SitePlanTapScanModel::captureSide(double widthMeters, double heightMeters)
{
    return 0.95 * std::max(widthMeters, heightMeters);
}

QVariantList SitePlanTapScanModel::stageFootprints() const
{
    QVariantList out;
    for (const PlanArea &a : m_areas) {
        QVariantList points;
        for (const QPointF &p : a.shape.safePoints())
            points.append(QVariant(QVariantList{p.x(), p.y()}));
        out.append(QVariantMap{{QStringLiteral("id"), a.key},
                               {QStringLiteral("locationType"), a.location_type},
                               {QStringLiteral("points"), points}});
    }
    return out;
}

QVariantList SitePlanTapScanModel::overlayPins(const QList<Pin> &pins) const
{
    QVariantList out;
    if (!m_capture)
        return out;
    for (const Pin &pin : pins) {
        const std::optional<QPointF> at = SatellitePlanCapture::normalizedPoint(pin.at, m_capture->geo);
        if (!at)
            continue;
        out.append(QVariantMap{{QStringLiteral("id"), pin.id},
                               {QStringLiteral("nx"), at->x()},
                               {QStringLiteral("ny"), at->y()},
                               {QStringLiteral("scanning"), pin.status == QLatin1String("scanning")}});
    }
    return out;
}

void SitePlanTapScanModel::beginCaptureScanStage(const QList<Pin> &pins)
{
    m_captureScanPreSettled.clear();
    for (const PlanArea &a : std::as_const(m_areas))
        m_captureScanPreSettled.append(a.key);
    m_captureScanPins = overlayPins(pins);
    m_captureScanActive = true;
    m_showCaptureScanStage = true;
    emit changed();
}

void SitePlanTapScanModel::refreshCaptureScanPins()
{
    QList<Pin> open;
    for (const Pin &p : std::as_const(m_pins))
        if (p.status != QLatin1String("done"))
            open.append(p);
    m_captureScanPins = overlayPins(open);
    emit changed();
}

void SitePlanTapScanModel::endCaptureScanStage()
{
    m_captureScanActive = false;
    emit changed();
    // The stage goes once its fade has ended, or at the latest now + the fade
    // and a little; a scan begun meanwhile keeps it.
    QTimer::singleShot(kStageHideMs, this, [this] {
        if (m_captureScanActive || !m_showCaptureScanStage)
            return;
        captureScanFadeCompleted();
    });
}

void SitePlanTapScanModel::captureScanFadeCompleted()
{
    if (m_captureScanActive)
        return;
    m_showCaptureScanStage = false;
    m_captureScanPins.clear();
    emit changed();
}

void SitePlanTapScanModel::setPhase(const QString &phase)
{
    m_phase = phase;
    emit changed();
}

void SitePlanTapScanModel::setProblem(const QString &problem)
{
    m_problem = problem;
    emit changed();
}

void SitePlanTapScanModel::located(bool found)
{
    if (m_phase != QLatin1String("locating"))
        return;
    m_locateFailed = !found;
    setPhase(QStringLiteral("prepare"));
}

void SitePlanTapScanModel::capture(double latitude, double longitude, double widthMeters, double heightMeters)
{
    if (m_phase != QLatin1String("prepare") && m_phase != QLatin1String("ready"))
        return;
    const double side = captureSide(widthMeters, heightMeters);
    start(captureAsync({latitude, longitude}, side, side));
}

QCoro::Task<> SitePlanTapScanModel::captureAsync(GeoCoordinate centre, double widthMeters, double heightMeters)
{
    QPointer self(this);
    const QString before = m_phase;
    setProblem({});
    setErrorText({});
    setPhase(QStringLiteral("capturing"));
    const QString imagery = m_imageryUrlTemplate;
    const auto result = co_await SatellitePlanCapture::captureRegion(imagery, centre, widthMeters, heightMeters);
    if (!self)
        co_return;
    if (std::holds_alternative<SatellitePlanCapture::CaptureError>(result)) {
        setPhase(before == QLatin1String("ready") ? before : QStringLiteral("prepare"));
        setProblem(SatellitePlanCapture::describe(std::get<SatellitePlanCapture::CaptureError>(result)));
        co_return;
    }
    const SatellitePlanCapture::Capture captured = std::get<SatellitePlanCapture::Capture>(result);
    const PlanUpload::Source source{captured.jpeg, QStringLiteral("Tap-scan satellite.jpg"),
                                    QStringLiteral("siteplan-tap-"), captured.geo};
    const auto alive = [self] { return !self.isNull(); };
    const QString orgId = m_orgId;
    const QString premisesId = m_premisesId;
    try {
        const std::optional<QString> stored = co_await PlanUpload::store(source, orgId, premisesId, alive);
        if (!stored)
            co_return;
        m_sourceId = *stored;
    } catch (...) {
        // Said as a failed plan reading is: a slow service gets its own sentence.
        if (self) {
            setPhase(before == QLatin1String("ready") ? before : QStringLiteral("prepare"));
            setErrorText(SitePlanViewModel::extractionErrorMessage(std::current_exception()));
        }
        co_return;
    }
    m_capture = captured;
    m_captureImageUrl = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(captured.jpeg.toBase64());
    SitePlanGeoAnchorStore::save(captured.anchor, m_premisesId);
    // Pins of an earlier frame would point at roofs of another image.
    m_pins.clear();
    setPhase(QStringLiteral("ready"));
}

void SitePlanTapScanModel::tapAt(double latitude, double longitude)
{
    if (m_phase != QLatin1String("ready") || !m_capture || m_sourceId.isEmpty())
        return;
    const GeoCoordinate at{latitude, longitude};
    if (!insideCapture(at))
        return;
    for (const Pin &pin : std::as_const(m_pins)) {
        if (SatellitePlanCapture::distanceMeters(pin.at, at) < kMinPinSpacingMeters) {
            setProblem(QStringLiteral("Almost the same spot — tap a different building (a few feet apart is fine)."));
            return;
        }
    }
    m_pins.append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), at, QStringLiteral("pending")});
    clearFailureLine();
    emit changed();
}

void SitePlanTapScanModel::clearFailureLine()
{
    // The screen shows one failure line: a refused tap, a failed request or
    // the last run's summary. Whatever the person does next that is taken
    // makes it old news.
    m_problem.clear();
    m_failedCount = 0;
    clearError();
}

bool SitePlanTapScanModel::insideCapture(GeoCoordinate at)
{
    const std::optional<QPointF> p = SatellitePlanCapture::normalizedPoint(at, m_capture->geo);
    if (!p || p->x() < 0 || p->x() > 1 || p->y() < 0 || p->y() > 1) {
        setProblem(QStringLiteral("Tap inside the captured area (cyan outline)."));
        return false;
    }
    return true;
}

void SitePlanTapScanModel::scanSpot(double latitude, double longitude)
{
    if (m_phase != QLatin1String("ready") || !m_capture || m_sourceId.isEmpty() ||
        !insideCapture({latitude, longitude}))
        return;
    start(scanSpotAsync({latitude, longitude}));
}

QCoro::Task<> SitePlanTapScanModel::scanSpotAsync(GeoCoordinate at)
{
    QPointer self(this);
    clearFailureLine();
    m_scanDone = 0;
    m_scanTotal = 1;
    const Pin spot{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), at, QStringLiteral("scanning")};
    beginCaptureScanStage({spot});
    setPhase(QStringLiteral("scanning"));
    std::optional<QString> found;
    try {
        found = co_await scanPin(spot);
    } catch (...) {
        qInfo("tap scan: the spot's scan failed: %s", qPrintable(UserFacingError::message(std::current_exception())));
    }
    if (!self)
        co_return;
    m_scanTotal = 0;
    endCaptureScanStage();
    if (found) {
        // The new footprint opens at once, to be put right while it is in mind.
        m_editingKey = *found;
        m_showGeometryEditor = true;
    } else {
        m_problem = QStringLiteral("No building found at that spot — try tapping closer to a roof.");
    }
    setPhase(QStringLiteral("ready"));
}

void SitePlanTapScanModel::scanAll()
{
    if (m_phase != QLatin1String("ready") || pendingCount() == 0)
        return;
    start(scanAllAsync());
}

QCoro::Task<> SitePlanTapScanModel::scanAllAsync()
{
    QPointer self(this);
    m_cancelled = false;
    m_failedCount = 0;
    m_problem.clear();
    clearError();
    QList<Pin> todo;
    for (const Pin &p : std::as_const(m_pins))
        if (p.status == QLatin1String("pending") || p.status == QLatin1String("failed"))
            todo.append(p);
    m_scanTotal = int(todo.size());
    m_scanDone = 0;
    beginCaptureScanStage(todo);
    setPhase(QStringLiteral("scanning"));
    for (const Pin &pin : std::as_const(todo)) {
        if (m_cancelled)
            break;
        for (Pin &p : m_pins)
            if (p.id == pin.id)
                p.status = QStringLiteral("scanning");
        refreshCaptureScanPins();
        bool found = false;
        try {
            found = (co_await scanPin(pin)).has_value();
        } catch (...) {
            // One failing pin never stops the run: it is counted below.
            qInfo("tap scan: a pin's scan failed: %s", qPrintable(UserFacingError::message(std::current_exception())));
        }
        if (!self)
            co_return;
        for (Pin &p : m_pins)
            if (p.id == pin.id)
                p.status = found ? QStringLiteral("done") : QStringLiteral("failed");
        if (!found)
            ++m_failedCount;
        ++m_scanDone;
        refreshCaptureScanPins();
    }
    // Pins whose footprint was kept have served their purpose.
    m_pins.removeIf([](const Pin &p) { return p.status == QLatin1String("done"); });
    for (Pin &p : m_pins)
        if (p.status == QLatin1String("scanning"))
            p.status = QStringLiteral("pending");
    m_scanTotal = 0;
    endCaptureScanStage();
    setPhase(QStringLiteral("ready"));
}

QCoro::Task<std::optional<QString>> SitePlanTapScanModel::scanPin(Pin pin)
{
    QPointer self(this);
    const auto roi = SatellitePlanCapture::normalizedRoi(pin.at, kTapRoiMeters, m_capture->geo);
    const auto point = SatellitePlanCapture::normalizedPoint(pin.at, m_capture->geo);
    if (!roi || !point)
        co_return std::nullopt;
    QJsonObject body{{QStringLiteral("source_id"), m_sourceId},
                     {QStringLiteral("mode"), QStringLiteral("tap")},
                     {QStringLiteral("max_structures"), 1},
                     {QStringLiteral("roi"), QJsonArray{(*roi)[0], (*roi)[1], (*roi)[2], (*roi)[3]}},
                     {QStringLiteral("tap_point"), QJsonArray{point->x(), point->y()}},
                     {QStringLiteral("tap_pin_id"), pin.id}};
    if (!m_draftId.isEmpty())
        body.insert(QStringLiteral("draft_id"), m_draftId);
    const QString function = QStringLiteral("extract-site-plan");
    QJsonObject answer;
    try {
        const QByteArray reply = co_await SupabaseClient::shared().invokeFunction(function, body, 120s);
        answer = QJsonDocument::fromJson(reply).object();
    } catch (...) {
        // The pin counts as failed; what the reader stored before failing is shown below.
        qInfo("tap scan: the footprint reader failed: %s",
              qPrintable(UserFacingError::message(std::current_exception())));
    }
    if (!self)
        co_return std::nullopt;
    const QString draftId = answer.value(QStringLiteral("draft_id")).toString();
    const bool answered = !draftId.isEmpty() && answer.value(QStringLiteral("area_count")).isDouble();
    if (answered)
        m_draftId = draftId;
    if (!m_draftId.isEmpty()) {
        try {
            co_await reloadDraftAreas();
        } catch (...) {
            // The footprints shown stay as they were; the pin's own outcome decides below.
            qInfo("tap scan: the draft could not be read again: %s",
                  qPrintable(UserFacingError::message(std::current_exception())));
        }
        if (!self)
            co_return std::nullopt;
    }
    const QString newKey = answer.value(QStringLiteral("new_area_keys")).toArray().first().toString();
    if (!answered || newKey.isEmpty())
        co_return std::nullopt;
    const auto area = std::find_if(m_areas.begin(), m_areas.end(), [&](const PlanArea &a) { return a.key == newKey; });
    if (area == m_areas.end())
        co_return std::nullopt;
    if (SatellitePlanCapture::footprintNearPin(pin.at, area->shape.safePoints(), m_capture->geo,
                                               kMaxFootprintDriftMeters))
        co_return newKey;
    // Outlined somewhere else: not this pin's roof. The stored draft loses it too.
    m_areas.erase(area);
    emit changed();
    co_await persistShowingFailure();
    co_return std::nullopt;
}

QCoro::Task<> SitePlanTapScanModel::persistShowingFailure()
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await persistDraftAreas();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        setErrorText(UserFacingError::message(failure));
}

QCoro::Task<> SitePlanTapScanModel::reloadDraftAreas()
{
    if (m_draftId.isEmpty())
        co_return;
    QPointer self(this);
    std::optional<SitePlanDraftSave::Stored> stored;
    try {
        stored = co_await SitePlanDraftSave::readBack(m_draftId);
    } catch (const DecodingError &) {
        co_return; // an unreadable draft leaves the areas shown as they were
    }
    if (!self || !stored || stored->draft.id != m_draftId)
        co_return;
    m_readDraft = stored;
    m_areas = stored->draft.draft_data.areas;
    emit changed();
}

QCoro::Task<bool> SitePlanTapScanModel::persistDraftAreas()
{
    if (m_draftId.isEmpty())
        co_return false;
    QPointer self(this);
    if (!m_readDraft || m_readDraft->draft.id != m_draftId) {
        co_await reloadDraftAreas();
        if (!self)
            co_return false;
    }
    // A draft that is gone is not written "successfully".
    if (!m_readDraft || m_readDraft->draft.id != m_draftId)
        throw ClientError::http(404, QStringLiteral("This draft no longer exists."));
    // The areas, this session's source and frame, and the reader's facts about
    // the picture; a stored plan key or notes describe areas that were since
    // tapped, moved or removed here, so they are not carried over.
    const QString sourceId = m_sourceId;
    const std::optional<QJsonObject> geo = m_capture ? std::optional(m_capture->geo) : std::nullopt;
    const SitePlanDraftSave::Stored read = *m_readDraft;
    const SitePlanDraftSave::Build build = [sourceId, geo](const SitePlanDraftSave::Stored &base,
                                                           const QList<PlanArea> &areas) {
        QJsonObject data;
        QJsonArray areaJson;
        for (const PlanArea &a : areas)
            areaJson.append(a.jsonObject());
        data.insert(QStringLiteral("areas"), areaJson);
        data.insert(QStringLiteral("source_kind"), QStringLiteral("satellite"));
        const QJsonValue storedSource = base.draftData.value(QStringLiteral("source_id"));
        if (!sourceId.isEmpty())
            data.insert(QStringLiteral("source_id"), sourceId);
        else if (storedSource.isString())
            data.insert(QStringLiteral("source_id"), storedSource);
        if (geo)
            data.insert(QStringLiteral("geo"), *geo);
        for (const char *kept : {"image_path", "summary", "plan_confidence", "image_aspect"})
            if (base.draftData.contains(QLatin1String(kept)))
                data.insert(QLatin1String(kept), base.draftData.value(QLatin1String(kept)));
        return data;
    };
    const SitePlanDraftSave::Outcome saved = co_await SitePlanDraftSave::write(read, m_areas, build);
    if (!self)
        co_return false;
    if (!saved.stored)
        throw ClientError::http(404, QStringLiteral("This draft no longer exists."));
    m_readDraft = saved.stored;
    if (saved.written)
        co_return true;
    m_areas = saved.merge.areas;
    setProblem(DraftReview::changedElsewhereNotice(saved.merge));
    co_return false;
}

void SitePlanTapScanModel::clearPins()
{
    m_pins.clear();
    // The failures were those pins': their summary goes with them.
    clearFailureLine();
    emit changed();
}

void SitePlanTapScanModel::clearFootprints(bool alsoPins)
{
    if (m_phase == QLatin1String("scanning"))
        return;
    endCaptureScanStage();
    m_areas.clear();
    if (alsoPins)
        m_pins.clear();
    clearFailureLine();
    emit changed();
    start([](QPointer<SitePlanTapScanModel> self) -> QCoro::Task<> {
        if (self)
            co_await self->persistDraftAreas();
    }(this));
}

void SitePlanTapScanModel::finish()
{
    if (m_phase == QLatin1String("scanning") || m_phase == QLatin1String("capturing") || m_draftId.isEmpty())
        return;
    QPointer self(this);
    start([](QPointer<SitePlanTapScanModel> self) -> QCoro::Task<> {
        const bool written = co_await self->persistDraftAreas();
        // Changed on another device meanwhile: the person sees what changed first.
        if (self && written)
            emit self->draftReady(self->m_draftId, int(self->m_areas.size()));
    }(self));
}

void SitePlanTapScanModel::cancel()
{
    m_cancelled = true;
}

void SitePlanTapScanModel::replaceAreas(const QVariantList &areas)
{
    QList<PlanArea> out;
    try {
        for (const QVariant &v : areas)
            out.append(PlanArea::fromJson(QJsonObject::fromVariantMap(v.toMap())));
    } catch (const DecodingError &) {
        return; // the editor only hands back areas it read from here
    }
    if (out == m_areas)
        return;
    m_areas = out;
    emit changed();
}

void SitePlanTapScanModel::finishEditing()
{
    start([](QPointer<SitePlanTapScanModel> self) -> QCoro::Task<> {
        co_await self->persistShowingFailure();
        if (!self)
            co_return;
        self->m_showGeometryEditor = false;
        self->m_editingKey.clear();
        self->setPhase(QStringLiteral("ready"));
    }(this));
}

void SitePlanTapScanModel::removeEditedArea()
{
    const QString key = m_editingKey;
    if (key.isEmpty())
        return;
    m_areas.removeIf([&](const PlanArea &a) { return a.key == key; });
    emit changed();
    start(persistShowingFailure());
}

void SitePlanTapScanModel::editorClosed()
{
    if (!m_showGeometryEditor)
        return;
    m_showGeometryEditor = false;
    emit changed();
}
