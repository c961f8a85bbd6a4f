#include "NotificationPreferencesViewModel.h"

#include "NotificationRules.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QPointer>

namespace {

struct KindInfo
{
    const char *key;
    const char *title;
    const char *subtitle;
    QStringList channels;
};

const QList<KindInfo> &kindTable()
{
    static const QList<KindInfo> table{
        {"metrc_queue",
         "Metrc entry tasks",
         "Meaningful queue items needing Metrc entry — harvests, plants created, packages, destructions (not every "
         "plant move)",
         {QStringLiteral("inApp"), QStringLiteral("push"), QStringLiteral("email")}},
        {"certificate_expiration",
         "Certificate & license expirations",
         "A tracked certificate is due to expire",
         {QStringLiteral("push"), QStringLiteral("email")}},
        {"water_report_due",
         "Water report reminders",
         "A weekly tank level reading is overdue",
         {QStringLiteral("push"), QStringLiteral("email")}},
        {"tag_request_nudge",
         "Tag request nudges",
         "Someone is waiting on you to issue plant or package tags",
         {QStringLiteral("inApp"), QStringLiteral("push")}},
        {"org_notice", "Organization notices", "Broadcast announcements from your admins", {QStringLiteral("email")}},
    };
    return table;
}

QString channelLabel(const QString &channel)
{
    if (channel == QLatin1String("inApp"))
        return QStringLiteral("In-app");
    if (channel == QLatin1String("email"))
        return QStringLiteral("Email");
    return QStringLiteral("Push");
}

bool channelValue(const NotificationPreferencesViewModel::ChannelState &s, const QString &channel)
{
    if (channel == QLatin1String("inApp"))
        return s.inApp;
    if (channel == QLatin1String("email"))
        return s.email;
    return s.push;
}

QString currentOrgId()
{
    AppModel *app = AppModel::instance();
    return app ? app->orgId() : QString();
}

// Built outside the coroutines: GCC 12 cannot keep braced JSON lists across a suspension.
QJsonArray preferenceRow(const QString &userId, const QString &kind,
                         const NotificationPreferencesViewModel::ChannelState &s)
{
    QJsonObject row;
    row.insert(QStringLiteral("organization_id"), currentOrgId());
    row.insert(QStringLiteral("user_id"), userId);
    row.insert(QStringLiteral("kind"), kind);
    row.insert(QStringLiteral("in_app"), s.inApp);
    row.insert(QStringLiteral("email"), s.email);
    row.insert(QStringLiteral("push"), s.push);
    return QJsonArray{row};
}

QJsonObject revokedNow()
{
    QJsonObject values;
    values.insert(QStringLiteral("revoked_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return values;
}

} // namespace

NotificationPreferencesViewModel::NotificationPreferencesViewModel(QObject *parent)
    : ScreenModel(parent), m_deviceRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("nameIsSource"),
                                         QStringLiteral("symbol"), QStringLiteral("lastSeen")})
{
    for (const QString &key : kindKeys())
        m_prefs.insert(key, {});
    reloadWhenShown([this] { load(); });
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::actingSessionChanged, this, &NotificationPreferencesViewModel::devicesShownChanged);
}

const QStringList &NotificationPreferencesViewModel::kindKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const KindInfo &info : kindTable())
            k.append(QString::fromLatin1(info.key));
        return k;
    }();
    return keys;
}

QVariantList NotificationPreferencesViewModel::kinds() const
{
    QVariantList out;
    for (const KindInfo &info : kindTable()) {
        const QString key = QString::fromLatin1(info.key);
        QVariantList switches;
        for (const QString &channel : info.channels)
            switches.append(
                QVariantMap{{QStringLiteral("channel"), channel}, {QStringLiteral("label"), channelLabel(channel)}});
        out.append(QVariantMap{{QStringLiteral("key"), key},
                               {QStringLiteral("title"), QString::fromUtf8(info.title)},
                               {QStringLiteral("subtitle"), QString::fromUtf8(info.subtitle)},
                               {QStringLiteral("switches"), switches}});
    }
    return out;
}

QVariantMap NotificationPreferencesViewModel::channels() const
{
    QVariantMap out;
    for (const KindInfo &info : kindTable()) {
        const QString key = QString::fromLatin1(info.key);
        const ChannelState s = m_prefs.value(key);
        for (const QString &channel : {QStringLiteral("inApp"), QStringLiteral("email"), QStringLiteral("push")})
            out.insert(key + u'/' + channel, channelValue(s, channel));
    }
    return out;
}

bool NotificationPreferencesViewModel::showDevices() const
{
    return !SupabaseClient::shared().operatorSession().has_value();
}

void NotificationPreferencesViewModel::load()
{
    // Nobody signed in (a view shown alone): nothing to read.
    if (!AppModel::instance() || AppModel::instance()->orgId().isEmpty()) {
        setLoading(false);
        return;
    }
    start(loadAll(), true);
}

