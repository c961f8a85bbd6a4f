#include "GeoMap.h"

#include "SymbolGlyphs.h"
#include "map/TileCache.h"

#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// How far a press may wander and still be a tap, and how long a hold takes.
constexpr double kMapTapSlop = 6;
constexpr int kMapHoldMs = 450;
// How close to a draggable marker a press picks it up: a corner handle is
// small, and a near miss should move it rather than pan the whole map.
constexpr double kMapMarkerGrab = 36;

GeoCoordinate mapOverlayCoordinate(const QVariant &v)
{
    const QVariantList pair = v.toList();
    if (pair.size() >= 2)
        return {pair[0].toDouble(), pair[1].toDouble()};
    const QVariantMap map = v.toMap();
    return {map.value(QStringLiteral("latitude")).toDouble(), map.value(QStringLiteral("longitude")).toDouble()};
}

// A colour given from QML: a color value or a name such as "#32ADE6".
QColor overlayColour(const QVariant &v, const QColor &fallback)
{
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>();
    const QColor named(v.toString());
    return named.isValid() ? named : fallback;
}

QVariantMap mapCoordinateValue(GeoCoordinate c)
{
    return {{QStringLiteral("latitude"), c.latitude}, {QStringLiteral("longitude"), c.longitude}};
}
} // namespace

GeoMap::GeoMap(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    connect(&TileCache::shared(), &TileCache::tileLoaded, this, [this] { update(); });
    // A repaint asks again for the tiles that failed before.
    connect(&TileCache::shared(), &TileCache::retryDue, this, [this] { update(); });
    connect(this, &GeoMap::overlaysChanged, this, [this] { update(); });
    connect(this, &GeoMap::cameraChanged, this, [this] { update(); });
}

void GeoMap::setTileUrlTemplate(const QString &urlTemplate)
{
    if (m_template == urlTemplate)
        return;
    m_template = urlTemplate;
    emit tileUrlTemplateChanged();
    emit cameraChanged();
}

void GeoMap::setLatitude(double latitude)
{
    latitude = std::clamp(latitude, -MapProjection::kMaxLatitude, MapProjection::kMaxLatitude);
    if (m_camera.center.latitude == latitude)
        return;
    m_camera.center.latitude = latitude;
    emit cameraChanged();
}

void GeoMap::setLongitude(double longitude)
{
    if (m_camera.center.longitude == longitude)
        return;
    m_camera.center.longitude = longitude;
    emit cameraChanged();
}

void GeoMap::setZoom(double zoom)
{
    zoom = std::clamp(zoom, MapProjection::kMinZoom, MapProjection::kMaxZoom);
    if (m_camera.zoom == zoom)
        return;
    m_camera.zoom = zoom;
    emit cameraChanged();
}

void GeoMap::setBearing(double bearing)
{
    bearing = std::fmod(std::fmod(bearing, 360.0) + 360.0, 360.0);
    if (m_camera.bearing == bearing)
        return;
    m_camera.bearing = bearing;
    emit cameraChanged();
}

QStringList GeoMap::visibleTileUrls() const
{
    QStringList out;
    for (const MapCamera::PlacedTile &t : m_camera.visibleTiles())
        out.append(TileCache::tileUrl(m_template, t.id));
    return m_template.isEmpty() ? QStringList() : out;
}

void GeoMap::showRegion(double latitude, double longitude, double metresNorthSouth, double metresEastWest)
{
    m_camera.showRegion({latitude, longitude}, metresNorthSouth, metresEastWest);
    emit cameraChanged();
}

QPointF GeoMap::toScreen(double latitude, double longitude) const
{
    return m_camera.screenPoint({latitude, longitude});
}

QVariantMap GeoMap::toCoordinate(double x, double y) const
{
    return mapCoordinateValue(m_camera.coordinate(QPointF(x, y)));
}

QVariantMap GeoMap::visibleRegion() const
{
    const double perPixel = MapProjection::metresPerPixel(m_camera.center.latitude, m_camera.zoom);
    QVariantMap out = mapCoordinateValue(m_camera.center);
    out.insert(QStringLiteral("widthMeters"), width() * perPixel);
    out.insert(QStringLiteral("heightMeters"), height() * perPixel);
    return out;
}

void GeoMap::zoomBy(double step)
{
    m_camera.zoomAround(QPointF(width() / 2, height() / 2), step);
    emit cameraChanged();
}

void GeoMap::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    m_camera.viewport = newGeometry.size();
    if (newGeometry.size() != oldGeometry.size())
        emit cameraChanged();
}

