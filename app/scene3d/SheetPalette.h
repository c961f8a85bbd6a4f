#pragma once

#include <QColor>
#include <QString>

#include <array>

// The colours of one space type on the drawn plan and in the 3D scene.
struct SheetStyle
{
    QString fill;   // "#RRGGBB", the surfaces
    QString stroke; // "#RRGGBB", outlines, badge disc and marks
    bool operator==(const SheetStyle &) const = default;
};

// The space types' colours and the tints derived from them, shared by the
// drawing sheet, the 3D scene and the AR file so all three agree.
namespace SheetPalette {

// The type's row; any type without one gets the neutral default.
SheetStyle style(const QString &locationType);
// (red, green, blue) as 0…255 from "#RRGGBB" or "RRGGBB"; black for anything else.
std::array<double, 3> rgb(const QString &hex);
// Towards white for a positive amount, towards black for a negative one.
QColor shade(const QString &hex, double amount);

} // namespace SheetPalette
