#include "WidgetSnapshotService.h"

#include "SnapshotStore.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWidgets, "tilmora.widgets")

namespace {
const QString kCachedCertificates = QStringLiteral("cached_certificates");
}

WidgetSnapshotService &WidgetSnapshotService::shared()
{
    static WidgetSnapshotService service;
    return service;
}

QString WidgetSnapshotService::storePath()
{
    return SnapshotStore::sharedFolder() + QStringLiteral("/snapshots.ini");
}

QString WidgetSnapshotService::reloadStampPath()
{
    return SnapshotStore::sharedFolder() + QStringLiteral("/reload.stamp");
}

QString WidgetSnapshotService::storedKey(const QString &member)
{
    return member + QStringLiteral("_snapshot");
}

QCoro::Task<> WidgetSnapshotService::refresh(QString orgId, std::optional<QString> premisesId)
{
    if (orgId.isEmpty())
        co_return;
    QJsonObject params{{QStringLiteral("p_org"), orgId}};
    if (premisesId)
        params.insert(QStringLiteral("p_premises"), *premisesId);
    const LoadGuard::Ticket ticket = m_loads.begin();
    const QString userId = SupabaseClient::shared().actingUserId();
    QJsonObject answer;
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("get_widget_snapshots"), params);
        // Signed out, cleared or overtaken (another farm or organization) meanwhile.
        if (!ticket || SupabaseClient::shared().actingUserId() != userId)
            co_return;
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject()) {
            qCWarning(lcWidgets) << "Widget snapshots: the answer is not an object";
            co_return;
        }
        answer = doc.object();
    } catch (...) {
        qCWarning(lcWidgets) << "Widget snapshots failed:" << UserFacingError::message(std::current_exception());
        co_return;
    }
    QDir().mkpath(SnapshotStore::sharedFolder());
    QSettings store(storePath(), QSettings::IniFormat);
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it) {
        // A null member keeps what was stored; snapshots are objects or lists.
        if (!it.value().isObject() && !it.value().isArray())
            continue;
        const QByteArray json = it.value().isObject()
                                    ? QJsonDocument(it.value().toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact);
        store.setValue(storedKey(it.key()), QString::fromUtf8(json));
    }
    store.sync();
    reloadWidgets();
}

void WidgetSnapshotService::saveCertificates(const QList<Certificate> &certificates)
{
    QList<Certificate> kept;
    for (const Certificate &c : certificates)
        if (c.status != QLatin1String("renewed") && c.status != QLatin1String("archived"))
            kept.append(c);
    std::stable_sort(kept.begin(), kept.end(), [](const Certificate &a, const Certificate &b) {
        if (a.expiration_date && b.expiration_date)
            return *a.expiration_date < *b.expiration_date;
        if (a.expiration_date || b.expiration_date)
            return a.expiration_date.has_value();
        return a.title < b.title;
    });
    QJsonArray rows;
    for (const Certificate &c : kept.mid(0, 20)) {
        QJsonObject row{{QStringLiteral("id"), c.id},
                        {QStringLiteral("title"), c.title},
                        {QStringLiteral("kind"), c.kind},
                        {QStringLiteral("status"), c.status}};
        if (c.expiration_date)
            row.insert(QStringLiteral("expiration"), c.expiration_date->toString(QStringLiteral("yyyy-MM-dd")));
        rows.append(row);
    }
    const QJsonObject snapshot{{QStringLiteral("certificates"), rows},
                               {QStringLiteral("updated_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    QDir().mkpath(SnapshotStore::sharedFolder());
    QSettings store(storePath(), QSettings::IniFormat);
    store.setValue(kCachedCertificates, QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact)));
    store.sync();
    reloadWidgets();
}

void WidgetSnapshotService::clearAll()
{
    m_loads.drop();
    if (QFile::exists(storePath())) {
        QSettings store(storePath(), QSettings::IniFormat);
        store.clear();
        store.remove(kCachedCertificates);
        store.sync();
    }
    reloadWidgets();
}

void WidgetSnapshotService::reloadWidgets()
{
    QDir().mkpath(SnapshotStore::sharedFolder());
    QFile stamp(reloadStampPath());
    if (stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        stamp.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8());
}
