#pragma once

#include "ImageIntake.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Screening of a plant photo by its leaf colours (OpenCV), with no model behind
// it: the leaf is separated from the background first (GrabCut seeded by leaf
// colours and the photo's frame), then the shares of healthy green, dark
// green, yellowing, brown or dead tissue, white powdery patches and purple
// tint are measured over the leaf alone, and a small table of common
// cultivation problems turns those shares into findings, a severity and
// treatment steps. What it says never claims more than colour can show.
namespace PlantScreening {

// Larger photos are refused before they are decoded.
inline constexpr ImageIntake::Limits kLimits{30 * 1024 * 1024, 48'000'000, 20'000};

// Shares of the leaf's area (0 to 1); `plant` is the leaf's share of the image.
// `green` counts all healthy-coloured tissue, `dark` the part of it that is dark
// green (a share of `green`, not beside it).
struct Measures
{
    double plant = 0;
    double green = 0;
    double dark = 0;
    double pale = 0;
    double yellow = 0;
    double brown = 0;
    double white = 0;
    double purple = 0;
};

struct Finding
{
    QString name;
    QString category;
    double confidence = 0;
    QString evidence;
};

struct Report
{
    bool complete = false;
    QString error; // why the screening could not be done
    Measures measures;
    QString summary;
    QString severity;
    QList<Finding> findings;
    QStringList immediate;
    QStringList ongoing;
    QStringList prevention;
    double confidence = 0;

    QJsonArray findingsJson() const;
    QJsonObject treatmentPlanJson() const;
};

// Measures the colours of an image already decoded (8-bit BGR), for the tests.
Measures measureBgr(int width, int height, const unsigned char *bgr, qsizetype bytesPerLine);

// The table of problems applied to measured shares.
Report interpret(const Measures &m);

// The whole screening of an encoded photo (JPEG or PNG).
Report screen(const QByteArray &bytes);

} // namespace PlantScreening
