#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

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
// in the same places, so a footprint scan finds real shapes. Empty outside the grid.
QByteArray imageryPng(int z, int x, int y);

// One painted structure: its kind ("greenhouse" or "building"), its centre and
// its ground size (east-west by north-south, metres).
struct ImageryStructure
{
    QString kind;
    double latitude = 0;
    double longitude = 0;
    double widthMeters = 0;
    double heightMeters = 0;
};
// The painted structures whose plots lie within `radiusMeters` of a coordinate.
QList<ImageryStructure> imageryStructures(double latitude, double longitude, double radiusMeters);

} // namespace MapTiles
