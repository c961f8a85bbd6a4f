#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Web-Mercator arithmetic of every map in the app: coordinates to "world"
// pixels of a zoom level (256-pixel XYZ tiles), and the camera that places the
// world on a screen (centre, fractional zoom, bearing).

struct GeoCoordinate
{
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoCoordinate &) const = default;
};

namespace MapProjection {

inline constexpr double kTileSize = 256;
inline constexpr double kMaxLatitude = 85.05112878;
inline constexpr double kEarthCircumference = 40075016.686; // metres at the equator
inline constexpr double kMinZoom = 1;
inline constexpr double kMaxZoom = 21.5; // tiles up to level 21

// The world pixel of a coordinate at a (possibly fractional) zoom; x grows east, y south.
QPointF worldPoint(GeoCoordinate c, double zoom);
// The inverse; longitudes are not wrapped.
GeoCoordinate coordinate(QPointF world, double zoom);
// Ground metres one world pixel spans at a latitude.
double metresPerPixel(double latitude, double zoom);
// The zoom at which a region of the given ground size (metres north-south and
// east-west) just fits a viewport of the given size.
double zoomForRegion(double latitude, double metresNorthSouth, double metresEastWest, QSizeF viewport);

struct TileId
{
    int z = 0;
    int x = 0; // wrapped into the zoom level's grid
    int y = 0;
    bool operator==(const TileId &) const = default;
};

} // namespace MapProjection

// Where the map's centre is, how far in, and which way is up. The screen point
// of a coordinate: its world point at `zoom`, taken relative to the centre's,
// rotated by -bearing (a bearing of 90 puts east at the top), and moved to the
// middle of the viewport.
class MapCamera
{
public:
    GeoCoordinate center;
    double zoom = 14;
    double bearing = 0; // degrees clockwise from north of the screen's up direction
    QSizeF viewport;

    QPointF screenPoint(GeoCoordinate c) const;
    GeoCoordinate coordinate(QPointF screen) const;
    // Moves the map so the content under `from` lies under `to`.
    void panBy(QPointF from, QPointF to);
    // Zooms by a step (in zoom levels) keeping the coordinate under `anchor` in place.
    void zoomAround(QPointF anchor, double step);
    // Shows a region of the given ground size centred on a coordinate.
    void showRegion(GeoCoordinate c, double metresNorthSouth, double metresEastWest);

    // The tiles (at the integral zoom below the camera's) that cover the
    // viewport, each with the screen rectangle it fills before rotation is
    // applied around the viewport's middle.
    struct PlacedTile
    {
        MapProjection::TileId id;
        QRectF rect;
    };
    QList<PlacedTile> visibleTiles() const;
};
