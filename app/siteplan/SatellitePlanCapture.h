#pragma once

#include "SitePlanGeoAnchor.h"
#include "map/MapProjection.h"
#include "map/MapSnapshotter.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>

#include <qcorotask.h>

#include <array>
#include <optional>
#include <variant>

// Satellite captures of a farm for its site plan: an image of a map region (or
// of a drawn property outline and its surroundings) with the geo record that
// places it on the ground, and the maths between image points and coordinates.
//
// Normalized image points run x 0 (west edge) → 1 (east), y 0 (north) → 1
// (south); captures are always north-up. Ground distances use a local plane of
// 111320 m per degree of latitude and 111320 × max(cos φ, 0.05) per degree of
// longitude.
namespace SatellitePlanCapture {

inline constexpr double kMetresPerDegree = 111320;

struct Capture
{
    QByteArray jpeg;
    QJsonObject geo; // center{lat,lon}, width_m, height_m, heading_deg, boundary, boundary_geo, captured_at
    SitePlanGeoAnchor anchor;
};

enum class CaptureError { BadBoundary, SnapshotFailed, EncodeFailed };
QString describe(CaptureError error);

// Where a coordinate falls in the captured image (not clipped to 0…1).
std::optional<QPointF> normalizedPoint(GeoCoordinate c, const QJsonObject &geo);
// The square region of interest of `meters` around a coordinate: [x0, y0, x1, y1].
std::optional<std::array<double, 4>> normalizedRoi(GeoCoordinate c, double meters, const QJsonObject &geo);
// The inverse of normalizedPoint for every entry with two numbers.
std::optional<QList<GeoCoordinate>> coordinates(const QList<QList<double>> &normalized, const QJsonObject &geo);
// Top-left, top-right, bottom-right, bottom-left.
std::optional<QList<GeoCoordinate>> imageCornerCoordinates(const QJsonObject &geo);
// Square metres of a polygon of coordinates (0 below three corners).
double areaSquareMeters(const QList<GeoCoordinate> &corners);
// Great-circle distance in metres.
double distanceMeters(GeoCoordinate a, GeoCoordinate b);

// Whether a footprint found for a pin belongs to it: the pin lies inside the
// outline's bounding box grown by 8 % (at least 0.002) per side, or within
// max(maxDriftMeters, 0.45 × the outline's longest edge) of the outline's
// average point. False when the outline or the record cannot be placed.
bool footprintNearPin(GeoCoordinate pin, const QList<QPointF> &outline, const QJsonObject &geo,
                      double maxDriftMeters = 18);

// The geographic frame of a rendered snapshot, probed at a reference
// coordinate as the geo record's centre and sizes; nothing when the probes are
// degenerate or a side is 5 m or less.
struct Frame
{
    GeoCoordinate center;
    double west = 0, east = 0, north = 0, south = 0;
    double widthMeters = 0, heightMeters = 0;
};
std::optional<Frame> frameOf(const MapSnapshot &snapshot, GeoCoordinate reference);

// The image filters a whole-property capture is sharpened with before a scan.
// Colour controls: each channel c ↦ (c − 0.5) × contrast + 0.5 + brightness
// after mixing with its luminance by `saturation` (Rec. 709 weights).
QImage colorControls(const QImage &image, double contrast, double saturation, double brightness);
// Lifts shadows and pulls highlights by luminance, keeping hue.
QImage highlightShadow(const QImage &image, double shadowAmount, double highlightAmount);
// c + intensity × (c − gaussian blur of radius `radius`).
QImage unsharpMask(const QImage &image, double radius, double intensity);
// The fixed chain: highlight/shadow 0.4/0.9, contrast 1.08, saturation 1.12, unsharp 2/0.8.
QImage enhancedForDetection(const QImage &image);
// The enhanced image with everything outside the boundary darkened by half and
// the boundary stroked in cyan; a plain enhanced image below three points.
std::optional<QByteArray> maskedJpeg(const QImage &image, const QList<QList<double>> &normalizedBoundary);

QByteArray jpeg(const QImage &image);
// The geo record of a frame with the given outline (normalized and in degrees).
QJsonObject geoRecord(const Frame &frame, const QList<QList<double>> &boundary,
                      const QList<GeoCoordinate> &boundaryGeo);
SitePlanGeoAnchor anchorOf(const Frame &frame);

// A north-up capture of width × height metres (each clamped to 60…1200) around `center`.
QCoro::Task<std::variant<Capture, CaptureError>> captureRegion(QString tileTemplate, GeoCoordinate center,
                                                               double widthMeters, double heightMeters);
// The property outline and at least 10 m (8 %, 80 m in all) around it, masked outside.
QCoro::Task<std::variant<Capture, CaptureError>> captureBoundary(QString tileTemplate, QList<GeoCoordinate> boundary);

} // namespace SatellitePlanCapture
