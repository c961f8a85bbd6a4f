#include "ScanLabCanvas.h"

#include "MockAerialPainting.h"
#include "siteplan/SitePlanScanMesh.h"

#include <QPainter>

#include <cmath>

ScanLabCanvas::ScanLabCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ScanLabCanvas::changed, this, [this] { update(); });
}

void ScanLabCanvas::setStructures(const QVariantList &structures)
{
    if (structures == m_structureMaps)
        return;
    m_structureMaps = structures;
    m_structures = ScanLab::fromList(structures);
    emit changed();
}

void ScanLabCanvas::paint(QPainter *painter)
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    if (m_kind == QLatin1String("ground"))
        MockAerial::drawGround(*painter, size, MockAerial::mockStructures());
    else if (m_kind == QLatin1String("wired"))
        paintWired(*painter, size, m_structures, m_time, m_still);
    else
        paintDrawn(*painter, size, m_time, m_still);
}

void ScanLabCanvas::paintDrawn(QPainter &painter, QSizeF size, double t, bool still)
{
    const QList<ScanLab::PxRect> rects = ScanLab::pixelRects(MockAerial::mockStructures(), size);
    if (still) {
        ScanLab::drawGrid(painter, size, 0, false, ScanLab::GridStyle::Mock);
        for (const ScanLab::PxRect &r : rects)
            ScanLab::drawHighlight(painter, r.rect, r.type, r.rotationDeg, 1, 1, 10, size);
        return;
    }
    if (t < 7.0)
        SitePlanScanMesh::drawWashAndRing(painter, size, t * ScanLab::sweepSpeed(size));
    ScanLab::drawGrid(painter, size, t, true, ScanLab::GridStyle::Mock);
    const double fade = ScanLab::loopFade(t);
    for (const ScanLab::PxRect &r : rects) {
        const double hit = ScanLab::hitTime(r.rect, size);
        if (t < hit)
            continue;
        const double age = t - hit;
        ScanLab::drawHighlight(painter, r.rect, r.type, r.rotationDeg, ScanLab::highlightProgress(age), fade, age,
                               size);
    }
}

void ScanLabCanvas::paintWired(QPainter &painter, QSizeF size, const QList<ScanLab::Structure> &structures, double t,
                               bool still)
{
    const QList<ScanLab::PxRect> rects = ScanLab::pixelRects(structures, size);
    if (still) {
        for (const ScanLab::PxRect &r : rects)
            ScanLab::drawHighlight(painter, r.rect, r.type, r.rotationDeg, 1, 1, 10, size);
        return;
    }
    if (t < ScanLab::kRippleSweepEnd)
        SitePlanScanMesh::drawWashAndRing(painter, size, ScanLab::rippleRadius(t, size));
    ScanLab::drawGrid(painter, size, t, true, ScanLab::GridStyle::Wired);
    const double fade = ScanLab::scanFade(t);
    const int found = ScanLab::discoveredCount(t, int(rects.size()));
    for (int i = 0; i < found; ++i) {
        const double age = t - ScanLab::discoverDelay(i);
        const ScanLab::PxRect &r = rects[i];
        ScanLab::drawHighlight(painter, r.rect, r.type, r.rotationDeg, ScanLab::highlightProgress(age), fade, age,
                               size);
    }
}

ScanBrandMarkItem::ScanBrandMarkItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ScanBrandMarkItem::changed, this, [this] { update(); });
}

void ScanBrandMarkItem::paint(QPainter *painter)
{
    ScanLab::drawBrandMark(*painter, std::min(width(), height()), m_slate);
}
