#include "OperationsWidgets.h"
#include "WidgetFormat.h"

#include <algorithm>
#include <cmath>

QString WidgetFamilies::name(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Small:
        return QStringLiteral("small");
    case WidgetFamily::Medium:
        return QStringLiteral("medium");
    case WidgetFamily::Large:
        return QStringLiteral("large");
    case WidgetFamily::ExtraLarge:
        return QStringLiteral("extraLarge");
    case WidgetFamily::AccessoryCircular:
        return QStringLiteral("accessoryCircular");
    case WidgetFamily::AccessoryRectangular:
        return QStringLiteral("accessoryRectangular");
    case WidgetFamily::AccessoryInline:
        return QStringLiteral("accessoryInline");
    }
    return QStringLiteral("small");
}

std::optional<WidgetFamily> WidgetFamilies::fromName(const QString &name)
{
    for (WidgetFamily f :
         {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large, WidgetFamily::ExtraLarge,
          WidgetFamily::AccessoryCircular, WidgetFamily::AccessoryRectangular, WidgetFamily::AccessoryInline}) {
        if (WidgetFamilies::name(f) == name)
            return f;
    }
    return std::nullopt;
}

bool WidgetFamilies::isAccessory(WidgetFamily family)
{
    return family == WidgetFamily::AccessoryCircular || family == WidgetFamily::AccessoryRectangular ||
           family == WidgetFamily::AccessoryInline;
}

WidgetFamily WidgetFamilies::layoutFor(WidgetFamily asked, const QList<WidgetFamily> &offered)
{
    return offered.contains(asked) ? asked : WidgetFamily::Small;
}

QVariantMap WidgetViewParts::emptyState(const QString &icon, const QString &tint, const QString &message)
{
    return {{QStringLiteral("form"), QStringLiteral("empty")},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("tint"), tint},
            {QStringLiteral("message"), message}};
}

QString WidgetViewParts::staleBadge(const QDateTime &updatedAt, const QDateTime &now)
{
    return WidgetFormat::isStale(updatedAt, now) ? WidgetFormat::ageLabel(updatedAt, now) : QString();
}

QString WidgetViewParts::fillTint(double fraction)
{
    if (fraction < 0.15)
        return QStringLiteral("red");
    if (fraction < 0.35)
        return QStringLiteral("amber");
    return QStringLiteral("water");
}

QVariantMap WidgetViewParts::chartScale(const QList<double> &values)
{
    double top = 0;
    for (double v : values) {
        if (std::isfinite(v))
            top = std::max(top, v);
    }
    // Days of nothing are plotted as zeros: bars of no height on the zero line.
    if (!(top > 0))
        return {
            {QStringLiteral("top"), 1.0},
            {QStringLiteral("ticks"), QVariantList{QVariantMap{{QStringLiteral("value"), 0.0},
                                                               {QStringLiteral("label"), WidgetFormat::gallons(0)}}}}};
    // A step of 1, 2 or 5 times a power of ten, so at most four marks fit under the top.
    const double raw = top / 4;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw)
            break;
    }
    const double roundTop = std::ceil(top / step) * step;
    QVariantList ticks;
    for (double v = 0; v <= roundTop + step / 2; v += step)
        ticks.append(QVariantMap{{QStringLiteral("value"), v}, {QStringLiteral("label"), WidgetFormat::gallons(v)}});
    return {{QStringLiteral("top"), roundTop}, {QStringLiteral("ticks"), ticks}};
}

QVariantList WidgetViewParts::reals(const QList<double> &values)
{
    QVariantList out;
    for (double v : values)
        out.append(v);
    return out;
}

QVariantMap WidgetViewParts::accessoryCircular(const QString &symbol, const QString &symbolStyle, const QString &value)
{
    return {{QStringLiteral("form"), QStringLiteral("accessoryCircular")},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("symbolStyle"), symbolStyle},
            {QStringLiteral("value"), value}};
}

QVariantMap WidgetViewParts::accessoryGauge(double fraction, const QString &symbol, const QString &value)
{
    return {{QStringLiteral("form"), QStringLiteral("accessoryCircular")},
            {QStringLiteral("gauge"), std::clamp(fraction, 0.0, 1.0)},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("symbolStyle"), QStringLiteral("caption2")},
            {QStringLiteral("value"), value}};
}

QVariantMap WidgetViewParts::accessoryLine(const QString &text, const QString &style, const QString &symbol)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("style"), style}, {QStringLiteral("symbol"), symbol}};
}

QVariantMap WidgetViewParts::accessoryRectangular(const QVariantList &lines, double gauge)
{
    return {{QStringLiteral("form"), QStringLiteral("accessoryRectangular")},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("gauge"), gauge < 0 ? -1.0 : std::min(gauge, 1.0)}};
}

QVariantMap WidgetViewParts::accessoryInline(const QString &symbol, const QString &text)
{
    return {{QStringLiteral("form"), QStringLiteral("accessoryInline")},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("text"), text}};
}

const QList<OperationsWidget> &OperationsWidgets::all()
{
    static const QList<OperationsWidget> widgets = {
        FarmOverviewWidget::configuration(),   WaterStorageWidget::configuration(),
        WaterUsageWidget::configuration(),     PlantCensusWidget::configuration(),
        PlantAttentionWidget::configuration(), TagInventoryWidget::configuration(),
        DryingRoomWidget::configuration(),     HarvestSeasonWidget::configuration(),
        TeamActivityWidget::configuration()};
    return widgets;
}

const OperationsWidget *OperationsWidgets::find(const QString &kind)
{
    for (const OperationsWidget &w : all()) {
        if (w.kind == kind)
            return &w;
    }
    return nullptr;
}
