#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Symbol names as screens use them ("checkmark.seal"), mapped once to the
// glyphs of the Material Icons font. A screen that needs a new symbol adds
// one row to the table in Symbols.cpp.
namespace Symbols {
inline constexpr const char *kFontFamily = "Material Icons";
inline constexpr const char *kFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The glyph of a symbol, or nothing for a name the table does not hold.
std::optional<char32_t> codepoint(const QString &symbol);
QStringList names();
} // namespace Symbols

// How a space type is drawn: its symbol and the name of its Theme tint.
namespace LocationTypeStyle {
QString symbol(const QString &type);
QString tint(const QString &type); // "mora", "amber", "slate", "water" or "red"
bool isGrowing(const QString &type);
bool isDryingOrProcessing(const QString &type);
} // namespace LocationTypeStyle
