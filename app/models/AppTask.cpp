#include "models/AppTask.h"

#include "backend/Decoding.h"

AppTask::Details AppTask::Details::fromJson(const QJsonObject &o)
{
    Details d;
    d.expected_count = Decode::optInteger64(o, QStringLiteral("expected_count"));
    d.plant_ids = Decode::optStringArray(o, QStringLiteral("plant_ids"));
    d.note = Decode::optString(o, QStringLiteral("note"));
    d.requested_by = Decode::optString(o, QStringLiteral("requested_by"));
    return d;
}

QString AppTask::selectColumns()
{
    return QStringLiteral("id,task_type,title,status,due_date,assigned_to,premises_id,location_id,created_at,"
                          "created_by,completed_by,completed_at,details");
}

AppTask AppTask::fromJson(const QJsonObject &o)
{
    AppTask t;
    t.id = Decode::string(o, QStringLiteral("id"));
    t.task_type = Decode::string(o, QStringLiteral("task_type"));
    t.title = Decode::string(o, QStringLiteral("title"));
    t.status = Decode::string(o, QStringLiteral("status"));
    t.due_date = Decode::optCalendarDate(o, QStringLiteral("due_date"));
    t.assigned_to = Decode::optString(o, QStringLiteral("assigned_to"));
    t.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    t.location_id = Decode::optString(o, QStringLiteral("location_id"));
    t.created_at = Decode::date(o, QStringLiteral("created_at"));
    t.created_by = Decode::optString(o, QStringLiteral("created_by"));
    t.completed_by = Decode::optString(o, QStringLiteral("completed_by"));
    t.completed_at = Decode::optDate(o, QStringLiteral("completed_at"));
    t.details = Decode::optNested<Details>(o, QStringLiteral("details"));
    return t;
}

bool AppTask::isClosed() const
{
    return status == QLatin1String("completed") || status == QLatin1String("cancelled");
}

QStringList AppTask::actorIds() const
{
    QStringList ids;
    if (details && details->requested_by)
        ids.append(*details->requested_by);
    else if (created_by)
        ids.append(*created_by);
    if (assigned_to)
        ids.append(*assigned_to);
    if (completed_by)
        ids.append(*completed_by);
    return ids;
}
