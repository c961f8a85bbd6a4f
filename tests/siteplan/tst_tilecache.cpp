#include "../scene3d/Plan3DFixtures.h"
#include "Map/GeoMap.h"
#include "Plan3D/SitePlan3DViewModel.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/RuntimeConfig.h"
#include "map/MapSnapshotter.h"
#include "map/TileCache.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>

namespace {

// A coroutine its owner may destroy while it waits, as a screen's work goes
// with the screen: destroying it frees its frame wherever it is suspended.
struct Abandonable
{
    struct promise_type
    {
        Abandonable get_return_object()
        {
            return Abandonable{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Abandonable(std::coroutine_handle<promise_type> h) : handle(h) {}
    Abandonable(Abandonable &&other) noexcept : handle(std::exchange(other.handle, {})) {}
    Abandonable(const Abandonable &) = delete;
    ~Abandonable()
    {
        if (handle)
            handle.destroy();
    }
    bool done() const { return handle.done(); }
    std::coroutine_handle<promise_type> handle;
};

Abandonable waitForTile(QString url, std::shared_ptr<QImage> out)
{
    auto wait = TileCache::shared().fetch(url);
    *out = co_await wait;
}

QByteArray png(QColor colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The tile cache under the maps: a wait for a tile belongs to the coroutine
// that waits, so a screen that goes mid-load is never resumed; a map, a 3D
// panel or a snapshot destroyed mid-load leaves the loads to end on their own;
// and tiles that failed are asked for again, later each time, until they come.
class TestTileCache : public QObject
{
    Q_OBJECT
    RecordingServer m_server;
    bool m_down = false;
    int m_delayMs = 0;

    QString tileTemplate(const QString &name) const
    {
        return m_server.url().toString() + QStringLiteral("/tiles/") + name + QStringLiteral("/{z}/{x}/{y}.png");
    }
    int requestsFor(const QString &url) const
    {
        const QByteArray path = QUrl(url).path().toUtf8();
        int count = 0;
        for (const RecordingServer::Request &r : m_server.requests())
            count += r.path == path;
        return count;
    }
    std::unique_ptr<QQuickView> showMap(const QString &urlTemplate, QPointer<GeoMap> &map)
    {
        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view->engine());
        component.setData("import QtQuick\nimport Tilmora\n"
                          "GeoMap { width: 300; height: 200; latitude: 39.4096; longitude: -123.3556; zoom: 16 }\n",
                          QUrl(QStringLiteral("qrc:/tilecache-test.qml")));
        map = qobject_cast<GeoMap *>(component.create());
        if (!map)
            return nullptr;
        map->setTileUrlTemplate(urlTemplate);
        map->setParentItem(view->contentItem());
        view->resize(300, 200);
        view->show();
        return view;
    }

private slots:
    void init()
    {
        m_down = false;
        m_delayMs = 0;
        m_server.clear();
        m_server.setHandler([this](const RecordingServer::Request &) {
            RecordingServer::Response response;
            response.delayMs = m_delayMs;
            if (m_down) {
                response.status = 503;
                return response;
            }
            response.headers = {{"Content-Type", "image/png"}};
            response.body = png(QColor(40, 120, 60));
            return response;
        });
    }

    // Two screens wait for the same tile; one goes while the tile loads. The
    // other gets its image, and nothing resumes the one that went.
    void abandonedWaitIsNeverResumed()
    {
        m_delayMs = 300;
        const QString url = TileCache::tileUrl(tileTemplate(QStringLiteral("abandon")), {15, 5248, 12620});
        auto kept = std::make_shared<QImage>();
        auto lost = std::make_shared<QImage>();
        Abandonable staying = waitForTile(url, kept);
        {
            Abandonable leaving = waitForTile(url, lost);
            QVERIFY(!leaving.done());
        }
        QVERIFY(!staying.done());
        QTRY_VERIFY_WITH_TIMEOUT(staying.done(), 10000);
        QCOMPARE(kept->size(), QSize(256, 256));
        QVERIFY(lost->isNull());
        QCOMPARE(requestsFor(url), 1);
        // A later load of the same tile resumes nobody left from before.
        TileCache::shared().clear();
        auto again = std::make_shared<QImage>();
        Abandonable later = waitForTile(url, again);
        QTRY_VERIFY_WITH_TIMEOUT(later.done(), 10000);
        QVERIFY(!again->isNull());
    }

    // Every waiter of one load is resumed once, even when the first one's
    // resumption asks for the same tile again.
    void eachWaiterResumedOnceByItsOwnLoad()
    {
        m_delayMs = 200;
        const QString url = TileCache::tileUrl(tileTemplate(QStringLiteral("once")), {15, 5249, 12620});
        auto a = std::make_shared<QImage>();
        auto b = std::make_shared<QImage>();
        auto c = std::make_shared<QImage>();
        Abandonable first = waitForTile(url, a);
        Abandonable second = waitForTile(url, b);
        Abandonable third = waitForTile(url, c);
        QTRY_VERIFY_WITH_TIMEOUT(first.done() && second.done() && third.done(), 10000);
        QVERIFY(!a->isNull() && !b->isNull() && !c->isNull());
        QCOMPARE(requestsFor(url), 1);
    }

    // A map taken away while its tiles load, and a snapshot dropped by its
    // caller: the loads end by themselves and touch neither.
    void mapAndSnapshotDestroyedMidLoad()
    {
        m_delayMs = 300;
        const QString urlTemplate = tileTemplate(QStringLiteral("gone"));
        QSignalSpy loaded(&TileCache::shared(), &TileCache::tileLoaded);
        {
            QPointer<GeoMap> map;
            auto view = showMap(urlTemplate, map);
            QVERIFY(view && map);
            QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), 10000);
            // The snapshot of the same region starts on the same loads, and its caller forgets it.
            MapSnapshotter::render(urlTemplate, {39.4096, -123.3556}, 200, 300, QSize(300, 200));
            delete map;
            view.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= m_server.requests().size(), 15000);
        // And once more while the first loads still run.
        m_server.clear();
        TileCache::shared().clear();
        {
            QPointer<GeoMap> map;
            auto view = showMap(urlTemplate, map);
            QVERIFY(view && map);
            QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), 10000);
        }
        loaded.clear();
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= m_server.requests().size(), 15000);
    }

    // The 3D panel closes while its satellite ground loads.
    void panelDestroyedWhileItsGroundLoads()
    {
        m_delayMs = 300;
        RuntimeConfig config = RuntimeConfig::current();
        const RuntimeConfig before = config;
        config.backendUrl = m_server.url();
        RuntimeConfig::setCurrent(config);
        QSignalSpy loaded(&TileCache::shared(), &TileCache::tileLoaded);
        auto *panel = new SitePlan3DViewModel;
        panel->setPremisesId(QStringLiteral("farm-tilecache"));
        panel->setPlanAreas(Plan3DFixtures::farm(4));
        panel->saveGeoAnchor({{QStringLiteral("latitude"), 39.4096},
                              {QStringLiteral("longitude"), -123.3556},
                              {QStringLiteral("widthMeters"), 200.0},
                              {QStringLiteral("heightMeters"), 150.0},
                              {QStringLiteral("headingDegrees"), 90.0}});
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), 10000);
        panel->removeSatelliteGround();
        delete panel;
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= m_server.requests().size(), 15000);
        RuntimeConfig::setCurrent(before);
    }

    // The tile source goes away and comes back: the map's holes fill by
    // themselves, and meanwhile a failed tile is not asked for at every repaint.
    void failedTilesAreAskedAgainUntilTheyCome()
    {
        m_down = true;
        QSignalSpy loaded(&TileCache::shared(), &TileCache::tileLoaded);
        QPointer<GeoMap> map;
        auto view = showMap(tileTemplate(QStringLiteral("blip")), map);
        QVERIFY(view && map);
        const QStringList urls = map->visibleTileUrls();
        QVERIFY(!urls.isEmpty());
        // Every tile failed once.
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= urls.size(), 10000);
        QCOMPARE(requestsFor(urls.first()), 1);
        QVERIFY(!TileCache::shared().has(urls.first()));
        // Repaints in the pause ask for nothing.
        for (int i = 0; i < 5; ++i) {
            map->update();
            QTest::qWait(50);
        }
        QCOMPARE(requestsFor(urls.first()), 1);
        // Still down at the first retry: the next pause is longer.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(urls.first()) == 2, 10000);
        m_down = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(urls.begin(), urls.end(), [](const QString &u) { return TileCache::shared().has(u); }), 20000);
        QVERIFY(requestsFor(urls.first()) <= 3);
    }

    void retryPausesDouble_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("first") << 1 << 2000;
        QTest::newRow("second") << 2 << 4000;
        QTest::newRow("fifth") << 5 << 32000;
        QTest::newRow("capped") << 6 << 60000;
        QTest::newRow("long after") << 40 << 60000;
    }
    void retryPausesDouble()
    {
        QFETCH(int, failures);
        QFETCH(int, pauseMs);
        QCOMPARE(TileCache::retryDelayMs(failures), pauseMs);
    }
};

TL_TEST_MAIN(TestTileCache)
#include "tst_tilecache.moc"
