#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class Database;

// The local stand-in for a map service, so farm maps work offline: a small
// gazetteer of the demo addresses and painted XYZ tiles.
namespace MapTiles {

// The answer to a place search: {"results": [{"lat", "lon", "display_name"}]},
// empty when the gazetteer knows no town in the query.
QJsonObject geocode(const QString &query);

// A 256x256 PNG of tile x/y at zoom z; empty when the coordinates lie outside
// the zoom level's grid. `dark` paints the same land in the dark palette, for
// maps shown in the dark appearance.
QByteArray tilePng(int z, int x, int y, bool dark = false);

// A 256x256 PNG of painted aerial imagery: fields, tracks, and in some plots a
// greenhouse (a long pale roof) or a farm building (a dark square roof), always
// in the same places, so a footprint scan finds real shapes; around each farm
// of setFarmSites() its own spaces instead. Empty outside the grid.
QByteArray imageryPng(int z, int x, int y);

// One painted structure: its kind ("greenhouse" or "building"), its centre and
// its ground size (east-west by north-south, metres). A farm's own structure
// also names its space and location type.
struct ImageryStructure
{
    QString kind;
    double latitude = 0;
    double longitude = 0;
    double widthMeters = 0;
    double heightMeters = 0;
    QString spaceName;
    QString locationType;
};
// The painted structures whose plots lie within `radiusMeters` of a coordinate.
QList<ImageryStructure> imageryStructures(double latitude, double longitude, double radiusMeters);

// A farm as the imagery paints it: its address (placed as the geocoder places
// it) and its top-level spaces that stand on the ground.
struct FarmSpace
{
    QString name;
    QString locationType;
    double squareFeet = 0; // 0: a usual size for its type
};
struct FarmSite
{
    QString address;
    QList<FarmSpace> spaces;
};
// The structures a farm's spaces become: a yard of rows around the farm's
// coordinate, greenhouses first. None when the address cannot be placed.
QList<ImageryStructure> siteStructures(const FarmSite &site);
// Every active farm with its top-level spaces that are not archived.
QList<FarmSite> farmSites(const Database &db);
// The farms the imagery paints from now on (the gateway's farms); the
// procedural plots give way around each.
void setFarmSites(const QList<FarmSite> &sites);

} // namespace MapTiles
