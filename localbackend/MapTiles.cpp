#include "MapTiles.h"

#include "Checksum.h"
#include "Database.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QtEndian>

#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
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
    // The fastest level: a tile is made afresh for each request.
    appendChunk(png, "IDAT", qCompress(raw, 1).mid(4)); // qCompress leads with the length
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

// A farm's own structure on the zoom-19 world pixels.
struct FarmRoof
{
    QRectF rect;
    bool pale = false;  // film roof
    bool round = false; // a tank
};

// The painted farms: their roofs, and their yards, where no plot structure stands.
struct FarmLayout
{
    QList<FarmRoof> roofs;
    QList<QRectF> yards;
    QList<ImageryStructure> structures;
};

std::mutex g_layoutMutex;
std::shared_ptr<const FarmLayout> g_layout = std::make_shared<FarmLayout>();

std::shared_ptr<const FarmLayout> currentLayout()
{
    const std::lock_guard lock(g_layoutMutex);
    return g_layout;
}

bool inYard(const FarmLayout &layout, const QRectF &rect)
{
    return std::any_of(layout.yards.cbegin(), layout.yards.cend(),
                       [&](const QRectF &yard) { return yard.intersects(rect); });
}

std::array<quint8, 3> roofColour(bool pale, double along, quint32 grain)
{
    if (pale) {
        // Film roofs with a rib every 12 pixels along the short side.
        const bool rib = std::fmod(along, 12) < 1.5;
        const quint8 v = quint8((rib ? 222 : 236) + grain / 3);
        return {v, v, quint8(v + 4)};
    }
    return {quint8(92 + grain), quint8(88 + grain), quint8(86 + grain)}; // metal roof
}

