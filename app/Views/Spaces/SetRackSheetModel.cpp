#include "SetRackSheetModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QPointer>

void SetRackSheetModel::setPlacementMap(const QVariantMap &map)
{
    try {
        setPlacement(DryingPlacementRow::fromJson(QJsonObject::fromVariantMap(map)));
    } catch (const DecodingError &) {
        setPlacement(DryingPlacementRow{});
    }
}

void SetRackSheetModel::setPlacement(const DryingPlacementRow &placement)
{
    m_placement = placement;
    m_rack = placement.rack_label.value_or(QString());
    emit changed();
}

void SetRackSheetModel::setRack(const QString &rack)
{
    if (rack == m_rack)
        return;
    m_rack = rack;
    emit changed();
}

QString SetRackSheetModel::title() const
{
    return Translator::shared().t(QStringLiteral("Rack for")) + u' ' + m_placement.batch_name;
}

QJsonObject SetRackSheetModel::params() const
{
    QJsonObject p{{QStringLiteral("p_placement"), m_placement.placement_id}};
    const QString rack = m_rack.trimmed();
    if (!rack.isEmpty())
        p.insert(QStringLiteral("p_rack"), rack);
    return p;
}

void SetRackSheetModel::submit()
{
    if (!busy())
        start(submitAsync());
}

QCoro::Task<> SetRackSheetModel::submitAsync()
{
    QPointer self(this);
    setErrorText({});
    setBusy(true);
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("set_drying_rack"), params());
        if (!self)
            co_return;
        emit saved();
        setBusy(false);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        setBusy(false);
    }
}
