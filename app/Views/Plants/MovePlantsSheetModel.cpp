#include "MovePlantsSheetModel.h"

#include "FloweringCapacity.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/NumberText.h"

#include <QJsonArray>
#include <QPointer>

MovePlantsSheetModel::MovePlantsSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &MovePlantsSheetModel::formChanged);
}

void MovePlantsSheetModel::setLocationId(const QString &id)
{
    if (id == m_locationId)
        return;
    m_locationId = id;
    emit formChanged();
    // A newer destination supersedes a check still running.
    const LoadGuard::Ticket ticket = m_warnChecks.begin();
    if (m_locationId.isEmpty() || m_plantIds.isEmpty()) {
        if (!m_floweringWarn.isEmpty()) {
            m_floweringWarn.clear();
            emit floweringWarnChanged();
        }
        return;
    }
    runFloweringCheck(ticket, m_locationId);
}

QString MovePlantsSheetModel::title() const
{
    const qsizetype count = m_plantIds.size();
    const QString n = QString::number(count);
    return count == 1 ? Translator::shared().t(QStringLiteral("Move ") + n + QStringLiteral(" plant"))
                      : Translator::shared().t(QStringLiteral("Move ") + n + QStringLiteral(" plants"));
}

QJsonObject MovePlantsSheetModel::params() const
{
    QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                       {QStringLiteral("p_to_location"), m_locationId}};
    const QString reason = m_reason.trimmed();
    if (!reason.isEmpty())
        params.insert(QStringLiteral("p_reason"), reason);
    return params;
}

qint64 MovePlantsSheetModel::movedCount(const QByteArray &body, qint64 sent)
{
    return decimalInteger(QString::fromUtf8(body)).value_or(sent);
}

QCoro::Task<> MovePlantsSheetModel::runFloweringCheck(LoadGuard::Ticket ticket, QString location)
{
    QPointer self(this);
    std::optional<QString> warning;
    try {
        const qint64 moving = co_await FloweringCapacity::floweringAmong(m_plantIds);
        if (!self)
            co_return;
        warning = co_await FloweringCapacity::check(location, moving);
    } catch (...) {
        UserFacingError::log(std::current_exception()); // the check is advisory
    }
    if (!ticket)
        co_return;
    m_floweringWarn = warning.value_or(QString());
    emit floweringWarnChanged();
}

void MovePlantsSheetModel::submit()
{
    if (!canMove())
        return;
    setBusy(true);
    setErrorText({});
    runSubmit(params());
}

QCoro::Task<> MovePlantsSheetModel::runSubmit(QJsonObject params)
{
    QPointer self(this);
    const qint64 sent = m_plantIds.size();
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("move_plants"), params);
        if (!self)
            co_return;
        emit moved(int(movedCount(body, sent)));
        setBusy(false);
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        setErrorText(message);
        setBusy(false);
    }
}
