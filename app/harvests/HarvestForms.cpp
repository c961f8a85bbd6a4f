#include "HarvestForms.h"

#include "TagArithmetic.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"

#include <QJsonArray>

#include <cmath>

namespace HarvestWetWeight {

std::optional<double> grams(const QString &text, const QString &unit, const QLocale &locale)
{
    const auto g = HarvestForms::positiveGrams(text, unit, locale);
    if (!g)
        return std::nullopt;
    // A weight that rounds to 0.00 g would be reported as zero.
    const double rounded = HarvestForms::roundTo(*g, 2);
    if (rounded <= 0)
        return std::nullopt;
    return rounded;
}

bool isInvalid(const QString &text, const QString &unit, const QLocale &locale)
{
    if (DecimalInput::trimHorizontal(text).isEmpty())
        return false;
    return !grams(text, unit, locale);
}

} // namespace HarvestWetWeight

namespace HarvestForms {

QString weightBoundProblem(double grams)
{
    if (!std::isfinite(grams) || grams > kMaxWeightGrams)
        return QStringLiteral(QT_TR_NOOP("A weight must be under 100,000 kg."));
    return {};
}

double roundTo(double value, int decimals)
{
    const double factor = std::pow(10.0, decimals);
    return std::round(value * factor) / factor; // std::round rounds halves away from zero
}

int fieldDecimals(const QString &unit)
{
    if (unit == QLatin1String("kg") || unit == QLatin1String("lb"))
        return 4;
    if (unit == QLatin1String("oz"))
        return 3;
    return 1;
}

QString weightFieldText(double grams, const QString &unit)
{
    return WeightFormat::trimmed(grams / WeightFormat::gramsPerUnit(unit), fieldDecimals(unit));
}

std::optional<double> positiveGrams(const QString &text, const QString &unit, const QLocale &locale)
{
    const auto value = DecimalInput::parse(text, locale);
    if (!value)
        return std::nullopt;
    const double g = *value * WeightFormat::gramsPerUnit(unit);
    if (!std::isfinite(g) || g <= 0)
        return std::nullopt;
    return g;
}

std::optional<qint64> positiveWholeNumber(const QString &text)
{
    QString digits = text;
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const qint64 n = digits.toLongLong();
    if (n <= 0)
        return std::nullopt;
    return n;
}

bool isEstimate(const WetWeightInput &input)
{
    return input.kind == QLatin1String("sample_estimate") || input.isEstimate;
}

std::optional<double> wetWeightTotal(const WetWeightInput &input, const QLocale &locale)
{
    if (input.kind != QLatin1String("sample_estimate"))
        return positiveGrams(input.total, input.unit, locale);
    const auto sampled = positiveWholeNumber(input.sampled);
    const auto plants = positiveWholeNumber(input.plants);
    const auto sample = positiveGrams(input.sampleTotal, input.unit, locale);
    if (!sampled || !plants || !sample)
        return std::nullopt;
    const double estimate = double(*plants) * (*sample / double(*sampled));
    if (!std::isfinite(estimate) || estimate <= 0)
        return std::nullopt;
    return estimate;
}

std::optional<QJsonObject> wetWeightParams(const QString &harvestId, const WetWeightInput &input, const QLocale &locale)
{
    const auto total = wetWeightTotal(input, locale);
    if (!total || roundTo(*total, 2) <= 0 || !weightBoundProblem(*total).isEmpty())
        return std::nullopt;
    QJsonObject params{{QStringLiteral("p_harvest"), harvestId},
                       {QStringLiteral("p_kind"), input.kind},
                       {QStringLiteral("p_total_weight_g"), roundTo(*total, 2)},
                       {QStringLiteral("p_is_estimate"), isEstimate(input)}};
    if (input.kind == QLatin1String("sample_estimate")) {
        params.insert(QStringLiteral("p_sampled_count"), *positiveWholeNumber(input.sampled));
        params.insert(QStringLiteral("p_sample_total_g"), *positiveGrams(input.sampleTotal, input.unit, locale));
        params.insert(QStringLiteral("p_total_plant_count"), *positiveWholeNumber(input.plants));
    }
    const QString scale = DecimalInput::trimHorizontal(input.scale);
    if (!scale.isEmpty())
        params.insert(QStringLiteral("p_scale"), scale);
    const QString notes = DecimalInput::trimHorizontal(input.notes);
    if (!notes.isEmpty())
        params.insert(QStringLiteral("p_notes"), notes);
    return params;
}

QString wasteProblem(const QString &text, const QString &unit, std::optional<double> wetGrams, const QLocale &locale)
{
    const auto g = positiveGrams(text, unit, locale);
    if (!g)
        return {};
    if (wetGrams && roundTo(*g, 2) > roundTo(*wetGrams, 2))
        return QStringLiteral(QT_TR_NOOP("Waste cannot be more than the harvest's wet weight."));
    return weightBoundProblem(*g);
}

std::optional<QJsonObject> wasteBody(const QString &text, const QString &unit, std::optional<double> wetGrams,
                                     const QLocale &locale)
{
    const auto g = positiveGrams(text, unit, locale);
    if (!g || roundTo(*g, 2) <= 0 || !wasteProblem(text, unit, wetGrams, locale).isEmpty())
        return std::nullopt;
    return QJsonObject{{QStringLiteral("waste_weight_g"), roundTo(*g, 2)}};
}

QString conditionsFieldText(double value)
{
    return QString::asprintf("%.1f", value);
}

QString conditionsProblem(const QString &temperature, const QString &humidity, const QLocale &locale)
{
    if (const auto t = DecimalInput::parse(temperature, locale);
        t && !(roundTo(*t, 1) >= kMinTemperatureF && roundTo(*t, 1) <= kMaxTemperatureF))
        return QStringLiteral(QT_TR_NOOP("Temperature must be between -40 °F and 200 °F."));
    if (const auto h = DecimalInput::parse(humidity, locale); h && !(roundTo(*h, 1) >= 0 && roundTo(*h, 1) <= 100))
        return QStringLiteral(QT_TR_NOOP("Humidity is 0–100 %."));
    return {};
}

bool conditionsValid(const QString &temperature, const QString &humidity, const QLocale &locale)
{
    if (temperature.isEmpty() && humidity.isEmpty())
        return false;
    if (!temperature.isEmpty() && !DecimalInput::parse(temperature, locale))
        return false;
    if (!humidity.isEmpty() && !DecimalInput::parse(humidity, locale))
        return false;
    return conditionsProblem(temperature, humidity, locale).isEmpty();
}

QJsonObject conditionsBody(const QString &temperature, const QString &humidity, const QLocale &locale)
{
    QJsonObject body;
    if (const auto t = DecimalInput::parse(temperature, locale))
        body.insert(QStringLiteral("temperature_f"), roundTo(*t, 1));
    if (const auto h = DecimalInput::parse(humidity, locale))
        body.insert(QStringLiteral("humidity_pct"), roundTo(*h, 1));
    return body;
}

QStringList filledBoxTags(const QString &first, int count)
{
    const auto sequence = TagArithmetic::tagSequence(first, count);
    const QStringList source = sequence ? *sequence : QStringList{first};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(i < source.size() ? source.at(i) : QString());
    return out;
}

QStringList resizedBoxTags(QStringList tags, int count)
{
    while (tags.size() < count)
        tags.append(QString());
    while (tags.size() > count)
        tags.removeLast();
    return tags;
}

bool packValid(bool perBox, const QString &sharedTag, const QStringList &boxTags, int count)
{
    if (count < 1 || count > 50)
        return false;
    if (!perBox)
        return !TagArithmetic::normalizedTag(sharedTag).isEmpty();
    if (boxTags.size() < count)
        return false;
    for (int i = 0; i < count; ++i)
        if (TagArithmetic::normalizedTag(boxTags.at(i)).isEmpty())
            return false;
    return true;
}

BoxWeights boxWeights(const QStringList &texts, int count, const QString &unit, const QLocale &locale)
{
    QList<double> grams;
    int filled = 0;
    for (int i = 0; i < count; ++i) {
        const QString text = i < texts.size() ? DecimalInput::trimHorizontal(texts.at(i)) : QString();
        if (text.isEmpty())
            continue;
        ++filled;
        const auto g = HarvestWetWeight::grams(text, unit, locale);
        if (!g)
            return {std::nullopt, QStringLiteral(QT_TR_NOOP("Each box's weight must be a number above 0."))};
        if (const QString bound = weightBoundProblem(*g); !bound.isEmpty())
            return {std::nullopt, bound};
        grams.append(*g);
    }
    if (filled == 0)
        return {QList<double>{}, {}};
    if (filled < count)
        return {std::nullopt, QStringLiteral(QT_TR_NOOP("Weigh every box, or leave all weights empty."))};
    return {grams, {}};
}

QJsonObject packParams(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                       const QStringList &boxTags, const QString &notes, const QList<double> &boxWeightsGrams)
{
    QJsonArray tags;
    if (perBox) {
        for (int i = 0; i < count && i < boxTags.size(); ++i)
            tags.append(TagArithmetic::normalizedTag(boxTags.at(i)));
    } else {
        tags.append(TagArithmetic::normalizedTag(sharedTag));
    }
    QJsonObject params{{QStringLiteral("p_harvest"), harvestId},
                       {QStringLiteral("p_box_count"), count},
                       {QStringLiteral("p_tags"), tags}};
    const QString trimmedNotes = DecimalInput::trimHorizontal(notes);
    if (!trimmedNotes.isEmpty())
        params.insert(QStringLiteral("p_notes"), trimmedNotes);
    if (!boxWeightsGrams.isEmpty()) {
        QJsonArray weights;
        for (const double g : boxWeightsGrams)
            weights.append(g);
        params.insert(QStringLiteral("p_box_weights_g"), weights);
    }
    return params;
}

namespace {
std::optional<double> finishGrams(const QString &text, const QString &unit, const QLocale &locale)
{
    const auto value = DecimalInput::parse(text, locale);
    if (!value)
        return std::nullopt;
    return *value * WeightFormat::gramsPerUnit(unit);
}
} // namespace

QString finishProblem(const FinishInput &input, const QLocale &locale)
{
    const auto dry = finishGrams(input.dry, input.unit, locale);
    // An untouched prefill sends the recorded grams: those are what must fit.
    const auto waste = input.prefilledWasteGrams && !input.wasteEdited ? input.prefilledWasteGrams
                                                                       : finishGrams(input.waste, input.unit, locale);
    const auto wet = input.wetGrams ? std::optional<double>(roundTo(*input.wetGrams, 2)) : std::nullopt;
    if (dry && wet && roundTo(*dry, 2) > *wet)
        return QStringLiteral(QT_TR_NOOP("Dry weight cannot be more than the harvest's wet weight."));
    if (waste && wet && roundTo(*waste, 2) > *wet)
        return QStringLiteral(QT_TR_NOOP("Waste cannot be more than the harvest's wet weight."));
    for (const auto &g : {dry, waste})
        if (g)
            if (QString problem = weightBoundProblem(*g); !problem.isEmpty())
                return problem;
    return {};
}

bool finishValid(const FinishInput &input, const QLocale &locale)
{
    for (const QString &text : {input.dry, input.waste}) {
        const auto g = finishGrams(text, input.unit, locale);
        if (g && (*g < 0 || !std::isfinite(*g)))
            return false;
    }
    return finishProblem(input, locale).isEmpty();
}

QJsonObject finishParams(const QString &harvestId, const FinishInput &input, const QLocale &locale)
{
    QJsonObject params{{QStringLiteral("p_harvest"), harvestId}};
    if (const auto dry = finishGrams(input.dry, input.unit, locale); dry && std::isfinite(*dry))
        params.insert(QStringLiteral("p_dry_weight_g"), roundTo(*dry, 2));
    if (input.prefilledWasteGrams && !input.wasteEdited) {
        params.insert(QStringLiteral("p_waste_weight_g"), *input.prefilledWasteGrams);
    } else if (const auto waste = finishGrams(input.waste, input.unit, locale); waste && std::isfinite(*waste)) {
        params.insert(QStringLiteral("p_waste_weight_g"), roundTo(*waste, 2));
    }
    const QString notes = input.notes.trimmed();
    if (!notes.isEmpty())
        params.insert(QStringLiteral("p_notes"), notes);
    return params;
}

} // namespace HarvestForms
