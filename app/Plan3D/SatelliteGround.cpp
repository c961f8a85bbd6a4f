#include "SatelliteGround.h"

#include "map/MapSnapshotter.h"

#include <algorithm>
#include <cmath>

namespace SatelliteGroundProvider {

namespace {
constexpr double kMetresPerDegree = 111320;
}

std::array<GeoCoordinate, 4> padCorners(const SitePlanGeoAnchor &anchor, float padWidthWorld, float padDepthWorld,
                                        float worldWidth, float worldDepth)
{
    const double mx = anchor.widthMeters / std::max(worldWidth, 0.001f);
    const double mz = anchor.heightMeters / std::max(worldDepth, 0.001f);
    const double hw = padWidthWorld / 2.0 * mx, hd = padDepthWorld / 2.0 * mz;
    const double theta = anchor.headingDegrees * M_PI / 180;
    const double lonScale = kMetresPerDegree * std::max(std::cos(anchor.latitude * M_PI / 180), 0.05);
    const std::array<std::pair<double, double>, 4> xz = {{{-hw, -hd}, {hw, -hd}, {hw, hd}, {-hw, hd}}};
    std::array<GeoCoordinate, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
        const auto [x, z] = xz[i];
        const double north = x * std::cos(theta) - z * std::sin(theta);
        const double east = x * std::sin(theta) + z * std::cos(theta);
        out[i] = GeoCoordinate{anchor.latitude + north / kMetresPerDegree, anchor.longitude + east / lonScale};
    }
    return out;
}

double spanMeters(const SitePlanGeoAnchor &anchor, float padWidthWorld, float padDepthWorld, float worldWidth,
                  float worldDepth)
{
    const double ratio =
        std::max(padWidthWorld / std::max(worldWidth, 0.001f), padDepthWorld / std::max(worldDepth, 0.001f));
    return ratio * std::hypot(anchor.widthMeters, anchor.heightMeters) * 1.12;
}

QCoro::Task<std::optional<GroundTexture>> groundTexture(QString urlTemplate, SitePlanGeoAnchor anchor,
                                                        float padWidthWorld, float padDepthWorld, float worldWidth,
                                                        float worldDepth, int pixels)
{
    if (urlTemplate.isEmpty())
        co_return std::nullopt;
    const double span = spanMeters(anchor, padWidthWorld, padDepthWorld, worldWidth, worldDepth);
    const auto snapshot = co_await MapSnapshotter::render(urlTemplate, GeoCoordinate{anchor.latitude, anchor.longitude},
                                                          span, span, QSize(pixels, pixels));
    if (!snapshot || snapshot->image.isNull())
        co_return std::nullopt;
    GroundTexture result;
    result.image = snapshot->image;
    const double w = snapshot->image.width(), h = snapshot->image.height();
    const auto corners = padCorners(anchor, padWidthWorld, padDepthWorld, worldWidth, worldDepth);
    for (size_t i = 0; i < 4; ++i) {
        const QPointF p = snapshot->point(corners[i]);
        result.cornerUVs[i] = QVector2D(float(p.x() / w), float(1 - p.y() / h));
    }
    co_return result;
}

} // namespace SatelliteGroundProvider
