#pragma once

#include "ScanPreviewPainting.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The canvases of the scan design labs, each painted at a given clock so a
// test renders any moment:
// - "ground": the drawn lab's mock aerial site;
// - "drawn": the drawn lab's sweep, lattice and highlights at loop time `time`
//   (`still`: the settled frame without motion);
// - "captured": the capture preview's ripple, lattice and highlights `time` seconds
//   into a scan of `structures` (`still`: every footprint settled, no lattice).
class ScanPreviewCanvas : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind MEMBER m_kind NOTIFY changed)
    Q_PROPERTY(double time MEMBER m_time NOTIFY changed)
    Q_PROPERTY(bool still MEMBER m_still NOTIFY changed)
    // The capture preview's structures ({id, label, shortLabel, type, x, y, w, h, rotationDeg}).
    Q_PROPERTY(QVariantList structures READ structures WRITE setStructures NOTIFY changed)

public:
    explicit ScanPreviewCanvas(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QVariantList structures() const { return m_structureMaps; }
    void setStructures(const QVariantList &structures);

    // What the canvas paints for these inputs on a canvas of `size`.
    static void paintDrawn(QPainter &painter, QSizeF size, double t, bool still);
    static void paintCaptured(QPainter &painter, QSizeF size, const QList<ScanPreview::Structure> &structures, double t,
                              bool still);

signals:
    void changed();

private:
    QString m_kind = QStringLiteral("drawn");
    double m_time = 0;
    bool m_still = false;
    QVariantList m_structureMaps;
    QList<ScanPreview::Structure> m_structures;
};

// The brand mark of the lab screens' top bars, filling its square.
class ScanBrandMarkItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor slate MEMBER m_slate NOTIFY changed)

public:
    explicit ScanBrandMarkItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QColor m_slate = QColor(38, 51, 46);
};
