#pragma once

#include "map/MapProjection.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QImage>
#include <QString>
#include <QVector2D>

#include <qcorotask.h>

#include <array>
#include <optional>

// Satellite imagery under the 3D plan: one north-up square snapshot around the
// farm's anchor, large enough for the ground pad at any heading, with the
// image coordinates where the pad's four corners fall.
namespace SatelliteGroundProvider {

struct GroundTexture
{
    QImage image;
    // Pad corners (−w/2, −d/2), (+w/2, −d/2), (+w/2, +d/2), (−w/2, +d/2) in
    // world X, Z; outside 0…1 when a corner falls outside the image.
    std::array<QVector2D, 4> cornerUVs;
};

// The map coordinates of the pad's corners, in the order above.
std::array<GeoCoordinate, 4> padCorners(const SitePlanGeoAnchor &anchor, float padWidthWorld, float padDepthWorld,
                                        float worldWidth, float worldDepth);
// The snapshot's side in metres: covers the pad at any heading, with a margin.
double spanMeters(const SitePlanGeoAnchor &anchor, float padWidthWorld, float padDepthWorld, float worldWidth,
                  float worldDepth);
// Nothing when the imagery cannot be had (no source, a missing tile).
QCoro::Task<std::optional<GroundTexture>> groundTexture(QString urlTemplate, SitePlanGeoAnchor anchor,
                                                        float padWidthWorld, float padDepthWorld, float worldWidth,
                                                        float worldDepth, int pixels);

} // namespace SatelliteGroundProvider
