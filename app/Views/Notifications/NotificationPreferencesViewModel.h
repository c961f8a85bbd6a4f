#pragma once

#include "ScreenModel.h"
#include "VariantRowsModel.h"

#include <QDateTime>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Per kind of notice, the channels that reach this person (in the app, e-mail,
// push), saved at once and put back when the save fails; and the devices that
// receive this person's pushes, each removable. The device list belongs to the
// signed-in person: while a crew operator is unlocked it is not shown.
class NotificationPreferencesViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // [{key, title, subtitle, switches: [{channel, label}]}] in display order.
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    // "kind/channel" -> on: what each switch shows.
    Q_PROPERTY(QVariantMap channels READ channels NOTIFY prefsChanged)
    Q_PROPERTY(QString busyKey READ busyKey NOTIFY busyKeyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // {id, name, nameIsSource, symbol, lastSeen}
    Q_PROPERTY(VariantRowsModel *devices READ devices CONSTANT)
    Q_PROPERTY(bool showDevices READ showDevices NOTIFY devicesShownChanged)

public:
    struct ChannelState
    {
        bool inApp = true;
        bool email = true;
        bool push = true;
        bool operator==(const ChannelState &) const = default;
    };
    struct Device
    {
        QString id;
        QString platform;
        std::optional<QString> display_name;
        std::optional<QDateTime> last_seen_at;
        std::optional<QDateTime> revoked_at;
    };

    explicit NotificationPreferencesViewModel(QObject *parent = nullptr);

    // The kinds in display order, with the channels each offers.
    static const QStringList &kindKeys();

    QVariantList kinds() const;
    QVariantMap channels() const;
    QString busyKey() const { return m_busyKey; }
    bool loading() const { return m_loading; }
    VariantRowsModel *devices() { return &m_deviceRows; }
    bool showDevices() const;
    ChannelState state(const QString &kind) const { return m_prefs.value(kind); }

    Q_INVOKABLE void load();
    // A switch moved: shown at once, saved, put back when the save fails.
    Q_INVOKABLE void setChannel(const QString &kind, const QString &channel, bool on);
    Q_INVOKABLE void revoke(const QString &deviceId);

    QCoro::Task<> loadAll();
    QCoro::Task<> save(QString kind, ChannelState next, ChannelState previous);
    QCoro::Task<> revokeDevice(QString deviceId);

signals:
    void prefsChanged();
    void busyKeyChanged();
    void loadingChanged();
    void devicesShownChanged();

private:
    void setBusyKey(const QString &key);
    void setLoading(bool loading);
    void showDeviceRows();

    QHash<QString, ChannelState> m_prefs;
    QList<Device> m_devices;
    VariantRowsModel m_deviceRows;
    QString m_busyKey;
    bool m_loading = true;
};
