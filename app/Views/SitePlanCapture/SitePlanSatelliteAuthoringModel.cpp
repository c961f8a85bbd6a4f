#include "SitePlanSatelliteAuthoringModel.h"

#include "FarmMapModel.h"
#include "SitePlan/PlanUpload.h"
#include "SitePlanViewModel.h"
#include "backend/ClientError.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "siteplan/SatellitePlanCapture.h"
#include "siteplan/SitePlanGeoAnchor.h"
#include "siteplan/SitePlanPublish.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr double kSquareMetersPerAcre = 4046.856;
}

SitePlanSatelliteAuthoringModel::SitePlanSatelliteAuthoringModel(QObject *parent)
    : ScreenModel(parent), m_imageryUrlTemplate(FarmMapModel::imageryUrlTemplate())
{
}

QVariantList SitePlanSatelliteAuthoringModel::corners() const
{
    QVariantList out;
    for (const GeoCoordinate &c : m_corners)
        out.append(QVariant(QVariantList{c.latitude, c.longitude}));
    return out;
}

QString SitePlanSatelliteAuthoringModel::instructionFor(int corners)
{
    if (corners <= 0)
        return QStringLiteral("Find your farm, then tap the map to drop the first corner of your property line.");
    if (corners < 3)
        return QStringLiteral("Keep tapping to outline the property. Drag any corner to fine-tune.");
    return QStringLiteral("Adjust the corners until the line follows your property, then scan.");
}

QString SitePlanSatelliteAuthoringModel::acresLabel(double squareMeters, const QString &acresWord)
{
    const double acres = squareMeters / kSquareMetersPerAcre;
    if (!(acres >= 0.1))
        return {};
    // std::round takes halves away from zero.
    const QString figure = acres < 10 ? QString::number(acres, 'f', 1) : QString::number(std::round(acres), 'f', 0);
    return QStringLiteral("≈ ") + figure + u' ' + acresWord;
}

QString SitePlanSatelliteAuthoringModel::acresText() const
{
    if (m_corners.size() < 3)
        return {};
    return acresLabel(SatellitePlanCapture::areaSquareMeters(m_corners), translated(QStringLiteral("acres")));
}

int SitePlanSatelliteAuthoringModel::nearestWithin(const QList<QPointF> &points, QPointF at, double reach)
{
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < points.size(); ++i) {
        const double distance = std::hypot(points[i].x() - at.x(), points[i].y() - at.y());
        if (distance <= reach && (best < 0 || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void SitePlanSatelliteAuthoringModel::setPhase(const QString &phase)
{
    m_phase = phase;
    emit changed();
}

void SitePlanSatelliteAuthoringModel::located(bool found)
{
    if (found || m_locateFailed)
        return;
    m_locateFailed = true;
    emit changed();
}

void SitePlanSatelliteAuthoringModel::addCorner(GeoCoordinate at)
{
    if (m_phase != QLatin1String("drawing"))
        return;
    m_corners.append(at);
    emit changed();
}

void SitePlanSatelliteAuthoringModel::tapAt(double latitude, double longitude, QPointF point,
                                            const QVariantList &cornerPoints)
{
    QList<QPointF> onScreen;
    for (const QVariant &p : cornerPoints)
        onScreen.append(p.toPointF());
    // A tap on or beside a corner is the start of a drag or a slip, never a new corner.
    if (nearestWithin(onScreen, point, kTapClearance) >= 0)
        return;
    addCorner({latitude, longitude});
}

void SitePlanSatelliteAuthoringModel::moveCorner(int index, double latitude, double longitude)
{
    if (m_phase != QLatin1String("drawing") || index < 0 || index >= m_corners.size())
        return;
    m_corners[index] = {latitude, longitude};
    emit changed();
}

void SitePlanSatelliteAuthoringModel::undo()
{
    if (m_phase != QLatin1String("drawing") || m_corners.isEmpty())
        return;
    m_corners.removeLast();
    emit changed();
}

void SitePlanSatelliteAuthoringModel::clear()
{
    if (m_phase != QLatin1String("drawing") || m_corners.isEmpty())
        return;
    m_corners.clear();
    emit changed();
}

void SitePlanSatelliteAuthoringModel::scan()
{
    if (!canScan())
        return;
    start(scanAsync());
}

void SitePlanSatelliteAuthoringModel::cancel()
{
    ++m_run;
    if (m_phase != QLatin1String("drawing"))
        setPhase(QStringLiteral("drawing"));
}

QCoro::Task<> SitePlanSatelliteAuthoringModel::scanAsync()
{
    if (!canScan())
        co_return;
    QPointer self(this);
    const int run = ++m_run;
    const auto current = [&] { return self && m_run == run; };
    setErrorText({});
    setPhase(QStringLiteral("capturing"));
    const QString imagery = m_imageryUrlTemplate;
    const QList<GeoCoordinate> boundary = m_corners;
    const QString orgId = m_orgId;
    const QString farm = m_premisesId;
    try {
        const auto result = co_await SatellitePlanCapture::captureBoundary(imagery, boundary);
        if (!current())
            co_return;
        if (std::holds_alternative<SatellitePlanCapture::CaptureError>(result)) {
            setErrorText(
                translated(SatellitePlanCapture::describe(std::get<SatellitePlanCapture::CaptureError>(result))));
            setPhase(QStringLiteral("drawing"));
            co_return;
        }
        const SatellitePlanCapture::Capture captured = std::get<SatellitePlanCapture::Capture>(result);
        setPhase(QStringLiteral("analyzing"));
        const PlanUpload::Source source{captured.jpeg, QStringLiteral("Satellite site plan.jpg"),
                                        QStringLiteral("siteplan-satellite-"), captured.geo};
        const std::optional<QString> stored = co_await PlanUpload::store(source, orgId, farm, current);
        if (!stored)
            co_return;
        const QString sourceId = *stored;
        // Everything a request needs is named before it is awaited (GCC keeps the
        // temporaries of an awaited expression in the coroutine frame).
        const QString function = QStringLiteral("extract-site-plan");
        const QJsonObject body{{QStringLiteral("source_id"), sourceId}};
        const QByteArray reply = co_await SupabaseClient::shared().invokeFunction(function, body, 240s);
        const QJsonObject answer = QJsonDocument::fromJson(reply).object();
        const QString draftId = answer.value(QStringLiteral("draft_id")).toString();
        if (!current()) {
            // Cancelled (or closed) while the server read the image: the draft it made
            // was not asked for, and would wait for review on the site plan.
            if (!draftId.isEmpty())
                co_await SitePlanPublish::discard(draftId);
            co_return;
        }
        if (draftId.isEmpty())
            throw ClientError::http(500, QStringLiteral("The plan reader didn't report a result."));
        SitePlanGeoAnchorStore::save(captured.anchor, farm);
        emit draftReady(draftId, answer.value(QStringLiteral("area_count")).toInt());
    } catch (...) {
        if (!current())
            co_return;
        setErrorText(SitePlanViewModel::extractionErrorMessage(std::current_exception()));
        setPhase(QStringLiteral("drawing"));
    }
}
