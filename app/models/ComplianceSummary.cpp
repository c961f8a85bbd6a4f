#include "models/ComplianceSummary.h"

#include "backend/Decoding.h"

ComplianceSummary ComplianceSummary::fromJson(const QJsonObject &o)
{
    ComplianceSummary s;
    s.overdue_count = Decode::integer64(o, QStringLiteral("overdue_count"));
    s.due_soon_count = Decode::integer64(o, QStringLiteral("due_soon_count"));
    s.open_count = Decode::integer64(o, QStringLiteral("open_count"));
    s.next_due_at = Decode::optDate(o, QStringLiteral("next_due_at"));
    s.checklist_total = Decode::integer64(o, QStringLiteral("checklist_total"));
    s.checklist_done = Decode::integer64(o, QStringLiteral("checklist_done"));
    return s;
}
