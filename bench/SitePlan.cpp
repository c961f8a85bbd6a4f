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

namespace {

// Every frame of a gesture, for reading where the slow ones fall.
void printFrames(const char *what, double still, const QList<double> &frames)
{
    QString line;
    for (double f : frames)
        line += QString::number(f, 'f', 1) + u' ';
    std::printf("info\t%s: still frame before the gesture %.1f ms; the gesture's frames (ms): %s\n", what, still,
                qPrintable(line.trimmed()));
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
    QList<double> frames;
    for (int step = 0; step < 60; ++step) {
        if (step < 30)
            canvas.zoomAround(1 + step * 4.0 / 29, 600, 450);
        else
            canvas.panBy(-25, -15);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&frame);
        canvas.paint(&painter);
        painter.end();
        frames.append(double(timer.nsecsElapsed()) / 1e6);
        untilNextFrame(timer);
    }
    row(QStringLiteral("plan canvas frame, %1 areas, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(frames.cbegin(), frames.cend()), QStringLiteral("ms"), QStringLiteral("one frame"), 16,
        QStringLiteral("<= 16 ms"));
    printFrames("plan canvas", canvasStill, frames);

    // The same areas drawn as the sheet of structures, each of the 60 views again.
    PlanSheetItem sheet;
    sheet.setSize(QSizeF(1200, 1200 * (PlanSheet::sheetHeight(4.0 / 3.0) + 150) / 1000));
    sheet.setAreas(areas);
    QImage sheetFrame(sheet.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    const double sheetStill = stillFrame(sheet, sheetFrame);
    frames.clear();
    for (int step = 0; step < 60; ++step) {
        if (step < 30)
            sheet.zoomAround(1 + step * 4.0 / 29, 600, sheet.height() / 2);
        else
            sheet.panBy(-25, -15);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&sheetFrame);
        sheet.paint(&painter);
        painter.end();
        frames.append(double(timer.nsecsElapsed()) / 1e6);
        untilNextFrame(timer);
    }
    row(QStringLiteral("plan sheet frame, %1 structures, zoom and pan (slowest of 60)").arg(count),
        *std::max_element(frames.cbegin(), frames.cend()), QStringLiteral("ms"), QStringLiteral("one frame"), 16,
        QStringLiteral("<= 16 ms"));
    printFrames("plan sheet", sheetStill, frames);
}
