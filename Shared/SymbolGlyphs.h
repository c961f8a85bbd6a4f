#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Symbol names as the app's screens and the widget board use them ("checkmark.seal"), mapped once to the
// glyphs of the Material Icons font. A screen that needs a new symbol adds
// one row to the table in SymbolGlyphs.cpp.
namespace Symbols {
inline constexpr const char *kFontFamily = "Material Icons";
inline constexpr const char *kFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The glyph of a symbol, or nothing for a name the table does not hold.
std::optional<char32_t> codepoint(const QString &symbol);
QStringList names();
// Whether `symbol` is the outline form of a symbol whose filled form ("leaf"
// of "leaf.fill") the font draws with the same glyph: it is then drawn as the
// glyph's outline, so the two forms still differ.
bool outlined(const QString &symbol);
} // namespace Symbols
