#include "SatellitePlanCapture.h"

#include "backend/OffThread.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace SatellitePlanCapture {

namespace {

constexpr double kRad = std::numbers::pi / 180;
constexpr int kLongSide = 2000;

double lonFactor(double latitude)
{
    return kMetresPerDegree * std::max(std::cos(latitude * kRad), 0.05);
}

struct Placement
{
    double lat, lon, width, height;
};

// The members every reading function needs; all must be doubles, sizes > 0.
std::optional<Placement> placement(const QJsonObject &geo)
{
    const QJsonValue center = geo.value(QStringLiteral("center"));
    const QJsonValue lat = center.toObject().value(QStringLiteral("lat"));
    const QJsonValue lon = center.toObject().value(QStringLiteral("lon"));
    const QJsonValue w = geo.value(QStringLiteral("width_m"));
    const QJsonValue h = geo.value(QStringLiteral("height_m"));
    if (!center.isObject() || !lat.isDouble() || !lon.isDouble() || !w.isDouble() || !h.isDouble())
        return std::nullopt;
    if (!(w.toDouble() > 0) || !(h.toDouble() > 0))
        return std::nullopt;
    return Placement{lat.toDouble(), lon.toDouble(), w.toDouble(), h.toDouble()};
}

QJsonArray pairs(const QList<QList<double>> &points)
{
    QJsonArray out;
    for (const QList<double> &p : points) {
        QJsonArray pair;
        for (double v : p)
            pair.append(v);
        out.append(pair);
    }
    return out;
}

double mercator(double latitude)
{
    return std::log(std::tan(latitude * std::numbers::pi / 360 + std::numbers::pi / 4));
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

QString describe(CaptureError error)
{
    switch (error) {
    case CaptureError::BadBoundary:
        return QStringLiteral("Draw at least 3 corners around the property first.");
    case CaptureError::SnapshotFailed:
        return QStringLiteral("Couldn't capture satellite imagery for this area. Check your connection and try again.");
    case CaptureError::EncodeFailed:
        return QStringLiteral("Couldn't prepare the satellite image.");
    }
    return {};
}

std::optional<QPointF> normalizedPoint(GeoCoordinate c, const QJsonObject &geo)
{
    const std::optional<Placement> p = placement(geo);
    if (!p)
        return std::nullopt;
    const double x = 0.5 + (c.longitude - p->lon) * lonFactor(p->lat) / p->width;
    const double y = 0.5 + (p->lat - c.latitude) * kMetresPerDegree / p->height;
    return QPointF(x, y);
}

std::optional<std::array<double, 4>> normalizedRoi(GeoCoordinate c, double meters, const QJsonObject &geo)
{
    const std::optional<QPointF> pt = normalizedPoint(c, geo);
    if (!pt)
        return std::nullopt;
    const Placement p = *placement(geo);
    if (pt->x() < 0 || pt->x() > 1 || pt->y() < 0 || pt->y() > 1)
        return std::nullopt;
    const double w = std::clamp(meters / p.width, 0.04, 0.55);
    const double h = std::clamp(meters / p.height, 0.04, 0.55);
    const double x0 = std::max(pt->x() - w / 2, 0.0);
    const double y0 = std::max(pt->y() - h / 2, 0.0);
    const double x1 = std::min(pt->x() + w / 2, 1.0);
    const double y1 = std::min(pt->y() + h / 2, 1.0);
    if (x1 - x0 < 0.02 || y1 - y0 < 0.02)
        return std::nullopt;
    return std::array<double, 4>{x0, y0, x1, y1};
}

std::optional<QList<GeoCoordinate>> coordinates(const QList<QList<double>> &normalized, const QJsonObject &geo)
{
    const std::optional<Placement> p = placement(geo);
    if (!p)
        return std::nullopt;
    QList<GeoCoordinate> out;
    for (const QList<double> &n : normalized) {
        if (n.size() < 2)
            continue;
        out.append({p->lat - (n[1] - 0.5) * p->height / kMetresPerDegree,
                    p->lon + (n[0] - 0.5) * p->width / lonFactor(p->lat)});
    }
    return out;
}

std::optional<QList<GeoCoordinate>> imageCornerCoordinates(const QJsonObject &geo)
{
    return coordinates({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, geo);
}

double areaSquareMeters(const QList<GeoCoordinate> &corners)
{
    if (corners.size() < 3)
        return 0;
    double meanLat = 0;
    for (const GeoCoordinate &c : corners)
        meanLat += c.latitude;
    meanLat /= double(corners.size());
    const double fx = kMetresPerDegree * std::max(std::cos(meanLat * kRad), 0.05);
    double sum = 0;
    for (qsizetype i = 0; i < corners.size(); ++i) {
        const GeoCoordinate &a = corners[i];
        const GeoCoordinate &b = corners[(i + 1) % corners.size()];
        sum += a.longitude * fx * b.latitude * kMetresPerDegree - b.longitude * fx * a.latitude * kMetresPerDegree;
    }
    return std::abs(sum) / 2;
}

double distanceMeters(GeoCoordinate a, GeoCoordinate b)
{
    constexpr double kEarthRadius = 6371008.8;
    const double dLat = (b.latitude - a.latitude) * kRad;
    const double dLon = (b.longitude - a.longitude) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * kRad) *
                                                                   std::cos(b.latitude * kRad) * std::sin(dLon / 2) *
                                                                   std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

bool footprintNearPin(GeoCoordinate pin, const QList<QPointF> &outline, const QJsonObject &geo, double maxDriftMeters)
{
    if (outline.isEmpty())
        return false;
    QPointF mean;
    QList<QList<double>> normalized;
    for (const QPointF &p : outline) {
        mean += p;
        normalized.append({p.x(), p.y()});
    }
    mean /= double(outline.size());
    const std::optional<QList<GeoCoordinate>> centre = coordinates({{mean.x(), mean.y()}}, geo);
    if (!centre || centre->isEmpty())
        return false;

    if (const std::optional<QPointF> p = normalizedPoint(pin, geo)) {
        double x0 = outline[0].x(), x1 = x0, y0 = outline[0].y(), y1 = y0;
        for (const QPointF &q : outline) {
            x0 = std::min(x0, q.x());
            x1 = std::max(x1, q.x());
            y0 = std::min(y0, q.y());
            y1 = std::max(y1, q.y());
        }
        const double gx = std::max(0.08 * (x1 - x0), 0.002);
        const double gy = std::max(0.08 * (y1 - y0), 0.002);
        if (p->x() >= x0 - gx && p->x() <= x1 + gx && p->y() >= y0 - gy && p->y() <= y1 + gy)
            return true;
    }

    double allowed = maxDriftMeters;
    const QList<GeoCoordinate> corners = coordinates(normalized, geo).value_or(QList<GeoCoordinate>());
    if (corners.size() >= 2) {
        double longest = 0;
        for (qsizetype i = 0; i < corners.size(); ++i)
            longest = std::max(longest, distanceMeters(corners[i], corners[(i + 1) % corners.size()]));
        allowed = std::max(maxDriftMeters, 0.45 * longest);
    }
    return distanceMeters(pin, centre->first()) <= allowed;
}

std::optional<Frame> frameOf(const MapSnapshot &snapshot, GeoCoordinate reference)
{
    const double W = snapshot.image.width();
    const double H = snapshot.image.height();
    const QPointF p0 = snapshot.point(reference);
    const QPointF pE = snapshot.point({reference.latitude, reference.longitude + 0.001});
    const QPointF pN = snapshot.point({reference.latitude + 0.001, reference.longitude});
    const double dx = pE.x() - p0.x();
    const double dy = pN.y() - p0.y();
    if (std::abs(dx) <= 0.0001 || std::abs(dy) <= 0.0001)
        return std::nullopt;
    const auto lonAt = [&](double x) { return reference.longitude + (0.001 / dx) * (x - p0.x()); };
    const double k = (mercator(reference.latitude + 0.001) - mercator(reference.latitude)) / dy;
    const auto latAt = [&](double y) {
        return (std::atan(std::exp(mercator(reference.latitude) + k * (y - p0.y()))) - std::numbers::pi / 4) * 360 /
               std::numbers::pi;
    };
    Frame f;
    f.center = {latAt(H / 2), lonAt(W / 2)};
    f.west = lonAt(0);
    f.east = lonAt(W);
    f.north = latAt(0);
    f.south = latAt(H);
    f.widthMeters = distanceMeters({f.center.latitude, f.west}, {f.center.latitude, f.east});
    f.heightMeters = distanceMeters({f.north, f.center.longitude}, {f.south, f.center.longitude});
    if (!(f.widthMeters > 5) || !(f.heightMeters > 5))
        return std::nullopt;
    return f;
}

QImage colorControls(const QImage &image, double contrast, double saturation, double brightness)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            double c[3] = {qRed(px) / 255.0, qGreen(px) / 255.0, qBlue(px) / 255.0};
            const double luma = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
            int o[3];
            for (int i = 0; i < 3; ++i) {
                const double s = luma + (c[i] - luma) * saturation;
                o[i] = int(std::lround(clamp01((s - 0.5) * contrast + 0.5 + brightness) * 255));
            }
            line[x] = qRgba(o[0], o[1], o[2], qAlpha(px));
        }
    }
    return out;
}

