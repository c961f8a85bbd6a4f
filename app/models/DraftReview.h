#pragma once

#include "models/AreaGeometry.h"
#include "models/SitePlan.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of reviewing a site plan draft before it is published: what the review
// warns about, adding and removing areas, who may be an area's parent, the sizes in
// feet saved with each area, the plan written for publishing or a revision, and the
// lines shown after publishing and rescanning. Pure; texts come back translated.
namespace DraftReview {

// The answer of `approve_site_plan`.
struct ApproveResult
{
    qint64 version_number = 0;
    qint64 locations_created = 0;
    qint64 locations_linked = 0;

    static ApproveResult fromJson(const QJsonObject &o);
};

// The answer of a rescan.
struct ExtractResult
{
    QString draft_id;
    qint64 area_count = 0;
    std::optional<qint64> rescans_remaining;

    static ExtractResult fromJson(const QJsonObject &o);
};

// The body of a publish or reading answer, which must be one JSON object; a decoding error otherwise.
QJsonObject answerObject(const QByteArray &bytes);

// A confidence as the whole percent shown (truncated; absent and unusable values read 0).
qint64 confidencePercent(const std::optional<double> &confidence);
// An area whose confidence is known and below 0.7: flagged in the review and
// proposed unchecked when a scan is confirmed.
bool isUncertain(const PlanArea &area);
// Areas whose confidence is known and below 0.7.
qsizetype uncertainCount(const QList<PlanArea> &areas);
// A plan confidence known and below 0.6.
bool lowPlanConfidence(const std::optional<double> &planConfidence);
// The warning over the review; empty when there is nothing to warn about.
QString confidenceWarningText(const std::optional<double> &planConfidence, const QList<PlanArea> &areas);

// A new square area in the middle of the image, named `name`, with the key "custom-" and
// the first eight characters of `uuidText`.
PlanArea newArea(const QString &uuidText, const QString &name);
// Without the area of `key`; its children stay, at the top level.
QList<PlanArea> removeArea(QList<PlanArea> areas, const QString &key);
// Keys of the areas that may enclose the area at `index`: every other area except the
// ones inside it at any depth (a loop of parents is never offered), in list order.
QStringList parentChoices(const QList<PlanArea> &areas, qsizetype index);

// The plan image's width and height in feet, when its ground frame has both sides.
std::optional<AreaGeometry::Feet> geoFeetPerCanvas(const std::optional<PlanData> &draftData);
// Extent of the area's bounding box in unit lengths (0, 0 without corners).
QSizeF footprintFraction(const PlanArea &area);
// "120×40 ft" for the frame, or empty without one.
QString footprintLabel(const PlanArea &area, const std::optional<AreaGeometry::Feet> &geoFeet);
// Each area's sides in feet and, when it has none, its heading written into its 3D hints.
QList<PlanArea> refreshGeoDimensions(QList<PlanArea> areas, const std::optional<AreaGeometry::Feet> &geoFeet);

// The plan object written into a draft: for publishing from the reviewed areas (`derivedKey`
// stands in for a missing legend), for a revision from the published plan (no `derivedKey`:
// a missing legend stays missing).
QJsonObject planObject(const PlanData &source, const QList<PlanArea> &areas,
                       const std::optional<QList<PlanKeyEntry>> &derivedKey);

QString publishConfirmationMessage(qsizetype areaCount, const QString &farmName);
QString publishedNotice(const ApproveResult &result);
QString revisionTitle(qint64 versionNumber);
// Rescans left as the controls count them: 3 until the quota is known, never below 0.
qint64 rescansLeft(const std::optional<SitePlanScanStatus> &status);
QString rescanNotice(qint64 areaCount, qint64 left);

// What another device did to a draft since this one read it, and the areas that keep
// both sides' work: three lists of areas matched by key.
struct Merge
{
    QList<PlanArea> areas; // the stored areas in their order, this device's own changes applied
    qsizetype added = 0;   // by the other device
    qsizetype removed = 0;
    qsizetype changed = 0;

    bool otherChangedAreas() const { return added + removed + changed > 0; }
};
// `read`: the areas as this device read them; `mine`: as it has them now; `stored`: as the
// draft holds them now. An area only this device changed, added or removed keeps its
// change; one the other device removed stays removed; where both changed the same area,
// this device's version is kept (it is the one about to be reviewed again).
Merge mergeAreas(const QList<PlanArea> &read, const QList<PlanArea> &mine, const QList<PlanArea> &stored);
// The line shown when a save found the draft changed on another device: what changed.
QString changedElsewhereNotice(const Merge &merge);

// An area's name as publishing compares it: without the ends, ignoring case.
QString nameKey(const QString &name);
// The names (as `nameKey` gives them) that more than one area carries, in area order;
// publishing would make them one space.
QStringList sharedNames(const QList<PlanArea> &areas);

} // namespace DraftReview
