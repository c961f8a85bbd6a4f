#include "SitePlanGeoAnchor.h"

#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

#include <cmath>

namespace {
const QString kAnchorKeyPrefix = QStringLiteral("siteplan.geoanchor.");

// QSettings reads "/" and "\" in a key as groups: the farm id is percent-encoded
// so no id, however odd, reaches another key than its own.
QString anchorSettingsKey(const QString &premisesId)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(SitePlanGeoAnchorStore::key(premisesId), "."));
}
} // namespace

std::optional<QByteArray> SitePlanGeoAnchor::json() const
{
    for (double v : {latitude, longitude, widthMeters, heightMeters, headingDegrees})
        if (!std::isfinite(v))
            return std::nullopt;
    const QJsonObject o{{QStringLiteral("latitude"), latitude},
                        {QStringLiteral("longitude"), longitude},
                        {QStringLiteral("widthMeters"), widthMeters},
                        {QStringLiteral("heightMeters"), heightMeters},
                        {QStringLiteral("headingDegrees"), headingDegrees}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<SitePlanGeoAnchor> SitePlanGeoAnchor::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    SitePlanGeoAnchor a;
    const std::pair<const char *, double *> members[] = {{"latitude", &a.latitude},
                                                         {"longitude", &a.longitude},
                                                         {"widthMeters", &a.widthMeters},
                                                         {"heightMeters", &a.heightMeters},
                                                         {"headingDegrees", &a.headingDegrees}};
    for (const auto &[name, field] : members) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isDouble())
            return std::nullopt;
        *field = v.toDouble();
    }
    return a;
}

bool SitePlanGeoAnchor::isUsable() const
{
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; }; // NaN fails
    return within(latitude, -90, 90) && within(longitude, -180, 180) && within(widthMeters, 3, 20000) &&
           within(heightMeters, 3, 20000) && std::isfinite(headingDegrees);
}

QVariantMap SitePlanGeoAnchor::toVariantMap() const
{
    return {{QStringLiteral("latitude"), latitude},
            {QStringLiteral("longitude"), longitude},
            {QStringLiteral("widthMeters"), widthMeters},
            {QStringLiteral("heightMeters"), heightMeters},
            {QStringLiteral("headingDegrees"), headingDegrees}};
}

std::optional<SitePlanGeoAnchor> SitePlanGeoAnchor::fromVariantMap(const QVariantMap &map)
{
    SitePlanGeoAnchor a;
    const std::pair<const char *, double *> members[] = {{"latitude", &a.latitude},
                                                         {"longitude", &a.longitude},
                                                         {"widthMeters", &a.widthMeters},
                                                         {"heightMeters", &a.heightMeters},
                                                         {"headingDegrees", &a.headingDegrees}};
    for (const auto &[name, field] : members) {
        const QVariant v = map.value(QLatin1String(name));
        bool ok = false;
        // A text that happens to read as a number is not a number.
        if (v.typeId() == QMetaType::QString)
            return std::nullopt;
        *field = v.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return a;
}

namespace SitePlanGeoAnchorStore {

QString key(const QString &premisesId)
{
    return kAnchorKeyPrefix + premisesId;
}

void save(const SitePlanGeoAnchor &anchor, const QString &premisesId)
{
    const std::optional<QByteArray> json = anchor.json();
    if (!json)
        return;
    QSettings().setValue(anchorSettingsKey(premisesId), *json);
}

std::optional<SitePlanGeoAnchor> load(const QString &premisesId)
{
    const QVariant stored = QSettings().value(anchorSettingsKey(premisesId));
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    std::optional<SitePlanGeoAnchor> anchor = SitePlanGeoAnchor::fromJson(stored.toByteArray());
    if (!anchor || !anchor->isUsable())
        return std::nullopt;
    return anchor;
}

void remove(const QString &premisesId)
{
    QSettings().remove(anchorSettingsKey(premisesId));
}

} // namespace SitePlanGeoAnchorStore
