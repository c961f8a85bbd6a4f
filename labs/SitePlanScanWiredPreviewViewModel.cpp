#include "SitePlanScanWiredPreviewViewModel.h"

#include "Farms/FarmMapModel.h"
#include "Map/GeoMap.h"
#include "backend/OffThread.h"
#include "siteplan/SatellitePlanCapture.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kAutoCaptureMs = 2200;
constexpr int kResetCaptureMs = 2000;
constexpr int kAutoScanMs = 1400;
constexpr int kReducedFinishMs = 350;
constexpr double kCaptureSideFactor = 0.95;

struct DemoSeed
{
    double cx, cy;
    const char *type, *label, *shortLabel;
    double w, h, rotation;
};
constexpr DemoSeed kDemoSeeds[7] = {
    {0.18, 0.28, "greenhouse", QT_TR_NOOP("Greenhouse 1"), QT_TR_NOOP("GH 1"), 0.15, 0.22, 0},
    {0.40, 0.26, "greenhouse", QT_TR_NOOP("Greenhouse 2"), QT_TR_NOOP("GH 2"), 0.16, 0.24, -14},
    {0.72, 0.30, "hoophouse", QT_TR_NOOP("Hoop House"), QT_TR_NOOP("HH 1"), 0.18, 0.18, 18},
    {0.16, 0.58, "water_tank", QT_TR_NOOP("Tank A"), QT_TR_NOOP("Tank"), 0.08, 0.08, 0},
    {0.42, 0.56, "shed", QT_TR_NOOP("Shed"), QT_TR_NOOP("Shed"), 0.12, 0.11, 8},
    {0.66, 0.54, "storage_area", QT_TR_NOOP("Storage"), QT_TR_NOOP("Store"), 0.12, 0.14, 0},
    {0.22, 0.80, "nursery", QT_TR_NOOP("Nursery"), QT_TR_NOOP("Nurs."), 0.18, 0.12, 0},
};
constexpr const char *kTapTypes[6] = {"greenhouse", "hoophouse", "shed", "storage_area", "nursery", "water_tank"};

double stageFraction(double v)
{
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}
} // namespace

SitePlanScanWiredPreviewViewModel::SitePlanScanWiredPreviewViewModel(QObject *parent)
    : ScanPreviewModel(parent), m_imageryUrlTemplate(FarmMapModel::imageryUrlTemplate())
{
    connect(this, &ScanPreviewModel::stageChanged, this, &SitePlanScanWiredPreviewViewModel::pinsChanged);
}

QVariantList SitePlanScanWiredPreviewViewModel::structures() const
{
    QVariantList out;
    for (const ScanPreview::Structure &s : m_structures)
        out.append(ScanPreview::toMap(s));
    return out;
}

double SitePlanScanWiredPreviewViewModel::scanProgress() const
{
    if (m_phase != QLatin1String("scanning") || m_structures.isEmpty())
        return 0;
    return double(m_foundCount) / double(m_structures.size());
}

QVariantList SitePlanScanWiredPreviewViewModel::pinPoints() const
{
    QVariantList out;
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(m_structures, stage());
    for (qsizetype i = 0; i < rects.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("id"), m_structures[i].id},
                               {QStringLiteral("x"), rects[i].rect.center().x()},
                               {QStringLiteral("y"), rects[i].rect.center().y()}});
    return out;
}

QVariantList SitePlanScanWiredPreviewViewModel::makeChips() const
{
    QVariantList out;
    const bool scanning = m_phase == QLatin1String("scanning");
    const bool settled = m_phase == QLatin1String("done") || (scanning && reduceMotion());
    const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(m_structures, stage());
    const int found = settled    ? int(rects.size())
                      : scanning ? ScanPreview::discoveredCount(clock(), int(rects.size()))
                                 : 0;
    const double fade = settled ? 1 : ScanPreview::scanFade(clock());
    for (int i = 0; i < int(rects.size()); ++i) {
        const bool shown = i < found;
        const double pc = settled ? 1 : shown ? ScanPreview::chipProgress(clock() - ScanPreview::discoverDelay(i)) : 0;
        out.append(chip(m_structures[i], rects[i].rect, shown, pc, fade));
    }
    return out;
}

void SitePlanScanWiredPreviewViewModel::attachMap(GeoMap *map)
{
    m_mapView = map;
    if (map)
        map->showRegion(kDefaultLatitude, kDefaultLongitude, kDefaultSpanMeters, kDefaultSpanMeters);
}

void SitePlanScanWiredPreviewViewModel::appeared()
{
    if (m_didCenterMap)
        return;
    m_didCenterMap = true;
    if (m_mapView)
        m_mapView->showRegion(kDefaultLatitude, kDefaultLongitude, kDefaultSpanMeters, kDefaultSpanMeters);
    later(kAutoCaptureMs, [this] {
        if (running() && m_phase == QLatin1String("prepare") && !m_didAutoCapture)
            captureView();
    });
}

