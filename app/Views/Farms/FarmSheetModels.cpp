#include "FarmSheetModels.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The id of the first row of an insert's representation; empty for an empty list.
QString firstId(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("Expected an array"));
    const QJsonArray rows = doc.array();
    if (rows.isEmpty())
        return {};
    const QJsonValue id = rows.first().toObject().value(QStringLiteral("id"));
    if (!id.isString())
        throw DecodingError(DecodingError::Kind::KeyNotFound, QStringLiteral("[0].id"), QStringLiteral("No value"));
    return id.toString();
}

QVariantMap farmMap(const QString &id, const QString &name, const std::optional<QString> &address,
                    const std::optional<QString> &city, const std::optional<QString> &state,
                    const std::optional<QString> &postalCode)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("address_line1"), address.value_or(QString())},
            {QStringLiteral("city"), city.value_or(QString())},
            {QStringLiteral("state"), state.value_or(QString())},
            {QStringLiteral("postal_code"), postalCode.value_or(QString())}};
}

} // namespace

AddFarmSheetModel::AddFarmSheetModel(QObject *parent) : ScreenModel(parent) {}

void AddFarmSheetModel::submit(const QString &name, const QString &address, const QString &city, const QString &state,
                               const QString &postalCode, const QString &licenseNumber)
{
    QPointer self(this);
    start([](QPointer<AddFarmSheetModel> self, QCoro::Task<QVariantMap> work) -> QCoro::Task<> {
        const QVariantMap farm = co_await std::move(work);
        if (self && !farm.isEmpty())
            emit self->created(farm);
    }(self, submitAsync(name, address, city, state, postalCode, licenseNumber)));
}

QCoro::Task<QVariantMap> AddFarmSheetModel::submitAsync(QString name, QString address, QString city, QString state,
                                                        QString postalCode, QString licenseNumber)
{
    QPointer self(this);
    AppModel *app = AppModel::instance();
    setErrorText({});
    const QString cleanName = FarmRules::cleanName(name);
    if (!app || cleanName.isEmpty())
        co_return QVariantMap();
    const QString orgId = app->orgId();
    try {
        const QString number = DecimalInput::trimHorizontal(licenseNumber);
        QString licenseId;
        if (!number.isEmpty() && number == m_licenseNumber && !m_licenseId.isEmpty()) {
            licenseId = m_licenseId;
        } else if (!number.isEmpty()) {
            const QJsonArray rows{QJsonObject{{QStringLiteral("organization_id"), orgId},
                                              {QStringLiteral("license_number"), number},
                                              {QStringLiteral("license_type"), QStringLiteral("cultivation_outdoor")}}};
            const QByteArray body = co_await SupabaseClient::shared().insert(QStringLiteral("licenses"), rows, true);
            licenseId = firstId(body);
            if (self && !licenseId.isEmpty()) {
                m_licenseNumber = number;
                m_licenseId = licenseId;
            }
        }
        const auto addressText = FarmRules::optionalText(address);
        const auto cityText = FarmRules::optionalText(city);
        const auto stateText = FarmRules::optionalText(state);
        const auto postalText = FarmRules::optionalText(postalCode);
        const QJsonArray farmRows{QJsonObject{
            {QStringLiteral("organization_id"), orgId},
            {QStringLiteral("license_id"), licenseId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(licenseId)},
            {QStringLiteral("name"), cleanName},
            {QStringLiteral("address_line1"), textOrNull(addressText)},
            {QStringLiteral("city"), textOrNull(cityText)},
            {QStringLiteral("state"), textOrNull(stateText)},
            {QStringLiteral("postal_code"), textOrNull(postalText)}}};
        const QByteArray body = co_await SupabaseClient::shared().insert(QStringLiteral("premises"), farmRows, true);
        const QString farmId = firstId(body);
        if (farmId.isEmpty())
            throw std::runtime_error("No ID returned");
        if (self) {
            m_licenseNumber.clear();
            m_licenseId.clear();
        }
        co_await app->refreshFarmsAsync();
        co_return farmMap(farmId, cleanName, addressText, cityText, stateText, postalText);
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
    }
    co_return QVariantMap();
}

