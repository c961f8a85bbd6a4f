#include "WidgetSymbols.h"

#include "SymbolGlyphs.h"

#include <QFile>
#include <QFontDatabase>

WidgetSymbols::WidgetSymbols(QObject *parent) : QObject(parent)
{
    m_font = QFontDatabase::families().contains(QLatin1String(Symbols::kFontFamily)) ||
             (QFile::exists(QLatin1String(Symbols::kFontFile)) &&
              QFontDatabase::addApplicationFont(QLatin1String(Symbols::kFontFile)) >= 0);
}

QString WidgetSymbols::fontFamily() const
{
    return QLatin1String(Symbols::kFontFamily);
}

QString WidgetSymbols::glyph(const QString &symbol) const
{
    if (!m_font || symbol.isEmpty())
        return {};
    const auto code = Symbols::codepoint(symbol);
    if (!code) {
        qWarning("WidgetSymbols: the symbol \"%s\" has no row in the symbol table", qPrintable(symbol));
        return {};
    }
    return QString::fromUcs4(&*code, 1);
}

bool WidgetSymbols::outlined(const QString &symbol) const
{
    return Symbols::outlined(symbol);
}
