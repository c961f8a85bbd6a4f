#include "MapSnapshotter.h"

#include "TileCache.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

namespace MapSnapshotter {

QSize sizeForAspect(double aspect, int longSide)
{
    if (!(aspect > 0))
        return {longSide, longSide};
    if (aspect >= 1)
        return {longSide, int(std::lround(longSide / aspect))};
    return {int(std::lround(aspect * longSide)), longSide};
}

QCoro::Task<std::optional<MapSnapshot>> render(QString urlTemplate, GeoCoordinate center, double metresNorthSouth,
                                               double metresEastWest, QSize size)
{
    if (urlTemplate.isEmpty() || size.isEmpty())
        co_return std::nullopt;
    MapSnapshot snapshot;
    snapshot.camera.viewport = QSizeF(size);
    snapshot.camera.showRegion(center, metresNorthSouth, metresEastWest);
    const QList<MapCamera::PlacedTile> tiles = snapshot.camera.visibleTiles();
    QList<QImage> images;
    images.reserve(tiles.size());
    for (const MapCamera::PlacedTile &t : tiles) {
        TileCache::Fetch wait = TileCache::shared().fetch(TileCache::tileUrl(urlTemplate, t.id));
        QImage image = co_await wait;
        if (image.isNull())
            co_return std::nullopt;
        images.append(std::move(image));
    }
    snapshot.image = QImage(size, QImage::Format_RGB32);
    snapshot.image.fill(Qt::black);
    QPainter painter(&snapshot.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < tiles.size(); ++i)
        painter.drawImage(tiles[i].rect, images[i]);
    painter.end();
    co_return snapshot;
}

} // namespace MapSnapshotter
