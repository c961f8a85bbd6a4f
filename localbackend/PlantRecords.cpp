#include "PlantRecords.h"

#include "TagArithmetic.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace PlantRecords {

namespace {

QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant json(const QJsonObject &o)
{
    return o.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QVariant json(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

} // namespace

QString operation(Database &db, const Operation &op)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO history_operations (id, organization_id, premises_id, kind, type, occurred_at, "
                           "actor_id, plant_count, from_locations, to_location, from_stages, to_stage, reason, source, "
                           "undoable, detail) VALUES (?, ?, ?, 'plant', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
            {id, op.org, orNull(op.premises), op.type, Database::now(), orNull(op.actor), op.plantCount,
             json(op.fromLocations), orNull(op.toLocation), json(op.fromStages), orNull(op.toStage), orNull(op.reason),
             orNull(op.source), json(op.detail)});
    return id;
}

void events(Database &db, const Operation &op, const QString &operationId, const QList<Event> &events)
{
    if (events.isEmpty())
        return;
    // One statement for all events: a procedure may touch thousands of plants.
    QJsonArray rows;
    for (const Event &e : events)
        rows.append(
            QJsonArray{Database::newId(), e.plantId, e.type, e.fromStage, e.toStage, e.fromLocation, e.toLocation});
    db.exec(QStringLiteral("INSERT INTO plant_events (id, organization_id, premises_id, plant_id, operation_id, "
                           "event_type, from_stage, to_stage, from_location_id, to_location_id, reason, source, "
                           "actor_id, occurred_at) SELECT json_extract(value, '$[0]'), ?1, ?2, "
                           "json_extract(value, '$[1]'), ?3, json_extract(value, '$[2]'), "
                           "nullif(json_extract(value, '$[3]'), ''), nullif(json_extract(value, '$[4]'), ''), "
                           "nullif(json_extract(value, '$[5]'), ''), nullif(json_extract(value, '$[6]'), ''), ?4, ?5, "
                           "?6, ?7 FROM json_each(?8)"),
            {op.org, orNull(op.premises), operationId, orNull(op.reason), orNull(op.source), orNull(op.actor),
             Database::now(), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
}

void eventsFor(Database &db, const Operation &op, const QString &operationId, const QString &eventType,
               const QStringList &plantIds, const QString &toStage, const QString &toLocation, const QJsonObject &data)
{
    db.exec(QStringLiteral("INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, "
                           "event_type, from_stage, to_stage, from_location_id, to_location_id, reason, source, "
                           "actor_id, occurred_at, bulk_plant_count, data) "
                           "SELECT p.organization_id, p.premises_id, p.id, ?, ?, p.lifecycle_stage, "
                           "coalesce(?, p.lifecycle_stage), p.location_id, coalesce(?, p.location_id), ?, ?, ?, ?, "
                           "?, ? FROM plants p WHERE p.id IN (SELECT value FROM json_each(?))"),
            {operationId, eventType, orNull(toStage), orNull(toLocation), orNull(op.reason), orNull(op.source),
             orNull(op.actor), Database::now(), plantIds.size(), json(data), json(plantIds)});
}

QString queue(Database &db, const QueueEntry &entry)
{
    const QString id = Database::newId();
    const QString now = Database::now();
    const QString due = QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                        QStringLiteral("000+00:00");
    db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, license_id, "
                           "location_id, event_type, status, metrc_due_at, payload, performed_by, occurred_at, "
                           "recorded_in_tilmora_at, notes, created_at, source_entity_type, source_entity_id) "
                           "VALUES (?, ?, ?, (SELECT license_id FROM premises WHERE id = ?), ?, ?, 'ready_for_entry', "
                           "?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, entry.org, orNull(entry.premises), entry.premises, orNull(entry.location), entry.eventType, due,
             json(entry.payload), orNull(entry.performedBy), now, now, orNull(entry.notes), now,
             orNull(entry.sourceEntityType), orNull(entry.sourceEntityId)});
    return id;
}

void audit(Database &db, const QString &org, const QString &actor, const QString &action, const QString &entityType,
           const QString &entityId, const QString &reason, const QString &source, const QJsonObject &before,
           const QJsonObject &after)
{
    db.exec(QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, entity_id, "
                           "reason, source, created_at, before_snapshot, after_snapshot) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {Database::newId(), org, orNull(actor), action, entityType, orNull(entityId), orNull(reason),
             orNull(source), Database::now(), json(before), json(after)});
}

QJsonArray tagList(QStringList tags, qint64 untagged)
{
    // Tags of one prefix and digit run sort by their number.
    static const QRegularExpression shape(QStringLiteral("^(.*?)([0-9]+)$"));
    struct Tag
    {
        QString prefix;
        qint64 number = -1;
        QString text;
    };
    QList<Tag> parsed;
    for (const QString &t : tags) {
        const auto m = shape.match(t);
        Tag tag{QString(), -1, t};
        if (m.hasMatch() && m.capturedLength(2) <= 18)
            tag = {m.captured(1), m.captured(2).toLongLong(), t};
        parsed.append(tag);
    }
    std::sort(parsed.begin(), parsed.end(), [](const Tag &a, const Tag &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return a.number != b.number ? a.number < b.number : a.text < b.text;
    });
    QJsonArray out;
    for (qsizetype i = 0; i < parsed.size();) {
        qsizetype j = i;
        while (j + 1 < parsed.size() && TagArithmetic::nextTag(parsed[j].text) == parsed[j + 1].text)
            ++j;
        out.append(j == i ? parsed[i].text : parsed[i].text + QStringLiteral(" through ") + parsed[j].text);
        i = j + 1;
    }
    if (untagged > 0)
        out.append(QStringLiteral("untagged (%1)").arg(untagged));
    return out;
}

QString textParam(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    return v.isString() ? v.toString().trimmed() : QString();
}

} // namespace PlantRecords
