#include "Theme.h"

#include "AppearanceSetting.h"
#include "shell/Symbols.h"

Theme::Theme(QObject *parent) : QObject(parent)
{
    connect(&AppearanceSetting::shared(), &AppearanceSetting::changed, this, &Theme::changed);
}

bool Theme::dark() const
{
    return AppearanceSetting::shared().dark();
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

QColor Theme::locationTint(const QString &type) const
{
    return named(LocationTypeStyle::tint(type));
}
