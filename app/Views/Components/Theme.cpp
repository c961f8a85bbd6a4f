#include "Theme.h"

#include "AppearanceSetting.h"
#include "shell/Symbols.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <cmath>

namespace {
// The text sizes are laid out for a 13 px application font.
constexpr double kDesignFontPixels = 13.0;

double relativeLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

Theme::Theme(QObject *parent) : QObject(parent)
{
    connect(&AppearanceSetting::shared(), &AppearanceSetting::changed, this, &Theme::changed);
    m_fontScale = applicationFontPixels() / kDesignFontPixels;
    if (qApp)
        qApp->installEventFilter(this);
}

bool Theme::dark() const
{
    return AppearanceSetting::shared().dark();
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationFontChange) {
        const double scale = applicationFontPixels() / kDesignFontPixels;
        if (!qFuzzyCompare(scale, m_fontScale)) {
            m_fontScale = scale;
            emit fontsChanged();
        }
    }
    return QObject::eventFilter(watched, event);
}

double Theme::applicationFontPixels()
{
    const QFont font = QGuiApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    const double pixels = font.pointSizeF() > 0 ? font.pointSizeF() * dpi / 72.0 : kDesignFontPixels;
    // A broken font setting must not make the app unreadable or absurd.
    return std::clamp(pixels, 10.0, 32.0);
}

int Theme::scaled(int basePixels) const
{
    return int(std::lround(basePixels * m_fontScale));
}

double Theme::contrast(const QColor &foreground, const QColor &background)
{
    const double a = foreground.alphaF();
    const QColor blended = QColor::fromRgbF(float(foreground.redF() * a + background.redF() * (1 - a)),
                                            float(foreground.greenF() * a + background.greenF() * (1 - a)),
                                            float(foreground.blueF() * a + background.blueF() * (1 - a)));
    const double l1 = relativeLuminance(blended);
    const double l2 = relativeLuminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor Theme::faded(const QColor &color, double opacity) const
{
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor Theme::named(const QString &name) const
{
    if (name == QLatin1String("amber"))
        return amber();
    if (name == QLatin1String("red"))
        return red();
    if (name == QLatin1String("water"))
        return water();
    if (name == QLatin1String("slate"))
        return slate();
    if (name == QLatin1String("moraDark"))
        return moraDark();
    if (name == QLatin1String("moraLight"))
        return moraLight();
    return mora();
}

QColor Theme::namedText(const QString &name) const
{
    if (name == QLatin1String("amber"))
        return amberText();
    if (name == QLatin1String("red"))
        return redText();
    if (name == QLatin1String("water"))
        return waterText();
    if (name == QLatin1String("slate"))
        return slate();
    return moraText();
}

namespace {
const QStringList kTintNames{QStringLiteral("mora"),  QStringLiteral("moraDark"),   QStringLiteral("moraLight"),
                             QStringLiteral("amber"), QStringLiteral("red"),        QStringLiteral("water"),
                             QStringLiteral("slate"), QStringLiteral("warmNeutral")};
} // namespace

QVariantMap Theme::tints() const
{
    QVariantMap out;
    for (const QString &name : kTintNames)
        out.insert(name, name == QLatin1String("warmNeutral") ? warmNeutral() : named(name));
    return out;
}

QVariantMap Theme::tintTexts() const
{
    QVariantMap out;
    for (const QString &name : kTintNames)
        out.insert(name, name == QLatin1String("warmNeutral") ? secondaryText() : namedText(name));
    return out;
}

QColor Theme::locationTint(const QString &type) const
{
    return named(LocationTypeStyle::tint(type));
}
