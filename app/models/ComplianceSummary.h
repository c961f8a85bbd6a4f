#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// One row of get_compliance_summary: a farm's Metrc deadlines and today's checklist.
struct ComplianceSummary
{
    qint64 overdue_count = 0;
    qint64 due_soon_count = 0;
    qint64 open_count = 0;
    std::optional<QDateTime> next_due_at;
    qint64 checklist_total = 0;
    qint64 checklist_done = 0;

    bool allDone() const { return checklist_done == checklist_total; }

    static ComplianceSummary fromJson(const QJsonObject &o);
    bool operator==(const ComplianceSummary &) const = default;
};
