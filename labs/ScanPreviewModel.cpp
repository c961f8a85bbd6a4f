#include "ScanPreviewModel.h"

#include "siteplan/SitePlanScanMesh.h"

#include <QTimerEvent>

namespace {
// About the display's rate.
constexpr int kFrameMs = 16;
constexpr double kNarrowStage = 560;
} // namespace

ScanPreviewModel::ScanPreviewModel(QObject *parent) : ScreenModel(parent)
{
    m_since.start();
}

void ScanPreviewModel::setClock(double clock)
{
    if (clock == m_clock)
        return;
    m_clock = clock;
    forgetChips();
    emit frameChanged();
    clockMoved();
}

void ScanPreviewModel::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    updateFrames();
    emit runningChanged();
}

void ScanPreviewModel::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    forgetChips();
    updateFrames();
    emit reduceMotionChanged();
    emit frameChanged();
}

void ScanPreviewModel::setStageWidth(double width)
{
    if (width == m_stage.width())
        return;
    m_stage.setWidth(width);
    forgetChips();
    emit frameChanged();
    emit stageChanged();
}

void ScanPreviewModel::setStageHeight(double height)
{
    if (height == m_stage.height())
        return;
    m_stage.setHeight(height);
    forgetChips();
    emit frameChanged();
    emit stageChanged();
}

QVariantList ScanPreviewModel::chips() const
{
    if (!m_chips)
        m_chips = makeChips();
    return *m_chips;
}

void ScanPreviewModel::updateFrames()
{
    // A still screen needs no frames.
    if (m_running && !m_reduceMotion && wantsFrames()) {
        m_clockAtStart = m_clock;
        m_since.restart();
        m_frames.start(kFrameMs, this);
    } else {
        m_frames.stop();
    }
}

void ScanPreviewModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_frames.timerId())
        return ScreenModel::timerEvent(event);
    setClock(m_clockAtStart + double(m_since.elapsed()) / 1000);
}

QVariantMap ScanPreviewModel::chip(const ScanPreview::Structure &structure, const QRectF &rect, bool shown,
                                   double progress, double fade) const
{
    const QString text =
        m_stage.width() < kNarrowStage && structure.shortLabel ? *structure.shortLabel : structure.label;
    return {{QStringLiteral("id"), structure.id},
            {QStringLiteral("shown"), shown},
            {QStringLiteral("text"), text},
            {QStringLiteral("dot"), SitePlanScanMesh::annotationColor(structure.type)},
            {QStringLiteral("x"), rect.center().x()},
            {QStringLiteral("y"), rect.top() - 16 - 6 * progress},
            {QStringLiteral("opacity"), fade * progress}};
}
