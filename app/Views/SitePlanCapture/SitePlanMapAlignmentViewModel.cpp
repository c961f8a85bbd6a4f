#include "SitePlanMapAlignmentViewModel.h"

#include "Farms/FarmMapModel.h"
#include "models/AreaGeometry.h"
#include "models/SitePlan.h"
#include "siteplan/SatellitePlanCapture.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kRad = std::numbers::pi / 180;
} // namespace

SitePlanMapAlignmentViewModel::SitePlanMapAlignmentViewModel(QObject *parent)
    : ScreenModel(parent), m_imageryUrlTemplate(FarmMapModel::imageryUrlTemplate())
{
}

SitePlanMapAlignmentViewModel::~SitePlanMapAlignmentViewModel() = default;

void SitePlanMapAlignmentViewModel::setAreas(const QVariantList &areas)
{
    if (areas == m_areaMaps)
        return;
    m_areaMaps = areas;
    m_outlines.clear();
    for (const QVariant &a : areas) {
        const QList<QPointF> points = PlanArea::fromJson(QJsonObject::fromVariantMap(a.toMap())).shape.safePoints();
        if (points.size() >= 3)
            m_outlines.append(points);
    }
    emit inputsChanged();
}

void SitePlanMapAlignmentViewModel::setAspect(double aspect)
{
    if (aspect == m_aspect)
        return;
    m_aspect = aspect;
    emit inputsChanged();
    emit frameChanged();
}

QVariantMap SitePlanMapAlignmentViewModel::existing() const
{
    return m_existing ? m_existing->toVariantMap() : QVariantMap();
}

void SitePlanMapAlignmentViewModel::setExisting(const QVariantMap &anchor)
{
    const auto parsed = SitePlanGeoAnchor::fromVariantMap(anchor);
    if (parsed == m_existing)
        return;
    m_existing = parsed;
    emit inputsChanged();
}

void SitePlanMapAlignmentViewModel::setMap(GeoMap *map)
{
    if (map == m_map)
        return;
    if (m_map)
        disconnect(m_map, nullptr, this, nullptr);
    m_map = map;
    if (m_map)
        connect(m_map, &GeoMap::cameraChanged, this, &SitePlanMapAlignmentViewModel::mapCameraChanged);
    emit mapChanged();
    mapCameraChanged();
}

QVariantList SitePlanMapAlignmentViewModel::outlines() const
{
    QVariantList out;
    for (const QList<QPointF> &outline : m_outlines) {
        QVariantList points;
        for (const QPointF &p : outline)
            points.append(p);
        out.append(QVariant(points));
    }
    return out;
}

void SitePlanMapAlignmentViewModel::appear()
{
    m_appeared = true;
    mapCameraChanged();
}

// The map's size is the map area's: the frame follows it, and the first time
// the shown screen's map has one, the map is centred.
void SitePlanMapAlignmentViewModel::mapCameraChanged()
{
    emit bearingChanged();
    const QSizeF size = m_map ? m_map->camera().viewport : QSizeF();
    if (size != m_viewSize) {
        m_viewSize = size;
        emit frameChanged();
    }
    if (m_appeared && !m_didInitialCenter && !size.isEmpty())
        centerInitial();
}

void SitePlanMapAlignmentViewModel::centerInitial()
{
    m_didInitialCenter = true;
    emit locateChanged();
    if (m_existing) {
        // The stored ground goes back under the frame at the scale it was
        // taken at, the map around it filling the rest of the view: "Use this
        // area" without a move then stores the same anchor, not a wider one.
        const QRectF f = frame();
        m_map->showRegion(m_existing->latitude, m_existing->longitude,
                          m_existing->heightMeters * m_viewSize.height() / f.height(),
                          m_existing->widthMeters * m_viewSize.width() / f.width());
        m_map->setBearing(cameraBearingFor(m_existing->headingDegrees));
        return;
    }
    if (m_address.isEmpty()) {
        setLocating(false, true);
        return;
    }
    setLocating(true, false);
    // The farm map's geocoder and its cache: one answer per address per run.
    m_place = new FarmMapModel(this);
    connect(m_place, &FarmMapModel::placeChanged, this, &SitePlanMapAlignmentViewModel::placeFound);
    m_place->setAddress(m_address);
}

