#include "PushManager.h"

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
