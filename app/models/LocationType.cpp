#include "LocationType.h"

#include <QHash>

const QStringList &LocationType::all()
{
    static const QStringList types{QStringLiteral("greenhouse"),
                                   QStringLiteral("hoophouse"),
                                   QStringLiteral("outdoor_canopy"),
                                   QStringLiteral("indoor_canopy"),
                                   QStringLiteral("nursery"),
                                   QStringLiteral("immature_area"),
                                   QStringLiteral("mother_room"),
                                   QStringLiteral("drying_room"),
                                   QStringLiteral("drying_rack"),
                                   QStringLiteral("trellis"),
                                   QStringLiteral("shed"),
                                   QStringLiteral("processing_area"),
                                   QStringLiteral("packaging_area"),
                                   QStringLiteral("storage_area"),
                                   QStringLiteral("water_tank"),
                                   QStringLiteral("waste_area"),
                                   QStringLiteral("compost_area"),
                                   QStringLiteral("quarantine_area"),
                                   QStringLiteral("research_development"),
                                   QStringLiteral("other")};
    return types;
}

QSet<QString> LocationPurpose::defaults(const std::optional<QString> &locationType)
{
    using namespace LocationPurpose;
    // Built once; a function-local static is initialised safely across threads.
    static const QHash<QString, QSet<QString>> table{
        {QStringLiteral("greenhouse"), {kGrowing}},
        {QStringLiteral("hoophouse"), {kGrowing}},
        {QStringLiteral("outdoor_canopy"), {kGrowing}},
        {QStringLiteral("indoor_canopy"), {kGrowing}},
        {QStringLiteral("nursery"), {kGrowing}},
        {QStringLiteral("immature_area"), {kGrowing}},
        {QStringLiteral("mother_room"), {kGrowing}},
        {QStringLiteral("drying_room"), {kDrying}},
        {QStringLiteral("drying_rack"), {kDrying}},
        {QStringLiteral("trellis"), {kGrowing}},
        {QStringLiteral("shed"), {kStorage}},
        {QStringLiteral("processing_area"), {kProcessing}},
        {QStringLiteral("packaging_area"), {kProcessing}},
        {QStringLiteral("storage_area"), {kStorage}},
        {QStringLiteral("water_tank"), {}},
        {QStringLiteral("waste_area"), {}},
        {QStringLiteral("compost_area"), {}},
        {QStringLiteral("quarantine_area"), {kGrowing}},
        {QStringLiteral("research_development"), {kGrowing}},
        {QStringLiteral("other"), {kGrowing, kDrying, kProcessing, kStorage}},
    };
    if (locationType) {
        const auto it = table.constFind(*locationType);
        if (it != table.constEnd())
            return *it;
    }
    return {kGrowing};
}
