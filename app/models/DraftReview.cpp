#include "DraftReview.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DraftReview {

namespace {

constexpr double kFeetPerMetre = 3.28084;

QString number(qint64 n)
{
    return QString::number(n);
}

QJsonValue textOrNull(const std::optional<QString> &s)
{
    return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null);
}

QJsonArray keyJson(const QList<PlanKeyEntry> &entries)
{
    QJsonArray out;
    for (const PlanKeyEntry &e : entries)
        out.append(e.jsonObject());
    return out;
}

} // namespace

ApproveResult ApproveResult::fromJson(const QJsonObject &o)
{
    return {Decode::integer64(o, QStringLiteral("version_number")),
            Decode::integer64(o, QStringLiteral("locations_created")),
            Decode::integer64(o, QStringLiteral("locations_linked"))};
}

ExtractResult ExtractResult::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("draft_id")), Decode::integer64(o, QStringLiteral("area_count")),
            Decode::optInteger64(o, QStringLiteral("rescans_remaining"))};
}

QJsonObject answerObject(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
    return doc.object();
}

qint64 confidencePercent(const std::optional<double> &confidence)
{
    const double p = confidence.value_or(0) * 100;
    // A fraction from the backend gives 0 to 100; anything unusable reads as 0 rather than overflow.
    if (!std::isfinite(p) || std::abs(p) > 1e12)
        return 0;
    return qint64(std::trunc(p));
}

bool isUncertain(const PlanArea &area)
{
    return area.confidence && *area.confidence < 0.7;
}

qsizetype uncertainCount(const QList<PlanArea> &areas)
{
    return std::count_if(areas.begin(), areas.end(), isUncertain);
}

bool lowPlanConfidence(const std::optional<double> &planConfidence)
{
    return planConfidence && *planConfidence < 0.6;
}

QString confidenceWarningText(const std::optional<double> &planConfidence, const QList<PlanArea> &areas)
{
    QStringList parts;
    if (lowPlanConfidence(planConfidence))
        parts.append(translatedWith(QStringLiteral("This extraction has low overall confidence ({0}%)."),
                                    {number(confidencePercent(planConfidence))}));
    if (const qsizetype n = uncertainCount(areas); n > 0)
        parts.append(translatedWith(QStringLiteral("{0} {0:area|areas} flagged below 70% confidence."), {number(n)}));
    if (parts.isEmpty())
        return {};
    parts.append(translated(QStringLiteral("Double-check names, boundaries, and types before approving.")));
    return parts.join(QLatin1Char(' '));
}

PlanArea newArea(const QString &uuidText, const QString &name)
{
    PlanArea a;
    QString digits = uuidText;
    digits.remove(QLatin1Char('{'));
    a.key = QStringLiteral("custom-") + digits.left(8).toUpper();
    a.name = name;
    a.location_type = QStringLiteral("other");
    a.parent_key = QString();
    a.confidence = 1.0;
    a.shape.type = QStringLiteral("polygon");
    a.shape.points = {{0.42, 0.42}, {0.58, 0.42}, {0.58, 0.58}, {0.42, 0.58}};
    return a;
}

QList<PlanArea> removeArea(QList<PlanArea> areas, const QString &key)
{
    areas.removeIf([&](const PlanArea &a) { return a.key == key; });
    for (PlanArea &a : areas) {
        if (a.parent_key == key)
            a.parent_key = QString();
    }
    return areas;
}

QStringList parentChoices(const QList<PlanArea> &areas, qsizetype index)
{
    if (index < 0 || index >= areas.size())
        return {};
    // Everything inside the area, at any depth, found by walking down from it.
    QSet<QString> inside{areas.at(index).key};
    for (bool grew = true; grew;) {
        grew = false;
        for (const PlanArea &a : areas) {
            const QString parent = a.parent_key.value_or(QString());
            if (!parent.isEmpty() && inside.contains(parent) && !inside.contains(a.key)) {
                inside.insert(a.key);
                grew = true;
            }
        }
    }
    QStringList out;
    for (const PlanArea &a : areas) {
        if (!inside.contains(a.key))
            out.append(a.key);
    }
    return out;
}

