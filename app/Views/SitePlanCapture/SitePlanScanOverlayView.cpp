#include "SitePlanScanOverlayView.h"

#include "siteplan/SitePlanScanMesh.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The waiting pin's dot.
const QColor kCyan(0x32, 0xAD, 0xE6);

QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

void paintPin(QPainter &painter, QPointF at, bool scanning, const QColor &accent)
{
    const double halo = scanning ? 40 : 28;
    const double dot = 12;
    // A soft shadow, 1 point down.
    const double reach = halo / 2 + 3;
    QRadialGradient shadow(at + QPointF(0, 1), reach);
    shadow.setColorAt(0, QColor(0, 0, 0, 0));
    shadow.setColorAt(std::max(0.0, (halo / 2 - 3) / reach), faded(Qt::black, 0.35 * 0.35));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(at + QPointF(0, 1), reach, reach);
    painter.setBrush(faded(accent, scanning ? 0.35 : 0.22));
    painter.drawEllipse(at, halo / 2, halo / 2);
    painter.setBrush(scanning ? accent : kCyan);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(at, dot / 2, dot / 2);
}

} // namespace

SitePlanScanOverlayView::SitePlanScanOverlayView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_elapsed.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { setTime(double(m_elapsed.nsecsElapsed()) / 1e9); });
    restartTimer();
}

void SitePlanScanOverlayView::restartTimer()
{
    if (!m_running) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::ceil(1000.0 / framesPerSecond())));
}

void SitePlanScanOverlayView::setFootprints(const QVariantList &footprints)
{
    if (footprints == m_footprintMaps)
        return;
    m_footprintMaps = footprints;
    QList<SitePlanScanOverlayFootprint> parsed;
    for (const QVariant &v : footprints) {
        const QVariantMap map = v.toMap();
        SitePlanScanOverlayFootprint f{
            map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("locationType")).toString(), {}};
        for (const QVariant &p : map.value(QStringLiteral("points")).toList()) {
            const QVariantList xy = p.toList();
            if (xy.size() >= 2)
                f.points.append(QPointF(xy[0].toDouble(), xy[1].toDouble()));
        }
        parsed.append(f);
    }
    m_footprints = parsed;
    emit inputsChanged();
    tick();
}

void SitePlanScanOverlayView::setPreSettledIds(const QStringList &ids)
{
    if (ids == m_preSettled)
        return;
    m_preSettled = ids;
    m_preSettledSet = QSet<QString>(ids.begin(), ids.end());
    emit inputsChanged();
    update();
}

void SitePlanScanOverlayView::setPendingPins(const QVariantList &pins)
{
    if (pins == m_pinMaps)
        return;
    m_pinMaps = pins;
    m_pins.clear();
    for (const QVariant &v : pins) {
        const QVariantMap map = v.toMap();
        m_pins.append({map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("nx")).toDouble(),
                       map.value(QStringLiteral("ny")).toDouble(), map.value(QStringLiteral("scanning")).toBool()});
    }
    emit inputsChanged();
    update();
}

void SitePlanScanOverlayView::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    emit inputsChanged();
    tick();
}

void SitePlanScanOverlayView::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    emit inputsChanged();
    restartTimer();
    update();
}

void SitePlanScanOverlayView::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    emit inputsChanged();
    update();
}

void SitePlanScanOverlayView::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    emit timeChanged();
    tick();
}

void SitePlanScanOverlayView::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    restartTimer();
}

void SitePlanScanOverlayView::tick()
{
    // The first frame is the one that sees the inputs QML set at creation.
    if (!isComponentComplete())
        return;
    const bool report = m_clock.advance(m_time, m_footprints, m_scanning);
    update();
    if (report)
        emit fadeComplete();
}

void SitePlanScanOverlayView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    tick();
}

void SitePlanScanOverlayView::paint(QPainter *painter)
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    Frame frame;
    frame.footprints = m_footprints;
    frame.reveals = m_clock.reveals(m_time, m_footprints, m_preSettledSet);
    frame.pins = m_pins;
    frame.elapsed = m_clock.elapsed(m_time);
    frame.fade = m_clock.fadeFactor(m_time);
    frame.animated = m_scanning && !m_reduceMotion;
    frame.accent = m_accent;
    paintFrame(*painter, size, frame);
}

void SitePlanScanOverlayView::paintFrame(QPainter &painter, QSizeF size, const Frame &frame)
{
    if (!(frame.fade > 0))
        return;
    // Both layers fade together, as one picture: they are drawn into a layer
    // first, which is laid down at the fade factor.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        SitePlanScanMesh::drawRipple(p, size, frame.elapsed, frame.animated);
        for (const SitePlanScanOverlayClock::Reveal &r : frame.reveals) {
            const SitePlanScanOverlayFootprint &f = frame.footprints[r.index];
            SitePlanScanMesh::drawPolygonHighlight(p, f.points, f.locationType, r.p, frame.fade, r.age, size);
        }
        for (const SitePlanScanOverlayPin &pin : frame.pins)
            paintPin(p, QPointF(pin.nx * size.width(), pin.ny * size.height()), pin.scanning, frame.accent);
    }
    painter.save();
    painter.setOpacity(frame.fade);
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}
