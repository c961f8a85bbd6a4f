#pragma once

#include <QObject>
#include <QString>

// Holds the deep links that notifications ask for until the screen that handles
// them clears them. This desktop build has no remote push service: register()
// and didRegister() record nothing, but the inbox and tests drive the same ids.
class PushManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pendingCertificateId READ pendingCertificateId WRITE setPendingCertificateId NOTIFY
                   pendingCertificateIdChanged)
    Q_PROPERTY(
        QString pendingQueueItemId READ pendingQueueItemId WRITE setPendingQueueItemId NOTIFY pendingQueueItemIdChanged)
    Q_PROPERTY(QString pendingFarmId READ pendingFarmId WRITE setPendingFarmId NOTIFY pendingFarmIdChanged)
    Q_PROPERTY(QString pendingTaskId READ pendingTaskId WRITE setPendingTaskId NOTIFY pendingTaskIdChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)

public:
    static PushManager &shared();

    // Empty means none.
    QString pendingCertificateId() const { return m_pendingCertificateId; }
    QString pendingQueueItemId() const { return m_pendingQueueItemId; }
    QString pendingFarmId() const { return m_pendingFarmId; }
    QString pendingTaskId() const { return m_pendingTaskId; }
    QString orgId() const { return m_orgId; }

    void setPendingCertificateId(const QString &id);
    void setPendingQueueItemId(const QString &id);
    void setPendingFarmId(const QString &id);
    void setPendingTaskId(const QString &id);
    void setOrgId(const QString &id);

    // Asks for notification permission and registers the device; without a
    // push service on this platform it only counts the request.
    void registerForPush();
    int registrationRequests() const { return m_registrationRequests; }

    Q_INVOKABLE void clearPendingDeepLinks();

signals:
    void pendingCertificateIdChanged();
    void pendingQueueItemIdChanged();
    void pendingFarmIdChanged();
    void pendingTaskIdChanged();
    void orgIdChanged();

private:
    explicit PushManager(QObject *parent = nullptr);

    QString m_pendingCertificateId;
    QString m_pendingQueueItemId;
    QString m_pendingFarmId;
    QString m_pendingTaskId;
    QString m_orgId;
    int m_registrationRequests = 0;
};