void SitePlanMapAlignmentViewModel::placeFound()
{
    const QString state = m_place->state();
    if (state == QLatin1String("loading"))
        return;
    if (state == QLatin1String("map")) {
        if (m_map)
            m_map->showRegion(m_place->latitude(), m_place->longitude(), kAddressRegionMeters, kAddressRegionMeters);
        setLocating(false, m_locateFailed);
    } else {
        setLocating(false, true);
    }
    // One answer is all the screen takes: no retry.
    disconnect(m_place, nullptr, this, nullptr);
}

void SitePlanMapAlignmentViewModel::setLocating(bool locating, bool failed)
{
    if (locating == m_locating && failed == m_locateFailed)
        return;
    m_locating = locating;
    m_locateFailed = failed;
    emit locateChanged();
}

bool SitePlanMapAlignmentViewModel::save()
{
    if (!m_map)
        return false;
    const auto anchor = anchorFor(m_map->camera(), frame());
    if (!anchor || !anchor->isUsable())
        return false;
    emit saved(anchor->toVariantMap());
    return true;
}

void SitePlanMapAlignmentViewModel::rotateTo(double bearing)
{
    if (m_map)
        m_map->setBearing(bearing);
}

QRectF SitePlanMapAlignmentViewModel::frameRect(QSizeF size, double aspect)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return {};
    aspect = aspect < 0.3 ? 0.3 : (aspect >= 4.0 ? 4.0 : aspect);
    const double maxWidth = 0.84 * size.width();
    const double maxHeight = 0.66 * size.height();
    double width = maxWidth;
    double height = maxWidth / aspect;
    if (maxHeight < maxWidth / aspect) {
        height = maxHeight;
        width = aspect * maxHeight;
    }
    return {(size.width() - width) * 0.5, (size.height() - height) * 0.5, width, height};
}

std::optional<SitePlanGeoAnchor> SitePlanMapAlignmentViewModel::anchorFor(const MapCamera &camera, QRectF frame)
{
    if (!(frame.width() > 1) || !(frame.height() > 1))
        return std::nullopt;
    const QPointF mid = frame.center();
    const GeoCoordinate centre = camera.coordinate(mid);
    const GeoCoordinate left = camera.coordinate({frame.left(), mid.y()});
    const GeoCoordinate right = camera.coordinate({frame.right(), mid.y()});
    const GeoCoordinate top = camera.coordinate({mid.x(), frame.top()});
    const GeoCoordinate bottom = camera.coordinate({mid.x(), frame.bottom()});
    SitePlanGeoAnchor anchor;
    anchor.latitude = centre.latitude;
    anchor.longitude = centre.longitude;
    anchor.widthMeters = SatellitePlanCapture::distanceMeters(left, right);
    anchor.heightMeters = SatellitePlanCapture::distanceMeters(top, bottom);
    anchor.headingDegrees = initialBearing(left, right);
    return anchor;
}

double SitePlanMapAlignmentViewModel::initialBearing(GeoCoordinate from, GeoCoordinate to)
{
    const double phi1 = from.latitude * kRad;
    const double phi2 = to.latitude * kRad;
    const double dLambda = (to.longitude - from.longitude) * kRad;
    const double theta =
        std::atan2(std::sin(dLambda) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
    return std::fmod(theta / kRad + 360, 360);
}

double SitePlanMapAlignmentViewModel::cameraBearingFor(double headingDegrees)
{
    return std::fmod(headingDegrees - 90 + 360, 360);
}

QString SitePlanMapAlignmentViewModel::bearingLabel(double bearing)
{
    if (!std::isfinite(bearing))
        return QStringLiteral("0°");
    // Rounded first, then turned into 0…359: 359.6 and 360 are north, as 0 is.
    const double whole = AreaGeometry::norm360(AreaGeometry::roundHalfAway(AreaGeometry::norm360(bearing)));
    return QString::number(qint64(whole)) + QStringLiteral("°");
}
