#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcorotask.h>

// Holds the deep links that notifications ask for until the screen that handles
// them clears them, and writes this device's push registration. On Linux no push
// service hands out a token, so didRegister() is never reached in normal use; a
// notice shown on the desktop while the app runs routes through the same
// payload handling as a tapped push.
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

    // A tapped notification's payload: sets the one pending id of the first key
    // holding a string (queue_item_id, certificate_id, task_id, premises_id) and
    // clears the other three; a payload with none of them changes nothing.
    void handlePayload(const QJsonObject &payload);
    // The raw token the push service delivered: uploaded as lower-case hex.
    void didRegister(const QByteArray &deviceToken);
    // Writes this device's row for the signed-in person with `values` laid over
    // it; nothing while a crew operator is unlocked or nobody is signed in.
    // Failures are dropped: the next registration sends the token again.
    QCoro::Task<> upsertDevice(QJsonObject values);

    static QString tokenHex(const QByteArray &token);
    // This machine's identifier for the device row: a digest of the machine id
    // and the app's own salt (the raw machine id never leaves the machine), in
    // upper-case UUID form; "unknown-device" without a machine id.
    static QString deviceIdentifier(const QByteArray &machineId);
    static QString deviceIdentifier();
    // The platform tag of this build's device rows.
    static QString platformTag();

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
