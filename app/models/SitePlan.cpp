#include "SitePlan.h"

#include "NumberText.h"
#include "RecordHash.h"
#include "backend/Decoding.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QJsonArray numberRowsJson(const QList<QList<double>> &rows)
{
    QJsonArray out;
    for (const auto &row : rows) {
        QJsonArray r;
        for (double d : row)
            r.append(d);
        out.append(r);
    }
    return out;
}

template <typename T> QList<T> nestedRows(const QJsonObject &o, const QString &key)
{
    const QJsonArray elements = Decode::array(o, key);
    try {
        return Decode::rows<T>(elements);
    } catch (const DecodingError &e) {
        throw e.prefixed(key);
    }
}

// An outline the plan can draw: three points or more, each finite and near the
// plan's frame (0 to 1; a stored plan may carry a little rounding past it).
bool drawable(const PlanArea::Shape &shape)
{
    const QList<QPointF> points = shape.safePoints();
    if (points.size() < 3)
        return false;
    return std::all_of(points.cbegin(), points.cend(), [](const QPointF &p) {
        return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x() - 0.5) <= 1 && std::abs(p.y() - 0.5) <= 1;
    });
}

// A whole side as an integer, otherwise one decimal.
QString sideText(double v)
{
    if (v == std::trunc(v)) {
        if (const auto n =
                Decode::exactInteger(v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
            return QString::number(*n);
        return QString::number(v, 'f', 0);
    }
    return fixedPoint(v, 1);
}

// Shortest text that reads back as the same double; whole values get ".0".
QString idNumber(double v)
{
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
        s += QStringLiteral(".0");
    return s;
}

} // namespace

Scene3D Scene3D::fromJson(const QJsonObject &o)
{
    Scene3D s;
    s.height_ft = Decode::optNumber(o, QStringLiteral("height_ft"));
    s.roof = Decode::optString(o, QStringLiteral("roof"));
    s.roof_height_ft = Decode::optNumber(o, QStringLiteral("roof_height_ft"));
    s.floors = Decode::optInteger64(o, QStringLiteral("floors"));
    s.base_elevation_ft = Decode::optNumber(o, QStringLiteral("base_elevation_ft"));
    s.orientation_deg = Decode::optNumber(o, QStringLiteral("orientation_deg"));
    s.opacity = Decode::optString(o, QStringLiteral("opacity"));
    s.source = Decode::optString(o, QStringLiteral("source"));
    s.confidence = Decode::optNumber(o, QStringLiteral("confidence"));
    s.length_ft = Decode::optNumber(o, QStringLiteral("length_ft"));
    s.width_ft = Decode::optNumber(o, QStringLiteral("width_ft"));
    return s;
}

std::optional<QJsonObject> Scene3D::jsonObject() const
{
    QJsonObject o;
    Encode::putOpt(o, QStringLiteral("height_ft"), height_ft);
    Encode::putOpt(o, QStringLiteral("roof"), roof);
    Encode::putOpt(o, QStringLiteral("roof_height_ft"), roof_height_ft);
    Encode::putOpt(o, QStringLiteral("floors"), floors);
    Encode::putOpt(o, QStringLiteral("base_elevation_ft"), base_elevation_ft);
    Encode::putOpt(o, QStringLiteral("orientation_deg"), orientation_deg);
    Encode::putOpt(o, QStringLiteral("opacity"), opacity);
    Encode::putOpt(o, QStringLiteral("source"), source);
    Encode::putOpt(o, QStringLiteral("confidence"), confidence);
    Encode::putOpt(o, QStringLiteral("length_ft"), length_ft);
    Encode::putOpt(o, QStringLiteral("width_ft"), width_ft);
    if (o.isEmpty())
        return std::nullopt;
    return o;
}

PlanArea::Shape PlanArea::Shape::fromJson(const QJsonObject &o)
{
    Shape s;
    s.type = Decode::string(o, QStringLiteral("type"));
    s.points = Decode::numberRows(o, QStringLiteral("points"));
    return s;
}

QList<QPointF> PlanArea::Shape::safePoints() const
{
    QList<QPointF> out;
    for (const auto &corner : points) {
        if (corner.size() >= 2)
            out.append(QPointF(corner.at(0), corner.at(1)));
    }
    return out;
}

PlanArea PlanArea::fromJson(const QJsonObject &o)
{
    PlanArea a;
    a.key = Decode::string(o, QStringLiteral("key"));
    a.name = Decode::string(o, QStringLiteral("name"));
    a.location_type = Decode::string(o, QStringLiteral("location_type"));
    a.parent_key = Decode::optString(o, QStringLiteral("parent_key"));
    a.confidence = Decode::optNumber(o, QStringLiteral("confidence"));
    a.location_id = Decode::optString(o, QStringLiteral("location_id"));
    a.tap_pin_id = Decode::optString(o, QStringLiteral("tap_pin_id"));
    a.shape = Decode::nested<Shape>(o, QStringLiteral("shape"));
    a.scene3d = Decode::optNested<Scene3D>(o, QStringLiteral("scene3d"));
    return a;
}

QJsonObject PlanArea::jsonObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("location_type"), location_type);
    o.insert(QStringLiteral("parent_key"), parent_key.value_or(QString()));
    o.insert(QStringLiteral("confidence"), confidence.value_or(0.0));
    o.insert(QStringLiteral("shape"), QJsonObject{{QStringLiteral("type"), shape.type},
                                                  {QStringLiteral("points"), numberRowsJson(shape.points)}});
    if (location_id && !location_id->isEmpty())
        o.insert(QStringLiteral("location_id"), *location_id);
    if (tap_pin_id && !tap_pin_id->isEmpty())
        o.insert(QStringLiteral("tap_pin_id"), *tap_pin_id);
    if (scene3d) {
        if (const auto hints = scene3d->jsonObject())
            o.insert(QStringLiteral("scene3d"), *hints);
    }
    return o;
}

