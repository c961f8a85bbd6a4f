#pragma once

#include "SitePlan.h"

#include <QString>

#include <optional>

// An area's complete, bounded 3D look: its hints resolved against its space type's defaults.
struct ResolvedScene3D
{
    double heightFt = 10;    // 3 to 60
    QString roof;            // flat, gable, arch, mono or none
    double roofHeightFt = 0; // 0 to 60
    qint64 floors = 1;       // 1 to 6
    QString opacity;
    QString source; // "default" when the area gives none

    bool operator==(const ResolvedScene3D &) const = default;
};

// Default 3D looks of the space types.
namespace Scene3DSpec {

struct Def
{
    double height;
    QString roof;
    double roofHeight;
    QString opacity;
    bool operator==(const Def &) const = default;
};

// The type's row, or the fallback look (10 ft, flat, 0, solid) for any type without one.
Def def(const QString &locationType);
ResolvedScene3D resolve(const QString &locationType, const std::optional<Scene3D> &hints);

} // namespace Scene3DSpec
