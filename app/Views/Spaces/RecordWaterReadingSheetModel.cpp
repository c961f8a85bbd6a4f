#include "RecordWaterReadingSheetModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"
#include "spaces/SpaceDetail.h"

#include <QJsonArray>
#include <QPointer>

#include <cmath>

namespace {
} // namespace

RecordWaterReadingSheetModel::RecordWaterReadingSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &RecordWaterReadingSheetModel::changed);
}

void RecordWaterReadingSheetModel::setLocationMap(const QVariantMap &map)
{
    try {
        setLocation(LocationDetail::fromJson(QJsonObject::fromVariantMap(map)));
    } catch (const DecodingError &) {
        setLocation(LocationDetail{});
    }
}

void RecordWaterReadingSheetModel::setLocation(const LocationDetail &location)
{
    m_location = location;
    emit changed();
}

void RecordWaterReadingSheetModel::setMode(const QString &mode)
{
    m_mode = mode == QLatin1String("percent") ? mode : QStringLiteral("gallons");
    emit changed();
}

void RecordWaterReadingSheetModel::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

void RecordWaterReadingSheetModel::setNotes(const QString &notes)
{
    if (notes == m_notes)
        return;
    m_notes = notes;
    emit changed();
}

std::optional<double> RecordWaterReadingSheetModel::parsed() const
{
    // DecimalInput refuses infinity and not-a-number and reads "1,500" by the locale.
    return DecimalInput::parse(m_value, m_locale);
}

bool RecordWaterReadingSheetModel::overCapacity() const
{
    const auto v = parsed();
    return m_mode == QLatin1String("gallons") && v && m_location.tank_capacity_gallons &&
           *v > *m_location.tank_capacity_gallons;
}

bool RecordWaterReadingSheetModel::valid() const
{
    const auto v = parsed();
    if (!v || !std::isfinite(*v) || !(*v >= 0))
        return false;
    if (m_mode == QLatin1String("percent"))
        return *v <= 100.0;
    return !overCapacity();
}

QString RecordWaterReadingSheetModel::footer() const
{
    const QString capacity = m_location.tank_capacity_gallons
                                 ? SpaceDetail::wholeNumber(*m_location.tank_capacity_gallons, m_locale)
                                 : QString();
    if (overCapacity())
        return translatedWith(QStringLiteral("That's more than this tank's capacity of {0} gallons."), {capacity});
    if (!m_location.tank_capacity_gallons)
        return m_mode == QLatin1String("gallons")
                   ? translated(
                         QStringLiteral("Set this tank's capacity (Edit → Capacity) to also track percent full."))
                   : QString();
    return translatedWith(
        QStringLiteral("Capacity: {0} gallons. Enter either value — the other is calculated automatically."),
        {capacity});
}

QString RecordWaterReadingSheetModel::placeholder() const
{
    return translated(m_mode == QLatin1String("gallons") ? QStringLiteral("Gallons in tank")
                                                         : QStringLiteral("Percent full (0–100)"));
}

QString RecordWaterReadingSheetModel::unit() const
{
    return m_mode == QLatin1String("gallons") ? translated(QStringLiteral("gal")) : QStringLiteral("%");
}

QJsonObject RecordWaterReadingSheetModel::row() const
{
    const auto v = parsed();
    if (!v || !std::isfinite(*v))
        return {};
    const AppModel *app = AppModel::instance();
    const QString notes = DecimalInput::trimHorizontal(m_notes);
    const bool gallons = m_mode == QLatin1String("gallons");
    return {{QStringLiteral("organization_id"), app ? app->orgId() : QString()},
            {QStringLiteral("premises_id"), m_location.premises_id},
            {QStringLiteral("location_id"), m_location.id},
            {QStringLiteral("gallons"), gallons ? QJsonValue(*v) : QJsonValue()},
            {QStringLiteral("fill_percent"), gallons ? QJsonValue() : QJsonValue(*v)},
            {QStringLiteral("notes"), notes.isEmpty() ? QJsonValue() : QJsonValue(notes)}};
}

void RecordWaterReadingSheetModel::submit()
{
    if (busy() || !valid())
        return;
    start(submitAsync());
}

QCoro::Task<> RecordWaterReadingSheetModel::submitAsync()
{
    const QJsonObject r = row();
    if (r.isEmpty() || !valid())
        co_return;
    QPointer self(this);
    setErrorText({});
    setBusy(true);
    // Built before the await: GCC 12 fails on a braced temporary inside a co_await expression.
    const QJsonArray rows{r};
    try {
        co_await SupabaseClient::shared().insert(QStringLiteral("water_level_readings"), rows, false);
        if (!self)
            co_return;
        emit saved();
        setBusy(false);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::localizedDescription(std::current_exception()));
        setBusy(false);
    }
}
