#include "DesktopNotices.h"

#include "NoticeText.h"
#include "PushManager.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// At most this many notices are shown from one look: after a long sleep the
// inbox is the place to read them.
constexpr int kPerPoll = 5;

} // namespace

DesktopNotices &DesktopNotices::shared()
{
    static DesktopNotices notices;
    return notices;
}

DesktopNotices::DesktopNotices()
{
    m_timer.setInterval(60 * 1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void DesktopNotices::start(const QString &orgId)
{
    stop();
    if (orgId.isEmpty())
        return;
    m_orgId = orgId;
    m_timer.start();
    poll();
}

void DesktopNotices::stop()
{
    m_timer.stop();
    m_orgId.clear();
    m_seenUpTo.clear();
    m_primed = false;
    ++m_generation;
}

QCoro::Task<> DesktopNotices::poll()
{
    if (m_orgId.isEmpty())
        co_return;
    const quint64 generation = m_generation;
    const bool primed = m_primed;
    SupabaseClient::Query query{
        {QStringLiteral("select"), QStringLiteral("id,kind,title,body,data,created_at")},
        {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_orgId},
    };
    if (primed && !m_seenUpTo.isEmpty())
        query.append({QStringLiteral("created_at"), QStringLiteral("gt.") + m_seenUpTo});
    query.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
    query.append({QStringLiteral("limit"), QString::number(primed ? kPerPoll : 1)});
    QJsonArray rows;
    try {
        rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("notifications"), query);
    } catch (...) {
        // The next look tries again; the inbox reports trouble with the backend.
        co_return;
    }
    if (generation != m_generation)
        co_return;
    m_primed = true;
    if (rows.isEmpty())
        co_return;
    m_seenUpTo = rows.first().toObject().value(QStringLiteral("created_at")).toString();
    if (!primed)
        co_return;
    // Oldest first, as they arrived.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const QJsonObject row = rows.at(i).toObject();
        // Worded as the inbox words them: reviewed patterns, dates in the person's form.
        const QLocale formats = Translator::formatsFor(Translator::shared().locale());
        const QString kind = row.value(QStringLiteral("kind")).toString();
        const QString title = NoticeText::local(row.value(QStringLiteral("title")).toString(), formats, kind);
        const QString body = NoticeText::local(row.value(QStringLiteral("body")).toString(), formats, kind);
        const QJsonObject payload = row.value(QStringLiteral("data")).toObject();
        emit arrived(row.value(QStringLiteral("id")).toString(), title, body, payload);
        show(title, body, payload);
    }
}

bool DesktopNotices::serviceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

void DesktopNotices::show(const QString &title, const QString &body, const QJsonObject &payload)
{
    if (!serviceAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_connected) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
        m_connected = true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notice texts are plain: the service may read markup in the body, so it is escaped.
    call << QGuiApplication::applicationDisplayName() << uint(0) << QString() << title << body.toHtmlEscaped()
         << QStringList{QStringLiteral("default"), Translator::shared().t(QStringLiteral("Open"))} << QVariantMap()
         << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, payload](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_shown.insert(reply.value(), payload);
        w->deleteLater();
    });
}

void DesktopNotices::actionInvoked(uint id, const QString &action)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || action != QLatin1String("default"))
        return;
    PushManager::shared().handlePayload(*it);
}

void DesktopNotices::closed(uint id, uint)
{
    m_shown.remove(id);
}
