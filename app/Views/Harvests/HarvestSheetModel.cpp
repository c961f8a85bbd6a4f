#include "HarvestSheetModel.h"

#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "harvests/HarvestForms.h"
#include "harvests/HarvestRecords.h"
#include "i18n/Translator.h"
#include "models/ReadableLabel.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QPointer>

using namespace HarvestForms;

namespace {

WetWeightInput wetInput(const QVariantMap &m)
{
    WetWeightInput in;
    in.kind = m.value(QStringLiteral("kind"), in.kind).toString();
    in.unit = m.value(QStringLiteral("unit"), in.unit).toString();
    in.total = m.value(QStringLiteral("total")).toString();
    in.isEstimate = m.value(QStringLiteral("isEstimate")).toBool();
    in.sampled = m.value(QStringLiteral("sampled")).toString();
    in.sampleTotal = m.value(QStringLiteral("sampleTotal")).toString();
    in.plants = m.value(QStringLiteral("plants")).toString();
    in.scale = m.value(QStringLiteral("scale")).toString();
    in.notes = m.value(QStringLiteral("notes")).toString();
    return in;
}

// Grams handed over from QML: none for undefined, null or anything not a number.
std::optional<double> optionalGrams(const QVariant &value)
{
    bool ok = false;
    const double grams = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok)
        return std::nullopt;
    return grams;
}

FinishInput finishInput(const QVariantMap &m)
{
    FinishInput in;
    in.unit = m.value(QStringLiteral("unit"), in.unit).toString();
    in.dry = m.value(QStringLiteral("dry")).toString();
    in.waste = m.value(QStringLiteral("waste")).toString();
    in.prefilledWasteGrams = optionalGrams(m.value(QStringLiteral("prefilledWasteGrams")));
    in.wasteEdited = m.value(QStringLiteral("wasteEdited")).toBool();
    in.wetGrams = optionalGrams(m.value(QStringLiteral("wetGrams")));
    in.notes = m.value(QStringLiteral("notes")).toString();
    return in;
}

using HarvestRecords::kLocations;

SupabaseClient::Query idQuery(const QString &id)
{
    return {{QStringLiteral("id"), QStringLiteral("eq.") + id}};
}

} // namespace

HarvestSheetModel::HarvestSheetModel(QObject *parent) : ScreenModel(parent) {}

QString HarvestSheetModel::convertField(const QString &text, const QString &from, const QString &to) const
{
    return WeightFormat::convertFieldText(text, from, to);
}

QString HarvestSheetModel::weightFieldText(double grams, const QString &unit) const
{
    return HarvestForms::weightFieldText(grams, unit);
}

QString HarvestSheetModel::gramsText(double grams) const
{
    return WeightFormat::grams(grams);
}

QVariant HarvestSheetModel::wetWeightTotal(const QVariantMap &input) const
{
    const auto total = HarvestForms::wetWeightTotal(wetInput(input));
    return total ? QVariant(*total) : QVariant();
}

void HarvestSheetModel::recordWetWeight(const QString &harvestId, const QVariantMap &input)
{
    const WetWeightInput in = wetInput(input);
    const auto params = wetWeightParams(harvestId, in);
    if (!params || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("record_wet_weight"), *params, HarvestForms::isEstimate(in)));
}

QString HarvestSheetModel::wetWeightProblem(const QVariantMap &input) const
{
    const auto total = HarvestForms::wetWeightTotal(wetInput(input));
    return total ? weightBoundProblem(*total) : QString();
}

bool HarvestSheetModel::wasteValid(const QString &text, const QString &unit, const QVariant &wetGrams) const
{
    return wasteBody(text, unit, optionalGrams(wetGrams)).has_value();
}

QString HarvestSheetModel::wasteProblem(const QString &text, const QString &unit, const QVariant &wetGrams) const
{
    return HarvestForms::wasteProblem(text, unit, optionalGrams(wetGrams));
}

void HarvestSheetModel::recordWaste(const QString &harvestId, const QString &text, const QString &unit,
                                    const QVariant &wetGrams)
{
    const auto body = wasteBody(text, unit, optionalGrams(wetGrams));
    if (!body || busy())
        return;
    setErrorText({});
    start(patchOne(QStringLiteral("harvest_batches"), harvestId, *body));
}

QString HarvestSheetModel::conditionsFieldText(double value) const
{
    return HarvestForms::conditionsFieldText(value);
}

bool HarvestSheetModel::conditionsValid(const QString &temperature, const QString &humidity) const
{
    return HarvestForms::conditionsValid(temperature, humidity);
}

QString HarvestSheetModel::conditionsProblem(const QString &temperature, const QString &humidity) const
{
    return HarvestForms::conditionsProblem(temperature, humidity);
}

void HarvestSheetModel::recordConditions(const QString &placementId, const QString &temperature,
                                         const QString &humidity)
{
    if (!HarvestForms::conditionsValid(temperature, humidity) || busy())
        return;
    setErrorText({});
    start(patchOne(QStringLiteral("drying_placements"), placementId, conditionsBody(temperature, humidity)));
}

QCoro::Task<> HarvestSheetModel::callProcedure(QString name, QJsonObject params, QVariant result)
{
    QPointer<HarvestSheetModel> self(this);
    co_await SupabaseClient::shared().rpc(name, params);
    if (self)
        emit saved(result);
}

