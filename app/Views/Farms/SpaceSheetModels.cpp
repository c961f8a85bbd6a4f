#include "SpaceSheetModels.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "models/LocationType.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

QJsonArray sortedPurposes(QStringList purposes)
{
    purposes.removeDuplicates();
    std::sort(purposes.begin(), purposes.end());
    return QJsonArray::fromStringList(purposes);
}

QJsonValue idOrNull(const QString &id)
{
    return id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
}

} // namespace

QVariantList SpaceSheetModel::typeChoices() const
{
    QVariantList out;
    for (const QString &type : LocationType::all())
        out.append(QVariantMap{{QStringLiteral("value"), type},
                               {QStringLiteral("label"), translated(FarmRules::typeLabel(type))}});
    return out;
}

QVariantList SpaceSheetModel::purposeChoices() const
{
    QVariantList out;
    for (const QString &purpose : FarmRules::purposeOrder())
        out.append(QVariantMap{{QStringLiteral("value"), purpose},
                               {QStringLiteral("label"), translated(FarmRules::typeLabel(purpose))}});
    return out;
}

QStringList SpaceSheetModel::defaultPurposes(const QString &type) const
{
    const QSet<QString> defaults = LocationPurpose::defaults(type);
    QStringList out;
    for (const QString &purpose : FarmRules::purposeOrder())
        if (defaults.contains(purpose))
            out.append(purpose);
    return out;
}

