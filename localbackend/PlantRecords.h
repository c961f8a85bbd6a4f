#pragma once

#include "Database.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a procedure that changes plants or spaces leaves behind, written inside
// the procedure's own transaction: the history operation and per-plant events,
// the audit row and the Metrc entry that the compliance queue works from.
namespace PlantRecords {

// The stages in which a plant still grows somewhere.
inline const char *const kDeadStages = "('harvested', 'destroyed', 'transferred', 'removed', 'archived')";

struct Operation
{
    QString org;
    QString premises;
    QString actor;
    QString type; // "planted", "moved", "destroyed", "merged", ...
    qint64 plantCount = 0;
    QStringList fromLocations;
    QString toLocation;
    QStringList fromStages;
    QString toStage;
    QString reason;
    QString source;
    QJsonObject detail;
};
// Writes a history_operations row; gives its id.
QString operation(Database &db, const Operation &op);

struct Event
{
    QString plantId;
    QString type; // "created", "moved", "destroyed", "merged", ...
    QString fromStage;
    QString toStage;
    QString fromLocation;
    QString toLocation;
};
// One plant_events row per event, tied to the operation.
void events(Database &db, const Operation &op, const QString &operationId, const QList<Event> &events);
// The same for many plants in one statement: one event of `eventType` per plant of
// `plantIds`, read from the plants' rows as they are before the change (from stage
// and space), to `toStage` and `toLocation` where given (else unchanged), with
// `data` as the event's data when not empty.
void eventsFor(Database &db, const Operation &op, const QString &operationId, const QString &eventType,
               const QStringList &plantIds, const QString &toStage = {}, const QString &toLocation = {},
               const QJsonObject &data = {});

struct QueueEntry
{
    QString org;
    QString premises;
    QString location; // the space whose open entries count it
    QString eventType;
    QJsonObject payload;
    QString performedBy;
    QString sourceEntityType;
    QString sourceEntityId;
    QString notes;
};
// A ready-for-entry Metrc queue row due within a day, with the farm's licence.
QString queue(Database &db, const QueueEntry &entry);

// One audit_events row; empty snapshots are left null.
void audit(Database &db, const QString &org, const QString &actor, const QString &action, const QString &entityType,
           const QString &entityId, const QString &reason, const QString &source, const QJsonObject &before = {},
           const QJsonObject &after = {});

// The payload's `plant_tags`: runs of consecutive tags as "A through B", single
// tags as they are, and "untagged (N)" for plants without one.
QJsonArray tagList(QStringList tags, qint64 untagged);

// A trimmed text parameter, empty when absent or not a text.
QString textParam(const QJsonObject &params, const QString &key);

} // namespace PlantRecords
