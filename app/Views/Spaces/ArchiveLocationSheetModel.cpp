#include "ArchiveLocationSheetModel.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/LocationLiveStatus.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "spaces/SpaceDetail.h"

#include <QLocale>
#include <QPointer>

namespace {
// Queries are built outside the coroutine: GCC 12 fails on string literals in a
// braced list inside a co_await expression.
SupabaseClient::Query farmSpaces(const QString &premisesId)
{
    const AppModel *app = AppModel::instance();
    return {{QStringLiteral("select"), LocationDetail::kColumns},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + (app ? app->orgId() : QString())},
            {QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")}};
}

qint64 livingIn(const QString &spaceId, const QList<LocationDetail> &spaces, const QByteArray &liveBody)
{
    SpaceDetail::LiveMap live;
    for (const LocationLiveStatus &row : Decode::rows<LocationLiveStatus>(liveBody))
        live.insert(row.location_id, row);
    return SpaceDetail::livingCount(SpaceDetail::subtreeIds(spaceId, spaces), live);
}

void logCountFailure(std::exception_ptr error)
{
    qInfo("Archive sheet: living count not refreshed: %s", qPrintable(UserFacingError::localizedDescription(error)));
}
} // namespace

ArchiveLocationSheetModel::ArchiveLocationSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &ArchiveLocationSheetModel::formChanged);
}

void ArchiveLocationSheetModel::setLocationMap(const QVariantMap &map)
{
    try {
        setLocation(LocationDetail::fromJson(QJsonObject::fromVariantMap(map)));
    } catch (const DecodingError &) {
        setLocation(LocationDetail{});
    }
}

void ArchiveLocationSheetModel::setLocation(const LocationDetail &location)
{
    m_location = location;
    emit inputsChanged();
    emit formChanged();
}

void ArchiveLocationSheetModel::setLivingCount(qint64 count)
{
    if (count == m_livingCount)
        return;
    m_livingCount = count;
    emit inputsChanged();
    emit formChanged();
}

void ArchiveLocationSheetModel::setDestinations(const QVariantList &list)
{
    m_destinations = list;
    emit inputsChanged();
    emit formChanged();
}

void ArchiveLocationSheetModel::setDisposition(const QString &d)
{
    m_disposition = d == QLatin1String("destroy") ? d : QStringLiteral("move");
    emit formChanged();
}

void ArchiveLocationSheetModel::setDestinationId(const QString &id)
{
    m_destinationId = id;
    emit formChanged();
}

void ArchiveLocationSheetModel::setReason(const QString &r)
{
    if (r == m_reason)
        return;
    m_reason = r;
    emit formChanged();
}

bool ArchiveLocationSheetModel::confirmDisabled() const
{
    if (busy())
        return true;
    if (m_livingCount <= 0)
        return false;
    if (m_disposition == QLatin1String("destroy"))
        return m_reason.trimmed().isEmpty();
    return m_destinationId.isEmpty();
}

QString ArchiveLocationSheetModel::title() const
{
    return translated(QStringLiteral("Archive")) + u' ' + m_location.name + u'?';
}

QString ArchiveLocationSheetModel::countText() const
{
    return NumberFormat::whole(m_livingCount) + u' ' +
           translated(m_livingCount == 1 ? QStringLiteral("living item") : QStringLiteral("living items"));
}

QString ArchiveLocationSheetModel::footer() const
{
    if (m_disposition == QLatin1String("destroy"))
        return translated(QStringLiteral("Mark them destroyed with today's date — queued to Metrc as a destruction."));
    if (!m_destinations.isEmpty())
        return translated(QStringLiteral("Relocate every plant and lot here — queued to Metrc as a plant move."));
    return translated(QStringLiteral("No other spaces to move into. Create one first, or choose Destroy."));
}

bool ArchiveLocationSheetModel::footerIsWarning() const
{
    return m_disposition != QLatin1String("destroy") && m_destinations.isEmpty();
}

QJsonObject ArchiveLocationSheetModel::params() const
{
    QJsonObject p{{QStringLiteral("p_location"), m_location.id}, {QStringLiteral("p_source"), DeviceSource::name()}};
    if (m_livingCount > 0) {
        p.insert(QStringLiteral("p_action"), m_disposition);
        if (m_disposition == QLatin1String("move") && !m_destinationId.isEmpty())
            p.insert(QStringLiteral("p_to_location"), m_destinationId);
    }
    const QString reason = m_reason.trimmed();
    if (!reason.isEmpty())
        p.insert(QStringLiteral("p_reason"), reason);
    return p;
}

void ArchiveLocationSheetModel::refreshLivingCount()
{
    start(refreshLivingCountAsync());
}

QCoro::Task<> ArchiveLocationSheetModel::refreshLivingCountAsync()
{
    if (m_location.id.isEmpty())
        co_return;
    QPointer self(this);
    const LocationDetail space = m_location;
    const SupabaseClient::Query query = farmSpaces(space.premises_id);
    const QJsonObject params{{QStringLiteral("p_premises"), space.premises_id}};
    try {
        SupabaseClient &client = SupabaseClient::shared();
        const QList<LocationDetail> spaces = co_await client.select<LocationDetail>(QStringLiteral("locations"), query);
        const QByteArray body = co_await client.rpc(QStringLiteral("get_location_live_status"), params);
        const qint64 living = livingIn(space.id, spaces, body);
        if (!self)
            co_return;
        setLivingCount(living);
    } catch (...) {
        // The count the presenter gave stands; the backend still refuses an archive
        // that leaves living plants behind.
        logCountFailure(std::current_exception());
    }
}

void ArchiveLocationSheetModel::submit()
{
    if (busy() || confirmDisabled())
        return;
    start(submitAsync());
}

QCoro::Task<> ArchiveLocationSheetModel::submitAsync()
{
    QPointer self(this);
    setErrorText({});
    setBusy(true);
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("archive_location"), params());
        if (!self)
            co_return;
        emit archived();
        setBusy(false);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::localizedDescription(std::current_exception()));
        setBusy(false);
    }
}
