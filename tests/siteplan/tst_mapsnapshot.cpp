#include "TestMain.h"
#include "map/MapProjection.h"
#include "map/MapSnapshotter.h"
#include "map/TileCache.h"
#include "siteplan/SatellitePlanCapture.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <qcorotask.h>

#include <cmath>

namespace {

// A tile whose pixels name it: red = x mod 256, green = y mod 256, blue = zoom × 10.
QColor tileColour(const MapProjection::TileId &id)
{
    return QColor(id.x % 256, id.y % 256, id.z * 10);
}

} // namespace

class TestMapSnapshot : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tiles;

    QString tileTemplate() const
    {
        return QUrl::fromLocalFile(m_tiles.path()).toString() + QStringLiteral("/{z}/{x}/{y}.png");
    }

    // Writes every tile a snapshot of this region needs, each of one colour.
    void writeTiles(GeoCoordinate centre, double metresNS, double metresEW, QSize size)
    {
        MapCamera camera;
        camera.viewport = QSizeF(size);
        camera.showRegion(centre, metresNS, metresEW);
        writeTiles(camera.visibleTiles());
    }
    // Every tile of level z within `radius` metres of a coordinate.
    void writeTilesAround(GeoCoordinate centre, double radius, int z)
    {
        const double reach = radius / MapProjection::metresPerPixel(centre.latitude, z);
        const QPointF p = MapProjection::worldPoint(centre, z);
        QList<MapCamera::PlacedTile> tiles;
        for (int x = int((p.x() - reach) / 256); x <= int((p.x() + reach) / 256); ++x)
            for (int y = int((p.y() - reach) / 256); y <= int((p.y() + reach) / 256); ++y)
                tiles.append(MapCamera::PlacedTile{MapProjection::TileId{z, x, y}, QRectF()});
        writeTiles(tiles);
    }
    void writeTiles(const QList<MapCamera::PlacedTile> &tiles)
    {
        for (const MapCamera::PlacedTile &t : tiles) {
            QDir(m_tiles.path()).mkpath(QStringLiteral("%1/%2").arg(t.id.z).arg(t.id.x));
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(tileColour(t.id));
            QVERIFY(tile.save(m_tiles.filePath(QStringLiteral("%1/%2/%3.png").arg(t.id.z).arg(t.id.x).arg(t.id.y))));
        }
    }

