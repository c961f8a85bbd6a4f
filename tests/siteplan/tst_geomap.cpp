#include "Map/GeoMap.h"
#include "TestMain.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

// The map item's input: taps, holds and drags come out as coordinates, a
// double click zooms and is no tap, a drag that starts on a draggable marker
// moves the marker instead of the map, and the wheel zooms about the pointer.
class TestGeoMap : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickView> m_view;
    GeoMap *m_map = nullptr;

    static double gap(const QVariantMap &c, double lat, double lon)
    {
        return std::hypot(c.value("latitude").toDouble() - lat, c.value("longitude").toDouble() - lon);
    }

private slots:
    void init()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        const QByteArray qml = "import QtQuick\nimport Tilmora\n"
                               "GeoMap { width: 400; height: 300; latitude: 39.4096; longitude: -123.3556; zoom: 17\n"
                               "  markers: [{ latitude: 39.4096, longitude: -123.3556, draggable: true }] }\n";
        QQmlComponent component(m_view->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/geomap-test.qml")));
        m_map = qobject_cast<GeoMap *>(component.create());
        QVERIFY2(m_map, qPrintable(component.errorString()));
        m_map->setParentItem(m_view->contentItem());
        m_view->resize(400, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup()
    {
        delete m_map;
        m_map = nullptr;
        m_view.reset();
    }

    void tapsAndHoldsGiveCoordinates()
    {
        QSignalSpy clicked(m_map, &GeoMap::clicked);
        QSignalSpy held(m_map, &GeoMap::pressAndHold);
        const QVariantMap expected = m_map->toCoordinate(80, 60);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(80, 60));
        // Reported once no second press followed within the double-click interval.
        QCOMPARE(clicked.size(), 0);
        QTRY_COMPARE(clicked.size(), 1);
        QVERIFY(gap(expected, clicked.first().at(0).toDouble(), clicked.first().at(1).toDouble()) < 1e-9);
        // A hold is reported by half a second (0.45 s).
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(300, 200));
        QTest::qWait(300);
        QCOMPARE(held.size(), 0);
        QTest::qWait(220);
        QCOMPARE(held.size(), 1);
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(clicked.size(), 1); // a hold is no tap
    }

    // A double click zooms in about the pointer and is no tap: neither of its
    // presses drops a pin or adds a corner. Taps at two spots in quick
    // succession are two clicks, in order.
    void doubleClickIsNoTap()
    {
        QSignalSpy clicked(m_map, &GeoMap::clicked);
        QSignalSpy doubled(m_map, &GeoMap::doubleClicked);
        const QVariantMap under = m_map->toCoordinate(120, 90);
        QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(120, 90));
        QCOMPARE(doubled.size(), 1);
        QVERIFY(gap(under, doubled.first().at(0).toDouble(), doubled.first().at(1).toDouble()) < 1e-9);
        QCOMPARE(m_map->zoom(), 18.0);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300);
        QCOMPARE(clicked.size(), 0);

        const QVariantMap first = m_map->toCoordinate(80, 60);
        const QVariantMap second = m_map->toCoordinate(300, 200);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(80, 60));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(300, 200));
        QTRY_COMPARE(clicked.size(), 2);
        QVERIFY(gap(first, clicked.at(0).at(0).toDouble(), clicked.at(0).at(1).toDouble()) < 1e-9);
        QVERIFY(gap(second, clicked.at(1).at(0).toDouble(), clicked.at(1).at(1).toDouble()) < 1e-9);
        QCOMPARE(doubled.size(), 1);
    }

    void dragsMoveTheMarkerOrTheMap()
    {
        QSignalSpy moved(m_map, &GeoMap::markerDragged);
        QSignalSpy released(m_map, &GeoMap::markerReleased);
        // From the marker in the middle.
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(m_view.get(), QPoint(220, 160));
        QTest::mouseMove(m_view.get(), QPoint(250, 170));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(250, 170));
        QVERIFY(!moved.isEmpty());
        QCOMPARE(moved.last().at(0).toInt(), 0);
        const QVariantMap there = m_map->toCoordinate(250, 170);
        QVERIFY(gap(there, moved.last().at(1).toDouble(), moved.last().at(2).toDouble()) < 1e-9);
        QCOMPARE(released.size(), 1);
        QCOMPARE(m_map->latitude(), 39.4096); // the map stayed

        // A press 25 px beside the corner still takes it (it is small under a
        // finger or a pointer); the map stays.
        moved.clear();
        const QPointF corner = m_map->toScreen(39.4096, -123.3556);
        const QPoint beside = (corner + QPointF(25, 0)).toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, beside);
        QTest::mouseMove(m_view.get(), beside + QPoint(10, 10));
        QTest::mouseMove(m_view.get(), beside + QPoint(30, 20));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, beside + QPoint(30, 20));
        QVERIFY(!moved.isEmpty());
        QCOMPARE(m_map->latitude(), 39.4096);

        // From empty ground: the ground follows the pointer.
        const QVariantMap grabbed = m_map->toCoordinate(60, 250);
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(60, 250));
        QTest::mouseMove(m_view.get(), QPoint(80, 240));
        QTest::mouseMove(m_view.get(), QPoint(120, 200));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(120, 200));
        const QPointF now =
            m_map->toScreen(grabbed.value("latitude").toDouble(), grabbed.value("longitude").toDouble());
        QVERIFY2(std::hypot(now.x() - 120, now.y() - 200) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2").arg(now.x()).arg(now.y())));
    }

    // A corner handle is a ring of its colour around a white centre.
    void ringMarkersHaveAWhiteCentre()
    {
        m_map->setTileUrlTemplate(QString());
        m_map->setProperty("backgroundColor", QColor(Qt::black));
        m_map->setProperty("markers", QVariantList{QVariantMap{{"latitude", 39.4096},
                                                               {"longitude", -123.3556},
                                                               {"color", "#00FFFF"},
                                                               {"radius", 12},
                                                               {"centerRadius", 7}}});
        const QPoint at = m_map->toScreen(39.4096, -123.3556).toPoint();
        const auto centre = [&] { return m_view->grabWindow().pixelColor(at); };
        QTRY_COMPARE(centre(), QColor(Qt::white));
        const QImage image = m_view->grabWindow();
        const qreal dpr = image.devicePixelRatio();
        QCOMPARE(image.pixelColor((at + QPoint(9, 0)) * dpr), QColor(0, 255, 255));
        QCOMPARE(image.pixelColor((at + QPoint(0, -9)) * dpr), QColor(0, 255, 255));
        QCOMPARE(image.pixelColor((at + QPoint(16, 0)) * dpr), QColor(Qt::black));
    }

    void wheelZoomsAboutThePointer()
    {
        const QVariantMap under = m_map->toCoordinate(100, 100);
        QWheelEvent wheel(QPointF(100, 100), m_view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &wheel);
        QCOMPARE(m_map->zoom(), 18.0);
        const QPointF still = m_map->toScreen(under.value("latitude").toDouble(), under.value("longitude").toDouble());
        QVERIFY(std::hypot(still.x() - 100, still.y() - 100) < 1e-6);
    }
};

TL_TEST_MAIN(TestGeoMap)
#include "tst_geomap.moc"
