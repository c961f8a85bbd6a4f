#include "BenchSupport.h"

#include "Seed.h"
#include "SitePlan/PlanCanvasItem.h"
#include "SitePlan/PlanSheetItem.h"
#include "handlers/PlanReader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The main thread's processor time, which leaves out the time other
// programs had the core: the work a frame did, apart from the machine's load.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Frames
{
    QList<double> wall; // ms from the frame's start to its end
    QList<double> cpu;  // ms of the main thread's processor time
};

// Every frame of a gesture, for reading where the slow ones fall.
void printFrames(const char *what, double still, const Frames &frames)
{
    const auto joined = [](const QList<double> &times) {
        QString line;
        for (double f : times)
            line += QString::number(f, 'f', 1) + u' ';
        return line.trimmed();
    };
    std::printf("info\t%s: still frame before the gesture %.1f ms; the gesture's frames (ms): %s\n", what, still,
                qPrintable(joined(frames.wall)));
    std::printf("info\t%s: the main thread's processor time in each frame (ms): %s\n", what,
                qPrintable(joined(frames.cpu)));
}

// Frames come at 60 Hz, as on a screen: until the next one is due the event
// loop runs, and with it what finished meanwhile (a layer drawn on a worker).
void untilNextFrame(const QElapsedTimer &frameStart)
{
    const qint64 left = 16 - frameStart.elapsed();
    if (left <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// 30 frames zooming from 1x to 5x about `centre`, then 30 frames panning.
template <typename Item> Frames gesture(Item &item, QImage &image, const QPointF &centre)
{
    Frames frames;
    for (int step = 0; step < 60; ++step) {
        if (step < 30)
            item.zoomAround(1 + step * 4.0 / 29, centre.x(), centre.y());
        else
            item.panBy(-25, -15);
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        frames.wall.append(double(timer.nsecsElapsed()) / 1e6);
        frames.cpu.append(threadCpuMs() - cpu);
        untilNextFrame(timer);
    }
    return frames;
}

} // namespace

// A plan drawing read into areas (outlines and OCR of their labels), and the
// plan canvas drawing many areas frame by frame while it zooms and pans.
void benchSitePlan(const Options &options)
{
    QList<DrawnPlanArea> drawn;
    for (int i = 0; i < 40; ++i) {
        const int col = i % 8;
        const int line = i / 8;
        drawn.append({QStringLiteral("Bed %1").arg(i + 1), 0.03 + col * 0.12, 0.05 + line * 0.17, 0.1, 0.13});
    }
    const QByteArray plan = drawPlanImage(drawn, 2000, 1545);
    qsizetype found = 0;
    const double read = medianMs(std::min(options.runs, 3), [&] { found = PlanReader::read(plan).areas.size(); });
    row(QStringLiteral("read a 2000x1545 plan drawing, 40 areas (%1 found)").arg(found), read, QStringLiteral("ms"),
        QStringLiteral("target"), 3000, QStringLiteral("<= 3000 ms"));

    QVariantList areas;
    const int count = options.quick ? 60 : 300;
    for (int i = 0; i < count; ++i) {
        const double x = (i % 20) * 0.05;
        const double y = (i / 20) * (1.0 / 15);
        areas.append(
            QVariantMap{{QStringLiteral("key"), QStringLiteral("a%1").arg(i)},
                        {QStringLiteral("name"), QStringLiteral("Bed %1").arg(i + 1)},
                        {QStringLiteral("location_type"), QStringLiteral("indoor_canopy")},
                        {QStringLiteral("shape"),
                         QVariantMap{{QStringLiteral("type"), QStringLiteral("polygon")},
                                     {QStringLiteral("points"),
                                      QVariantList{QVariantList{x, y}, QVariantList{x + 0.045, y},
                                                   QVariantList{x + 0.045, y + 0.06}, QVariantList{x, y + 0.06}}}}}});
    }
    PlanCanvasItem canvas;
    canvas.setSize(QSizeF(1200, 900));
    canvas.setAreas(areas);
    QImage frame(1200, 900, QImage::Format_ARGB32_Premultiplied);
    // The plan as it shows before the gesture: a still frame, which also draws the
    // layer the gesture's frames move and scale.
    const auto stillFrame = [](auto &item, QImage &image) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double canvasStill = stillFrame(canvas, frame);
    const Frames canvasFrames = gesture(canvas, frame, QPointF(600, 450));
    row(QStringLiteral("plan canvas frame, %1 areas, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(canvasFrames.wall.cbegin(), canvasFrames.wall.cend()), QStringLiteral("ms"),
        QStringLiteral("one frame"), 16, QStringLiteral("<= 16 ms"));
    printFrames("plan canvas", canvasStill, canvasFrames);

    // The same areas drawn as the sheet of structures, each of the 60 views again.
    PlanSheetItem sheet;
    sheet.setSize(QSizeF(1200, 1200 * (PlanSheet::sheetHeight(4.0 / 3.0) + 150) / 1000));
    sheet.setAreas(areas);
    QImage sheetFrame(sheet.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    const double sheetStill = stillFrame(sheet, sheetFrame);
    const Frames sheetFrames = gesture(sheet, sheetFrame, QPointF(600, sheet.height() / 2));
    row(QStringLiteral("plan sheet frame, %1 structures, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(sheetFrames.wall.cbegin(), sheetFrames.wall.cend()), QStringLiteral("ms"),
        QStringLiteral("one frame"), 16, QStringLiteral("<= 16 ms"));
    printFrames("plan sheet", sheetStill, sheetFrames);
}
