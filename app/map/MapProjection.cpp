#include "MapProjection.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MapProjection {

namespace {
double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}
} // namespace

QPointF worldPoint(GeoCoordinate c, double zoom)
{
    const double size = worldSize(zoom);
    const double lat = std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    const double x = (c.longitude + 180) / 360 * size;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * size;
    return {x, y};
}

GeoCoordinate coordinate(QPointF world, double zoom)
{
    const double size = worldSize(zoom);
    const double lon = world.x() / size * 360 - 180;
    const double n = std::numbers::pi * (1 - 2 * world.y() / size);
    const double lat = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
    return {lat, lon};
}

double metresPerPixel(double latitude, double zoom)
{
    return kEarthCircumference * std::cos(latitude * std::numbers::pi / 180) / worldSize(zoom);
}

double zoomForRegion(double latitude, double metresNorthSouth, double metresEastWest, QSizeF viewport)
{
    if (viewport.width() <= 0 || viewport.height() <= 0 || metresNorthSouth <= 0 || metresEastWest <= 0)
        return kMinZoom;
    // Metres per pixel needed on each axis; the larger one wins so both fit.
    const double need = std::max(metresNorthSouth / viewport.height(), metresEastWest / viewport.width());
    const double atZoomZero = kEarthCircumference * std::cos(latitude * std::numbers::pi / 180) / kTileSize;
    return std::clamp(std::log2(atZoomZero / need), kMinZoom, kMaxZoom);
}

} // namespace MapProjection

QPointF MapCamera::screenPoint(GeoCoordinate c) const
{
    const QPointF d = MapProjection::worldPoint(c, zoom) - MapProjection::worldPoint(center, zoom);
    const QPointF r = QTransform().rotate(-bearing).map(d);
    return r + QPointF(viewport.width() / 2, viewport.height() / 2);
}

GeoCoordinate MapCamera::coordinate(QPointF screen) const
{
    const QPointF r = screen - QPointF(viewport.width() / 2, viewport.height() / 2);
    const QPointF d = QTransform().rotate(bearing).map(r);
    return MapProjection::coordinate(MapProjection::worldPoint(center, zoom) + d, zoom);
}

void MapCamera::panBy(QPointF from, QPointF to)
{
    const QPointF d = QTransform().rotate(bearing).map(from - to);
    GeoCoordinate next = MapProjection::coordinate(MapProjection::worldPoint(center, zoom) + d, zoom);
    next.latitude = std::clamp(next.latitude, -MapProjection::kMaxLatitude, MapProjection::kMaxLatitude);
    next.longitude = std::remainder(next.longitude, 360.0);
    center = next;
}

void MapCamera::zoomAround(QPointF anchor, double step)
{
    const GeoCoordinate under = coordinate(anchor);
    zoom = std::clamp(zoom + step, MapProjection::kMinZoom, MapProjection::kMaxZoom);
    // Put the coordinate back under the anchor.
    panBy(screenPoint(under), anchor);
}

void MapCamera::showRegion(GeoCoordinate c, double metresNorthSouth, double metresEastWest)
{
    center = c;
    zoom = MapProjection::zoomForRegion(c.latitude, metresNorthSouth, metresEastWest, viewport);
}

QList<MapCamera::PlacedTile> MapCamera::visibleTiles() const
{
    QList<PlacedTile> out;
    if (viewport.isEmpty())
        return out;
    const int z = std::clamp(int(std::floor(zoom)), 0, int(MapProjection::kMaxZoom));
    const double scale = std::exp2(zoom - z); // screen pixels per world pixel of level z
    const QPointF centreWorld = MapProjection::worldPoint(center, z);
    // A rotated viewport reaches as far as its half diagonal in every direction.
    const double reach = std::hypot(viewport.width(), viewport.height()) / 2 / scale;
    const double halfW = bearing == 0 ? viewport.width() / 2 / scale : reach;
    const double halfH = bearing == 0 ? viewport.height() / 2 / scale : reach;
    const int n = 1 << z;
    const int x0 = int(std::floor((centreWorld.x() - halfW) / MapProjection::kTileSize));
    const int x1 = int(std::floor((centreWorld.x() + halfW) / MapProjection::kTileSize));
    const int y0 = std::max(0, int(std::floor((centreWorld.y() - halfH) / MapProjection::kTileSize)));
    const int y1 = std::min(n - 1, int(std::floor((centreWorld.y() + halfH) / MapProjection::kTileSize)));
    const double side = MapProjection::kTileSize * scale;
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            const double left = (tx * MapProjection::kTileSize - centreWorld.x()) * scale + viewport.width() / 2;
            const double top = (ty * MapProjection::kTileSize - centreWorld.y()) * scale + viewport.height() / 2;
            out.append({{z, ((tx % n) + n) % n, ty}, QRectF(left, top, side, side)});
        }
    }
    return out;
}
