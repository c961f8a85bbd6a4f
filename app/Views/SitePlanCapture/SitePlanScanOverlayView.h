#pragma once

#include "siteplan/SitePlanScanOverlay.h"

#include <QColor>
#include <QElapsedTimer>
#include <QQuickPaintedItem>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The scan overlay over a captured image: the ripple and the cloth grid, the
// found footprints easing in, the waiting and scanning pins, and the fade-out
// when the scan stops, reported once with `fadeComplete`. Pure display: it
// takes no input. `time` is the frame's clock in seconds; while `running` the
// item advances it itself at 30 frames a second (15 with reduced motion), and
// a test sets it by hand to render any moment.
class SitePlanScanOverlayView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // [{id, locationType, points: [[x, y], …]}], normalised to the item.
    Q_PROPERTY(QVariantList footprints READ footprints WRITE setFootprints NOTIFY inputsChanged)
    // Footprints shown settled at once, without the reveal.
    Q_PROPERTY(QStringList preSettledIds READ preSettledIds WRITE setPreSettledIds NOTIFY inputsChanged)
    // [{id, nx, ny, scanning}]
    Q_PROPERTY(QVariantList pendingPins READ pendingPins WRITE setPendingPins NOTIFY inputsChanged)
    Q_PROPERTY(bool isScanning READ isScanning WRITE setScanning NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    // The scanning pin's colour and its halos (the brand accent).
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int framesPerSecond READ framesPerSecond NOTIFY inputsChanged)
    // The fade factor of the frame at `time`.
    Q_PROPERTY(double fade READ fade NOTIFY timeChanged)

public:
    explicit SitePlanScanOverlayView(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QVariantList footprints() const { return m_footprintMaps; }
    void setFootprints(const QVariantList &footprints);
    QStringList preSettledIds() const { return m_preSettled; }
    void setPreSettledIds(const QStringList &ids);
    QVariantList pendingPins() const { return m_pinMaps; }
    void setPendingPins(const QVariantList &pins);
    bool isScanning() const { return m_scanning; }
    void setScanning(bool scanning);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);
    double time() const { return m_time; }
    void setTime(double time);
    bool running() const { return m_running; }
    void setRunning(bool running);
    int framesPerSecond() const { return SitePlanScanOverlayClock::framesPerSecond(m_reduceMotion); }
    double fade() const { return m_clock.fadeFactor(m_time); }

    // Everything one frame draws, for a canvas of `size`.
    struct Frame
    {
        QList<SitePlanScanOverlayFootprint> footprints;
        QList<SitePlanScanOverlayClock::Reveal> reveals;
        QList<SitePlanScanOverlayPin> pins;
        double elapsed = 0;
        double fade = 1;
        bool animated = true;
        QColor accent;
    };
    static void paintFrame(QPainter &painter, QSizeF size, const Frame &frame);

protected:
    void componentComplete() override;

signals:
    void inputsChanged();
    void timeChanged();
    void runningChanged();
    void fadeComplete();

private:
    // Notices the inputs at the current time, as a frame would.
    void tick();
    void restartTimer();

    QVariantList m_footprintMaps;
    QList<SitePlanScanOverlayFootprint> m_footprints;
    QStringList m_preSettled;
    QSet<QString> m_preSettledSet;
    QVariantList m_pinMaps;
    QList<SitePlanScanOverlayPin> m_pins;
    bool m_scanning = false;
    bool m_reduceMotion = false;
    QColor m_accent = QColor(0x5C, 0xA6, 0x80);
    double m_time = 0;
    bool m_running = true;
    bool m_completed = false;
    SitePlanScanOverlayClock m_clock;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
};
