#pragma once

#include "analysis/ImageIntake.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

// Finds the outline of one structure around a tapped point of a satellite
// image, locally with OpenCV: the roof is grown from the tapped pixel over
// pixels of like colour (in a lightly blurred Lab image), closed, and its
// outer contour simplified to a polygon. A region that spills over most of the
// search window (a field, a road) or is too small to be a roof is no structure.
namespace FootprintFinder {

// A capture is about 2000 pixels a side: a file much larger is no capture.
inline constexpr ImageIntake::Limits kLimits{40 * 1024 * 1024, 4096 * 4096, 8192};

struct Footprint
{
    QList<QPointF> outline;  // normalized image points (0…1, y down)
    bool brightRoof = false; // film or glass, as greenhouses have
};

// `image` is encoded (JPEG, PNG); `roi` is [x0, y0, x1, y1] and `tap` (x, y),
// both normalized. Nothing when nothing stands there; ImageIntake::Refused for
// an image that is none, is damaged or is past kLimits.
std::optional<Footprint> find(const QByteArray &image, const std::array<double, 4> &roi, QPointF tap);

} // namespace FootprintFinder
