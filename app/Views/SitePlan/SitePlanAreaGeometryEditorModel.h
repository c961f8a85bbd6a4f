#pragma once

#include "models/AreaGeometry.h"
#include "models/SitePlan.h"

#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The full-window editor of one area's outline: move it, drag a corner, turn it with
// the knob, a twist or ±5° steps, and grow or shrink its long and short sides. It edits
// the presenter's list of areas: every change is handed back at once (areasEdited), and
// saving the list is the presenter's business.
class SitePlanAreaGeometryEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The presenter's areas as plan JSON; all are drawn, the one of `areaKey` is edited.
    Q_PROPERTY(QVariantList areas READ areasJson WRITE setAreasJson NOTIFY areasChanged)
    Q_PROPERTY(QString areaKey READ areaKey WRITE setAreaKey NOTIFY areasChanged)
    // The whole image in feet, or 0 x 0 without a ground frame (sizes then read in percent).
    Q_PROPERTY(double geoFeetWidth READ geoFeetWidth WRITE setGeoFeetWidth NOTIFY areasChanged)
    Q_PROPERTY(double geoFeetHeight READ geoFeetHeight WRITE setGeoFeetHeight NOTIFY areasChanged)
    // The size the image is drawn at, in screen points (the canvas sets it).
    Q_PROPERTY(double canvasWidth READ canvasWidth WRITE setCanvasWidth NOTIFY areasChanged)
    Q_PROPERTY(double canvasHeight READ canvasHeight WRITE setCanvasHeight NOTIFY areasChanged)
    Q_PROPERTY(bool hasArea READ hasArea NOTIFY areasChanged)
    Q_PROPERTY(QString title READ title NOTIFY areasChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY areasChanged)
    Q_PROPERTY(QString widthText READ widthText NOTIFY areasChanged)
    Q_PROPERTY(QString orientationLabel READ orientationLabel NOTIFY areasChanged)
    // Screen points of the edited area's corners, its centroid and its knob.
    Q_PROPERTY(QVariantList corners READ corners NOTIFY areasChanged)
    Q_PROPERTY(QPointF centroid READ centroid NOTIFY areasChanged)
    Q_PROPERTY(QPointF knob READ knob NOTIFY areasChanged)
    // [{points: [QPointF], tint, edited}] in list order, areas of three corners or more
    Q_PROPERTY(QVariantList outlines READ outlines NOTIFY areasChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)

public:
    explicit SitePlanAreaGeometryEditorModel(QObject *parent = nullptr);

    QVariantList areasJson() const;
    void setAreasJson(const QVariantList &areas);
    QString areaKey() const { return m_areaKey; }
    void setAreaKey(const QString &key);
    double geoFeetWidth() const { return m_geoWidth; }
    void setGeoFeetWidth(double w);
    double geoFeetHeight() const { return m_geoHeight; }
    void setGeoFeetHeight(double h);
    double canvasWidth() const { return m_size.width(); }
    void setCanvasWidth(double w);
    double canvasHeight() const { return m_size.height(); }
    void setCanvasHeight(double h);
    bool hasArea() const { return index().has_value(); }
    QString title() const;
    QString lengthText() const;
    QString widthText() const;
    QString orientationLabel() const;
    QVariantList corners() const;
    QPointF centroid() const;
    QPointF knob() const;
    QVariantList outlines() const;
    bool editing() const { return m_gestureBase.has_value(); }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // What the touch layer takes: the outline, its corners and the knob; the rest pans.
    Q_INVOKABLE bool contains(const QPointF &point) const;
    // A drag on the canvas: begins (false when it took hold of nothing), moves, ends.
    Q_INVOKABLE bool beginDrag(const QPointF &start);
    Q_INVOKABLE void dragTo(const QPointF &start, const QPointF &now);
    Q_INVOKABLE void endDrag();
    // A two-finger twist (degrees since it began) and its end.
    Q_INVOKABLE void twist(double degrees);
    Q_INVOKABLE void endTwist();
    Q_INVOKABLE void rotateBy(double degrees);
    Q_INVOKABLE void resizeBy(double deltaLongFt, double deltaShortFt);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();

    // For tests.
    const QList<PlanArea> &areaList() const { return m_areas; }
    void setAreaList(const QList<PlanArea> &areas);

signals:
    void areasChanged();
    void editingChanged();
    void zoomChanged();
    // The list after an edit, as plan JSON, for the presenter to keep.
    void areasEdited(const QVariantList &areas);
    // A gesture took hold of the outline.
    void gestureStarted();

private:
    std::optional<qsizetype> index() const;
    std::optional<AreaGeometry::Feet> geoFeet() const;
    QList<QPointF> points() const;
    void writePoints(const QList<QList<double>> &points);
    void writeScene3D(const Scene3D &s);
    void finishGesture();

    QList<PlanArea> m_areas;
    QString m_areaKey;
    double m_geoWidth = 0;
    double m_geoHeight = 0;
    QSizeF m_size;
    double m_zoom = 1;
    std::optional<QList<QList<double>>> m_gestureBase;
    std::optional<double> m_knobBaseAngle;
    std::optional<int> m_activeCorner;
    double m_pendingRotation = 0;
};
