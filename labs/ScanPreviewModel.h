#pragma once

#include "ScanPreviewPainting.h"
#include "ScreenModel.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// What both scan previews share: a clock in seconds that runs by itself in
// frames of about the display's rate (unless a test stops it, `running`
// false, and sets it), reduced motion, the stage the scan is drawn on, and the
// label chip over each structure. Each preview says when its clock runs and
// which chips show.
class ScanPreviewModel : public ScreenModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double stageWidth READ stageWidth WRITE setStageWidth NOTIFY frameChanged)
    Q_PROPERTY(double stageHeight READ stageHeight WRITE setStageHeight NOTIFY frameChanged)
    // [{id, shown, text, dot, x, y, opacity}]: a label chip per structure,
    // centred on (x, y), shown once the scan has found it.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY frameChanged)

public:
    double clock() const { return m_clock; }
    void setClock(double clock);
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    double stageWidth() const { return m_stage.width(); }
    void setStageWidth(double width);
    double stageHeight() const { return m_stage.height(); }
    void setStageHeight(double height);

    // Every chip's bindings read the whole list in each frame: it is made once
    // per change of what it is made from, not once per read.
    QVariantList chips() const;

signals:
    void frameChanged();
    void runningChanged();
    void reduceMotionChanged();
    void stageChanged();

protected:
    explicit ScanPreviewModel(QObject *parent = nullptr);

    QSizeF stage() const { return m_stage; }
    // Back to the start without a frame: the caller shows the new state itself.
    void rewindClock()
    {
        m_clock = 0;
        forgetChips();
    }
    // The chips for the state now, each preview's own.
    virtual QVariantList makeChips() const { return {}; }
    // What a preview makes its chips from (beyond the clock, the stage and
    // reduced motion) changed: the next read makes them again.
    void forgetChips() { m_chips.reset(); }
    // The clock moved (a frame, or a test setting it).
    virtual void clockMoved() {}
    // Whether the preview has motion to show now, running and motion allowed.
    virtual bool wantsFrames() const { return true; }
    // Starts or stops the frames as running, reduced motion and wantsFrames()
    // say; a clock that starts again continues from where it stood.
    void updateFrames();
    void stopFrames() { m_frames.stop(); }

    // The chip over one structure's rectangle: `progress` of its rise (0…1),
    // faded by `fade`. A narrow stage shows the short label where there is one.
    QVariantMap chip(const ScanPreview::Structure &structure, const QRectF &rect, bool shown, double progress,
                     double fade) const;

    void timerEvent(QTimerEvent *event) override;

private:
    double m_clock = 0;
    bool m_running = true;
    bool m_reduceMotion = false;
    QSizeF m_stage;
    QElapsedTimer m_since;
    double m_clockAtStart = 0;
    QBasicTimer m_frames;
    mutable std::optional<QVariantList> m_chips;
};
