#include "models/ChecklistItem.h"

#include "backend/Decoding.h"

ChecklistItem ChecklistItem::fromJson(const QJsonObject &o)
{
    ChecklistItem i;
    i.template_key = Decode::string(o, QStringLiteral("template_key"));
    i.title = Decode::string(o, QStringLiteral("title"));
    i.description = Decode::optString(o, QStringLiteral("description"));
    i.cadence = Decode::string(o, QStringLiteral("cadence"));
    i.severity = Decode::string(o, QStringLiteral("severity"));
    i.sort_order = Decode::integer64(o, QStringLiteral("sort_order"));
    i.due_date = Decode::string(o, QStringLiteral("due_date"));
    i.completed = Decode::boolean(o, QStringLiteral("completed"));
    i.completed_at = Decode::optDate(o, QStringLiteral("completed_at"));
    i.notes = Decode::optString(o, QStringLiteral("notes"));
    return i;
}