void GeoMap::paint(QPainter *painter)
{
    painter->fillRect(boundingRect(), m_background);
    drawTiles(painter);
    drawOverlays(painter);
}

void GeoMap::drawTiles(QPainter *painter) const
{
    if (m_template.isEmpty())
        return;
    painter->save();
    const QPointF middle(width() / 2, height() / 2);
    painter->translate(middle);
    painter->rotate(-m_camera.bearing);
    painter->translate(-middle);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    TileCache &cache = TileCache::shared();
    for (const MapCamera::PlacedTile &t : m_camera.visibleTiles()) {
        // Slightly over-drawn so fractional zooms leave no hairline seams.
        const QRectF target = t.rect.adjusted(0, 0, 0.5, 0.5);
        const QString tileUrl = TileCache::tileUrl(m_template, t.id);
        const QImage image = cache.cached(tileUrl);
        if (!image.isNull()) {
            painter->drawImage(target, image);
            continue;
        }
        m_missingTiles.append(tileUrl);
        // While it loads, a coarser tile already at hand stands in, enlarged.
        for (int up = 1; up <= 4 && t.id.z - up >= 0; ++up) {
            const MapProjection::TileId parent{t.id.z - up, t.id.x >> up, t.id.y >> up};
            const QString url = TileCache::tileUrl(m_template, parent);
            if (!cache.has(url))
                continue;
            const QImage coarse = cache.cached(url);
            const int span = 1 << up;
            const double part = MapProjection::kTileSize / span;
            const QRectF source((t.id.x % span) * part, (t.id.y % span) * part, part, part);
            painter->drawImage(target, coarse, source);
            break;
        }
    }
    painter->restore();
    if (!m_missingTiles.isEmpty())
        QMetaObject::invokeMethod(const_cast<GeoMap *>(this), &GeoMap::requestMissingTiles, Qt::QueuedConnection);
}

void GeoMap::requestMissingTiles()
{
    const QStringList urls = std::exchange(m_missingTiles, {});
    for (const QString &url : urls)
        TileCache::shared().tile(url);
}

QPolygonF GeoMap::screenPolygon(const QVariantList &points) const
{
    QPolygonF out;
    out.reserve(points.size());
    for (const QVariant &p : points)
        out << m_camera.screenPoint(mapOverlayCoordinate(p));
    return out;
}

void GeoMap::drawOverlays(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_maskHole.size() >= 3) {
        QPainterPath mask;
        mask.addRect(boundingRect().adjusted(-2, -2, 2, 2));
        mask.addPolygon(screenPolygon(m_maskHole));
        mask.closeSubpath();
        mask.setFillRule(Qt::OddEvenFill);
        painter->fillPath(mask, m_maskColor);
    }
    for (const QVariant &v : m_polygons) {
        const QVariantMap polygon = v.toMap();
        const QPolygonF points = screenPolygon(polygon.value(QStringLiteral("points")).toList());
        if (points.size() < 2)
            continue;
        const bool closed = polygon.value(QStringLiteral("closed"), true).toBool() && points.size() >= 3;
        QPen pen(overlayColour(polygon.value(QStringLiteral("strokeColor")), Qt::white),
                 polygon.value(QStringLiteral("strokeWidth"), 2).toDouble());
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        if (polygon.value(QStringLiteral("dashed")).toBool())
            pen.setDashPattern({4, 3});
        painter->setPen(pen);
        if (closed) {
            painter->setBrush(overlayColour(polygon.value(QStringLiteral("fillColor")), Qt::transparent));
            painter->drawPolygon(points);
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(points);
        }
    }
    for (const QVariant &v : m_markers) {
        const QVariantMap marker = v.toMap();
        const QPointF at = m_camera.screenPoint(mapOverlayCoordinate(marker));
        const QColor colour = overlayColour(marker.value(QStringLiteral("color")), QColor(31, 92, 67));
        const QString symbol = marker.value(QStringLiteral("symbol")).toString();
        if (!symbol.isEmpty()) {
            drawBalloon(painter, at, colour, symbol);
            continue;
        }
        const double radius = marker.value(QStringLiteral("radius"), 7).toDouble();
        const double centre = marker.value(QStringLiteral("centerRadius"), 0).toDouble();
        if (centre > 0) {
            // A ring of the colour around a white centre: a handle, not a place.
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawEllipse(at, radius, radius);
            painter->setBrush(Qt::white);
            painter->drawEllipse(at, centre, centre);
            continue;
        }
        painter->setPen(QPen(Qt::white, 2));
        painter->setBrush(colour);
        painter->drawEllipse(at, radius, radius);
    }
}

