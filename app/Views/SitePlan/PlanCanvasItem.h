#pragma once

#include "models/PlanGeometry.h"
#include "models/SitePlan.h"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Theme;

// A plan's areas drawn as tinted, antialiased outlines with a label chip or a
// marker dot each, over the plan image (or a plain sheet), at a zoom and pan of
// its own: the item keeps the size of its frame and draws the plan at `scale`
// times the frame's width, shifted by the pan, so a large zoom never makes a
// large texture. Taps are hit-tested here; what a tap means is the screen's.
class PlanCanvasItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // Area objects as stored in a plan ("key", "name", "location_type", "shape", ...).
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY areasChanged)
    // The plan image (a QImage); anything else draws no image.
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool showImage MEMBER m_showImage NOTIFY appearanceChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    // Live counts by space id: {plant_count, drying_count}.
    Q_PROPERTY(QVariantMap live READ live WRITE setLive NOTIFY liveChanged)
    // Width over height of the drawn plan; the frame is sized to it by the view.
    Q_PROPERTY(double aspect MEMBER m_aspect NOTIFY appearanceChanged)
    // Share of the height kept free above the drawing (the drawn plan's title band).
    Q_PROPERTY(double topBand MEMBER m_topBand NOTIFY appearanceChanged)
    Q_PROPERTY(QString title MEMBER m_title NOTIFY appearanceChanged)
    Q_PROPERTY(double scale READ zoomScale WRITE setZoomScale NOTIFY viewChanged)
    Q_PROPERTY(double panX READ panX WRITE setPanX NOTIFY viewChanged)
    Q_PROPERTY(double panY READ panY WRITE setPanY NOTIFY viewChanged)
    Q_PROPERTY(QString plantsWord MEMBER m_plantsWord NOTIFY appearanceChanged)
    Q_PROPERTY(QString dryingWord MEMBER m_dryingWord NOTIFY appearanceChanged)
    Q_PROPERTY(Theme *theme MEMBER m_theme NOTIFY appearanceChanged)
    Q_PROPERTY(int chipCount READ chipCount NOTIFY placementsChanged)

public:
    explicit PlanCanvasItem(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    QVariantList areas() const { return m_areaMaps; }
    void setAreas(const QVariantList &areas);
    QVariant image() const { return QVariant::fromValue(m_image); }
    void setImage(const QVariant &image);
    QString selectedKey() const { return m_selectedKey; }
    void setSelectedKey(const QString &key);
    QVariantMap live() const { return m_live; }
    void setLive(const QVariantMap &live);
    double zoomScale() const { return m_scale; }
    void setZoomScale(double scale);
    double panX() const { return m_panX; }
    void setPanX(double x);
    double panY() const { return m_panY; }
    void setPanY(double y);
    int chipCount() const;

    // The key of the area under a point of the item, "" outside every outline.
    Q_INVOKABLE QString areaKeyAt(double x, double y) const;
    // Zooms to `scale` keeping the plan point under (x, y) where it is.
    Q_INVOKABLE void zoomAround(double scale, double x, double y);
    // Moves the plan by a drag, kept so the plan always covers the frame.
    Q_INVOKABLE void panBy(double dx, double dy);
    // The point of a key's label (chip or dot), in item coordinates; for tests.
    Q_INVOKABLE QPointF labelPoint(const QString &key) const;

    // The plan's drawn size at the current scale.
    QSizeF contentSize() const;
    // Where the plan drawing starts (below the title band), item coordinates.
    QRectF drawingRect() const;
    // The count line of an area's chip, or nothing.
    QString countLine(const PlanArea &area, QColor *color = nullptr) const;

signals:
    void areasChanged();
    void imageChanged();
    void selectedKeyChanged();
    void liveChanged();
    void viewChanged();
    void appearanceChanged();
    void placementsChanged();

private:
    void clampPan();
    const QList<PlanGeometry::LabelPlacement> &placements() const;
    void invalidatePlacements();

    QVariantList m_areaMaps;
    QList<PlanArea> m_areas;
    QImage m_image;
    bool m_showImage = true;
    QString m_selectedKey;
    QVariantMap m_live;
    double m_aspect = 4.0 / 3.0;
    double m_topBand = 0;
    QString m_title;
    double m_scale = 1;
    double m_panX = 0;
    double m_panY = 0;
    QString m_plantsWord = QStringLiteral("plants");
    QString m_dryingWord = QStringLiteral("drying");
    Theme *m_theme = nullptr;
    mutable std::optional<QList<PlanGeometry::LabelPlacement>> m_placements;
    mutable QSizeF m_placedFor;
};
