#include "SitePlanScanPreviewViewModel.h"

#include "MockAerialPainting.h"
#include "ScanPreviewPainting.h"

SitePlanScanPreviewViewModel::SitePlanScanPreviewViewModel(QObject *parent) : ScanPreviewModel(parent)
{
    updateFrames();
}

double SitePlanScanPreviewViewModel::loopTime() const
{
    return ScanPreview::loopTime(clock());
}

QVariantList SitePlanScanPreviewViewModel::makeChips() const
{
    QVariantList out;
    const double t = reduceMotion() ? ScanPreview::kSweepSeconds : loopTime();
    const double fade = reduceMotion() ? 1 : ScanPreview::loopFade(t);
    const QList<ScanPreview::Structure> &structures = MockAerial::mockStructures();
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(structures, stage());
    for (qsizetype i = 0; i < structures.size(); ++i) {
        const QRectF &r = rects[i].rect;
        const double hit = ScanPreview::hitTime(r, stage());
        const bool shown = t >= hit;
        out.append(chip(structures[i], r, shown, shown ? ScanPreview::chipProgress(t - hit) : 0, fade));
    }
    return out;
}

QString SitePlanScanPreviewViewModel::status() const
{
    if (reduceMotion())
        return QStringLiteral(QT_TR_NOOP("Structures mapped"));
    if (found() >= total())
        return QString::fromUtf8(ScanPreview::kLockedMessage);
    return QString::fromUtf8(
        ScanPreview::kStatusMessages[size_t(ScanPreview::statusIndex(ScanPreview::statusTickTime(clock())))]);
}

int SitePlanScanPreviewViewModel::found() const
{
    if (reduceMotion())
        return total();
    if (stage().isEmpty())
        return 0;
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(MockAerial::mockStructures(), stage());
    return ScanPreview::foundAt(rects, stage(), ScanPreview::statusTickTime(clock()));
}

int SitePlanScanPreviewViewModel::total() const
{
    return int(MockAerial::mockStructures().size());
}