QString SpaceSheetModel::numberText(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return {};
    if (d == std::trunc(d) && std::abs(d) < 9.2e18)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

AddLocationSheetModel::AddLocationSheetModel(QObject *parent) : SpaceSheetModel(parent) {}

void AddLocationSheetModel::submit(const QString &premisesId, const QString &name, const QString &type,
                                   const QString &parentId, const QStringList &purposes,
                                   const QString &floweringCapacity)
{
    QPointer self(this);
    start([](QPointer<AddLocationSheetModel> self, QCoro::Task<bool> work) -> QCoro::Task<> {
        const bool done = co_await std::move(work);
        if (self && done)
            emit self->created();
    }(self, submitAsync(premisesId, name, type, parentId, purposes, floweringCapacity)));
}

QCoro::Task<bool> AddLocationSheetModel::submitAsync(QString premisesId, QString name, QString type, QString parentId,
                                                     QStringList purposes, QString floweringCapacity)
{
    QPointer self(this);
    setErrorText({});
    AppModel *app = AppModel::instance();
    const QString cleanName = FarmRules::cleanName(name);
    if (!app || cleanName.isEmpty())
        co_return false;
    QJsonObject row{{QStringLiteral("organization_id"), app->orgId()},
                    {QStringLiteral("premises_id"), premisesId},
                    {QStringLiteral("name"), cleanName},
                    {QStringLiteral("location_type"), type},
                    {QStringLiteral("parent_id"), idOrNull(parentId)},
                    {QStringLiteral("purposes"), sortedPurposes(purposes)}};
    const FarmRules::WholeNumber flowering = FarmRules::readWholeNumber(floweringCapacity);
    if (!flowering.valid) {
        setErrorText(translated(flowering.tooLarge
                                    ? QStringLiteral("Flowering capacity must be at most 1,000,000.")
                                    : QStringLiteral("Flowering capacity must be zero or a positive whole number.")));
        co_return false;
    }
    if (!flowering.empty)
        row.insert(QStringLiteral("flowering_capacity"), flowering.value);
    try {
        const QJsonArray rows{row};
        co_await SupabaseClient::shared().insert(QStringLiteral("locations"), rows, false);
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
        co_return false;
    }
    co_return true;
}

EditLocationSheetModel::EditLocationSheetModel(QObject *parent) : SpaceSheetModel(parent) {}

void EditLocationSheetModel::submit(const QVariantMap &map)
{
    Input input;
    input.locationId = map.value(QStringLiteral("locationId")).toString();
    input.name = map.value(QStringLiteral("name")).toString();
    input.type = map.value(QStringLiteral("type")).toString();
    input.parentId = map.value(QStringLiteral("parentId")).toString();
    input.purposes = map.value(QStringLiteral("purposes")).toStringList();
    input.capacity = map.value(QStringLiteral("capacity")).toString();
    input.floweringCapacity = map.value(QStringLiteral("floweringCapacity")).toString();
    input.tankGallons = map.value(QStringLiteral("tankGallons")).toString();
    input.weeklyReport = map.value(QStringLiteral("weeklyReport")).toBool();
    input.poolCount = map.value(QStringLiteral("poolCount")).toInt();
    input.tagPoolId = map.value(QStringLiteral("tagPoolId")).toString();
    input.openedWithTagPoolId = map.value(QStringLiteral("openedWithTagPoolId")).toString();
    QPointer self(this);
    start([](QPointer<EditLocationSheetModel> self, QCoro::Task<Outcome> work) -> QCoro::Task<> {
        const Outcome outcome = co_await std::move(work);
        if (self && outcome != Outcome::Refused)
            emit self->saved(outcome == Outcome::Saved);
    }(self, submitAsync(input)));
}

QCoro::Task<EditLocationSheetModel::Outcome> EditLocationSheetModel::submitAsync(Input input)
{
    QPointer self(this);
    setErrorText({});
    const QString cleanName = FarmRules::cleanName(input.name);
    if (cleanName.isEmpty())
        co_return Outcome::Refused;
    const FarmRules::WholeNumber capacity = FarmRules::readWholeNumber(input.capacity);
    if (!capacity.valid) {
        setErrorText(translated(capacity.tooLarge
                                    ? QStringLiteral("Plant capacity must be at most 1,000,000.")
                                    : QStringLiteral("Plant capacity must be zero or a positive whole number.")));
        co_return Outcome::Refused;
    }
    const FarmRules::WholeNumber flowering = FarmRules::readWholeNumber(input.floweringCapacity);
    if (!flowering.valid) {
        setErrorText(translated(flowering.tooLarge
                                    ? QStringLiteral("Flowering capacity must be at most 1,000,000.")
                                    : QStringLiteral("Flowering capacity must be zero or a positive whole number.")));
        co_return Outcome::Refused;
    }
    const bool tank = input.type == QLatin1String("water_tank");
    QJsonValue gallons = QJsonValue::Null;
    if (tank && !DecimalInput::trimHorizontal(input.tankGallons).isEmpty()) {
        // An unreadable or negative capacity is refused rather than saved as none.
        const auto value = DecimalInput::parse(input.tankGallons, QLocale());
        if (!value || *value < 0) {
            setErrorText(translated(QStringLiteral("Tank capacity must be zero or a positive number.")));
            co_return Outcome::Refused;
        }
        gallons = *value;
    }
    const QJsonObject values{
        {QStringLiteral("name"), cleanName},
        {QStringLiteral("location_type"), input.type},
        {QStringLiteral("parent_id"), idOrNull(input.parentId)},
        {QStringLiteral("purposes"), sortedPurposes(input.purposes)},
        {QStringLiteral("capacity"), capacity.empty ? QJsonValue(QJsonValue::Null) : QJsonValue(capacity.value)},
        {QStringLiteral("flowering_capacity"),
         flowering.empty ? QJsonValue(QJsonValue::Null) : QJsonValue(flowering.value)},
        {QStringLiteral("tank_capacity_gallons"), gallons},
        {QStringLiteral("water_reporting_enabled"), tank && input.weeklyReport}};
    const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + input.locationId}};
    try {
        // An edit that changed no row (the space removed, or out of the caller's reach) saved nothing.
        if (co_await SupabaseClient::shared().patchCounted(QStringLiteral("locations"), query, values) < 1) {
            if (self)
                setErrorText(translated(QStringLiteral("This space could not be saved. Reload it and try again.")));
            co_return Outcome::Refused;
        }
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
        co_return Outcome::Refused;
    }
    if (input.poolCount > 0 && input.tagPoolId != input.openedWithTagPoolId) {
        QJsonObject params{{QStringLiteral("p_location"), input.locationId}};
        if (!input.tagPoolId.isEmpty())
            params.insert(QStringLiteral("p_tag_pool"), input.tagPoolId);
        try {
            co_await SupabaseClient::shared().rpc(QStringLiteral("set_location_tag_pool"), params);
        } catch (...) {
            if (self)
                setErrorText(translated(QStringLiteral("The space was saved, but its tag set could not be changed:")) +
                             QLatin1Char(' ') + UserFacingError::message(std::current_exception()));
            co_return Outcome::SavedWithoutTagSet;
        }
    }
    co_return Outcome::Saved;
}
