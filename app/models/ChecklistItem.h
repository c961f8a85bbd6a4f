#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One item of a farm's Metrc prep checklist (get_compliance_checklist).
// `due_date` is kept as the text received: it is sent back unchanged.
struct ChecklistItem
{
    QString template_key;
    QString title;
    std::optional<QString> description;
    QString cadence;
    QString severity;
    qint64 sort_order = 0;
    QString due_date;
    bool completed = false;
    std::optional<QDateTime> completed_at;
    std::optional<QString> notes;

    static ChecklistItem fromJson(const QJsonObject &o);
    bool operator==(const ChecklistItem &) const = default;
};