void GeoMap::drawBalloon(QPainter *painter, QPointF tip, const QColor &colour, const QString &symbol) const
{
    // A round head standing on its point, so the point is what marks the spot.
    constexpr double kHead = 13;
    constexpr double kStem = 9;
    const QPointF centre = tip - QPointF(0, kStem + kHead);
    QPainterPath balloon;
    balloon.addEllipse(centre, kHead, kHead);
    QPainterPath stem;
    stem.moveTo(tip);
    stem.lineTo(centre + QPointF(-kHead * 0.62, kHead * 0.78));
    stem.lineTo(centre + QPointF(kHead * 0.62, kHead * 0.78));
    stem.closeSubpath();
    balloon = balloon.united(stem);
    painter->setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter->setBrush(colour);
    painter->drawPath(balloon);
    const auto glyph = Symbols::codepoint(symbol);
    if (!glyph)
        return;
    QFont font(QString::fromLatin1(Symbols::kFontFamily));
    font.setPixelSize(int(kHead * 1.3));
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QRectF head(centre - QPointF(kHead, kHead), QSizeF(2 * kHead, 2 * kHead));
    painter->drawText(head, Qt::AlignCenter, QString::fromUcs4(&*glyph, 1));
}

int GeoMap::draggableMarkerAt(QPointF point) const
{
    int best = -1;
    double bestDistance = kMapMarkerGrab;
    for (int i = 0; i < m_markers.size(); ++i) {
        const QVariantMap marker = m_markers[i].toMap();
        if (!marker.value(QStringLiteral("draggable")).toBool())
            continue;
        const QPointF d = m_camera.screenPoint(mapOverlayCoordinate(marker)) - point;
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void GeoMap::mousePressEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // A press away from a waiting tap starts something else: that tap was a click.
    const QPointF d = event->position() - m_pendingClickPoint;
    if (std::hypot(d.x(), d.y()) > kMapTapSlop)
        emitPendingClick();
    m_secondPress = false;
    m_pressPoint = m_lastPoint = event->position();
    m_moved = false;
    m_held = false;
    m_draggedMarker = draggableMarkerAt(event->position());
    m_holdTimer.start(kMapHoldMs, this);
    event->accept();
}

void GeoMap::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (!m_moved && std::hypot(at.x() - m_pressPoint.x(), at.y() - m_pressPoint.y()) > kMapTapSlop) {
        m_moved = true;
        m_holdTimer.stop();
        setKeepMouseGrab(true);
    }
    if (!m_moved)
        return;
    if (m_draggedMarker >= 0) {
        const GeoCoordinate c = m_camera.coordinate(at);
        emit markerDragged(m_draggedMarker, c.latitude, c.longitude);
    } else {
        m_camera.panBy(m_lastPoint, at);
        emit cameraChanged();
    }
    m_lastPoint = at;
}

void GeoMap::mouseReleaseEvent(QMouseEvent *event)
{
    m_holdTimer.stop();
    setKeepMouseGrab(false);
    if (m_draggedMarker >= 0 && m_moved)
        emit markerReleased(m_draggedMarker);
    else if (!m_moved && !m_held && !m_secondPress) {
        // An earlier tap that no second press followed in time stands as a click.
        emitPendingClick();
        m_pendingClick = m_camera.coordinate(event->position());
        m_pendingClickPoint = event->position();
        m_clickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
    }
    m_secondPress = false;
    m_draggedMarker = -1;
}

void GeoMap::emitPendingClick()
{
    if (!m_clickTimer.isActive())
        return;
    m_clickTimer.stop();
    emit clicked(m_pendingClick.latitude, m_pendingClick.longitude);
}

void GeoMap::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // Both presses were one double click: neither is a tap.
    m_clickTimer.stop();
    m_secondPress = true;
    const GeoCoordinate c = m_camera.coordinate(event->position());
    m_camera.zoomAround(event->position(), 1);
    emit cameraChanged();
    emit doubleClicked(c.latitude, c.longitude);
}

void GeoMap::wheelEvent(QWheelEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    m_camera.zoomAround(event->position(), event->angleDelta().y() / 120.0 * 0.5);
    emit cameraChanged();
}

void GeoMap::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_clickTimer.timerId()) {
        emitPendingClick();
        return;
    }
    if (event->timerId() != m_holdTimer.timerId())
        return QQuickPaintedItem::timerEvent(event);
    m_holdTimer.stop();
    if (m_moved || m_draggedMarker >= 0)
        return;
    m_held = true;
    const GeoCoordinate c = m_camera.coordinate(m_pressPoint);
    emit pressAndHold(c.latitude, c.longitude);
}