QImage highlightShadow(const QImage &image, double shadowAmount, double highlightAmount)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            const double c[3] = {qRed(px) / 255.0, qGreen(px) / 255.0, qBlue(px) / 255.0};
            const double l = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
            if (l <= 0)
                continue;
            // Dark tones gain most from the shadow lift, bright ones lose most
            // from the highlight pull; mid-tones move least.
            double m = l + shadowAmount * l * (1 - l) * (1 - l);
            m -= (1 - highlightAmount) * m * m * (1 - m);
            const double f = m / l;
            line[x] = qRgba(int(std::lround(clamp01(c[0] * f) * 255)), int(std::lround(clamp01(c[1] * f) * 255)),
                            int(std::lround(clamp01(c[2] * f) * 255)), qAlpha(px));
        }
    }
    return out;
}

QImage unsharpMask(const QImage &image, double radius, double intensity)
{
    QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    if (w == 0 || h == 0 || radius <= 0)
        return src;
    const int half = int(std::ceil(3 * radius));
    std::vector<double> kernel(size_t(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += kernel[size_t(i + half)] = std::exp(-(i * i) / (2 * radius * radius));
    for (double &k : kernel)
        k /= sum;
    std::vector<float> plane(size_t(w) * size_t(h) * 3), tmp(plane.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
            plane[i] = float(qRed(line[x]));
            plane[i + 1] = float(qGreen(line[x]));
            plane[i + 2] = float(qBlue(line[x]));
        }
    }
    const auto blur = [&](const std::vector<float> &in, std::vector<float> &out, bool horizontal) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    double acc = 0;
                    for (int k = -half; k <= half; ++k) {
                        const int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                        acc += kernel[size_t(k + half)] * in[(size_t(sy) * size_t(w) + size_t(sx)) * 3 + size_t(ch)];
                    }
                    out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(ch)] = float(acc);
                }
    };
    std::vector<float> blurred(plane.size());
    blur(plane, tmp, true);
    blur(tmp, blurred, false);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(src.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
            int o[3];
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = std::clamp(int(std::lround(plane[i + size_t(ch)] +
                                                   intensity * (plane[i + size_t(ch)] - blurred[i + size_t(ch)]))),
                                   0, 255);
            line[x] = qRgba(o[0], o[1], o[2], qAlpha(line[x]));
        }
    }
    return src;
}

