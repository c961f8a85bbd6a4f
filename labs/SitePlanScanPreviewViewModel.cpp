#include "SitePlanScanPreviewViewModel.h"

#include "MockAerialPainting.h"
#include "ScanLabPainting.h"
#include "siteplan/SitePlanScanMesh.h"

#include <QTimerEvent>

namespace {
// About the display's rate.
constexpr int kFrameMs = 16;
constexpr double kNarrowStage = 560;
} // namespace

SitePlanScanPreviewViewModel::SitePlanScanPreviewViewModel(QObject *parent) : ScreenModel(parent)
{
    m_since.start();
    updateTimer();
}

void SitePlanScanPreviewViewModel::setClock(double clock)
{
    if (clock == m_clock)
        return;
    m_clock = clock;
    emit frameChanged();
}

void SitePlanScanPreviewViewModel::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    updateTimer();
    emit runningChanged();
}

void SitePlanScanPreviewViewModel::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    updateTimer();
    emit frameChanged();
}

void SitePlanScanPreviewViewModel::setStageWidth(double width)
{
    if (width == m_stage.width())
        return;
    m_stage.setWidth(width);
    emit frameChanged();
}

void SitePlanScanPreviewViewModel::setStageHeight(double height)
{
    if (height == m_stage.height())
        return;
    m_stage.setHeight(height);
    emit frameChanged();
}

void SitePlanScanPreviewViewModel::updateTimer()
{
    // A still screen needs no frames; a running clock continues from where it stood.
    if (m_running && !m_reduceMotion) {
        m_clockAtStart = m_clock;
        m_since.restart();
        m_frames.start(kFrameMs, this);
    } else {
        m_frames.stop();
    }
}

void SitePlanScanPreviewViewModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_frames.timerId())
        return ScreenModel::timerEvent(event);
    setClock(m_clockAtStart + double(m_since.elapsed()) / 1000);
}

double SitePlanScanPreviewViewModel::loopTime() const
{
    return ScanLab::loopTime(m_clock);
}

QVariantList SitePlanScanPreviewViewModel::chips() const
{
    QVariantList out;
    const double t = m_reduceMotion ? ScanLab::kSweepSeconds : loopTime();
    const double fade = m_reduceMotion ? 1 : ScanLab::loopFade(t);
    const QList<ScanLab::Structure> &structures = MockAerial::mockStructures();
    const QList<ScanLab::PxRect> rects = ScanLab::pixelRects(structures, m_stage);
    for (qsizetype i = 0; i < structures.size(); ++i) {
        const ScanLab::Structure &s = structures[i];
        const QRectF &r = rects[i].rect;
        const double hit = ScanLab::hitTime(r, m_stage);
        const bool shown = t >= hit;
        const double pc = shown ? ScanLab::chipProgress(t - hit) : 0;
        const QString text = m_stage.width() < kNarrowStage && s.shortLabel ? *s.shortLabel : s.label;
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("shown"), shown},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("dot"), SitePlanScanMesh::annotationColor(s.type)},
                               {QStringLiteral("x"), r.center().x()},
                               {QStringLiteral("y"), r.top() - 16 - 6 * pc},
                               {QStringLiteral("opacity"), fade * pc}});
    }
    return out;
}

QString SitePlanScanPreviewViewModel::status() const
{
    if (m_reduceMotion)
        return QStringLiteral(QT_TR_NOOP("Structures mapped"));
    if (found() >= total())
        return QString::fromUtf8(ScanLab::kLockedMessage);
    return QString::fromUtf8(ScanLab::kStatusMessages[size_t(ScanLab::statusIndex(ScanLab::statusTickTime(m_clock)))]);
}

int SitePlanScanPreviewViewModel::found() const
{
    if (m_reduceMotion)
        return total();
    if (m_stage.isEmpty())
        return 0;
    const QList<ScanLab::PxRect> rects = ScanLab::pixelRects(MockAerial::mockStructures(), m_stage);
    return ScanLab::foundAt(rects, m_stage, ScanLab::statusTickTime(m_clock));
}

int SitePlanScanPreviewViewModel::total() const
{
    return int(MockAerial::mockStructures().size());
}
