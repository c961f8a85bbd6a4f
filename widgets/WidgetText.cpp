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

QString tIn(const QString &text, const QString &context)
{
    if (spanish()) {
        if (const auto translated = TranslationMemory::spanish().lookup(text + QStringLiteral(" [") + context + u']'))
            return *translated;
    }
    return t(text);
}

QString tIn(const QString &pattern, const QString &context, const QStringList &values)
{
    if (spanish()) {
        if (const auto translated =
                TranslationMemory::spanish().lookup(pattern + QStringLiteral(" [") + context + u']'))
            return TranslationMemory::fill(*translated, values);
    }
    return t(pattern, values);
}

QString glanceable(const QString &text)
{
    return glanceable(text, TranslationMemory::abstract(text).values);
}

QString glanceable(const QString &pattern, const QStringList &values)
{
    if (spanish()) {
        if (const auto shorter = TranslationMemory::spanish().lookup(pattern + QStringLiteral(" [lock screen]")))
            return TranslationMemory::fill(*shorter, values);
    }
    return t(pattern, values);
}

QString t(const QString &pattern, const QStringList &values)
{
    if (spanish()) {
        if (const auto translated = TranslationMemory::spanish().lookup(pattern))
            return TranslationMemory::fill(*translated, values);
    }
    return TranslationMemory::fill(pattern, values);
}
