#include "MapTiles.h"

#include "Checksum.h"

#include <QJsonArray>
#include <QList>
#include <QtEndian>

#include <array>
#include <cmath>
#include <optional>

namespace MapTiles {

namespace {

struct Place
{
    const char *town;
    double lat;
    double lon;
};

// Towns of the demo organizations' farms and a few neighbours.
const Place kPlaces[] = {
    {"Willits", 39.4096, -123.3556},     {"Ukiah", 39.1502, -123.2078},      {"Hopland", 38.9730, -123.1164},
    {"Laytonville", 39.6882, -123.4828}, {"Covelo", 39.7932, -123.2489},     {"Redwood Valley", 39.2660, -123.2042},
    {"Boonville", 39.0093, -123.3661},   {"Fort Bragg", 39.4457, -123.8053}, {"Arcata", 40.8665, -124.0828},
    {"Garberville", 40.1004, -123.7950}, {"Eureka", 40.8021, -124.1637},     {"Santa Rosa", 38.4404, -122.7141},
};

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    png += chunk;
    char crc[4];
    qToBigEndian<quint32>(Checksum::crc32(chunk), crc);
    png.append(crc, 4);
}

// A stable pseudo-random value for a cell of the world grid.
// The colours of the painted land: the light style, and the dark one that
// maps in the dark appearance use (the same land, dim, roads lighter than it).
struct TilePalette
{
    std::array<quint8, 3> land, field, pond, road;
    int edgeShift; // field edges: darker in light, lighter in dark
};
constexpr TilePalette kLightTiles{{232, 236, 220}, {214, 230, 200}, {196, 220, 236}, {250, 246, 238}, -14};
constexpr TilePalette kDarkTiles{{52, 55, 50}, {49, 54, 47}, {26, 42, 58}, {78, 76, 72}, 10};

quint32 cellHash(qint64 a, qint64 b)
{
    quint64 h = quint64(a) * 0x9E3779B97F4A7C15ull ^ (quint64(b) + 0x632BE59BD9B4E019ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return quint32(h);
}

// A PNG of rows of RGB pixels, each led by its filter byte.
QByteArray rgbPng(const QByteArray &raw, int size)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size), header.data());
    qToBigEndian<quint32>(quint32(size), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // colour type: RGB
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress leads with the length
    appendChunk(png, "IEND", {});
    return png;
}

// The imagery is laid out on the world pixels of zoom 19 (about 0.3 m each):
// plots of 256 of them (about 60 m at the demo farms' latitude), some holding
// one structure, inside crop blocks of 8 × 8 plots crossed by tracks.
constexpr int kImageryZoom = 19;
constexpr double kPlot = 256;

struct PlotStructure
{
    bool greenhouse = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // zoom-19 world pixels
};

std::optional<PlotStructure> plotStructure(qint64 px, qint64 py)
{
    const quint32 h = cellHash(px * 7919 + 17, py * 104729 + 3);
    // Tracks run along the first plot row and column of every block.
    if (px % 8 == 0 || py % 8 == 0)
        return std::nullopt;
    const int kind = int(h % 5);
    if (kind > 1)
        return std::nullopt;
    PlotStructure s;
    s.greenhouse = kind == 0;
    const bool across = (h >> 8) & 1;
    const double longSide = s.greenhouse ? 150 + double((h >> 10) % 40) : 56 + double((h >> 10) % 20);
    const double shortSide = s.greenhouse ? 34 + double((h >> 16) % 10) : longSide;
    const double w = across ? longSide : shortSide;
    const double hgt = across ? shortSide : longSide;
    // Somewhere inside the plot, at least 24 pixels from its edges.
    const double ox = 24 + double((h >> 20) % 16) / 15.0 * (kPlot - 48 - w);
    const double oy = 24 + double((h >> 24) % 16) / 15.0 * (kPlot - 48 - hgt);
    s.x0 = double(px) * kPlot + ox;
    s.y0 = double(py) * kPlot + oy;
    s.x1 = s.x0 + w;
    s.y1 = s.y0 + hgt;
    return s;
}

std::array<quint8, 3> imageryColour(double wx, double wy)
{
    const qint64 ix = qint64(std::floor(wx));
    const qint64 iy = qint64(std::floor(wy));
    const qint64 plotX = qint64(std::floor(wx / kPlot));
    const qint64 plotY = qint64(std::floor(wy / kPlot));
    const quint32 grain = cellHash(ix, iy) % 9; // a little texture, as on a photograph
    if (std::fmod(wx, kPlot * 8) < 14 || std::fmod(wy, kPlot * 8) < 14)
        return {quint8(168 + grain), quint8(150 + grain), quint8(122 + grain)}; // gravel track
    if (const std::optional<PlotStructure> s = plotStructure(plotX, plotY)) {
        if (wx >= s->x0 && wx < s->x1 && wy >= s->y0 && wy < s->y1) {
            if (s->greenhouse) {
                // Film roofs with a rib every 12 pixels along the short side.
                const bool across = s->x1 - s->x0 > s->y1 - s->y0;
                const double along = across ? wx - s->x0 : wy - s->y0;
                const bool rib = std::fmod(along, 12) < 1.5;
                const quint8 v = quint8((rib ? 222 : 236) + grain / 3);
                return {v, v, quint8(v + 4)};
            }
            return {quint8(92 + grain), quint8(88 + grain), quint8(86 + grain)}; // metal roof
        }
        // The structure's shadow falls to the south-east.
        if (wx >= s->x0 + 4 && wx < s->x1 + 4 && wy >= s->y0 + 5 && wy < s->y1 + 5)
            return {quint8(58 + grain), quint8(70 + grain), quint8(46 + grain)};
    }
    const quint32 block = cellHash(qint64(std::floor(wx / (kPlot * 8))), qint64(std::floor(wy / (kPlot * 8))));
    // Crop blocks: green, darker green, or dry grass.
    switch (block % 3) {
    case 0:
        return {quint8(96 + grain), quint8(132 + grain), quint8(70 + grain)};
    case 1:
        return {quint8(72 + grain), quint8(108 + grain), quint8(58 + grain)};
    default:
        return {quint8(176 + grain), quint8(164 + grain), quint8(112 + grain)};
    }
}

