#include "MapTiles.h"

#include <QJsonArray>
#include <QList>
#include <QtEndian>

#include <array>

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

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    png += chunk;
    char crc[4];
    qToBigEndian<quint32>(crc32(chunk), crc);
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

} // namespace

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

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(kSize, header.data());
    qToBigEndian<quint32>(kSize, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // colour type: RGB
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress leads with the length
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace MapTiles