QCoro::Task<> NotificationPreferencesViewModel::loadAll()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    setLoading(true);
    SupabaseClient &client = SupabaseClient::shared();
    // Only this person's rows: another member's choices must never be taken for theirs.
    const QString userId = client.actingUserId();
    const bool withDevices = showDevices();
    try {
        SupabaseClient::Query prefsQuery;
        prefsQuery.append({QStringLiteral("select"), QStringLiteral("kind,in_app,email,push")});
        prefsQuery.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + currentOrgId()});
        prefsQuery.append({QStringLiteral("user_id"), QStringLiteral("eq.") + userId});
        auto prefsRead = client.selectJson(QStringLiteral("notification_preferences"), prefsQuery);
        std::optional<QCoro::Task<QJsonArray>> devicesRead;
        if (withDevices) {
            SupabaseClient::Query devicesQuery;
            devicesQuery.append(
                {QStringLiteral("select"), QStringLiteral("id,platform,display_name,last_seen_at,revoked_at")});
            devicesQuery.append({QStringLiteral("user_id"), QStringLiteral("eq.") + userId});
            devicesQuery.append({QStringLiteral("order"), QStringLiteral("last_seen_at.desc.nullslast")});
            devicesRead.emplace(client.selectJson(QStringLiteral("devices"), devicesQuery));
        }
        const QJsonArray prefRows = co_await std::move(prefsRead);
        QJsonArray deviceRows;
        if (devicesRead)
            deviceRows = co_await std::move(*devicesRead);
        if (!self || !ticket)
            co_return;
        QHash<QString, ChannelState> prefs;
        for (const QString &key : kindKeys())
            prefs.insert(key, {});
        for (qsizetype i = 0; i < prefRows.size(); ++i) {
            const QJsonObject o = prefRows.at(i).toObject();
            prefs.insert(Decode::string(o, QStringLiteral("kind")),
                         {Decode::boolean(o, QStringLiteral("in_app")), Decode::boolean(o, QStringLiteral("email")),
                          Decode::boolean(o, QStringLiteral("push"))});
        }
        QList<Device> devices;
        for (qsizetype i = 0; i < deviceRows.size(); ++i) {
            const QJsonObject o = deviceRows.at(i).toObject();
            devices.append({Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("platform")),
                            Decode::optString(o, QStringLiteral("display_name")),
                            Decode::optDate(o, QStringLiteral("last_seen_at")),
                            Decode::optDate(o, QStringLiteral("revoked_at"))});
        }
        m_prefs = std::move(prefs);
        m_devices = std::move(devices);
        emit prefsChanged();
        showDeviceRows();
        setErrorText({});
        setLoading(false);
    } catch (...) {
        if (self && ticket)
            setLoading(false);
        throw;
    }
}

void NotificationPreferencesViewModel::setChannel(const QString &kind, const QString &channel, bool on)
{
    if (!m_prefs.contains(kind) || m_busyKey == kind)
        return;
    const ChannelState previous = m_prefs.value(kind);
    ChannelState next = previous;
    if (channel == QLatin1String("inApp"))
        next.inApp = on;
    else if (channel == QLatin1String("email"))
        next.email = on;
    else if (channel == QLatin1String("push"))
        next.push = on;
    else
        return;
    m_prefs.insert(kind, next);
    emit prefsChanged();
    start(save(kind, next, previous));
}

QCoro::Task<> NotificationPreferencesViewModel::save(QString kind, ChannelState next, ChannelState previous)
{
    QPointer self(this);
    setBusyKey(kind);
    SupabaseClient &client = SupabaseClient::shared();
    const QJsonArray rows = preferenceRow(client.actingUserId(), kind, next);
    QString failure;
    try {
        co_await client.upsert(QStringLiteral("notification_preferences"), rows,
                               QStringLiteral("organization_id,user_id,kind"));
    } catch (...) {
        failure = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_prefs.insert(kind, previous);
        emit prefsChanged();
        setErrorText(translated(QStringLiteral("Couldn't save that change — reverted.")) + QStringLiteral(" (") +
                     failure + u')');
    }
    setBusyKey({});
}

void NotificationPreferencesViewModel::revoke(const QString &deviceId)
{
    start(revokeDevice(deviceId));
}

QCoro::Task<> NotificationPreferencesViewModel::revokeDevice(QString deviceId)
{
    QPointer self(this);
    SupabaseClient::Query query;
    query.append({QStringLiteral("id"), QStringLiteral("eq.") + deviceId});
    co_await SupabaseClient::shared().patch(QStringLiteral("devices"), query, revokedNow());
    if (!self)
        co_return;
    m_devices.removeIf([&deviceId](const Device &d) { return d.id == deviceId; });
    showDeviceRows();
}

void NotificationPreferencesViewModel::setBusyKey(const QString &key)
{
    if (m_busyKey == key)
        return;
    m_busyKey = key;
    emit busyKeyChanged();
}

void NotificationPreferencesViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void NotificationPreferencesViewModel::showDeviceRows()
{
    QList<QVariantMap> rows;
    for (const Device &d : std::as_const(m_devices)) {
        if (d.revoked_at)
            continue;
        const QString lastSeen =
            d.last_seen_at ? translated(QStringLiteral("Last active")) + u' ' +
                                 DateText::abbreviatedDateTime(*d.last_seen_at,
                                                               Translator::formatsFor(Translator::shared().locale()))
                           : translated(QStringLiteral("Never used"));
        rows.append({{QStringLiteral("id"), d.id},
                     {QStringLiteral("name"), NotificationRules::deviceName(d.display_name, d.platform)},
                     {QStringLiteral("nameIsSource"), NotificationRules::deviceNameIsSourceText(d.display_name)},
                     {QStringLiteral("symbol"), NotificationRules::deviceSymbol(d.platform)},
                     {QStringLiteral("lastSeen"), lastSeen}});
    }
    m_deviceRows.setRows(std::move(rows));
}