SitePlanScanWiredPreviewViewModel::Region SitePlanScanWiredPreviewViewModel::captureRegion() const
{
    Region region{{kDefaultLatitude, kDefaultLongitude}, kCaptureSideFactor * kDefaultSpanMeters};
    if (m_mapView && m_mapView->width() > 0 && m_mapView->height() > 0) {
        const QVariantMap shown = m_mapView->visibleRegion();
        region.centre = {shown.value(QStringLiteral("latitude")).toDouble(),
                         shown.value(QStringLiteral("longitude")).toDouble()};
        region.side = kCaptureSideFactor * std::max(shown.value(QStringLiteral("widthMeters")).toDouble(),
                                                    shown.value(QStringLiteral("heightMeters")).toDouble());
    }
    return region;
}

void SitePlanScanWiredPreviewViewModel::captureView()
{
    if (m_phase != QLatin1String("prepare"))
        return;
    start(captureViewAsync());
}

QCoro::Task<> SitePlanScanWiredPreviewViewModel::captureViewAsync()
{
    // A second capture waits for nothing: the phase already says one runs.
    if (m_phase != QLatin1String("prepare"))
        co_return;
    QPointer self(this);
    m_didAutoCapture = true;
    setCaptureError({});
    setPhase(QStringLiteral("capturing"));
    const Region region = captureRegion();
    const QString imagery = m_imageryUrlTemplate;
    std::variant<SatellitePlanCapture::Capture, SatellitePlanCapture::CaptureError> result =
        SatellitePlanCapture::CaptureError::SnapshotFailed;
    bool failedWithoutReason = false;
    try {
        result = co_await SatellitePlanCapture::captureRegion(imagery, region.centre, region.side, region.side);
    } catch (const std::exception &) {
        failedWithoutReason = true;
    }
    if (!self)
        co_return;
    if (!failedWithoutReason && std::holds_alternative<SatellitePlanCapture::Capture>(result)) {
        // The picture shown is the one that would be sent, decoded off the main thread.
        const QByteArray jpeg = std::get<SatellitePlanCapture::Capture>(result).jpeg;
        auto decode = [jpeg] { return QImage::fromData(jpeg, "JPEG"); };
        const QImage image = co_await offThread(std::move(decode));
        if (!self)
            co_return;
        if (!image.isNull()) {
            m_captureImage = image;
            emit captureChanged();
        } else {
            result = SatellitePlanCapture::CaptureError::EncodeFailed;
        }
    }
    if (failedWithoutReason || std::holds_alternative<SatellitePlanCapture::CaptureError>(result)) {
        setCaptureError(failedWithoutReason
                            ? QStringLiteral(QT_TR_NOOP("Couldn't capture satellite imagery."))
                            : SatellitePlanCapture::describe(std::get<SatellitePlanCapture::CaptureError>(result)));
        setPhase(QStringLiteral("prepare"));
        co_return;
    }
    seedDemoPins();
    setPhase(QStringLiteral("ready"));
    later(kAutoScanMs, [this] {
        if (running() && m_phase == QLatin1String("ready") && !m_structures.isEmpty())
            setPhase(QStringLiteral("scanning"));
    });
}

QList<ScanPreview::Structure> SitePlanScanWiredPreviewViewModel::seedStructures()
{
    QList<ScanPreview::Structure> out;
    for (int i = 0; i < 7; ++i) {
        const DemoSeed &seed = kDemoSeeds[i];
        out.append({QStringLiteral("seed-%1").arg(i), QString::fromUtf8(seed.label), QString::fromUtf8(seed.shortLabel),
                    QString::fromUtf8(seed.type), seed.cx * 100 - (seed.w * 100) / 2,
                    seed.cy * 100 - (seed.h * 100) / 2, seed.w * 100, seed.h * 100, seed.rotation});
    }
    return out;
}

void SitePlanScanWiredPreviewViewModel::seedDemoPins()
{
    m_structures = seedStructures();
    m_pinCount = int(m_structures.size());
    forgetChips();
    emit structuresChanged();
    emit pinsChanged();
    emit frameChanged();
}

ScanPreview::Structure SitePlanScanWiredPreviewViewModel::tappedStructure(const QString &id, double nx, double ny,
                                                                          int count)
{
    const QString type = QString::fromLatin1(kTapTypes[count % 6]);
    const bool tank = type == QLatin1String("water_tank");
    const double w = tank ? 8 : 14, h = tank ? 8 : 16;
    return {id,
            QStringLiteral("Mark %1").arg(count),
            QStringLiteral("M%1").arg(count),
            type,
            nx * 100 - w / 2,
            ny * 100 - h / 2,
            w,
            h,
            double((7 * count) % 25 - 12)};
}

