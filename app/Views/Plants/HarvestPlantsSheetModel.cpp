#include "HarvestPlantsSheetModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace {
} // namespace

HarvestPlantsSheetModel::HarvestPlantsSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &HarvestPlantsSheetModel::formChanged);
    connect(this, &HarvestPlantsSheetModel::inputsChanged, this, &HarvestPlantsSheetModel::formChanged);
}

void HarvestPlantsSheetModel::setPlants(const QVariantList &plants)
{
    m_plants = plants;
    emit inputsChanged();
}

void HarvestPlantsSheetModel::setLocations(const QVariantList &locations)
{
    m_locations = locations;
    emit inputsChanged();
}

void HarvestPlantsSheetModel::setPremisesId(const QString &id)
{
    m_premisesId = id;
    emit inputsChanged();
}

void HarvestPlantsSheetModel::setBatchName(const QString &name)
{
    m_batchName = name;
    emit formChanged();
}

void HarvestPlantsSheetModel::setHarvestLocation(const QString &id)
{
    m_harvestLocation = id;
    emit formChanged();
}

bool HarvestPlantsSheetModel::sameFarm() const
{
    QSet<QString> farms;
    for (const QVariant &p : m_plants)
        farms.insert(p.toMap().value(QStringLiteral("premises_id")).toString());
    // A farm given by the presenter must be the plants' farm too: the harvest is made there.
    if (!m_premisesId.isEmpty() && !m_plants.isEmpty())
        farms.insert(m_premisesId);
    return farms.size() <= 1;
}

QString HarvestPlantsSheetModel::farmId() const
{
    if (!m_premisesId.isEmpty())
        return m_premisesId;
    if (!m_plants.isEmpty())
        return m_plants.first().toMap().value(QStringLiteral("premises_id")).toString();
    return {};
}

QVariantList HarvestPlantsSheetModel::dryingLocations() const
{
    const QString farm = farmId();
    QVariantList out;
    if (farm.isEmpty())
        return out;
    for (const QVariant &l : m_locations)
        if (l.toMap().value(QStringLiteral("premises_id")).toString() == farm)
            out.append(l);
    return out;
}

QString HarvestPlantsSheetModel::title() const
{
    return translated(QStringLiteral("Harvest ") + QString::number(m_plants.size()) + QStringLiteral(" plants"));
}

QString HarvestPlantsSheetModel::nameFooter() const
{
    // A source text: the section's footer translates it.
    return Translator::fill(m_plants.size() == 1
                                ? QStringLiteral(QT_TR_NOOP("Creates a harvest batch from the {0} selected plant."))
                                : QStringLiteral(QT_TR_NOOP("Creates a harvest batch from the {0} selected plants.")),
                            {QString::number(m_plants.size())});
}

bool HarvestPlantsSheetModel::canCreate() const
{
    return !busy() && sameFarm() && !DecimalInput::trimHorizontal(m_batchName).isEmpty() && !m_weightInvalid;
}

QJsonObject HarvestPlantsSheetModel::params(const QVariant &grams, bool estimate) const
{
    QJsonArray ids;
    for (const QVariant &p : m_plants)
        ids.append(p.toMap().value(QStringLiteral("id")).toString());
    QJsonObject params{{QStringLiteral("p_org"), m_orgId},
                       {QStringLiteral("p_premises"), farmId()},
                       {QStringLiteral("p_batch_name"), DecimalInput::trimHorizontal(m_batchName)},
                       {QStringLiteral("p_plant_ids"), ids}};
    if (!m_harvestLocation.isEmpty())
        params.insert(QStringLiteral("p_harvest_location"), m_harvestLocation);
    if (grams.isValid() && !grams.isNull()) {
        params.insert(QStringLiteral("p_wet_weight_g"), grams.toDouble());
        params.insert(QStringLiteral("p_wet_weight_is_estimate"), estimate);
    }
    return params;
}

void HarvestPlantsSheetModel::submit(const QVariant &grams, bool estimate)
{
    if (farmId().isEmpty() || busy())
        return;
    setBusy(true);
    setErrorText({});
    runSubmit(params(grams, estimate));
}

QCoro::Task<> HarvestPlantsSheetModel::runSubmit(QJsonObject params)
{
    QPointer self(this);
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("create_harvest"), params);
        if (!self)
            co_return;
        emit created();
        setBusy(false);
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        setErrorText(message);
        setBusy(false);
    }
}
