#pragma once

#include "SymbolGlyphs.h"

#include <QString>

// How a space type is drawn: its symbol and the name of its Theme tint.
namespace LocationTypeStyle {
QString symbol(const QString &type);
QString tint(const QString &type); // "mora", "amber", "slate", "water" or "red"
bool isGrowing(const QString &type);
bool isDryingOrProcessing(const QString &type);
} // namespace LocationTypeStyle