constexpr double kPi = 3.14159265358979323846;

double worldX19(double longitude)
{
    return (longitude + 180) / 360 * 256 * std::exp2(kImageryZoom + 0.0);
}

double worldY19(double latitude)
{
    const double lat = latitude * kPi / 180;
    return (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / kPi) / 2 * 256 * std::exp2(kImageryZoom + 0.0);
}

double longitudeAt19(double x)
{
    return x / (256 * std::exp2(kImageryZoom + 0.0)) * 360 - 180;
}

double latitudeAt19(double y)
{
    const double n = kPi * (1 - 2 * y / (256 * std::exp2(kImageryZoom + 0.0)));
    return std::atan(std::sinh(n)) * 180 / kPi;
}

} // namespace

QByteArray imageryPng(int z, int x, int y)
{
    if (z < 0 || z > 21)
        return {};
    const qint64 n = qint64(1) << z;
    if (x < 0 || y < 0 || x >= n || y >= n)
        return {};
    constexpr int kSize = 256;
    const double scale = std::exp2(double(kImageryZoom - z));
    QByteArray raw;
    raw.reserve((kSize * 3 + 1) * kSize);
    for (int py = 0; py < kSize; ++py) {
        raw.append('\0');
        for (int px = 0; px < kSize; ++px) {
            const auto [r, g, b] =
                imageryColour((double(x) * kSize + px + 0.5) * scale, (double(y) * kSize + py + 0.5) * scale);
            raw.append(char(r));
            raw.append(char(g));
            raw.append(char(b));
        }
    }
    return rgbPng(raw, kSize);
}

QList<ImageryStructure> imageryStructures(double latitude, double longitude, double radiusMeters)
{
    QList<ImageryStructure> out;
    const double wx = worldX19(longitude);
    const double wy = worldY19(latitude);
    const double metresPerPixel = 40075016.686 * std::cos(latitude * kPi / 180) / (256 * std::exp2(kImageryZoom + 0.0));
    const qint64 reach = qint64(std::ceil(radiusMeters / metresPerPixel / kPlot));
    const qint64 cx = qint64(std::floor(wx / kPlot));
    const qint64 cy = qint64(std::floor(wy / kPlot));
    for (qint64 py = cy - reach; py <= cy + reach; ++py) {
        for (qint64 px = cx - reach; px <= cx + reach; ++px) {
            const std::optional<PlotStructure> s = plotStructure(px, py);
            if (!s)
                continue;
            ImageryStructure found;
            found.kind = s->greenhouse ? QStringLiteral("greenhouse") : QStringLiteral("building");
            found.latitude = latitudeAt19((s->y0 + s->y1) / 2);
            found.longitude = longitudeAt19((s->x0 + s->x1) / 2);
            found.widthMeters = (s->x1 - s->x0) * metresPerPixel;
            found.heightMeters = (s->y1 - s->y0) * metresPerPixel;
            out.append(found);
        }
    }
    return out;
}

QJsonObject geocode(const QString &query)
{
    QJsonArray results;
    for (const Place &place : kPlaces) {
        const QString town = QString::fromLatin1(place.town);
        if (!query.contains(town, Qt::CaseInsensitive))
            continue;
        // Spread addresses of one town a little, the same way every time.
        const quint32 h = cellHash(qHash(query.toCaseFolded()), 7);
        const double dLat = (double(h % 1000) - 500.0) / 50000.0;
        const double dLon = (double((h / 1000) % 1000) - 500.0) / 50000.0;
        results.append(QJsonObject{{QStringLiteral("lat"), place.lat + dLat},
                                   {QStringLiteral("lon"), place.lon + dLon},
                                   {QStringLiteral("display_name"), query}});
        break;
    }
    return QJsonObject{{QStringLiteral("results"), results}};
}

QByteArray tilePng(int z, int x, int y, bool dark)
{
    if (z < 0 || z > 19)
        return {};
    const qint64 n = qint64(1) << z;
    if (x < 0 || y < 0 || x >= n || y >= n)
        return {};

    constexpr int kSize = 256;
    QByteArray raw;
    raw.reserve((kSize * 3 + 1) * kSize);
    for (int py = 0; py < kSize; ++py) {
        raw.append('\0'); // filter: none
        for (int px = 0; px < kSize; ++px) {
            const qint64 gx = qint64(x) * kSize + px;
            const qint64 gy = qint64(y) * kSize + py;
            // Fields of 128 pixels with a few ponds, crossed by roads every 512 pixels.
            const quint32 field = cellHash(gx / 128, gy / 128);
            const TilePalette &colours = dark ? kDarkTiles : kLightTiles;
            std::array<quint8, 3> rgb = field % 7 == 0 ? colours.field : field % 11 == 0 ? colours.pond : colours.land;
            if (gx % 128 == 0 || gy % 128 == 0)
                for (quint8 &c : rgb)
                    c = quint8(c + colours.edgeShift);
            if (gx % 512 < 4 || gy % 512 < 4)
                rgb = colours.road;
            const auto [r, g, b] = rgb;
            raw.append(char(r));
            raw.append(char(g));
            raw.append(char(b));
        }
    }

    return rgbPng(raw, kSize);
}

} // namespace MapTiles
