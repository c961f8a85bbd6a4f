#include "Format.h"

#include "i18n/Translator.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"
#include "shell/Symbols.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>

#include <cmath>

namespace {
bool loadIconFont()
{
    if (QFontDatabase::families().contains(QLatin1String(Symbols::kFontFamily)))
        return true;
    if (!QFile::exists(QLatin1String(Symbols::kFontFile)))
        return false;
    return QFontDatabase::addApplicationFont(QLatin1String(Symbols::kFontFile)) >= 0;
}
} // namespace

Format::Format(QObject *parent) : QObject(parent), m_iconFont(loadIconFont()) {}

QString Format::iconFontFamily() const
{
    return QLatin1String(Symbols::kFontFamily);
}

QString Format::glyph(const QString &symbol) const
{
    if (!m_iconFont)
        return {};
    const auto code = Symbols::codepoint(symbol);
    if (!code) {
        // A name without a row draws the fallback ring: say so once, so a view test catches it.
        static QSet<QString> reported;
        if (!symbol.isEmpty() && !reported.contains(symbol)) {
            reported.insert(symbol);
            qWarning("Icon: the symbol \"%s\" has no row in the symbol table", qPrintable(symbol));
        }
        return {};
    }
    return QString::fromUcs4(&*code, 1);
}

QString Format::locationSymbol(const QString &type) const
{
    return LocationTypeStyle::symbol(type);
}

QString Format::locationTint(const QString &type) const
{
    return LocationTypeStyle::tint(type);
}

QString Format::chipLabel(const QString &text) const
{
    return StatusChipText::label(text);
}

QString Format::weight(double grams, const QString &unit) const
{
    return WeightFormat::display(grams, unit);
}

QString Format::count(double n) const
{
    if (!std::isfinite(n) || std::abs(n) >= 9.2e18)
        return QString::number(n);
    return NumberFormat::whole(qint64(std::llround(n)));
}

QVariant Format::decimal(const QString &text) const
{
    const auto value = DecimalInput::parse(text, QLocale());
    return value ? QVariant(*value) : QVariant();
}

bool Format::isValidEmail(const QString &text) const
{
    return EmailValidation::isValid(text);
}

QString Format::day(const QDateTime &date) const
{
    return DateText::abbreviatedDate(date);
}

QString Format::calendarLocaleName()
{
    const QLocale formats = Translator::formatsFor(Translator::shared().locale());
    if (formats.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates).name();
    return formats.name();
}

QStringList Format::nameFilters(const QString &label, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        QString pattern = QStringLiteral("*.");
        for (const QChar c : extension.toLower())
            pattern += c.isLetter() && c.toUpper() != c ? QStringLiteral("[%1%2]").arg(c, c.toUpper()) : QString(c);
        if (extension.size() > 0 && !patterns.contains(pattern))
            patterns.append(pattern);
    }
    if (patterns.isEmpty())
        return {};
    return {label + QStringLiteral(" (") + patterns.join(u' ') + u')'};
}

bool Format::fileExists(const QUrl &file) const
{
    if (!file.isLocalFile())
        return false;
    const QFileInfo info(file.toLocalFile());
    return info.exists() && !info.isDir();
}
