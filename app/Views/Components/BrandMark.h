#pragma once

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>

#include <array>
#include <optional>
#include <utility>

// The brand mark as geometry in a 512-unit square (x right, y down): three
// slanted bars and a curve through three nodes. The loading indicator and the
// launch splash draw it from these tables.
namespace BrandMark {

inline constexpr double kSide = 512.0;
inline constexpr std::array<QLineF, 3> kBars = {QLineF(86, 384, 150, 128), QLineF(224, 384, 288, 128),
                                                QLineF(362, 384, 426, 128)};
inline constexpr std::array<QPointF, 3> kNodes = {QPointF(118, 330), QPointF(256, 256), QPointF(394, 182)};
inline constexpr std::array<double, 3> kNodePathFraction = {0.0, 0.5, 1.0};

// The curve flattened once; trimmed by arc length as a fraction 0..1.
QPolygonF curve(double from = 0.0, double to = 1.0);

struct Palette
{
    QColor mora;
    QColor moraLight;
    QColor slate;
    QColor canvas;
};

// What the loading indicator shows at a moment.
struct LoadingFrame
{
    std::optional<std::pair<double, double>> comet;
    std::array<double, 3> nodeGlow{};
    std::array<double, 3> barLift{};
    double opacity = 1.0;
};

// `t` in seconds of any fixed clock: all indicators share its phase.
LoadingFrame loadingFrame(double t, bool reduceMotion);
void renderLoading(QPainter &painter, double side, const LoadingFrame &frame, const Palette &palette);

// The splash picture `t` seconds after it appeared (infinity: the final one).
void renderSplash(QPainter &painter, double side, double t, const Palette &palette);
// The splash's group scale and the name's opacity and drop at `t`.
double splashScale(double t);
// From this many seconds on the splash picture no longer changes to the eye
// (the group scale settles last; the mark's closing ring is by then fainter
// than 3 % alpha), so work that may drop a frame can run behind it.
inline constexpr double kSplashStill = 1.6;
double wordmarkOpacity(double t);
double wordmarkOffset(double t);

} // namespace BrandMark
