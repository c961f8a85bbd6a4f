#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One photo check of a plant, a row of `plant_diagnoses`: the photo, what the
// backend's screening made of it, and which treatment steps people ticked off.
// Decoded only: every write is built field by field by the screen that sends it.
struct PlantDiagnosisRecord
{
    struct Finding
    {
        QString name;
        QString category;
        double confidence = 0;
        QString evidence;

        // Two findings of one category and name are one finding.
        QString identity() const { return category + u'-' + name; }
        static Finding fromJson(const QJsonObject &o);
    };
    struct TreatmentPlan
    {
        std::optional<QStringList> immediate;
        std::optional<QStringList> ongoing;
        std::optional<QStringList> prevention;
        static TreatmentPlan fromJson(const QJsonObject &o);
    };
    struct Reference
    {
        QString label;
        QString url;
        std::optional<QString> source;
        static Reference fromJson(const QJsonObject &o);
    };

    QString id;
    QString premises_id;
    std::optional<QString> location_id;
    std::optional<QString> plant_id;
    QString photo_path;
    QString status;
    std::optional<QString> summary;
    std::optional<QString> severity;
    std::optional<QList<Finding>> findings;
    std::optional<TreatmentPlan> treatment_plan;
    std::optional<double> confidence;
    std::optional<QStringList> completed_steps;
    std::optional<QList<Reference>> reference_citations;
    std::optional<QString> error;
    std::optional<QString> created_at;

    // The columns every read of a whole record selects.
    static const QString kColumns;

    static PlantDiagnosisRecord fromJson(const QJsonObject &o);

    // Only these two values mean something; any other status is a run still going.
    bool isComplete() const { return status == QLatin1String("complete"); }
    bool isFailed() const { return status == QLatin1String("failed"); }
};

// One turn of the follow-up chat about a diagnosis, a row of `plant_diagnosis_messages`.
struct PlantDiagnosisMessage
{
    QString id;
    QString role;
    QString content;
    std::optional<QString> created_at;

    static const QString kColumns;
    static PlantDiagnosisMessage fromJson(const QJsonObject &o);

    // "user" exactly is a person; every other role is an answer.
    bool isUser() const { return role == QLatin1String("user"); }
};

// Colours (Theme tint names) and symbols of severities and finding categories,
// shared by every diagnosis screen. Matching is exact: "High" is not "high".
namespace DiagnosisStyle {
QString severityTint(const std::optional<QString> &severity);
QString severitySymbol(const std::optional<QString> &severity);
QString categoryTint(const QString &category);
QString categorySymbol(const QString &category);
// A stored value as a label (before translation): "_" becomes a blank; a value
// that already holds a blank gets only its first letter raised, any other has
// every word capitalised ("very_high" -> "Very High", "very high" -> "Very high").
QString labelForm(const QString &stored);
// A fraction from 0 to 1 as a whole percentage, cut toward zero (0.876 -> 87);
// nothing for a value that is no finite fraction a percentage can show.
std::optional<int> wholePercent(double fraction);
} // namespace DiagnosisStyle