std::array<quint8, 3> imageryColour(double wx, double wy, const FarmLayout &layout)
{
    const qint64 ix = qint64(std::floor(wx));
    const qint64 iy = qint64(std::floor(wy));
    const qint64 plotX = qint64(std::floor(wx / kPlot));
    const qint64 plotY = qint64(std::floor(wy / kPlot));
    const quint32 grain = cellHash(ix, iy) % 9; // a little texture, as on a photograph
    for (const FarmRoof &roof : layout.roofs) {
        const QRectF &r = roof.rect;
        const bool inside =
            roof.round ? std::hypot(wx - r.center().x(), wy - r.center().y()) <= r.width() / 2 : r.contains(wx, wy);
        if (inside) {
            const bool across = r.width() > r.height();
            return roofColour(roof.pale, across ? wx - r.left() : wy - r.top(), grain);
        }
    }
    for (const FarmRoof &roof : layout.roofs) {
        const QRectF shadow = roof.rect.translated(4, 5);
        if (shadow.contains(wx, wy))
            return {quint8(58 + grain), quint8(70 + grain), quint8(46 + grain)};
    }
    for (const QRectF &yard : layout.yards) {
        if (yard.contains(wx, wy))
            return {quint8(150 + grain), quint8(138 + grain), quint8(104 + grain)}; // packed earth
    }
    if (std::fmod(wx, kPlot * 8) < 14 || std::fmod(wy, kPlot * 8) < 14)
        return {quint8(168 + grain), quint8(150 + grain), quint8(122 + grain)}; // gravel track
    // A plot structure that would reach into a farm's yard is not there at all.
    const std::optional<PlotStructure> s = plotStructure(plotX, plotY);
    if (s && !inYard(layout, QRectF(QPointF(s->x0, s->y0), QPointF(s->x1 + 4, s->y1 + 5)))) {
        if (wx >= s->x0 && wx < s->x1 && wy >= s->y0 && wy < s->y1) {
            const bool across = s->x1 - s->x0 > s->y1 - s->y0;
            return roofColour(s->greenhouse, across ? wx - s->x0 : wy - s->y0, grain);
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

double metresPerPixel19(double latitude)
{
    return 40075016.686 * std::cos(latitude * kPi / 180) / (256 * std::exp2(kImageryZoom + 0.0));
}

double distanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    const double dy = (lat2 - lat1) * 111320;
    const double dx = (lon2 - lon1) * 111320 * std::cos((lat1 + lat2) / 2 * kPi / 180);
    return std::hypot(dx, dy);
}

// The roofs that look like film from above.
bool paleRoof(const QString &type)
{
    return type == QLatin1String("greenhouse") || type == QLatin1String("hoophouse") ||
           type == QLatin1String("nursery");
}

// The floor area (m²) a space of this type usually has when its own is not recorded;
// 0 for types that are not a structure seen from above.
double usualArea(const QString &type)
{
    static const QHash<QString, double> kAreas{
        {QStringLiteral("greenhouse"), 320},
        {QStringLiteral("hoophouse"), 220},
        {QStringLiteral("nursery"), 140},
        {QStringLiteral("drying_room"), 110},
        {QStringLiteral("processing_area"), 120},
        {QStringLiteral("storage_area"), 90},
        {QStringLiteral("shed"), 48},
        {QStringLiteral("water_tank"), 28},
        {QStringLiteral("mother_room"), 70},
        {QStringLiteral("quarantine_area"), 60},
        {QStringLiteral("indoor_canopy"), 160},
        {QStringLiteral("building"), 120},
    };
    return kAreas.value(type, 0);
}

} // namespace

QList<ImageryStructure> siteStructures(const FarmSite &site)
{
    const QJsonArray found = geocode(site.address).value(QStringLiteral("results")).toArray();
    if (found.isEmpty())
        return {};
    const double lat0 = found.first()[QStringLiteral("lat")].toDouble();
    const double lon0 = found.first()[QStringLiteral("lon")].toDouble();
    QList<FarmSpace> spaces;
    for (const FarmSpace &space : site.spaces)
        if (usualArea(space.locationType) > 0)
            spaces.append(space);
    // Film roofs first, then the rest; by name within each.
    std::stable_sort(spaces.begin(), spaces.end(), [](const FarmSpace &a, const FarmSpace &b) {
        if (paleRoof(a.locationType) != paleRoof(b.locationType))
            return paleRoof(a.locationType);
        return a.name < b.name;
    });
    // Rows of at most 110 m, 10 m apart, laid out in metres east and south of a corner.
    constexpr double kRowMetres = 110, kGap = 10;
    struct Placed
    {
        const FarmSpace *space;
        double x, y, w, h;
    };
    QList<Placed> placed;
    double x = 0, y = 0, rowHeight = 0, width = 0;
    for (const FarmSpace &space : std::as_const(spaces)) {
        const double area = std::clamp(
            space.squareFeet > 0 ? space.squareFeet * 0.09290304 : usualArea(space.locationType), 20.0, 2500.0);
        const double ratio = space.locationType == QLatin1String("water_tank") ? 1
                             : paleRoof(space.locationType)                    ? 3.2
                                                                               : 1.4;
        const double w = std::sqrt(area * ratio), h = area / w;
        if (x > 0 && x + w > kRowMetres) {
            x = 0;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        placed.append({&space, x, y, w, h});
        x += w + kGap;
        width = std::max(width, x - kGap);
        rowHeight = std::max(rowHeight, h);
    }
    const double height = y + rowHeight;
    const double mpp = metresPerPixel19(lat0);
    const double cx = worldX19(lon0), cy = worldY19(lat0);
    QList<ImageryStructure> out;
    for (const Placed &p : std::as_const(placed)) {
        const double px = cx + (p.x + p.w / 2 - width / 2) / mpp;
        const double py = cy + (p.y + p.h / 2 - height / 2) / mpp;
        ImageryStructure s;
        s.kind = paleRoof(p.space->locationType) ? QStringLiteral("greenhouse") : QStringLiteral("building");
        s.latitude = latitudeAt19(py);
        s.longitude = longitudeAt19(px);
        s.widthMeters = p.w;
        s.heightMeters = p.h;
        s.spaceName = p.space->name;
        s.locationType = p.space->locationType;
        out.append(s);
    }
    return out;
}

QList<FarmSite> farmSites(const Database &db)
{
    // The address as the app shows it and geocodes it: the present parts joined by ", ".
    const QList<QVariantList> rows = db.queryRaw(QStringLiteral(
        "SELECT p.id, concat_ws(', ', nullif(p.address_line1, ''), nullif(p.city, ''), nullif(p.state, ''), "
        "nullif(p.postal_code, '')), l.name, l.location_type, coalesce(l.square_footage, 0)::float8 "
        "FROM premises p JOIN locations l ON l.premises_id = p.id "
        "WHERE p.is_active AND l.parent_id IS NULL AND l.archived_at IS NULL "
        "ORDER BY p.id, l.name"));
    QList<FarmSite> out;
    QString current;
    for (const QVariantList &row : rows) {
        if (row.value(0).toString() != current) {
            current = row.value(0).toString();
            out.append({row.value(1).toString(), {}});
        }
        out.last().spaces.append({row.value(2).toString(), row.value(3).toString(), row.value(4).toDouble()});
    }
    return out;
}

void setFarmSites(const QList<FarmSite> &sites)
{
    auto layout = std::make_shared<FarmLayout>();
    for (const FarmSite &site : sites) {
        const QList<ImageryStructure> structures = siteStructures(site);
        if (structures.isEmpty())
            continue;
        QRectF all;
        for (const ImageryStructure &s : structures) {
            const double mpp = metresPerPixel19(s.latitude);
            const QSizeF size(s.widthMeters / mpp, s.heightMeters / mpp);
            const QRectF rect(QPointF(worldX19(s.longitude), worldY19(s.latitude)) -
                                  QPointF(size.width() / 2, size.height() / 2),
                              size);
            layout->roofs.append({rect, paleRoof(s.locationType), s.locationType == QLatin1String("water_tank")});
            all = all.isNull() ? rect : all.united(rect);
        }
        // The yard reaches 30 m past the outer roofs.
        const double margin = 30 / metresPerPixel19(structures.first().latitude);
        layout->yards.append(all.adjusted(-margin, -margin, margin, margin));
        layout->structures += structures;
    }
    const std::lock_guard lock(g_layoutMutex);
    g_layout = std::move(layout);
}

QByteArray imageryPng(int z, int x, int y)
{
    if (z < 0 || z > 21)
        return {};
    const qint64 n = qint64(1) << z;
    if (x < 0 || y < 0 || x >= n || y >= n)
        return {};
    constexpr int kSize = 256;
    const double scale = std::exp2(double(kImageryZoom - z));
    // Only the farms on this tile are looked at for each of its pixels.
    const std::shared_ptr<const FarmLayout> all = currentLayout();
    const QRectF tile(double(x) * kSize * scale, double(y) * kSize * scale, kSize * scale, kSize * scale);
    FarmLayout here;
    for (const FarmRoof &roof : all->roofs)
        if (roof.rect.adjusted(0, 0, 5, 6).intersects(tile))
            here.roofs.append(roof);
    for (const QRectF &yard : all->yards)
        if (yard.intersects(tile.adjusted(-kPlot, -kPlot, kPlot, kPlot)))
            here.yards.append(yard);
    const FarmLayout *layout = &here;
    QByteArray raw;
    raw.reserve((kSize * 3 + 1) * kSize);
    for (int py = 0; py < kSize; ++py) {
        raw.append('\0');
        for (int px = 0; px < kSize; ++px) {
            const auto [r, g, b] =
                imageryColour((double(x) * kSize + px + 0.5) * scale, (double(y) * kSize + py + 0.5) * scale, *layout);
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
    const std::shared_ptr<const FarmLayout> layout = currentLayout();
    for (const ImageryStructure &s : layout->structures) {
        if (distanceMetres(latitude, longitude, s.latitude, s.longitude) <= radiusMeters)
            out.append(s);
    }
    const double wx = worldX19(longitude);
    const double wy = worldY19(latitude);
    const double metresPerPixel = metresPerPixel19(latitude);
    const qint64 reach = qint64(std::ceil(radiusMeters / metresPerPixel / kPlot));
    const qint64 cx = qint64(std::floor(wx / kPlot));
    const qint64 cy = qint64(std::floor(wy / kPlot));
    for (qint64 py = cy - reach; py <= cy + reach; ++py) {
        for (qint64 px = cx - reach; px <= cx + reach; ++px) {
            const std::optional<PlotStructure> s = plotStructure(px, py);
            if (!s || inYard(*layout, QRectF(QPointF(s->x0, s->y0), QPointF(s->x1 + 4, s->y1 + 5))))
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