void SitePlanScanWiredPreviewViewModel::addPin(double x, double y, double width, double height)
{
    if (!(width > 0) || !(height > 0))
        return;
    const double nx = stageFraction(x / width), ny = stageFraction(y / height);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ++m_pinCount;
    m_structures.append(tappedStructure(id, nx, ny, m_pinCount));
    forgetChips();
    emit structuresChanged();
    emit pinsChanged();
    emit frameChanged();
}

void SitePlanScanWiredPreviewViewModel::scanAll()
{
    if (m_phase == QLatin1String("ready") && !m_structures.isEmpty())
        setPhase(QStringLiteral("scanning"));
    else if (m_phase == QLatin1String("done"))
        setPhase(QStringLiteral("scanning"));
}

void SitePlanScanWiredPreviewViewModel::clearPins()
{
    if (m_phase != QLatin1String("ready"))
        return;
    m_pinCount = 0;
    m_structures.clear();
    forgetChips();
    emit structuresChanged();
    emit pinsChanged();
    emit frameChanged();
}

void SitePlanScanWiredPreviewViewModel::resetToMap()
{
    setPhase(QStringLiteral("prepare"));
    m_captureImage = QImage();
    m_captureError.clear();
    emit captureChanged();
    m_pinCount = 0;
    m_structures.clear();
    forgetChips();
    emit structuresChanged();
    emit pinsChanged();
    setFoundCount(0);
    m_didAutoCapture = false;
    if (m_mapView)
        m_mapView->showRegion(kDefaultLatitude, kDefaultLongitude, kDefaultSpanMeters, kDefaultSpanMeters);
    later(kResetCaptureMs, [this] {
        if (running() && m_phase == QLatin1String("prepare") && !m_didAutoCapture)
            captureView();
    });
}

void SitePlanScanWiredPreviewViewModel::setPhase(const QString &phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    forgetChips();
    if (phase == QLatin1String("scanning"))
        enterScanning();
    else
        stopFrames();
    emit phaseChanged();
    emit foundCountChanged();
    emit frameChanged();
}

void SitePlanScanWiredPreviewViewModel::setFoundCount(int count)
{
    if (count == m_foundCount)
        return;
    m_foundCount = count;
    emit foundCountChanged();
}

void SitePlanScanWiredPreviewViewModel::setCaptureError(const QString &message)
{
    m_captureError = message;
    emit captureChanged();
}

void SitePlanScanWiredPreviewViewModel::enterScanning()
{
    const int generation = ++m_scanGeneration;
    rewindClock();
    m_lastFound = -1;
    m_lastTick = 0;
    m_didFinish = false;
    setFoundCount(0);
    if (reduceMotion()) {
        setFoundCount(int(m_structures.size()));
        later(kReducedFinishMs, [this, generation] {
            if (generation == m_scanGeneration && !m_didFinish)
                finishScan();
        });
        return;
    }
    // The frame the scan is first shown in: what it finds then is not reported.
    scanFrame();
    // However the frames run, this scan ends: its own fallback finishes it,
    // never a later scan's.
    later(int(ScanPreview::kScanFallbackSeconds * 1000), [this, generation] {
        if (generation == m_scanGeneration && !m_didFinish)
            finishScan();
    });
    updateFrames();
}

void SitePlanScanWiredPreviewViewModel::later(int ms, std::function<void()> step)
{
    if (m_later)
        m_later(ms, std::move(step));
    else
        QTimer::singleShot(ms, this, std::move(step)); // owned by the model: never after the screen is gone
}

bool SitePlanScanWiredPreviewViewModel::wantsFrames() const
{
    return m_phase == QLatin1String("scanning") && !m_didFinish;
}

void SitePlanScanWiredPreviewViewModel::scanFrame()
{
    if (m_phase != QLatin1String("scanning") || reduceMotion() || m_didFinish)
        return;
    const int count = int(m_structures.size());
    const int found = ScanPreview::discoveredCount(clock(), count);
    // The count shown when the scan starts is not reported; each change after it is.
    if (m_lastFound >= 0 && found != m_lastFound)
        setFoundCount(found);
    m_lastFound = found;
    const auto tick = qint64(std::trunc(5 * clock()));
    if (tick != m_lastTick) {
        m_lastTick = tick;
        if (clock() >= ScanPreview::kScanFadeEnd && found >= count)
            finishScan();
    }
}

void SitePlanScanWiredPreviewViewModel::finishScan()
{
    m_didFinish = true;
    stopFrames();
    setFoundCount(int(m_structures.size()));
    setPhase(QStringLiteral("done"));
}