PlanKeyEntry PlanKeyEntry::fromJson(const QJsonObject &o)
{
    PlanKeyEntry k;
    k.name = Decode::string(o, QStringLiteral("name"));
    k.location_type = Decode::string(o, QStringLiteral("location_type"));
    k.length_ft = Decode::optNumber(o, QStringLiteral("length_ft"));
    k.width_ft = Decode::optNumber(o, QStringLiteral("width_ft"));
    k.count = Decode::optInteger64(o, QStringLiteral("count")).value_or(1);
    k.notes = Decode::optString(o, QStringLiteral("notes"));
    k.area_keys = Decode::optStringArray(o, QStringLiteral("area_keys"));
    return k;
}

QJsonObject PlanKeyEntry::jsonObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("location_type"), location_type);
    o.insert(QStringLiteral("count"), count);
    Encode::putOpt(o, QStringLiteral("length_ft"), length_ft);
    Encode::putOpt(o, QStringLiteral("width_ft"), width_ft);
    if (notes && !notes->isEmpty())
        o.insert(QStringLiteral("notes"), *notes);
    if (area_keys && !area_keys->isEmpty())
        o.insert(QStringLiteral("area_keys"), QJsonArray::fromStringList(*area_keys));
    return o;
}

std::optional<QString> PlanKeyEntry::dimensionLabel() const
{
    if (!length_ft || !width_ft)
        return std::nullopt;
    const double longSide = std::max(*length_ft, *width_ft);
    const double shortSide = std::min(*length_ft, *width_ft);
    return sideText(longSide) + QStringLiteral("\u00d7") + sideText(shortSide) + QStringLiteral(" ft");
}

QString PlanKeyEntry::id() const
{
    return location_type + u'|' + name + u'|' + QString::number(count) + u'|' + idNumber(length_ft.value_or(0.0)) +
           u'x' + idNumber(width_ft.value_or(0.0));
}

size_t qHash(const PlanKeyEntry &k, size_t seed)
{
    return RecordHash(seed)
        .add(k.name)
        .add(k.location_type)
        .add(k.length_ft)
        .add(k.width_ft)
        .add(k.count)
        .add(k.notes)
        .add(k.area_keys)
        .value();
}

PlanGeoReference::Center PlanGeoReference::Center::fromJson(const QJsonObject &o)
{
    return Center{Decode::number(o, QStringLiteral("lat")), Decode::number(o, QStringLiteral("lon"))};
}

PlanGeoReference PlanGeoReference::fromJson(const QJsonObject &o)
{
    PlanGeoReference g;
    g.center = Decode::optNested<Center>(o, QStringLiteral("center"));
    g.width_m = Decode::optNumber(o, QStringLiteral("width_m"));
    g.height_m = Decode::optNumber(o, QStringLiteral("height_m"));
    g.heading_deg = Decode::optNumber(o, QStringLiteral("heading_deg"));
    g.boundary = Decode::optNumberRows(o, QStringLiteral("boundary"));
    g.boundary_geo = Decode::optNumberRows(o, QStringLiteral("boundary_geo"));
    g.captured_at = Decode::optString(o, QStringLiteral("captured_at"));
    return g;
}

