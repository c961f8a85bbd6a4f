#include "SheetPalette.h"

#include <QHash>

#include <algorithm>
#include <cctype>

namespace SheetPalette {

namespace {

const QHash<QString, SheetStyle> &typeStyle()
{
    // A function-local static: built once, safely, whichever thread asks first.
    static const QHash<QString, SheetStyle> table = {
        {QStringLiteral("greenhouse"), {QStringLiteral("#BFE3D0"), QStringLiteral("#1F5C43")}},
        {QStringLiteral("hoophouse"), {QStringLiteral("#D5ECDF"), QStringLiteral("#2E7457")}},
        {QStringLiteral("outdoor_canopy"), {QStringLiteral("#E4EFC9"), QStringLiteral("#6B8F3C")}},
        {QStringLiteral("indoor_canopy"), {QStringLiteral("#BFE3D0"), QStringLiteral("#1F5C43")}},
        {QStringLiteral("nursery"), {QStringLiteral("#CBE9E0"), QStringLiteral("#2F7D6D")}},
        {QStringLiteral("immature_area"), {QStringLiteral("#CBE9E0"), QStringLiteral("#2F7D6D")}},
        {QStringLiteral("mother_room"), {QStringLiteral("#B9E0D2"), QStringLiteral("#2F7D6D")}},
        {QStringLiteral("drying_room"), {QStringLiteral("#F4DFB3"), QStringLiteral("#A8781D")}},
        {QStringLiteral("drying_rack"), {QStringLiteral("#F7E7C6"), QStringLiteral("#A8781D")}},
        {QStringLiteral("trellis"), {QStringLiteral("#EFE9D8"), QStringLiteral("#8A7B4F")}},
        {QStringLiteral("shed"), {QStringLiteral("#E2DDD2"), QStringLiteral("#6E6657")}},
        {QStringLiteral("processing_area"), {QStringLiteral("#EAD9C0"), QStringLiteral("#96682B")}},
        {QStringLiteral("packaging_area"), {QStringLiteral("#EAD9C0"), QStringLiteral("#96682B")}},
        {QStringLiteral("storage_area"), {QStringLiteral("#DEDAD0"), QStringLiteral("#6E6657")}},
        {QStringLiteral("waste_area"), {QStringLiteral("#F1CFC7"), QStringLiteral("#A3402E")}},
        {QStringLiteral("compost_area"), {QStringLiteral("#F1D9C7"), QStringLiteral("#A3402E")}},
        {QStringLiteral("quarantine_area"), {QStringLiteral("#F3C8BE"), QStringLiteral("#A3402E")}},
        {QStringLiteral("research_development"), {QStringLiteral("#D8DEEC"), QStringLiteral("#41598F")}},
        {QStringLiteral("water_tank"), {QStringLiteral("#C9E2F2"), QStringLiteral("#2E6FA3")}},
    };
    return table;
}

} // namespace

SheetStyle style(const QString &locationType)
{
    const auto &table = typeStyle();
    const auto it = table.constFind(locationType);
    if (it != table.cend())
        return *it;
    return {QStringLiteral("#E6E3DA"), QStringLiteral("#75705F")};
}

std::array<double, 3> rgb(const QString &hex)
{
    const QString digits = hex.startsWith(u'#') ? hex.mid(1) : hex;
    if (digits.size() != 6 || !std::all_of(digits.cbegin(), digits.cend(),
                                           [](QChar ch) { return isxdigit(ch.unicode()) && ch.unicode() < 128; }))
        return {0, 0, 0};
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok)
        return {0, 0, 0};
    return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255)};
}

QColor shade(const QString &hex, double amount)
{
    const auto c = rgb(hex);
    std::array<double, 3> out{};
    for (size_t i = 0; i < 3; ++i)
        out[i] = amount >= 0 ? c[i] + (255 - c[i]) * amount : c[i] * (1 + amount);
    return QColor::fromRgbF(float(out[0] / 255), float(out[1] / 255), float(out[2] / 255), 1.0f);
}

} // namespace SheetPalette
