#include "WidgetText.h"

#include "TranslationMemory.h"

#include <QLocale>

namespace {
bool spanish()
{
    return QLocale().language() == QLocale::Spanish;
}
} // namespace

QString t(const QString &text)
{
    if (spanish()) {
        if (const auto translated = TranslationMemory::spanish().lookup(text))
            return TranslationMemory::fill(*translated, TranslationMemory::abstract(text).values);
    }
    return text;
}

QString t(const QString &pattern, const QStringList &values)
{
    if (spanish()) {
        if (const auto translated = TranslationMemory::spanish().lookup(pattern))
            return TranslationMemory::fill(*translated, values);
    }
    return TranslationMemory::fill(pattern, values);
}
