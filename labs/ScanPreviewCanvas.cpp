#include "ScanPreviewCanvas.h"

#include "MockAerialPainting.h"
#include "siteplan/SitePlanScanMesh.h"

#include <QPainter>

#include <cmath>

ScanPreviewCanvas::ScanPreviewCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ScanPreviewCanvas::changed, this, [this] { update(); });
}

void ScanPreviewCanvas::setStructures(const QVariantList &structures)
{
    if (structures == m_structureMaps)
        return;
    m_structureMaps = structures;
    m_structures = ScanPreview::fromList(structures);
    emit changed();
}

void ScanPreviewCanvas::paint(QPainter *painter)
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    if (m_kind == QLatin1String("ground"))
        MockAerial::drawGround(*painter, size, MockAerial::mockStructures());
    else if (m_kind == QLatin1String("captured"))
        paintCaptured(*painter, size, m_structures, m_time, m_still);
    else
        paintDrawn(*painter, size, m_time, m_still);
}

void ScanPreviewCanvas::paintDrawn(QPainter &painter, QSizeF size, double t, bool still)
{
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(MockAerial::mockStructures(), size);
    if (still) {
        ScanPreview::drawGrid(painter, size, 0, false, ScanPreview::GridStyle::Drawn);
        for (const ScanPreview::PxRect &r : rects)
            ScanPreview::drawHighlight(painter, r.rect, r.type, r.rotationDeg, 1, 1, 10, size);
        return;
    }
    if (t < 7.0)
        SitePlanScanMesh::drawWashAndRing(painter, size, t * ScanPreview::sweepSpeed(size));
    ScanPreview::drawGrid(painter, size, t, true, ScanPreview::GridStyle::Drawn);
    const double fade = ScanPreview::loopFade(t);
    for (const ScanPreview::PxRect &r : rects) {
        const double hit = ScanPreview::hitTime(r.rect, size);
        if (t < hit)
            continue;
        const double age = t - hit;
        ScanPreview::drawHighlight(painter, r.rect, r.type, r.rotationDeg, ScanPreview::highlightProgress(age), fade,
                                   age, size);
    }
}

void ScanPreviewCanvas::paintCaptured(QPainter &painter, QSizeF size, const QList<ScanPreview::Structure> &structures,
                                      double t, bool still)
{
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(structures, size);
    if (still) {
        for (const ScanPreview::PxRect &r : rects)
            ScanPreview::drawHighlight(painter, r.rect, r.type, r.rotationDeg, 1, 1, 10, size);
        return;
    }
    if (t < ScanPreview::kRippleSweepEnd)
        SitePlanScanMesh::drawWashAndRing(painter, size, ScanPreview::rippleRadius(t, size));
    ScanPreview::drawGrid(painter, size, t, true, ScanPreview::GridStyle::Capture);
    const double fade = ScanPreview::scanFade(t);
    const int found = ScanPreview::discoveredCount(t, int(rects.size()));
    for (int i = 0; i < found; ++i) {
        const double age = t - ScanPreview::discoverDelay(i);
        const ScanPreview::PxRect &r = rects[i];
        ScanPreview::drawHighlight(painter, r.rect, r.type, r.rotationDeg, ScanPreview::highlightProgress(age), fade,
                                   age, size);
    }
}

ScanBrandMarkItem::ScanBrandMarkItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ScanBrandMarkItem::changed, this, [this] { update(); });
}

void ScanBrandMarkItem::paint(QPainter *painter)
{
    ScanPreview::drawBrandMark(*painter, std::min(width(), height()), m_slate);
}
