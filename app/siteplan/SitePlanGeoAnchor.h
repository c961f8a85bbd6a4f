#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// Where a farm's site plan lies on the ground: the plan's centre, the ground
// size of its width and height, and the compass bearing of its width axis
// (90 for a north-up satellite capture, whose left-to-right axis points east).
struct SitePlanGeoAnchor
{
    double latitude = 0;
    double longitude = 0;
    double widthMeters = 0;
    double heightMeters = 0;
    double headingDegrees = 0;

    // Nothing when a field is not finite (such an anchor cannot be stored).
    std::optional<QByteArray> json() const;
    // Nothing unless all five members are JSON numbers.
    static std::optional<SitePlanGeoAnchor> fromJson(const QByteArray &json);
    // The checks a stored anchor must pass to be used: a valid centre, both
    // sizes within 3…20000 m, a finite heading.
    bool isUsable() const;
    // The five fields by name, as screens pass an anchor around.
    QVariantMap toVariantMap() const;
    // Nothing unless all five members are numbers.
    static std::optional<SitePlanGeoAnchor> fromVariantMap(const QVariantMap &map);
    bool operator==(const SitePlanGeoAnchor &) const = default;
};

// One anchor per farm in the app's settings, on this device only.
namespace SitePlanGeoAnchorStore {
// "siteplan.geoanchor." and the farm id.
QString key(const QString &premisesId);
// Replaces the farm's anchor; an anchor that cannot be encoded leaves the old one.
void save(const SitePlanGeoAnchor &anchor, const QString &premisesId);
// The farm's anchor when one is stored, decodes and is usable.
std::optional<SitePlanGeoAnchor> load(const QString &premisesId);
void remove(const QString &premisesId);
} // namespace SitePlanGeoAnchorStore
