#pragma once

#include "ScanPreviewPainting.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

class QPainter;

// The drawn lab's imitation of an aerial photograph of a farm: earthy ground,
// crop fields, dirt roads, trees and the mock structures seen from straight
// above. All random-looking detail comes from one generator with a fixed
// seed, so a canvas size always gives the same picture.
namespace MockAerial {

// A small deterministic generator (the Mulberry32 step).
class SeededRandom
{
public:
    explicit SeededRandom(std::uint32_t seed) : m_state(seed) {}
    // The next number in [0, 1).
    double next();
    // How many numbers were taken so far.
    int draws() const { return m_draws; }

private:
    std::uint32_t m_state;
    int m_draws = 0;
};

inline constexpr std::uint32_t kGroundSeed = 20260719;

// The eleven structures of the mock site.
const QList<ScanPreview::Structure> &mockStructures();

// How many crop-texture squares a canvas of this size carries.
int cropSquareCount(QSizeF size);
// How many seedlings a nursery box of this size holds at this unit.
int seedlingCount(QSizeF box, double unit);

// Paints the whole canvas; returns how many numbers the generator gave.
int drawGround(QPainter &painter, QSizeF size, const QList<ScanPreview::Structure> &structures);
// One structure from above in its footprint box (before rotation); only a
// nursery takes numbers from `rand`. Nothing is painted for an empty box or a
// unit that is not positive.
void drawStructure(QPainter &painter, const QRectF &rect, const QString &type, double rotationDeg, double unit,
                   SeededRandom &rand);

} // namespace MockAerial