QCoro::Task<> HarvestSheetModel::patchOne(QString table, QString id, QJsonObject values)
{
    QPointer<HarvestSheetModel> self(this);
    const qint64 changed = co_await SupabaseClient::shared().patchCounted(table, idQuery(id), values);
    // A filter that matched no row the caller may change answers without an error:
    // that is no success.
    requireOneChanged(changed);
    if (self)
        emit saved(QVariant());
}

void HarvestSheetModel::requireOneChanged(qint64 changed)
{
    if (changed != 1)
        throw ClientError::server(
            {404, QStringLiteral("PGRST116"), QStringLiteral("No row was changed."), std::nullopt, std::nullopt});
}

void HarvestSheetModel::loadRooms(const QString &premisesId)
{
    start(runLoadRooms(premisesId), true);
}

QCoro::Task<> HarvestSheetModel::runLoadRooms(QString premisesId)
{
    QPointer<HarvestSheetModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const QString org = AppModel::instance() ? AppModel::instance()->orgId() : QString();
    QList<Location> spaces;
    try {
        spaces = co_await SupabaseClient::shared().select<Location>(kLocations,
                                                                    HarvestRecords::dryingRoomsQuery(org, premisesId));
    } catch (...) {
        if (self && ticket.current()) {
            m_roomsLoading = false;
            emit roomsChanged();
        }
        throw;
    }
    if (!ticket)
        co_return;
    applyRooms(spaces);
}

void HarvestSheetModel::applyRooms(const QList<Location> &spaces)
{
    QVariantList rooms;
    for (const Location &space : spaces) {
        if (!HarvestRecords::servesDrying(space))
            continue;
        const QString type = space.location_type.value_or(QString());
        rooms.append(QVariantMap{
            {QStringLiteral("id"), space.id},
            {QStringLiteral("name"), space.name},
            {QStringLiteral("typeLabel"), type.isEmpty() ? QString() : Translator::shared().t(readableLabel(type))}});
    }
    m_rooms = rooms;
    m_roomsLoading = false;
    setErrorText({});
    emit roomsChanged();
}

void HarvestSheetModel::assignRoom(const QString &harvestId, const QString &locationId)
{
    if (locationId.isEmpty() || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("assign_drying_placement"),
                        {{QStringLiteral("p_harvest"), harvestId}, {QStringLiteral("p_location"), locationId}}, {}));
}

QStringList HarvestSheetModel::resizedBoxTags(const QStringList &tags, int count) const
{
    return HarvestForms::resizedBoxTags(tags, count);
}

QStringList HarvestSheetModel::filledBoxTags(const QString &first, int count) const
{
    return HarvestForms::filledBoxTags(first, count);
}

bool HarvestSheetModel::packValid(bool perBox, const QString &sharedTag, const QStringList &boxTags, int count) const
{
    return HarvestForms::packValid(perBox, sharedTag, boxTags, count);
}

void HarvestSheetModel::pack(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                             const QStringList &boxTags, const QString &notes)
{
    if (!HarvestForms::packValid(perBox, sharedTag, boxTags, count) || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("pack_harvest"), packParams(harvestId, count, perBox, sharedTag, boxTags, notes),
                        count));
}

void HarvestSheetModel::packWeighed(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                                    const QStringList &boxTags, const QString &notes, const QStringList &weights,
                                    const QString &unit)
{
    const HarvestForms::BoxWeights typed = HarvestForms::boxWeights(weights, count, unit);
    if (!typed.grams || !HarvestForms::packValid(perBox, sharedTag, boxTags, count) || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("pack_harvest"),
                        packParams(harvestId, count, perBox, sharedTag, boxTags, notes, *typed.grams), count));
}

QString HarvestSheetModel::boxWeightsProblem(const QStringList &weights, int count, const QString &unit) const
{
    const QString problem = HarvestForms::boxWeights(weights, count, unit).problem;
    return problem.isEmpty() ? QString() : translated(problem);
}

bool HarvestSheetModel::boxWeightValid(const QString &weight, const QString &unit) const
{
    const HarvestForms::BoxWeights typed = HarvestForms::boxWeights({weight}, 1, unit);
    return typed.grams && !typed.grams->isEmpty();
}

void HarvestSheetModel::weighBox(const QString &boxId, const QString &weight, const QString &unit)
{
    const HarvestForms::BoxWeights typed = HarvestForms::boxWeights({weight}, 1, unit);
    if (!typed.grams || typed.grams->isEmpty() || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("record_box_weight"),
                        {{QStringLiteral("p_box"), boxId}, {QStringLiteral("p_weight_g"), typed.grams->first()}}, {}));
}

bool HarvestSheetModel::finishValid(const QVariantMap &input) const
{
    return HarvestForms::finishValid(finishInput(input));
}

QString HarvestSheetModel::finishProblem(const QVariantMap &input) const
{
    return HarvestForms::finishProblem(finishInput(input));
}

void HarvestSheetModel::finish(const QString &harvestId, const QVariantMap &input)
{
    const FinishInput in = finishInput(input);
    if (!HarvestForms::finishValid(in) || busy())
        return;
    setErrorText({});
    start(callProcedure(QStringLiteral("finish_harvest"), finishParams(harvestId, in), {}));
}
