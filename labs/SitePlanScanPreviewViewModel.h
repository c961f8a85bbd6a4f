#pragma once

#include "ScreenModel.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QSizeF>
#include <QVariantList>

// The drawn scan lab: a 10.5 s loop over the mock aerial site, whose sweep
// finds each structure in turn while a status block narrates and counts. The
// clock is the seconds since the screen started; it runs by itself unless a
// test stops it (`running` false) and sets it. With reduced motion the screen
// shows one settled frame.
class SitePlanScanPreviewViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double clock READ clock WRITE setClock NOTIFY frameChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY frameChanged)
    Q_PROPERTY(double stageWidth READ stageWidth WRITE setStageWidth NOTIFY frameChanged)
    Q_PROPERTY(double stageHeight READ stageHeight WRITE setStageHeight NOTIFY frameChanged)
    // The loop time the overlay paints.
    Q_PROPERTY(double loopTime READ loopTime NOTIFY frameChanged)
    // [{id, shown, text, dot, x, y, opacity}]: a label chip per structure, centred
    // on (x, y), shown once the sweep has reached it.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY frameChanged)
    // The status block's phase message (a source text), found and total.
    Q_PROPERTY(QString status READ status NOTIFY frameChanged)
    Q_PROPERTY(int found READ found NOTIFY frameChanged)
    Q_PROPERTY(int total READ total CONSTANT)

public:
    explicit SitePlanScanPreviewViewModel(QObject *parent = nullptr);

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

    double loopTime() const;
    QVariantList chips() const;
    QString status() const;
    int found() const;
    int total() const;

signals:
    void frameChanged();
    void runningChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void updateTimer();

    double m_clock = 0;
    bool m_running = true;
    bool m_reduceMotion = false;
    QSizeF m_stage;
    QElapsedTimer m_since;
    double m_clockAtStart = 0;
    QBasicTimer m_frames;
};
