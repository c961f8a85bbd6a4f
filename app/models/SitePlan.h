#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

// A farm's site plan document and the rows that hold it. The document is read
// strictly; the four writers below produce request bodies and are deliberately
// not the inverse of decoding (see each one).

// 3D hints of one area; every field optional.
struct Scene3D
{
    std::optional<double> height_ft;
    std::optional<QString> roof;
    std::optional<double> roof_height_ft;
    std::optional<qint64> floors;
    std::optional<double> base_elevation_ft;
    std::optional<double> orientation_deg;
    std::optional<QString> opacity;
    std::optional<QString> source;
    std::optional<double> confidence;
    std::optional<double> length_ft;
    std::optional<double> width_ft;

    static Scene3D fromJson(const QJsonObject &o);
    // The set hints (an empty text is still written); nothing when no hint is set.
    std::optional<QJsonObject> jsonObject() const;
    bool operator==(const Scene3D &) const = default;
};

// One area of a plan: a polygon in image coordinates (0..1 fractions of width and height).
struct PlanArea
{
    struct Shape
    {
        QString type;
        QList<QList<double>> points;

        static Shape fromJson(const QJsonObject &o);
        // Corners with at least two numbers, as (x, y); nothing clamped or reordered.
        QList<QPointF> safePoints() const;
        bool operator==(const Shape &) const = default;
    };

    QString key;
    QString name;
    QString location_type;
    std::optional<QString> parent_key;
    std::optional<double> confidence;
    std::optional<QString> location_id;
    std::optional<QString> tap_pin_id;
    Shape shape;
    std::optional<Scene3D> scene3d;

    static PlanArea fromJson(const QJsonObject &o);
    // Always writes "parent_key" ("" without a parent) and "confidence" (0 without one),
    // so a written area reads back with both set; ids only when not empty.
    QJsonObject jsonObject() const;
    bool operator==(const PlanArea &) const = default;
};

// One legend entry: a group of like areas.
struct PlanKeyEntry
{
    QString name;
    QString location_type;
    std::optional<double> length_ft;
    std::optional<double> width_ft;
    qint64 count = 1; // absent or null reads as 1
    std::optional<QString> notes;
    std::optional<QStringList> area_keys;

    static PlanKeyEntry fromJson(const QJsonObject &o);
    // Always writes "count"; "notes" and "area_keys" only when not empty.
    QJsonObject jsonObject() const;
    // "96×30 ft" (long side first), or nothing without both sides.
    std::optional<QString> dimensionLabel() const;
    // "greenhouse|Hoop A|3|96.0x30.0": identity in lists (notes and area keys play no part).
    QString id() const;
    bool operator==(const PlanKeyEntry &) const = default;
};
size_t qHash(const PlanKeyEntry &entry, size_t seed = 0);

// Where the plan image lies on the ground; every field optional.
struct PlanGeoReference
{
    struct Center
    {
        double lat = 0;
        double lon = 0;
        static Center fromJson(const QJsonObject &o);
        bool operator==(const Center &) const = default;
    };

    std::optional<Center> center;
    std::optional<double> width_m;
    std::optional<double> height_m;
    std::optional<double> heading_deg;
    std::optional<QList<QList<double>>> boundary;
    std::optional<QList<QList<double>>> boundary_geo;
    std::optional<QString> captured_at;

    static PlanGeoReference fromJson(const QJsonObject &o);
    // The set fields (empty lists and texts included); possibly an empty object.
    QJsonObject jsonObject() const;
    bool operator==(const PlanGeoReference &) const = default;
};

// The site plan document: `plan_data` of a version, `draft_data` of a draft.
struct PlanData
{
    std::optional<QString> source_id;
    std::optional<QString> image_path;
    std::optional<QString> summary;
    std::optional<double> plan_confidence;
    std::optional<QString> source_kind;
    std::optional<PlanGeoReference> geo;
    QList<PlanArea> areas;
    std::optional<QList<PlanKeyEntry>> key;
    std::optional<QStringList> notes_used;
    // Stored areas that could not be drawn (not an object of an area, or an
    // outline without three finite points near the plan), left out of `areas`
    // so that the rest of the plan still shows. Never written back.
    int skipped_areas = 0;

    static PlanData fromJson(const QJsonObject &o);
    bool operator==(const PlanData &) const = default;
};

// A published version, a row of `site_plan_versions`.
struct SitePlanVersion
{
    using PlanData = ::PlanData;

    QString id;
    qint64 version_number = 0;
    PlanData plan_data;
    std::optional<QDateTime> published_at;

    static SitePlanVersion fromJson(const QJsonObject &o);
};

// A document under review, a row of `site_plan_drafts`.
struct SitePlanDraft
{
    QString id;
    QString title;
    QString status;
    PlanData draft_data;
    // Counted up by the database at every change: a save writes only over the revision it read.
    qint64 revision = 0;

    // The columns a read of a draft asks for.
    static const QString kColumns;
    static SitePlanDraft fromJson(const QJsonObject &o);
};

// One extraction job, a row of `site_plan_processing_jobs`.
struct SitePlanProcessingJobStatus
{
    QString id;
    QString stage;
    QString status;
    std::optional<QString> error_message;
    QDateTime created_at;

    static SitePlanProcessingJobStatus fromJson(const QJsonObject &o);
};

// The answer of `site_plan_rescan_status`: the AI rescan allowance of one plan source.
struct SitePlanScanStatus
{
    qint64 scan_count = 0;
    qint64 rescan_limit = 0;
    qint64 rescans_used = 0;
    qint64 rescans_remaining = 0;
    bool can_rescan = false;

    static SitePlanScanStatus fromJson(const QJsonObject &o);
};