QJsonObject PlanGeoReference::jsonObject() const
{
    QJsonObject o;
    if (center)
        o.insert(QStringLiteral("center"),
                 QJsonObject{{QStringLiteral("lat"), center->lat}, {QStringLiteral("lon"), center->lon}});
    Encode::putOpt(o, QStringLiteral("width_m"), width_m);
    Encode::putOpt(o, QStringLiteral("height_m"), height_m);
    Encode::putOpt(o, QStringLiteral("heading_deg"), heading_deg);
    if (boundary)
        o.insert(QStringLiteral("boundary"), numberRowsJson(*boundary));
    if (boundary_geo)
        o.insert(QStringLiteral("boundary_geo"), numberRowsJson(*boundary_geo));
    Encode::putOpt(o, QStringLiteral("captured_at"), captured_at);
    return o;
}

PlanData PlanData::fromJson(const QJsonObject &o)
{
    PlanData p;
    p.source_id = Decode::optString(o, QStringLiteral("source_id"));
    p.image_path = Decode::optString(o, QStringLiteral("image_path"));
    p.summary = Decode::optString(o, QStringLiteral("summary"));
    p.plan_confidence = Decode::optNumber(o, QStringLiteral("plan_confidence"));
    p.source_kind = Decode::optString(o, QStringLiteral("source_kind"));
    p.geo = Decode::optNested<PlanGeoReference>(o, QStringLiteral("geo"));
    for (const QJsonValue &element : Decode::array(o, QStringLiteral("areas"))) {
        std::optional<PlanArea> area;
        try {
            if (element.isObject())
                area = PlanArea::fromJson(element.toObject());
        } catch (const DecodingError &) {
        }
        if (area && drawable(area->shape))
            p.areas.append(*area);
        else
            ++p.skipped_areas;
    }
    if (Decode::optArray(o, QStringLiteral("key")))
        p.key = nestedRows<PlanKeyEntry>(o, QStringLiteral("key"));
    p.notes_used = Decode::optStringArray(o, QStringLiteral("notes_used"));
    return p;
}

SitePlanVersion SitePlanVersion::fromJson(const QJsonObject &o)
{
    SitePlanVersion v;
    v.id = Decode::string(o, QStringLiteral("id"));
    v.version_number = Decode::integer64(o, QStringLiteral("version_number"));
    v.plan_data = Decode::nested<PlanData>(o, QStringLiteral("plan_data"));
    v.published_at = Decode::optDate(o, QStringLiteral("published_at"));
    return v;
}

const QString SitePlanDraft::kColumns = QStringLiteral("id,title,status,draft_data,revision");

SitePlanDraft SitePlanDraft::fromJson(const QJsonObject &o)
{
    SitePlanDraft d;
    d.id = Decode::string(o, QStringLiteral("id"));
    d.title = Decode::string(o, QStringLiteral("title"));
    d.status = Decode::string(o, QStringLiteral("status"));
    d.draft_data = Decode::nested<PlanData>(o, QStringLiteral("draft_data"));
    d.revision = Decode::integer64(o, QStringLiteral("revision"));
    return d;
}

SitePlanProcessingJobStatus SitePlanProcessingJobStatus::fromJson(const QJsonObject &o)
{
    SitePlanProcessingJobStatus j;
    j.id = Decode::string(o, QStringLiteral("id"));
    j.stage = Decode::string(o, QStringLiteral("stage"));
    j.status = Decode::string(o, QStringLiteral("status"));
    j.error_message = Decode::optString(o, QStringLiteral("error_message"));
    j.created_at = Decode::date(o, QStringLiteral("created_at"));
    return j;
}

SitePlanScanStatus SitePlanScanStatus::fromJson(const QJsonObject &o)
{
    SitePlanScanStatus s;
    s.scan_count = Decode::integer64(o, QStringLiteral("scan_count"));
    s.rescan_limit = Decode::integer64(o, QStringLiteral("rescan_limit"));
    s.rescans_used = Decode::integer64(o, QStringLiteral("rescans_used"));
    s.rescans_remaining = Decode::integer64(o, QStringLiteral("rescans_remaining"));
    s.can_rescan = Decode::boolean(o, QStringLiteral("can_rescan"));
    return s;
}
