#include "ZoomPanItem.h"

#include "backend/OffThread.h"

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

ZoomPanItem::ZoomPanItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_moving = false;
        update();
    });
    connect(this, &ZoomPanItem::viewChanged, this, &ZoomPanItem::viewMoved);
    connect(this, &QQuickItem::widthChanged, this, [this] {
        clampPan();
        invalidateLayer();
        update();
    });
    connect(this, &QQuickItem::heightChanged, this, [this] {
        clampPan();
        invalidateLayer();
        update();
    });
}

void ZoomPanItem::viewMoved()
{
    m_moving = true;
    m_settle.start();
    update();
}

void ZoomPanItem::setZoomScale(double scale)
{
    scale = std::clamp(scale, 1.0, 5.0);
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    clampPan();
    scaleChanged();
    emit viewChanged();
}

void ZoomPanItem::setPanX(double x)
{
    m_panX = x;
    clampPan();
    emit viewChanged();
}

void ZoomPanItem::setPanY(double y)
{
    m_panY = y;
    clampPan();
    emit viewChanged();
}

void ZoomPanItem::clampPan()
{
    const QSizeF s = contentSize();
    m_panX = std::clamp(m_panX, std::min(0.0, width() - s.width()), 0.0);
    m_panY = std::clamp(m_panY, std::min(0.0, height() - s.height()), 0.0);
}

void ZoomPanItem::zoomAround(double scale, double x, double y)
{
    scale = std::clamp(scale, 1.0, 5.0);
    const double ratio = scale / m_scale;
    const double px = x - m_panX;
    const double py = y - m_panY;
    m_scale = scale;
    m_panX = x - px * ratio;
    m_panY = y - py * ratio;
    clampPan();
    scaleChanged();
    emit viewChanged();
}

void ZoomPanItem::panBy(double dx, double dy)
{
    m_panX += dx;
    m_panY += dy;
    clampPan();
    emit viewChanged();
}

QSizeF ZoomPanItem::contentSize() const
{
    return QSizeF(width() * m_scale, height() * m_scale);
}

void ZoomPanItem::paintContent(QPainter *, const QRectF &) {}

void ZoomPanItem::invalidateLayer()
{
    m_layer = QImage();
    ++m_content;
}

namespace {

// A painter for a layer that draws as the item's own painter does.
void matchPainter(QPainter &layerPainter, const QPainter &painter)
{
    layerPainter.setRenderHints(painter.renderHints());
    layerPainter.setFont(painter.font());
}

// The parts of `view` outside `kept` (a part of it), as up to four strips;
// the whole view when nothing is kept.
QList<QRectF> stripsAround(const QRectF &view, const QRectF &kept)
{
    if (kept.isEmpty())
        return {view};
    QList<QRectF> strips;
    if (kept.left() > view.left())
        strips.append(QRectF(view.left(), view.top(), kept.left() - view.left(), view.height()));
    if (kept.right() < view.right())
        strips.append(QRectF(kept.right(), view.top(), view.right() - kept.right(), view.height()));
    if (kept.top() > view.top())
        strips.append(QRectF(kept.left(), view.top(), kept.width(), kept.top() - view.top()));
    if (kept.bottom() < view.bottom())
        strips.append(QRectF(kept.left(), kept.bottom(), kept.width(), view.bottom() - kept.bottom()));
    return strips;
}

} // namespace

QSize ZoomPanItem::layerPixels(double pixelRatio) const
{
    return QSize(int(std::ceil(width() * pixelRatio - 1e-6)), int(std::ceil(height() * pixelRatio - 1e-6)));
}

void ZoomPanItem::renderLayer(double pixelRatio)
{
    const QSize pixels = layerPixels(pixelRatio);
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != pixelRatio) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(pixelRatio);
    }
    m_layer.fill(Qt::transparent);
    m_layerScale = m_scale;
    m_layerPan = QPointF(m_panX, m_panY);
    m_layerView = ++m_views;
}

QRectF ZoomPanItem::layerShown() const
{
    const double zoomed = m_scale / m_layerScale;
    return QRectF(QPointF(m_panX, m_panY) - m_layerPan * zoomed, m_layer.deviceIndependentSize() * zoomed);
}

void ZoomPanItem::askAhead()
{
    if (m_drawingAhead || m_aheadAsked)
        return;
    if (QThread::currentThread() == thread()) {
        drawAhead();
        return;
    }
    // Painting on the render thread while this item's thread waits: the
    // snapshot is taken back on the item's thread.
    m_aheadAsked = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_aheadAsked = false;
            drawAhead();
        },
        Qt::QueuedConnection);
}

void ZoomPanItem::drawAhead()
{
    if (m_drawingAhead || !m_moving || !(m_paintRatio > 0))
        return;
    const QSize pixels = layerPixels(m_paintRatio);
    if (pixels.isEmpty())
        return;
    ContentPainter content = contentSnapshot();
    if (!content)
        return;
    m_drawingAhead = true;
    const quint64 view = ++m_views;
    const quint64 drawnContent = m_content;
    const double scale = m_scale;
    const QPointF pan(m_panX, m_panY);
    // Everything the worker reads is its own: the snapshot, the sizes, the
    // font and the image it draws into.
    auto draw = [content = std::move(content), pixels, ratio = m_paintRatio, frame = QRectF(0, 0, width(), height()),
                 font = m_paintFont, hints = m_paintHints] {
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHints(hints);
        painter.setFont(font);
        content(painter, frame);
        painter.end();
        return layer;
    };
    // Not called once the item is gone: the worker's image is then dropped with it.
    QCoro::connect(offThread(std::move(draw)), this, [this, view, drawnContent, scale, pan](QImage layer) {
        m_drawingAhead = false;
        // Dropped when the content changed meanwhile, when a layer for a later
        // view is kept already, or when the view is still (its frame is drawn crisp).
        if (drawnContent != m_content || view < m_layerView || !m_moving || layer.devicePixelRatio() != m_paintRatio)
            return;
        m_layer = std::move(layer);
        m_layerScale = scale;
        m_layerPan = pan;
        m_layerView = view;
        update();
    });
}

