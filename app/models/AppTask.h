#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One row of `tasks`: a general task, a tag request or a tag assignment.
// Decoded strictly: a required column missing or null, or any value of the
// wrong type (`details` included), fails the whole reply.
struct AppTask
{
    struct Details
    {
        std::optional<qint64> expected_count;
        std::optional<QStringList> plant_ids;
        std::optional<QString> note;
        std::optional<QString> requested_by;

        static Details fromJson(const QJsonObject &o);
        bool operator==(const Details &) const = default;
    };

    QString id;
    QString task_type;
    QString title;
    // The only field that changes in memory (a status change).
    QString status;
    std::optional<QDate> due_date;
    std::optional<QString> assigned_to;
    QString premises_id;
    std::optional<QString> location_id;
    QDateTime created_at;
    std::optional<QString> created_by;
    std::optional<QString> completed_by;
    std::optional<QDateTime> completed_at;
    std::optional<Details> details;

    // The columns every task read selects, in the order the reads send them.
    static QString selectColumns();
    static AppTask fromJson(const QJsonObject &o);

    bool isClosed() const;
    // The people the task mentions, for resolving their names: the requester
    // (else the creator), the assignee, the completer; absent ones left out,
    // duplicates and empty ids kept.
    QStringList actorIds() const;
    bool operator==(const AppTask &) const = default;
};
