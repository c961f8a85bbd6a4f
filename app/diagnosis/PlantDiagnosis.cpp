#include "PlantDiagnosis.h"

#include "backend/Decoding.h"

#include <QJsonArray>

#include <cmath>

const QString PlantDiagnosisRecord::kColumns =
    QStringLiteral("id,premises_id,location_id,plant_id,photo_path,status,summary,severity,findings,treatment_plan,"
                   "confidence,completed_steps,reference_citations,error,created_at");
const QString PlantDiagnosisMessage::kColumns = QStringLiteral("id,role,content,created_at");

namespace {

template <typename T> std::optional<QList<T>> optRows(const QJsonObject &o, const QString &key)
{
    const auto array = Decode::optArray(o, key);
    if (!array)
        return std::nullopt;
    try {
        return Decode::rows<T>(*array);
    } catch (const DecodingError &e) {
        throw e.prefixed(key);
    }
}

} // namespace

PlantDiagnosisRecord::Finding PlantDiagnosisRecord::Finding::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("name")), Decode::string(o, QStringLiteral("category")),
            Decode::number(o, QStringLiteral("confidence")), Decode::string(o, QStringLiteral("evidence"))};
}

PlantDiagnosisRecord::TreatmentPlan PlantDiagnosisRecord::TreatmentPlan::fromJson(const QJsonObject &o)
{
    return {Decode::optStringArray(o, QStringLiteral("immediate")),
            Decode::optStringArray(o, QStringLiteral("ongoing")),
            Decode::optStringArray(o, QStringLiteral("prevention"))};
}

PlantDiagnosisRecord::Reference PlantDiagnosisRecord::Reference::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("label")), Decode::string(o, QStringLiteral("url")),
            Decode::optString(o, QStringLiteral("source"))};
}

PlantDiagnosisRecord PlantDiagnosisRecord::fromJson(const QJsonObject &o)
{
    PlantDiagnosisRecord r;
    r.id = Decode::string(o, QStringLiteral("id"));
    r.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    r.location_id = Decode::optString(o, QStringLiteral("location_id"));
    r.plant_id = Decode::optString(o, QStringLiteral("plant_id"));
    r.photo_path = Decode::string(o, QStringLiteral("photo_path"));
    r.status = Decode::string(o, QStringLiteral("status"));
    r.summary = Decode::optString(o, QStringLiteral("summary"));
    r.severity = Decode::optString(o, QStringLiteral("severity"));
    r.findings = optRows<Finding>(o, QStringLiteral("findings"));
    r.treatment_plan = Decode::optNested<TreatmentPlan>(o, QStringLiteral("treatment_plan"));
    r.confidence = Decode::optNumber(o, QStringLiteral("confidence"));
    r.completed_steps = Decode::optStringArray(o, QStringLiteral("completed_steps"));
    r.reference_citations = optRows<Reference>(o, QStringLiteral("reference_citations"));
    r.error = Decode::optString(o, QStringLiteral("error"));
    r.created_at = Decode::optString(o, QStringLiteral("created_at"));
    return r;
}

PlantDiagnosisMessage PlantDiagnosisMessage::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("role")),
            Decode::string(o, QStringLiteral("content")), Decode::optString(o, QStringLiteral("created_at"))};
}

namespace DiagnosisStyle {

QString severityTint(const std::optional<QString> &severity)
{
    const QString s = severity.value_or(QString());
    if (s == QLatin1String("healthy") || s == QLatin1String("low"))
        return QStringLiteral("mora");
    if (s == QLatin1String("moderate"))
        return QStringLiteral("amber");
    if (s == QLatin1String("high") || s == QLatin1String("critical"))
        return QStringLiteral("red");
    return QStringLiteral("slate");
}

QString severitySymbol(const std::optional<QString> &severity)
{
    const QString s = severity.value_or(QString());
    if (s == QLatin1String("healthy"))
        return QStringLiteral("checkmark.seal.fill");
    if (s == QLatin1String("low"))
        return QStringLiteral("info.circle.fill");
    if (s == QLatin1String("moderate"))
        return QStringLiteral("exclamationmark.circle.fill");
    if (s == QLatin1String("high") || s == QLatin1String("critical"))
        return QStringLiteral("exclamationmark.triangle.fill");
    return QStringLiteral("questionmark.circle");
}

QString categoryTint(const QString &category)
{
    if (category == QLatin1String("pest"))
        return QStringLiteral("red");
    if (category == QLatin1String("disease"))
        return QStringLiteral("amber");
    if (category == QLatin1String("nutrient"))
        return QStringLiteral("mora");
    if (category == QLatin1String("environment"))
        return QStringLiteral("water");
    return QStringLiteral("slate");
}

QString categorySymbol(const QString &category)
{
    if (category == QLatin1String("pest"))
        return QStringLiteral("ant");
    if (category == QLatin1String("disease"))
        return QStringLiteral("cross.case");
    if (category == QLatin1String("nutrient"))
        return QStringLiteral("leaf");
    if (category == QLatin1String("environment"))
        return QStringLiteral("thermometer.sun");
    return QStringLiteral("questionmark.circle");
}

QString labelForm(const QString &stored)
{
    QString text = stored;
    text.replace(u'_', u' ');
    if (text.isEmpty())
        return text;
    if (stored.contains(u' ')) {
        text[0] = text.at(0).toUpper();
        return text;
    }
    QStringList words = text.split(u' ');
    for (QString &w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(u' ');
}

std::optional<int> wholePercent(double fraction)
{
    const double hundred = fraction * 100.0;
    if (!std::isfinite(hundred) || hundred < -1e9 || hundred > 1e9)
        return std::nullopt;
    return int(std::trunc(hundred));
}

} // namespace DiagnosisStyle