bool ZoomPanItem::shiftLayer(const QPainter &painter, double pixelRatio)
{
    // Moved by whole device pixels, the kept pixels are copied as they are;
    // the uncovered strips are drawn for the pan so rounded, so they meet the
    // kept pixels exactly, and the layer is shown less than half a pixel off.
    const QPointF moved = QPointF(m_panX, m_panY) - m_layerPan;
    const QPointF shift(std::round(moved.x() * pixelRatio) / pixelRatio,
                        std::round(moved.y() * pixelRatio) / pixelRatio);
    if (shift.isNull())
        return true;
    const QRectF view(0, 0, width(), height());
    const QRectF kept = QRectF(shift, m_layer.deviceIndependentSize()).intersected(view);
    if (kept.isEmpty())
        return false;
    const QList<QRectF> strips = stripsAround(view, kept);
    // Two buffers taking turns: a fresh image each frame would cost its pages again.
    if (m_spare.size() != m_layer.size() || m_spare.devicePixelRatio() != pixelRatio) {
        m_spare = QImage(m_layer.size(), QImage::Format_ARGB32_Premultiplied);
        m_spare.setDevicePixelRatio(pixelRatio);
    }
    m_spare.fill(Qt::transparent);
    QPainter p(&m_spare);
    matchPainter(p, painter);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(shift, m_layer);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPointF rounding = m_layerPan + shift - QPointF(m_panX, m_panY);
    for (const QRectF &strip : strips) {
        p.save();
        p.setClipRect(strip);
        p.translate(rounding);
        // A pixel more all round, so what straddles a strip's edge is drawn.
        paintContent(&p, strip.translated(-rounding).adjusted(-1, -1, 1, 1));
        p.restore();
    }
    p.end();
    std::swap(m_layer, m_spare);
    m_layerPan += shift;
    return true;
}

void ZoomPanItem::paint(QPainter *painter)
{
    const QRectF view(0, 0, width(), height());
    if (view.isEmpty())
        return;
    const QTransform world = painter->worldTransform();
    // Device pixels per item unit: the layer is drawn at the target's own resolution.
    const double pixelRatio = std::abs(world.m11()) * painter->device()->devicePixelRatio();
    if (world.isRotating() || !(pixelRatio > 0)) {
        paintContent(painter, view);
        return;
    }
    m_paintRatio = pixelRatio;
    m_paintFont = painter->font();
    m_paintHints = painter->renderHints();
    bool fits = false;
    // Where the layer may show, when it shows only in part.
    std::optional<QRectF> layerClip;
    if (m_moving && !m_layer.isNull() && m_layer.devicePixelRatio() == pixelRatio) {
        const double zoomed = m_scale / m_layerScale;
        if (std::abs(zoomed - 1) < 1e-9) {
            fits = shiftLayer(*painter, pixelRatio);
        } else {
            // The layer is shown scaled while a worker draws the one for this
            // view; without a worker it is drawn again here once the zoom has
            // moved too far from it. What it does not cover (to within a
            // pixel) is drawn directly, under it.
            askAhead();
            const bool near = zoomed <= layerDrift && zoomed >= 1 / layerDrift;
            if (near || m_drawingAhead || m_aheadAsked) {
                const double pixel = 1 / pixelRatio;
                const QRectF shown = layerShown();
                if (!shown.adjusted(-pixel, -pixel, pixel, pixel).contains(view)) {
                    // Layer and strips meet on a device pixel's edge: the
                    // scaled layer's soft border is left out, so no seam shows.
                    const QRectF inner = shown.intersected(view);
                    const auto in = [pixelRatio](double v) { return std::ceil(v * pixelRatio - 1e-6) / pixelRatio; };
                    const auto out = [pixelRatio](double v) { return std::floor(v * pixelRatio + 1e-6) / pixelRatio; };
                    const QRectF snapped(QPointF(in(inner.left()), in(inner.top())),
                                         QPointF(out(inner.right()), out(inner.bottom())));
                    layerClip = inner.isEmpty() || !snapped.isValid() ? QRectF() : snapped;
                    for (const QRectF &strip : stripsAround(view, *layerClip)) {
                        painter->save();
                        painter->setClipRect(strip, Qt::IntersectClip);
                        paintContent(painter, strip);
                        painter->restore();
                    }
                }
                fits = true;
            }
        }
    }
    if (!fits) {
        renderLayer(pixelRatio);
        QPainter p(&m_layer);
        matchPainter(p, *painter);
        paintContent(&p, view);
    }
    const double zoomed = m_scale / m_layerScale;
    const QPointF at = QPointF(m_panX, m_panY) - m_layerPan * zoomed;
    if (layerClip && layerClip->isEmpty())
        return;
    painter->save();
    if (layerClip)
        painter->setClipRect(*layerClip, Qt::IntersectClip);
    if (std::abs(zoomed - 1) < 1e-9) {
        painter->drawImage(at, m_layer);
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(at, m_layer.deviceIndependentSize() * zoomed), m_layer);
    }
    painter->restore();
}
