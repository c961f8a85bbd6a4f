#include "Symbols.h"

#include <QHash>
#include <QSet>

namespace {

struct TypeStyle
{
    const char *type;
    const char *symbol;
    const char *tint;
};

const TypeStyle kTypes[] = {
    {"greenhouse", "building.2", "mora"},
    {"hoophouse", "building.2", "mora"},
    {"outdoor_canopy", "leaf", "mora"},
    {"indoor_canopy", "leaf", "mora"},
    {"trellis", "leaf", "mora"},
    {"nursery", "camera.macro", "mora"},
    {"immature_area", "camera.macro", "mora"},
    {"mother_room", "camera.macro", "mora"},
    {"drying_room", "wind", "amber"},
    {"drying_rack", "wind", "amber"},
    {"processing_area", "shippingbox", "amber"},
    {"packaging_area", "shippingbox", "amber"},
    {"shed", "archivebox", "slate"},
    {"storage_area", "archivebox", "slate"},
    {"water_tank", "drop", "water"},
    {"waste_area", "trash", "red"},
    {"compost_area", "trash", "red"},
    {"quarantine_area", "exclamationmark.shield", "red"},
    {"research_development", "testtube.2", "mora"},
};

const TypeStyle *styleOf(const QString &type)
{
    for (const TypeStyle &s : kTypes) {
        if (type == QLatin1String(s.type))
            return &s;
    }
    return nullptr;
}

} // namespace

QString LocationTypeStyle::symbol(const QString &type)
{
    const TypeStyle *s = styleOf(type);
    return QString::fromLatin1(s ? s->symbol : "square.dashed");
}

QString LocationTypeStyle::tint(const QString &type)
{
    const TypeStyle *s = styleOf(type);
    return QString::fromLatin1(s ? s->tint : "mora");
}

bool LocationTypeStyle::isGrowing(const QString &type)
{
    static const QSet<QString> growing = {QStringLiteral("greenhouse"),      QStringLiteral("hoophouse"),
                                          QStringLiteral("outdoor_canopy"),  QStringLiteral("indoor_canopy"),
                                          QStringLiteral("nursery"),         QStringLiteral("immature_area"),
                                          QStringLiteral("mother_room"),     QStringLiteral("trellis"),
                                          QStringLiteral("quarantine_area"), QStringLiteral("research_development")};
    return growing.contains(type);
}

bool LocationTypeStyle::isDryingOrProcessing(const QString &type)
{
    static const QSet<QString> drying = {QStringLiteral("drying_room"), QStringLiteral("drying_rack"),
                                         QStringLiteral("processing_area"), QStringLiteral("packaging_area")};
    return drying.contains(type);
}