std::optional<AreaGeometry::Feet> geoFeetPerCanvas(const std::optional<PlanData> &draftData)
{
    if (!draftData || !draftData->geo)
        return std::nullopt;
    const auto &geo = *draftData->geo;
    if (!geo.width_m || !geo.height_m || !(*geo.width_m > 0) || !(*geo.height_m > 0))
        return std::nullopt;
    return AreaGeometry::Feet{*geo.width_m * kFeetPerMetre, *geo.height_m * kFeetPerMetre};
}

QSizeF footprintFraction(const PlanArea &area)
{
    const QList<QPointF> pts = area.shape.safePoints();
    if (pts.isEmpty())
        return {0, 0};
    double minX = pts.first().x(), maxX = minX, minY = pts.first().y(), maxY = minY;
    for (const QPointF &p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return {maxX - minX, maxY - minY};
}

QString footprintLabel(const PlanArea &area, const std::optional<AreaGeometry::Feet> &geoFeet)
{
    if (!geoFeet)
        return {};
    const QSizeF f = footprintFraction(area);
    return number(qint64(AreaGeometry::roundHalfAway(f.width() * geoFeet->width))) + QStringLiteral("×") +
           number(qint64(AreaGeometry::roundHalfAway(f.height() * geoFeet->height))) + QStringLiteral(" ft");
}

QList<PlanArea> refreshGeoDimensions(QList<PlanArea> areas, const std::optional<AreaGeometry::Feet> &geoFeet)
{
    if (!geoFeet || areas.isEmpty())
        return areas;
    const double scale = (geoFeet->width + geoFeet->height) / 2;
    for (PlanArea &area : areas) {
        const QList<QPointF> pts = area.shape.safePoints();
        if (pts.size() < 2)
            continue;
        const AreaGeometry::Dims unit = AreaGeometry::edgeDims(pts);
        const double longFt = unit.length * scale;
        const double shortFt = unit.width * scale;
        if (!(longFt > 0.5) || !(shortFt > 0.5))
            continue;
        Scene3D s = area.scene3d.value_or(Scene3D{});
        s.length_ft = AreaGeometry::roundHalfAway(longFt * 10) / 10;
        s.width_ft = AreaGeometry::roundHalfAway(shortFt * 10) / 10;
        if (!s.orientation_deg) {
            // The first longest edge's direction, kept in [0, 360) before rounding.
            double best = -1;
            double heading = 0;
            for (qsizetype k = 0; k < pts.size(); ++k) {
                const QPointF a = pts.at(k);
                const QPointF b = pts.at((k + 1) % pts.size());
                const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
                if (len > best) {
                    best = len;
                    heading = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / std::numbers::pi;
                }
            }
            s.orientation_deg = AreaGeometry::roundHalfAway(AreaGeometry::norm360(heading) * 10) / 10;
        }
        area.scene3d = s;
    }
    return areas;
}

QJsonObject planObject(const PlanData &source, const QList<PlanArea> &areas,
                       const std::optional<QList<PlanKeyEntry>> &derivedKey)
{
    QJsonArray areaJson;
    for (const PlanArea &a : areas)
        areaJson.append(a.jsonObject());
    QJsonObject o{{QStringLiteral("areas"), areaJson},
                  {QStringLiteral("source_id"), textOrNull(source.source_id)},
                  {QStringLiteral("image_path"), textOrNull(source.image_path)},
                  {QStringLiteral("summary"), textOrNull(source.summary)},
                  {QStringLiteral("plan_confidence"), source.plan_confidence.value_or(0)}};
    if (source.source_kind)
        o.insert(QStringLiteral("source_kind"), *source.source_kind);
    if (source.geo)
        o.insert(QStringLiteral("geo"), source.geo->jsonObject());
    if (source.key)
        o.insert(QStringLiteral("key"), keyJson(*source.key));
    else if (derivedKey)
        o.insert(QStringLiteral("key"), keyJson(*derivedKey));
    if (source.notes_used)
        o.insert(QStringLiteral("notes_used"), QJsonArray::fromStringList(*source.notes_used));
    return o;
}

QString publishConfirmationMessage(qsizetype areaCount, const QString &farmName)
{
    return translatedWith(QStringLiteral("This creates or updates {0} {0:area|areas} as live, trackable spaces for {1} "
                                         "— visible to your whole team right away. This can't be undone from this "
                                         "screen."),
                          {number(areaCount), farmName});
}

QString publishedNotice(const ApproveResult &r)
{
    return translatedWith(QStringLiteral("Published v{0}: {1} {1:new space|new spaces}, {2} linked."),
                          {number(r.version_number), number(r.locations_created), number(r.locations_linked)});
}

QString revisionTitle(qint64 versionNumber)
{
    // Stored on the row, so written in English whatever the screen's language.
    return QStringLiteral("Revision of v") + number(versionNumber);
}

qint64 rescansLeft(const std::optional<SitePlanScanStatus> &status)
{
    return status ? std::max<qint64>(0, status->rescans_remaining) : 3;
}

QString rescanNotice(qint64 areaCount, qint64 left)
{
    return translatedWith(QStringLiteral("Rescan complete — the plan reader found {0} {0:area|areas}. "
                                         "{1} {1:rescan left.|rescans left.}"),
                          {number(areaCount), number(left)});
}

Merge mergeAreas(const QList<PlanArea> &read, const QList<PlanArea> &mine, const QList<PlanArea> &stored)
{
    const auto byKey = [](const QList<PlanArea> &areas) {
        QHash<QString, QJsonObject> out;
        for (const PlanArea &a : areas)
            out.insert(a.key, a.jsonObject());
        return out;
    };
    const QHash<QString, QJsonObject> before = byKey(read);
    const QHash<QString, QJsonObject> now = byKey(stored);
    QHash<QString, const PlanArea *> own;
    for (const PlanArea &a : mine)
        own.insert(a.key, &a);

    Merge m;
    for (const PlanArea &a : stored) {
        const auto was = before.constFind(a.key);
        if (was == before.constEnd()) {
            ++m.added;
            m.areas.append(a);
            continue;
        }
        const bool theyChanged = *was != now.value(a.key);
        if (theyChanged)
            ++m.changed;
        const PlanArea *kept = own.value(a.key);
        if (!kept) {
            // Removed here: gone, unless the other device has just worked on it.
            if (theyChanged)
                m.areas.append(a);
            continue;
        }
        const bool iChanged = kept->jsonObject() != *was;
        m.areas.append(iChanged ? *kept : a);
    }
    for (const PlanArea &a : read) {
        if (!now.contains(a.key))
            ++m.removed;
    }
    // Areas this device added, after the stored ones, in its own order.
    for (const PlanArea &a : mine) {
        if (!before.contains(a.key) && !now.contains(a.key))
            m.areas.append(a);
    }
    return m;
}

QString changedElsewhereNotice(const Merge &merge)
{
    if (!merge.otherChangedAreas())
        return translated(QStringLiteral("This draft was saved on another device meanwhile. Check it and try again."));
    return translatedWith(QStringLiteral("This draft was changed on another device meanwhile: {0} {0:area|areas} "
                                         "added, {1} removed, {2} changed. Your own changes are kept; check the "
                                         "plan and try again."),
                          {number(merge.added), number(merge.removed), number(merge.changed)});
}

QString nameKey(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

QStringList sharedNames(const QList<PlanArea> &areas)
{
    QHash<QString, int> seen;
    for (const PlanArea &a : areas)
        if (const QString key = nameKey(a.name); !key.isEmpty())
            ++seen[key];
    QStringList out;
    for (const PlanArea &a : areas) {
        const QString key = nameKey(a.name);
        if (seen.value(key) > 1 && !out.contains(key))
            out.append(key);
    }
    return out;
}

} // namespace DraftReview
