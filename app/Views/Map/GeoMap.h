#pragma once

#include "map/MapProjection.h"

#include <QBasicTimer>
#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The one map of the app: Web-Mercator XYZ tiles from `tileUrlTemplate` (any
// source: the local backend's painted map and imagery, or a provider's), with
// overlays drawn over them, panned by dragging, zoomed with the wheel or a
// double click, and turned by `bearing`. Taps come out as coordinates:
// `clicked`, `doubleClicked` and `pressAndHold`; a drag that starts on a
// draggable marker moves that marker (`markerDragged`) instead of the map.
// A click is reported only once the double-click interval has passed without
// a second press, so a double click (a zoom) never also drops a pin or a corner.
//
// Overlays (plain lists, so a view binds them from its model):
// - `polygons`: {points: [[lat, lon], …], fillColor, strokeColor, strokeWidth, dashed, closed}
// - `markers`: {latitude, longitude, color, radius, centerRadius, draggable, symbol}:
//   a dot of `radius` (with a `centerRadius`, a ring around a white centre that
//   size), or with a `symbol` a pin standing on the spot with that symbol on it
// - `maskHole`: [[lat, lon], …]: everything outside this outline is shaded
//   with `maskColor` (an even-odd "world with a hole").
class GeoMap : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate WRITE setTileUrlTemplate NOTIFY tileUrlTemplateChanged)
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY cameraChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY cameraChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY cameraChanged)
    Q_PROPERTY(double bearing READ bearing WRITE setBearing NOTIFY cameraChanged)
    Q_PROPERTY(bool interactive MEMBER m_interactive NOTIFY interactiveChanged)
    Q_PROPERTY(QColor backgroundColor MEMBER m_background NOTIFY overlaysChanged)
    Q_PROPERTY(QVariantList polygons MEMBER m_polygons NOTIFY overlaysChanged)
    Q_PROPERTY(QVariantList markers MEMBER m_markers NOTIFY overlaysChanged)
    Q_PROPERTY(QVariantList maskHole MEMBER m_maskHole NOTIFY overlaysChanged)
    Q_PROPERTY(QColor maskColor MEMBER m_maskColor NOTIFY overlaysChanged)
    // The URLs of the tiles that cover the view now, for tests and diagnostics.
    Q_PROPERTY(QStringList visibleTileUrls READ visibleTileUrls NOTIFY cameraChanged)

public:
    explicit GeoMap(QQuickItem *parent = nullptr);

    QString tileUrlTemplate() const { return m_template; }
    void setTileUrlTemplate(const QString &urlTemplate);
    double latitude() const { return m_camera.center.latitude; }
    void setLatitude(double latitude);
    double longitude() const { return m_camera.center.longitude; }
    void setLongitude(double longitude);
    double zoom() const { return m_camera.zoom; }
    void setZoom(double zoom);
    double bearing() const { return m_camera.bearing; }
    void setBearing(double bearing);
    QStringList visibleTileUrls() const;
    const MapCamera &camera() const { return m_camera; }

    // Shows `metresNorthSouth` × `metresEastWest` of ground around a coordinate.
    Q_INVOKABLE void showRegion(double latitude, double longitude, double metresNorthSouth, double metresEastWest);
    Q_INVOKABLE QPointF toScreen(double latitude, double longitude) const;
    // {latitude, longitude} under a point of the item.
    Q_INVOKABLE QVariantMap toCoordinate(double x, double y) const;
    // The ground the view shows before any turn: {latitude, longitude, widthMeters, heightMeters}.
    Q_INVOKABLE QVariantMap visibleRegion() const;
    Q_INVOKABLE void zoomBy(double step);

    void paint(QPainter *painter) override;

signals:
    void tileUrlTemplateChanged();
    void cameraChanged();
    void interactiveChanged();
    void overlaysChanged();
    void clicked(double latitude, double longitude);
    void doubleClicked(double latitude, double longitude);
    void pressAndHold(double latitude, double longitude);
    void markerDragged(int index, double latitude, double longitude);
    void markerReleased(int index);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Tiles the last paint lacked. paint() runs on the render thread while the
    // main thread waits, so it only notes them; they are asked for on the main
    // thread, where the network lives.
    mutable QStringList m_missingTiles;
    int draggableMarkerAt(QPointF point) const;
    void drawTiles(QPainter *painter) const;
    void requestMissingTiles();
    void drawOverlays(QPainter *painter) const;
    void drawBalloon(QPainter *painter, QPointF tip, const QColor &colour, const QString &symbol) const;
    QPolygonF screenPolygon(const QVariantList &points) const;

    MapCamera m_camera;
    QString m_template;
    bool m_interactive = true;
    QColor m_background = QColor(226, 230, 220);
    QVariantList m_polygons;
    QVariantList m_markers;
    QVariantList m_maskHole;
    QColor m_maskColor = QColor(0, 0, 0, 110);

    void emitPendingClick();

    QBasicTimer m_holdTimer;
    // A tap that may still turn out to be the first half of a double click.
    QBasicTimer m_clickTimer;
    GeoCoordinate m_pendingClick;
    QPointF m_pendingClickPoint;
    // The press under way is the second of a double click: its release is no tap.
    bool m_secondPress = false;
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    bool m_moved = false;
    bool m_held = false;
    int m_draggedMarker = -1;
};
