#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>

#include <optional>

// A footprint the scan overlay reveals: normalised image points, in drawing order.
struct SitePlanScanOverlayFootprint
{
    QString id;
    QString locationType;
    QList<QPointF> points;

    // Points closer than a millionth count as the same.
    bool operator==(const SitePlanScanOverlayFootprint &other) const;
};

// A pin the overlay marks while it waits or is being scanned.
struct SitePlanScanOverlayPin
{
    QString id;
    double nx = 0, ny = 0;
    bool scanning = false;

    bool operator==(const SitePlanScanOverlayPin &other) const = default;
};

// The scan overlay's clock and its found/fade bookkeeping, fed one frame time
// after another (seconds on any monotonic clock). It notices the changes of
// its inputs in the frame that sees them: a restarted sweep, footprints
// found, a fade begun, and the end of a fade, reported once.
class SitePlanScanOverlayClock
{
public:
    static constexpr double kFadeSeconds = 0.9;
    // A footprint settles over this many seconds after it was found.
    static constexpr double kRevealSeconds = 0.85;

    // Frames per second of the overlay: half as many with reduced motion.
    static int framesPerSecond(bool reduceMotion) { return reduceMotion ? 15 : 30; }

    // Notices this frame's inputs at `now`; true when a fade has just ended
    // and must be reported.
    bool advance(double now, const QList<SitePlanScanOverlayFootprint> &footprints, bool isScanning);

    bool shown() const { return m_shown; }
    double elapsed(double now) const { return now - m_start; }
    // 1 while scanning; then down to 0 over the fade.
    double fadeFactor(double now) const;
    std::optional<double> foundAt(const QString &id) const;

    // How one footprint is drawn in a frame.
    struct Reveal
    {
        int index = 0; // into the footprints
        double p = 0;
        double age = 0;
    };
    // The footprints drawn at `now`, in list order: pre-settled ones fully,
    // the others easing in from when they were found.
    QList<Reveal> reveals(double now, const QList<SitePlanScanOverlayFootprint> &footprints,
                          const QSet<QString> &preSettledIds) const;

    static QString signature(const QList<SitePlanScanOverlayFootprint> &footprints);

private:
    void syncFoundAt(double now, const QList<SitePlanScanOverlayFootprint> &footprints);

    bool m_shown = false;
    double m_start = 0;
    QHash<QString, double> m_foundAt;
    std::optional<double> m_fadeStart;
    bool m_didNotifyFade = false;
    QString m_signature;
    bool m_scanning = false;
    qint64 m_tenth = 0;
};
