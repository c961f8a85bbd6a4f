#pragma once

#include "MapProjection.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <qcorotask.h>

#include <optional>

// A map region rendered off-screen from an XYZ tile source, with the projection
// it was drawn with: `camera.screenPoint` gives any coordinate's pixel in `image`.
struct MapSnapshot
{
    QImage image;
    MapCamera camera;

    QPointF point(GeoCoordinate c) const { return camera.screenPoint(c); }
    GeoCoordinate coordinate(QPointF p) const { return camera.coordinate(p); }
};

namespace MapSnapshotter {

// The image size of a region of the given aspect (width / height in map
// units): `longSide` pixels on its longer side, the other side rounded.
QSize sizeForAspect(double aspect, int longSide);

// Renders the region of `metresNorthSouth` × `metresEastWest` around `center`
// north-up into an image of `size` pixels (the region is fitted into it). No
// snapshot when a tile cannot be had: a map with holes is never passed off as imagery.
QCoro::Task<std::optional<MapSnapshot>> render(QString urlTemplate, GeoCoordinate center, double metresNorthSouth,
                                               double metresEastWest, QSize size);

} // namespace MapSnapshotter
