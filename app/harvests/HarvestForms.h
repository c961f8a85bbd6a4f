#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// A wet weight typed when a harvest starts: read in a unit, sent in grams.
namespace HarvestWetWeight {
// The grams of the text in `unit`, rounded to 0.01 g; none when the text holds
// no number or the weight is not above 0 g once rounded.
std::optional<double> grams(const QString &text, const QString &unit, const QLocale &locale = QLocale());
// True when the text, trimmed of spaces and tabs, is not empty but gives no grams.
// A blank field means "weigh later" and is never invalid.
bool isInvalid(const QString &text, const QString &unit, const QLocale &locale = QLocale());
} // namespace HarvestWetWeight

// The rules of the harvest forms: reading their fields, checking them, and the
// parameters each form sends.
namespace HarvestForms {

// `value` rounded to `decimals` places, halves away from zero.
double roundTo(double value, int decimals);
// Decimals a weight field shows in `unit`: 4 for kg and lb, 3 for oz, 1 otherwise.
int fieldDecimals(const QString &unit);
// Grams written into a weight field of `unit` (1500 g in kg reads 1.5).
QString weightFieldText(double grams, const QString &unit);
// The grams of a typed weight in `unit`, unrounded; none unless a finite number above 0.
std::optional<double> positiveGrams(const QString &text, const QString &unit, const QLocale &locale = QLocale());
// A typed count: digits only (an optional leading "+"), within range, above 0.
std::optional<qint64> positiveWholeNumber(const QString &text);

// The heaviest weight and the widest drying conditions a form accepts, as the
// backend bounds them: a typo of a few extra digits is refused before it
// reaches the state's tracking system.
inline constexpr double kMaxWeightGrams = 100'000'000.0; // 100,000 kg
inline constexpr double kMinTemperatureF = -40.0;
inline constexpr double kMaxTemperatureF = 200.0;

// Why a weight of `grams` cannot be recorded as a source text, or empty when it can.
QString weightBoundProblem(double grams);

// --- Recording a wet weight --------------------------------------------------------------
struct WetWeightInput
{
    QString kind = QStringLiteral("full_batch"); // full_batch, summed_scales or sample_estimate
    QString unit = QStringLiteral("g");
    QString total; // full batch and summed scales
    bool isEstimate = false;
    QString sampled;     // plants in the sample
    QString sampleTotal; // weight of the sample
    QString plants;      // plants in the whole harvest
    QString scale;
    QString notes;
};
// The weight that would be recorded, in grams (the sample scaled up for an
// estimate); none while the form gives no positive weight or a count is not a
// whole number above zero.
std::optional<double> wetWeightTotal(const WetWeightInput &input, const QLocale &locale = QLocale());
bool isEstimate(const WetWeightInput &input);
// The parameters of `record_wet_weight`, or none while the form cannot be saved
// (also when the weight is beyond the bound).
std::optional<QJsonObject> wetWeightParams(const QString &harvestId, const WetWeightInput &input,
                                           const QLocale &locale = QLocale());

// --- Waste weight and drying conditions ------------------------------------------------
// Why the typed waste cannot be saved (a source text), or empty: more than the
// harvest's wet weight `wetGrams` (when known) or beyond the weight bound.
QString wasteProblem(const QString &text, const QString &unit, std::optional<double> wetGrams,
                     const QLocale &locale = QLocale());
// The PATCH body of the waste weight, or none unless the weight reads above 0 g
// and `wasteProblem` finds nothing.
std::optional<QJsonObject> wasteBody(const QString &text, const QString &unit, std::optional<double> wetGrams = {},
                                     const QLocale &locale = QLocale());
// A reading shown in a conditions field ("68.0").
QString conditionsFieldText(double value);
// Why the typed conditions cannot be saved (a source text), or empty: a
// temperature outside -40 °F to 200 °F, a humidity outside 0 to 100 %.
QString conditionsProblem(const QString &temperature, const QString &humidity, const QLocale &locale = QLocale());
// At least one field filled; a filled temperature reads as a number from -40 to
// 200 °F, a filled humidity as a number from 0 to 100.
bool conditionsValid(const QString &temperature, const QString &humidity, const QLocale &locale = QLocale());
// Only the fields that read as numbers, each rounded to 0.1.
QJsonObject conditionsBody(const QString &temperature, const QString &humidity, const QLocale &locale = QLocale());

// --- Packing -----------------------------------------------------------------------------
// The per-box tags after a fill from `first`: its tag sequence, or `first` alone
// followed by empty entries when it has no trailing digits.
QStringList filledBoxTags(const QString &first, int count);
// The per-box tags grown with empty entries or cut from the end to `count`.
QStringList resizedBoxTags(QStringList tags, int count);
// Tags are checked and sent as TagArithmetic::normalizedTag gives them (trimmed, upper-cased).
bool packValid(bool perBox, const QString &sharedTag, const QStringList &boxTags, int count);
QJsonObject packParams(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                       const QStringList &boxTags, const QString &notes, const QList<double> &boxWeightsGrams = {});
// The boxes' weights typed in `unit`: none when every field is blank, else one per box in
// grams rounded to 0.01; nothing (and a problem) when some are blank or a weight is not one.
struct BoxWeights
{
    std::optional<QList<double>> grams;
    QString problem; // untranslated; empty when the weights can be sent
};
BoxWeights boxWeights(const QStringList &texts, int count, const QString &unit, const QLocale &locale = QLocale());

// --- Finishing ---------------------------------------------------------------------------
struct FinishInput
{
    QString unit = QStringLiteral("g");
    QString dry;
    QString waste;
    // The recorded waste the field was filled with, and whether the person changed
    // the field since: an untouched prefill sends the recorded grams as they are.
    std::optional<double> prefilledWasteGrams;
    bool wasteEdited = false;
    QString notes;
    // The harvest's wet weight in grams when known: dry and waste cannot exceed it.
    std::optional<double> wetGrams;
};
// Why the final weights cannot be sent (a source text), or empty.
QString finishProblem(const FinishInput &input, const QLocale &locale = QLocale());
// False while a weight reads as a negative number or `finishProblem` finds one.
bool finishValid(const FinishInput &input, const QLocale &locale = QLocale());
QJsonObject finishParams(const QString &harvestId, const FinishInput &input, const QLocale &locale = QLocale());

} // namespace HarvestForms
