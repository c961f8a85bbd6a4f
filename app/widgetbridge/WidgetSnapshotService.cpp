#include "WidgetSnapshotService.h"

#include "WidgetSnapshotStore.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "widgetbridge/WidgetSnapshots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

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
    QStringList unreadable;
    QStringList absent;
    const QList<WidgetReply::StoredMember> members = WidgetReply::storedMembers(answer, &unreadable, &absent);
    // What the answer no longer holds is not this farm's to show: an earlier
    // farm's copy would stand in for it.
    for (const QString &key : std::as_const(absent))
        WidgetSnapshotStore::remove(key);
    if (!unreadable.isEmpty())
        qCWarning(lcWidgets) << "Widget snapshots: kept the stored" << unreadable << "(the answer's could not be read)";
    for (const WidgetReply::StoredMember &member : members) {
        if (!WidgetSnapshotStore::save(member.key, member.json))
            qCWarning(lcWidgets) << "Widget snapshots: could not store" << member.key;
    }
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
    if (!WidgetSnapshotStore::save(kCachedCertificates, QJsonDocument(snapshot).toJson(QJsonDocument::Compact)))
        qCWarning(lcWidgets) << "Widget snapshots: could not store the certificate list";
    reloadWidgets();
}

void WidgetSnapshotService::clearAll()
{
    m_loads.drop();
    WidgetSnapshotStore::clearAll();
    if (m_dark)
        publishAppearance(*m_dark);
    reloadWidgets();
}

void WidgetSnapshotService::publishAppearance(bool dark)
{
    m_dark = dark;
    // The board draws as the app does and speaks the language chosen in the app.
    const QJsonObject appearance{{QStringLiteral("dark"), dark},
                                 {QStringLiteral("language"), Translator::shared().locale()}};
    if (!WidgetSnapshotStore::save(QStringLiteral("appearance"),
                                   QJsonDocument(appearance).toJson(QJsonDocument::Compact)))
        qCWarning(lcWidgets) << "Widget snapshots: could not store the appearance";
    reloadWidgets();
}

void WidgetSnapshotService::reloadWidgets()
{
    WidgetSnapshotStore::touchReloadStamp();
}
