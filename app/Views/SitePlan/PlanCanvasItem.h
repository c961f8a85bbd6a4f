#pragma once

#include "models/PlanGeometry.h"
#include "models/SitePlan.h"

#include "ZoomPanItem.h"
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QStaticText>

#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Theme;

// A plan's areas drawn as tinted, antialiased outlines with a label chip or a
// marker dot each over the plan image, at a zoom and pan of its own. Taps are
// hit-tested here; what a tap means is the screen's.
class PlanCanvasItem : public ZoomPanItem
{
    Q_OBJECT
    QML_ELEMENT
    // Area objects as stored in a plan ("key", "name", "location_type", "shape", ...).
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY areasChanged)
    // The plan image (a QImage); anything else draws no image.
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    // Live counts by space id: {plant_count, drying_count}.
    Q_PROPERTY(QVariantMap live READ live WRITE setLive NOTIFY liveChanged)
    // Width over height of the drawn plan; the frame is sized to it by the view.
    Q_PROPERTY(double aspect MEMBER m_aspect NOTIFY appearanceChanged)
    Q_PROPERTY(QString plantsWord MEMBER m_plantsWord NOTIFY appearanceChanged)
    Q_PROPERTY(QString dryingWord MEMBER m_dryingWord NOTIFY appearanceChanged)
    Q_PROPERTY(Theme *theme MEMBER m_theme NOTIFY appearanceChanged)
    Q_PROPERTY(int chipCount READ chipCount NOTIFY placementsChanged)

public:
    explicit PlanCanvasItem(QQuickItem *parent = nullptr);

    QVariantList areas() const { return m_areaMaps; }
    void setAreas(const QVariantList &areas);
    QVariant image() const { return QVariant::fromValue(m_image); }
    void setImage(const QVariant &image);
    QString selectedKey() const { return m_selectedKey; }
    void setSelectedKey(const QString &key);
    QVariantMap live() const { return m_live; }
    void setLive(const QVariantMap &live);
    int chipCount() const;

    // The key of the area under a point of the item, "" outside every outline.
    Q_INVOKABLE QString areaKeyAt(double x, double y) const;
    // The point of a key's label (chip or dot), in item coordinates; for tests.
    Q_INVOKABLE QPointF labelPoint(const QString &key) const;

    // Where the plan lies, item coordinates.
    QRectF drawingRect() const;
    // The drawn width of an area's chip (0 for no such area); for tests.
    Q_INVOKABLE double chipWidth(const QString &key) const;
    // The width of a chip holding `name` and `count` in these fonts.
    static double chipWidthFor(const QString &name, const QString &count, const QFontMetricsF &nameMetrics,
                               const QFontMetricsF &countMetrics);
    // The chip's name font, from the font the canvas paints with.
    static QFont chipNameFont(const QFont &base);
    // The count line of an area's chip, or nothing.
    QString countLine(const PlanArea &area, QColor *color = nullptr) const;

signals:
    void areasChanged();
    void imageChanged();
    void selectedKeyChanged();
    void liveChanged();
    void appearanceChanged();
    void placementsChanged();

protected:
    void paintContent(QPainter *painter, const QRectF &region) override;
    ContentPainter contentSnapshot() override;
    void scaleChanged() override { invalidatePlacements(); }

private:
    // What a frame draws, as plain values: gathered once per change of the
    // canvas, so a worker can draw a layer from a copy of it.
    struct Look
    {
        QList<PlanArea> areas;
        QImage image;
        QString selectedKey;
        QVariantMap live;
        QString plantsWord;
        QString dryingWord;
        QColor card;
        QColor neutral;
        QColor outline;
        QColor text;
        QColor growing;               // a growing space's count
        QColor drying;                // a drying or processing space's count
        QHash<QString, QColor> tints; // by location type
        QColor tint(const QString &locationType) const;
        QString countLine(const PlanArea &area, QColor *color = nullptr) const;
    };
    // What a chip shows, laid out once for the fonts it was made with.
    struct Chip
    {
        QStaticText name;
        QStaticText count; // empty text for a one-line chip
        QColor countColor;
        double width = 0;
        double height = 0;
    };
    // Kept between frames by whoever draws a look (this thread, or a worker
    // its own): a pan only moves it, a zoom rebuilds the outlines but keeps
    // the chips' text.
    struct Kept
    {
        QList<QPainterPath> outlines;
        QList<QRectF> outlineBounds;
        QSizeF outlinesFor;
        QHash<qsizetype, Chip> chips;
        QFont chipsFont;
        // The outlines at a content size, with their bounds.
        void updateOutlines(const Look &look, const QSizeF &size);
        const Chip &chip(const Look &look, qsizetype index, const QFont &nameFont, const QFont &countFont);
    };
    // Draws a look with its plan at `drawing`; only `region` needs drawing.
    static void paintLook(QPainter &painter, const Look &look, Kept &kept,
                          const QList<PlanGeometry::LabelPlacement> &placements, const QRectF &drawing,
                          const QRectF &region);
    static QList<PlanGeometry::LabelPlacement> placementsOf(const Look &look, const QSizeF &size);

    const Look &look() const;
    const QList<PlanGeometry::LabelPlacement> &placements() const;
    void invalidatePlacements();
    // Drops what was drawn or gathered from the theme and words.
    void appearanceMoved();

    QVariantList m_areaMaps;
    QList<PlanArea> m_areas;
    QImage m_image;
    QString m_selectedKey;
    QVariantMap m_live;
    double m_aspect = 4.0 / 3.0;
    QString m_plantsWord = QStringLiteral("plants");
    QString m_dryingWord = QStringLiteral("drying");
    Theme *m_theme = nullptr;
    QMetaObject::Connection m_themeChanges;
    mutable std::optional<Look> m_look;
    mutable std::optional<QList<PlanGeometry::LabelPlacement>> m_placements;
    mutable QSizeF m_placedFor;
    Kept m_kept;
};