private slots:
    void worldPointsOfKnownTiles_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("tileX");
        QTest::addColumn<int>("tileY");
        QTest::newRow("null island") << 0.0 << 0.0 << 1 << 1 << 1;
        QTest::newRow("london") << 51.5074 << -0.1278 << 10 << 511 << 340;
        QTest::newRow("willits") << 39.4096 << -123.3556 << 14 << 2577 << 6237;
        QTest::newRow("sydney") << -33.8688 << 151.2093 << 12 << 3768 << 2457;
    }
    void worldPointsOfKnownTiles()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(int, tileX);
        QFETCH(int, tileY);
        const QPointF p = MapProjection::worldPoint({lat, lon}, zoom);
        QCOMPARE(int(std::floor(p.x() / 256)), tileX);
        QCOMPARE(int(std::floor(p.y() / 256)), tileY);
        const GeoCoordinate back = MapProjection::coordinate(p, zoom);
        QVERIFY(std::abs(back.latitude - lat) < 1e-9 && std::abs(back.longitude - lon) < 1e-9);
    }

    // Screen and coordinate conversions undo each other at any turn; a zoom
    // keeps the point under the cursor; a region fits the view.
    void cameraConversions_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::newRow("north up") << 0.0;
        QTest::newRow("turned 37°") << 37.0;
        QTest::newRow("east up") << 90.0;
    }
    void cameraConversions()
    {
        QFETCH(double, bearing);
        MapCamera camera;
        camera.viewport = QSizeF(480, 320);
        camera.center = {39.4096, -123.3556};
        camera.zoom = 16.3;
        camera.bearing = bearing;
        const QPointF p(100, 250);
        const QPointF back = camera.screenPoint(camera.coordinate(p));
        QVERIFY(std::hypot(back.x() - p.x(), back.y() - p.y()) < 1e-6);
        QCOMPARE(camera.screenPoint(camera.center), QPointF(240, 160));
        const GeoCoordinate under = camera.coordinate(p);
        camera.zoomAround(p, 1.5);
        const QPointF still = camera.screenPoint(under);
        QVERIFY(std::hypot(still.x() - p.x(), still.y() - p.y()) < 1e-6);
        // Dragging moves the content with the pointer.
        const GeoCoordinate grabbed = camera.coordinate(QPointF(300, 100));
        camera.panBy(QPointF(300, 100), QPointF(200, 180));
        const QPointF dropped = camera.screenPoint(grabbed);
        QVERIFY(std::hypot(dropped.x() - 200, dropped.y() - 180) < 1e-6);
        // East lies to the right when north is up, at the top when the map is turned by 90°.
        camera.bearing = bearing;
        const QPointF east = camera.screenPoint({camera.center.latitude, camera.center.longitude + 0.001});
        if (bearing == 0)
            QVERIFY(east.x() > 240 && std::abs(east.y() - 160) < 1e-6);
        if (bearing == 90)
            QVERIFY(east.y() < 160 && std::abs(east.x() - 240) < 1e-6);
        // A 250 m region fills the shorter side.
        camera.showRegion({39.4096, -123.3556}, 250, 250);
        const double perPixel = MapProjection::metresPerPixel(39.4096, camera.zoom);
        QVERIFY(std::abs(320 * perPixel - 250) < 0.01);
    }

    // The snapshot draws each tile where its projection says, and its geographic
    // frame is the region asked for.
    void snapshotMatchesItsTiles()
    {
        const GeoCoordinate centre{39.4096, -123.3556};
        const QSize size = MapSnapshotter::sizeForAspect(2.0, 800);
        QCOMPARE(size, QSize(800, 400));
        writeTiles(centre, 300, 600, size);
        const std::optional<MapSnapshot> snapshot =
            QCoro::waitFor(MapSnapshotter::render(tileTemplate(), centre, 300, 600, size));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->image.size(), size);
        const int z = int(std::floor(snapshot->camera.zoom));
        const QList<GeoCoordinate> probes{centre,
                                          {centre.latitude + 0.0009, centre.longitude - 0.0025},
                                          {centre.latitude - 0.0011, centre.longitude + 0.0031}};
        for (const GeoCoordinate &c : probes) {
            const QPointF at = snapshot->point(c);
            const QPointF world = MapProjection::worldPoint(c, z);
            const MapProjection::TileId id{z, int(world.x() / 256), int(world.y() / 256)};
            // Away from tile edges, the pixel is the tile's own colour.
            if (std::fmod(world.x(), 256) < 2 || std::fmod(world.x(), 256) > 254 || std::fmod(world.y(), 256) < 2 ||
                std::fmod(world.y(), 256) > 254)
                continue;
            QCOMPARE(QColor(snapshot->image.pixel(at.toPoint())), tileColour(id));
        }
        const auto frame = SatellitePlanCapture::frameOf(*snapshot, centre);
        QVERIFY(frame);
        QVERIFY(std::abs(frame->center.latitude - centre.latitude) < 1e-7);
        QVERIFY(std::abs(frame->center.longitude - centre.longitude) < 1e-7);
        QVERIFY2(std::abs(frame->widthMeters - 600) < 3, qPrintable(QString::number(frame->widthMeters)));
        QVERIFY2(std::abs(frame->heightMeters - 300) < 3, qPrintable(QString::number(frame->heightMeters)));
        QVERIFY(frame->north > frame->south && frame->east > frame->west);
    }

    // A fetch still waiting when other tiles end in the same turn (as a map's
    // many tiles do) is resumed once, by its own tile's end.
    void fetchWaitsThroughOtherTilesEnding()
    {
        TileCache &cache = TileCache::shared();
        auto waiting = [](QString url) -> QCoro::Task<QImage> {
            TileCache::Fetch wait = TileCache::shared().fetch(url);
            co_return co_await wait;
        };
        // Nothing listens there: the load fails, but only after a round trip.
        QCoro::Task<QImage> fetch = waiting(QStringLiteral("http://127.0.0.1:9/tiles/1/0/0.png"));
        emit cache.tileLoaded(QStringLiteral("http://127.0.0.1:9/tiles/1/1/0.png"));
        emit cache.tileLoaded(QStringLiteral("http://127.0.0.1:9/tiles/1/0/1.png"));
        QVERIFY(QCoro::waitFor(std::move(fetch)).isNull());
    }

    // A region capture is clamped to 60…1200 m a side and records where it lies.
    void regionCaptureRecordsItsFrame()
    {
        const GeoCoordinate centre{39.4096, -123.3556};
        writeTiles(centre, 1200, 60, MapSnapshotter::sizeForAspect(60.0 / 1200, 2000));
        const auto result = QCoro::waitFor(SatellitePlanCapture::captureRegion(tileTemplate(), centre, 30, 5000));
        QVERIFY(std::holds_alternative<SatellitePlanCapture::Capture>(result));
        const auto &capture = std::get<SatellitePlanCapture::Capture>(result);
        QCOMPARE(QImage::fromData(capture.jpeg, "JPEG").size(), QSize(100, 2000));
        QVERIFY(std::abs(capture.geo["width_m"].toDouble() - 60) < 1);
        QVERIFY(std::abs(capture.geo["height_m"].toDouble() - 1200) < 5);
        QCOMPARE(capture.geo["heading_deg"].toInt(), 0);
        QCOMPARE(capture.geo["boundary"].toArray().size(), 4);
        QCOMPARE(capture.geo["boundary_geo"].toArray().first().toArray().size(), 2);
        QVERIFY(capture.geo["captured_at"].toString().endsWith(u'Z'));
        QCOMPARE(capture.anchor.headingDegrees, 90.0);
        QVERIFY(capture.anchor.isUsable());
        // The record places its own centre in the middle of the image.
        const auto middle = SatellitePlanCapture::normalizedPoint(centre, capture.geo);
        QVERIFY(middle && std::abs(middle->x() - 0.5) < 0.01 && std::abs(middle->y() - 0.5) < 0.01);
    }

    // No imagery is no capture; a boundary needs three corners.
    void missingTilesFailTheCapture()
    {
        const auto far = QCoro::waitFor(SatellitePlanCapture::captureRegion(tileTemplate(), {-45.0, 170.0}, 200, 200));
        QVERIFY(std::holds_alternative<SatellitePlanCapture::CaptureError>(far));
        QCOMPARE(std::get<SatellitePlanCapture::CaptureError>(far), SatellitePlanCapture::CaptureError::SnapshotFailed);
        const auto two = QCoro::waitFor(
            SatellitePlanCapture::captureBoundary(tileTemplate(), {{39.41, -123.35}, {39.411, -123.35}}));
        QCOMPARE(std::get<SatellitePlanCapture::CaptureError>(two), SatellitePlanCapture::CaptureError::BadBoundary);
    }

    // A small outline is captured with at least 80 m around it, masked outside.
    void boundaryCaptureGrowsSmallOutlines()
    {
        const QList<GeoCoordinate> corners{{39.4096, -123.3556}, {39.4097, -123.3554}, {39.4095, -123.3554}};
        const GeoCoordinate middle{39.4096, -123.3555};
        for (int z = 19; z <= 21; ++z)
            writeTilesAround(middle, 150, z);
        const auto result = QCoro::waitFor(SatellitePlanCapture::captureBoundary(tileTemplate(), corners));
        QVERIFY(std::holds_alternative<SatellitePlanCapture::Capture>(result));
        const auto &capture = std::get<SatellitePlanCapture::Capture>(result);
        QVERIFY(capture.geo["width_m"].toDouble() >= 79);
        QVERIFY(capture.geo["height_m"].toDouble() >= 79);
        QCOMPARE(capture.geo["boundary"].toArray().size(), 3);
        QCOMPARE(capture.geo["boundary_geo"].toArray().first().toArray().first().toDouble(), 39.4096);
    }
};

TL_TEST_MAIN(TestMapSnapshot)
#include "tst_mapsnapshot.moc"