QImage enhancedForDetection(const QImage &image)
{
    if (image.isNull())
        return image;
    return unsharpMask(colorControls(highlightShadow(image, 0.4, 0.9), 1.08, 1.12, 0), 2, 0.8);
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    if (image.isNull() || !writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return bytes;
}

std::optional<QByteArray> maskedJpeg(const QImage &image, const QList<QList<double>> &normalizedBoundary)
{
    QImage canvas = enhancedForDetection(image).convertToFormat(QImage::Format_RGB32);
    const double w = canvas.width(), h = canvas.height();
    QPolygonF outline;
    for (const QList<double> &p : normalizedBoundary)
        if (p.size() >= 2)
            outline << QPointF(p[0] * w, p[1] * h);
    if (outline.size() >= 3) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath boundary;
        boundary.addPolygon(outline);
        boundary.closeSubpath();
        QPainterPath mask;
        mask.addRect(QRectF(0, 0, w, h));
        mask.addPath(boundary);
        mask.setFillRule(Qt::OddEvenFill);
        painter.fillPath(mask, QColor(0, 0, 0, 128));
        QPen pen(QColor(50, 173, 230), std::max(w / 500, 3.0));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(boundary, pen);
    }
    QByteArray bytes = jpeg(canvas);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QJsonObject geoRecord(const Frame &frame, const QList<QList<double>> &boundary, const QList<GeoCoordinate> &boundaryGeo)
{
    QList<QList<double>> geoPairs;
    for (const GeoCoordinate &c : boundaryGeo)
        geoPairs.append({c.latitude, c.longitude});
    return QJsonObject{{QStringLiteral("center"), QJsonObject{{QStringLiteral("lat"), frame.center.latitude},
                                                              {QStringLiteral("lon"), frame.center.longitude}}},
                       {QStringLiteral("width_m"), frame.widthMeters},
                       {QStringLiteral("height_m"), frame.heightMeters},
                       {QStringLiteral("heading_deg"), 0},
                       {QStringLiteral("boundary"), pairs(boundary)},
                       {QStringLiteral("boundary_geo"), pairs(geoPairs)},
                       {QStringLiteral("captured_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

SitePlanGeoAnchor anchorOf(const Frame &frame)
{
    return {frame.center.latitude, frame.center.longitude, frame.widthMeters, frame.heightMeters, 90.0};
}

QCoro::Task<std::variant<Capture, CaptureError>> captureRegion(QString tileTemplate, GeoCoordinate center,
                                                               double widthMeters, double heightMeters)
{
    const double width = std::clamp(widthMeters, 60.0, 1200.0);
    const double height = std::clamp(heightMeters, 60.0, 1200.0);
    const QSize size = MapSnapshotter::sizeForAspect(width / height, kLongSide);
    const std::optional<MapSnapshot> snapshot =
        co_await MapSnapshotter::render(tileTemplate, center, height, width, size);
    if (!snapshot)
        co_return CaptureError::SnapshotFailed;
    const std::optional<Frame> frame = frameOf(*snapshot, center);
    if (!frame)
        co_return CaptureError::SnapshotFailed;
    Capture capture;
    // A 2000-pixel encode: on the pool, so the window keeps drawing.
    const QImage picture = snapshot->image;
    auto encode = [picture] { return jpeg(picture); };
    capture.jpeg = co_await offThread(std::move(encode));
    if (capture.jpeg.isEmpty())
        co_return CaptureError::EncodeFailed;
    capture.geo = geoRecord(*frame, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                            {{frame->north, frame->west},
                             {frame->north, frame->east},
                             {frame->south, frame->east},
                             {frame->south, frame->west}});
    capture.anchor = anchorOf(*frame);
    co_return capture;
}

QCoro::Task<std::variant<Capture, CaptureError>> captureBoundary(QString tileTemplate, QList<GeoCoordinate> boundary)
{
    if (boundary.size() < 3)
        co_return CaptureError::BadBoundary;
    // The outline's bounding box in world pixels of a deep zoom, grown by the margins.
    constexpr double kZoom = 20;
    const QPointF first = MapProjection::worldPoint(boundary.first(), kZoom);
    double left = first.x(), right = first.x(), top = first.y(), bottom = first.y();
    for (const GeoCoordinate &c : boundary) {
        const QPointF p = MapProjection::worldPoint(c, kZoom);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    QRectF box(QPointF(left, top), QPointF(right, bottom));
    const double perMetre =
        1 / MapProjection::metresPerPixel(MapProjection::coordinate(box.topLeft(), kZoom).latitude, kZoom);
    const auto margin = [&](double side) { return std::max({0.08 * side, (80 * perMetre - side) / 2, 10 * perMetre}); };
    const double mx = margin(box.width()), my = margin(box.height());
    box.adjust(-mx, -my, mx, my);
    const GeoCoordinate centre = MapProjection::coordinate(box.center(), kZoom);
    const QSize size = MapSnapshotter::sizeForAspect(box.width() / box.height(), kLongSide);
    const std::optional<MapSnapshot> snapshot =
        co_await MapSnapshotter::render(tileTemplate, centre, box.height() / perMetre, box.width() / perMetre, size);
    if (!snapshot)
        co_return CaptureError::SnapshotFailed;
    GeoCoordinate reference;
    for (const GeoCoordinate &c : boundary) {
        reference.latitude += c.latitude / double(boundary.size());
        reference.longitude += c.longitude / double(boundary.size());
    }
    const std::optional<Frame> frame = frameOf(*snapshot, reference);
    if (!frame)
        co_return CaptureError::SnapshotFailed;
    QList<QList<double>> normalized;
    for (const GeoCoordinate &c : boundary) {
        const QPointF p = snapshot->point(c);
        normalized.append({clamp01(p.x() / snapshot->image.width()), clamp01(p.y() / snapshot->image.height())});
    }
    const QImage picture = snapshot->image;
    auto mask = [picture, normalized] { return maskedJpeg(picture, normalized); };
    const std::optional<QByteArray> bytes = co_await offThread(std::move(mask));
    if (!bytes)
        co_return CaptureError::EncodeFailed;
    Capture capture;
    capture.jpeg = *bytes;
    capture.geo = geoRecord(*frame, normalized, boundary);
    capture.anchor = anchorOf(*frame);
    co_return capture;
}

} // namespace SatellitePlanCapture
