#pragma once

#include "AnyJSON.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One Metrc entry task, a row of `metrc_submission_queue`.
struct QueueItem
{
    QString id;
    QString event_type;
    QString status;
    std::optional<QString> premises_id;
    std::optional<QDateTime> metrc_due_at;
    std::optional<QDateTime> manually_entered_at;
    std::optional<QDateTime> verified_at;
    std::optional<QStringList> missing_fields;
    std::optional<AnyJSONObject> payload;
    std::optional<QString> entered_by;
    std::optional<QString> verified_by;
    std::optional<QString> performed_by;
    std::optional<QString> ignored_by;
    std::optional<QDateTime> ignored_at;
    std::optional<QString> license_id;
    std::optional<QDateTime> occurred_at;
    std::optional<QDateTime> recorded_in_tilmora_at;
    std::optional<QString> instructions;
    std::optional<QString> notes;
    std::optional<QDateTime> created_at;
    std::optional<QString> sod_override_reason;

    static QueueItem fromJson(const QJsonObject &o);
    QJsonObject toJson() const;

    // Statuses of tasks still waiting for work, and of closed ones.
    static const QStringList &openStatuses();
    static const QStringList &closedStatuses();
};

// One English sentence for the task, the actor's name in front when given
// ("Crew Lead moved 12 plants from Veg A to Bloom 2").
QString queueItemSummary(const QueueItem &item, const std::optional<QString> &actor = std::nullopt);
// The label of a Metrc entry's payload field, as a source text to translate:
// the fields the backend writes have reviewed labels ("wet_weight_g" ->
// "Wet weight (g)"); any other key reads as its words, a gram suffix as "(g)".
QString queueFieldLabel(const QString &key);
// One line about a task's plant tags in the language chosen now: counts of pending
// tags, or the first tags ("A1 through A9" reads "A1 a A9" in Spanish).
QString summarizePlantTags(const QStringList &tags);
// One entry of a payload's `plant_tags` in the language chosen now: a run "A through B"
// with its word translated, a tag alone as it is.
QString plantTagEntryText(const QString &entry);
// How many tags the payload's tag entries hold: a run "A through B" as many as it
// spans, a single tag one; "untagged" entries none.
qint64 assignedTagCount(const QStringList &entries);
// The lowest and highest official tag the task names, or none.
std::optional<QString> queueTagRangeLabel(const QueueItem &item);
