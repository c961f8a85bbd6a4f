#include "AuditTrailViewModel.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>

namespace {
const QStringList kAuditRoles{QStringLiteral("eventId"),  QStringLiteral("symbol"),  QStringLiteral("tint"),
                              QStringLiteral("headline"), QStringLiteral("changes"), QStringLiteral("reason"),
                              QStringLiteral("meta")};

// Built outside the coroutine: GCC 12 cannot hold brace-initialised lists across a co_await.
SupabaseClient::Query auditNamesQuery()
{
    SupabaseClient::Query q;
    q.append({QStringLiteral("select"), QStringLiteral("id,display_name")});
    return q;
}

SupabaseClient::Query auditEventsQuery(const QString &org, const QString &actorId, const QString &entityType,
                                       const QString &entityId, int limit)
{
    SupabaseClient::Query query;
    query.append(
        {QStringLiteral("select"),
         QStringLiteral("id,actor_id,action,entity_type,reason,source,created_at,before_snapshot,after_snapshot")});
    query.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + org});
    if (!actorId.isEmpty()) {
        query.append({QStringLiteral("actor_id"), QStringLiteral("eq.") + actorId});
    } else if (!entityType.isEmpty() && !entityId.isEmpty()) {
        query.append({QStringLiteral("entity_type"), QStringLiteral("eq.") + entityType});
        query.append({QStringLiteral("entity_id"), QStringLiteral("eq.") + entityId});
    }
    query.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    return query;
}

std::optional<AnyJSONObject> auditSnapshot(const QJsonObject &o, const QString &key)
{
    const auto object = Decode::optObject(o, key);
    return object ? std::optional<AnyJSONObject>(AnyJSON::objectFromJson(*object)) : std::nullopt;
}
} // namespace

AuditTrailViewModel::Event AuditTrailViewModel::Event::fromJson(const QJsonObject &o)
{
    Event e;
    e.id = Decode::string(o, QStringLiteral("id"));
    e.actor_id = Decode::optString(o, QStringLiteral("actor_id"));
    e.action = Decode::string(o, QStringLiteral("action"));
    e.entity_type = Decode::optString(o, QStringLiteral("entity_type"));
    e.reason = Decode::optString(o, QStringLiteral("reason"));
    e.source = Decode::optString(o, QStringLiteral("source"));
    e.created_at = Decode::date(o, QStringLiteral("created_at"));
    e.before_snapshot = auditSnapshot(o, QStringLiteral("before_snapshot"));
    e.after_snapshot = auditSnapshot(o, QStringLiteral("after_snapshot"));
    return e;
}

AuditTrailViewModel::AuditTrailViewModel(QObject *parent) : ScreenModel(parent), m_rows(kAuditRoles)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &AuditTrailViewModel::publishRows);
    reloadWhenShown([this] { load(); });
}

void AuditTrailViewModel::setEntityType(const QString &v)
{
    if (v == m_entityType)
        return;
    m_entityType = v;
    emit subjectChanged();
}

void AuditTrailViewModel::setEntityId(const QString &v)
{
    if (v == m_entityId)
        return;
    m_entityId = v;
    emit subjectChanged();
}

void AuditTrailViewModel::setActorId(const QString &v)
{
    if (v == m_actorId)
        return;
    m_actorId = v;
    emit subjectChanged();
}

void AuditTrailViewModel::load()
{
    AppModel *model = AppModel::instance();
    if (!model || model->orgId().isEmpty())
        return;
    start(runLoad(), true);
}

QString AuditTrailViewModel::actorName(const std::optional<QString> &actorId) const
{
    if (!actorId)
        return translated(QStringLiteral("System"));
    if (!m_actorNames.contains(*actorId))
        return m_namesLoaded ? translated(QStringLiteral("Unknown user")) : QStringLiteral("…");
    const QString name = m_actorNames.value(*actorId);
    return name.isEmpty() ? translated(QStringLiteral("Unknown user")) : name;
}

QCoro::Task<> AuditTrailViewModel::runLoad()
{
    const LoadGuard::Ticket ticket = loads().begin();
    AppModel *model = AppModel::instance();
    const SupabaseClient::Query query =
        auditEventsQuery(model ? model->orgId() : QString(), m_actorId, m_entityType, m_entityId, limit());
    m_loading = true;
    emit contentChanged();

    auto &client = SupabaseClient::shared();
    QList<Event> events;
    std::exception_ptr failure;
    try {
        events = co_await client.select<Event>(QStringLiteral("audit_events"), query);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
        m_loading = false;
        emit contentChanged();
        emit loadFinished();
        co_return;
    }
    m_events = events;
    QStringList ids;
    for (const Event &e : std::as_const(m_events))
        if (e.actor_id && !ids.contains(*e.actor_id))
            ids << *e.actor_id;
    if (ids.isEmpty()) {
        m_actorNames.clear();
        m_namesLoaded = true;
        setErrorText({});
        m_loading = false;
        publishRows();
        emit contentChanged();
        emit loadFinished();
        co_return;
    }
    // The rows show at once; names follow.
    m_namesLoaded = false;
    publishRows();
    QHash<QString, QString> names;
    try {
        const QJsonArray profiles = co_await client.selectJsonWhereIn(QStringLiteral("user_profiles"),
                                                                      auditNamesQuery(), QStringLiteral("id"), ids);
        for (const QJsonValue &v : profiles) {
            const QJsonObject o = v.toObject();
            names.insert(
                Decode::string(o, QStringLiteral("id")),
                Decode::optString(o, QStringLiteral("display_name")).value_or(translated(QStringLiteral("Teammate"))));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        m_actorNames = names;
        setErrorText({});
    }
    m_namesLoaded = true;
    m_loading = false;
    publishRows();
    emit contentChanged();
    emit loadFinished();
}

void AuditTrailViewModel::publishRows()
{
    QList<QVariantMap> rows;
    rows.reserve(m_events.size());
    for (const Event &e : std::as_const(m_events)) {
        QStringList meta{actorName(e.actor_id), DateText::abbreviatedDateTime(e.created_at.toLocalTime())};
        if (e.source)
            meta << DeviceSource::label(*e.source);
        rows << QVariantMap{
            {QStringLiteral("eventId"), e.id},
            {QStringLiteral("symbol"), AuditText::symbol(e.action)},
            {QStringLiteral("tint"), AuditText::tint(e.action)},
            {QStringLiteral("headline"), AuditText::actionLabel(e.action, e.entity_type, personMode())},
            {QStringLiteral("changes"), AuditText::diffLines(e.before_snapshot, e.after_snapshot)},
            {QStringLiteral("reason"), e.reason.value_or(QString())},
            {QStringLiteral("meta"), meta.join(QStringLiteral(" · "))},
        };
    }
    m_rows.setRows(rows);
}
