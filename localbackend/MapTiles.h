#pragma once

#include <QByteArray>
#include <QJsonObject>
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

} // namespace MapTiles