EditFarmSheetModel::EditFarmSheetModel(QObject *parent) : ScreenModel(parent) {}

void EditFarmSheetModel::submit(const QVariantMap &farm, const QString &name, const QString &address,
                                const QString &city, const QString &state, const QString &postalCode)
{
    QPointer self(this);
    start([](QPointer<EditFarmSheetModel> self, QCoro::Task<QVariantMap> work) -> QCoro::Task<> {
        const QVariantMap saved = co_await std::move(work);
        if (self && !saved.isEmpty())
            emit self->saved(saved);
    }(self, submitAsync(farm, name, address, city, state, postalCode)));
}

QCoro::Task<QVariantMap> EditFarmSheetModel::submitAsync(QVariantMap farm, QString name, QString address, QString city,
                                                         QString state, QString postalCode)
{
    QPointer self(this);
    setErrorText({});
    const QString cleanName = FarmRules::cleanName(name);
    const QString farmId = farm.value(QStringLiteral("id")).toString();
    if (cleanName.isEmpty() || farmId.isEmpty())
        co_return QVariantMap();
    const auto addressText = FarmRules::optionalText(address);
    const auto cityText = FarmRules::optionalText(city);
    const auto stateText = FarmRules::optionalText(state);
    const auto postalText = FarmRules::optionalText(postalCode);
    const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + farmId}};
    const QJsonObject values{{QStringLiteral("name"), cleanName},
                             {QStringLiteral("address_line1"), textOrNull(addressText)},
                             {QStringLiteral("city"), textOrNull(cityText)},
                             {QStringLiteral("state"), textOrNull(stateText)},
                             {QStringLiteral("postal_code"), textOrNull(postalText)}};
    try {
        // An edit that changed no row (the farm removed, or out of the caller's reach) saved nothing.
        if (co_await SupabaseClient::shared().patchCounted(QStringLiteral("premises"), query, values) < 1) {
            if (self)
                setErrorText(translated(QStringLiteral("This farm could not be saved. Reload it and try again.")));
            co_return QVariantMap();
        }
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
        co_return QVariantMap();
    }
    if (AppModel *app = AppModel::instance())
        co_await app->refreshFarmsAsync();
    QVariantMap saved = farmMap(farmId, cleanName, addressText, cityText, stateText, postalText);
    saved.insert(QStringLiteral("jurisdiction"), farm.value(QStringLiteral("jurisdiction")));
    // The farm keeps its own active flag: an archived farm stays archived on the page.
    if (farm.contains(QStringLiteral("isActive")))
        saved.insert(QStringLiteral("is_active"), farm.value(QStringLiteral("isActive")));
    co_return saved;
}

ArchiveFarmSheetModel::ArchiveFarmSheetModel(QObject *parent) : ScreenModel(parent) {}

void ArchiveFarmSheetModel::submit(const QString &farmId, const QString &reason)
{
    QPointer self(this);
    start([](QPointer<ArchiveFarmSheetModel> self, QCoro::Task<bool> work) -> QCoro::Task<> {
        const bool done = co_await std::move(work);
        if (self && done)
            emit self->archived();
    }(self, submitAsync(farmId, reason)));
}

QCoro::Task<bool> ArchiveFarmSheetModel::submitAsync(QString farmId, QString reason)
{
    QPointer self(this);
    setErrorText({});
    QJsonObject params{{QStringLiteral("p_premises"), farmId}};
    const QString trimmed = reason.trimmed();
    if (!trimmed.isEmpty())
        params.insert(QStringLiteral("p_reason"), trimmed);
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("archive_premises"), params);
    } catch (...) {
        if (self)
            setErrorText(UserFacingError::message(std::current_exception()));
        co_return false;
    }
    // The app's farm list drops the archived farm, and a scope on it widens to all farms.
    if (AppModel *app = AppModel::instance())
        co_await app->refreshFarmsAsync();
    co_return true;
}
