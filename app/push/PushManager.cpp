#include "PushManager.h"

#include "backend/SupabaseClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QSysInfo>
#include <QUuid>

PushManager::PushManager(QObject *parent) : QObject(parent) {}

PushManager &PushManager::shared()
{
    static PushManager manager;
    return manager;
}

#define TL_SETTER(setter, member, signal)                                                                              \
    void PushManager::setter(const QString &value)                                                                     \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }

TL_SETTER(setPendingCertificateId, m_pendingCertificateId, pendingCertificateIdChanged)
TL_SETTER(setPendingQueueItemId, m_pendingQueueItemId, pendingQueueItemIdChanged)
TL_SETTER(setPendingFarmId, m_pendingFarmId, pendingFarmIdChanged)
TL_SETTER(setPendingTaskId, m_pendingTaskId, pendingTaskIdChanged)
TL_SETTER(setOrgId, m_orgId, orgIdChanged)
#undef TL_SETTER

void PushManager::registerForPush()
{
    ++m_registrationRequests;
}

void PushManager::clearPendingDeepLinks()
{
    setPendingCertificateId({});
    setPendingQueueItemId({});
    setPendingFarmId({});
    setPendingTaskId({});
}

void PushManager::handlePayload(const QJsonObject &payload)
{
    const auto text = [&payload](const char *key) {
        const QJsonValue v = payload.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    const std::optional<QString> queue = text("queue_item_id"), certificate = text("certificate_id"),
                                 task = text("task_id"), farm = text("premises_id");
    QString q, c, t, f;
    if (queue)
        q = *queue;
    else if (certificate)
        c = *certificate;
    else if (task)
        t = *task;
    else if (farm)
        f = *farm;
    else
        return;
    setPendingCertificateId(c);
    setPendingQueueItemId(q);
    setPendingFarmId(f);
    setPendingTaskId(t);
}

QString PushManager::tokenHex(const QByteArray &token)
{
    return QString::fromLatin1(token.toHex());
}

QString PushManager::deviceIdentifier(const QByteArray &machineId)
{
    if (machineId.trimmed().isEmpty())
        return QStringLiteral("unknown-device");
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("tilmora-push-device:") + machineId, QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(digest.left(16)).toString(QUuid::WithoutBraces).toUpper();
}

QString PushManager::deviceIdentifier()
{
    return deviceIdentifier(QSysInfo::machineUniqueId());
}

QString PushManager::platformTag()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

void PushManager::didRegister(const QByteArray &deviceToken)
{
    upsertDevice(QJsonObject{{QStringLiteral("apns_token"), tokenHex(deviceToken)}});
}

namespace {

// Built outside the coroutine: GCC 12 cannot keep braced lists across a suspension.
QJsonObject deviceRow(const QString &userId, const QString &orgId, const QJsonObject &values)
{
    QJsonObject row{{QStringLiteral("user_id"), userId},
                    {QStringLiteral("device_identifier"), PushManager::deviceIdentifier()},
                    {QStringLiteral("platform"), PushManager::platformTag()},
                    {QStringLiteral("apns_environment"), QStringLiteral("production")},
                    {QStringLiteral("last_seen_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    if (!orgId.isEmpty())
        row.insert(QStringLiteral("organization_id"), orgId);
    for (auto it = values.begin(); it != values.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace

QCoro::Task<> PushManager::upsertDevice(QJsonObject values)
{
    SupabaseClient &client = SupabaseClient::shared();
    if (client.operatorSession() || !client.masterSession())
        co_return;
    QJsonArray rows;
    rows.append(deviceRow(client.masterSession()->userId, m_orgId, values));
    try {
        co_await client.upsert(QStringLiteral("devices"), rows, QStringLiteral("user_id,device_identifier"));
    } catch (...) {
        // Dropped on purpose: the token is sent again at the next registration.
    }
}
