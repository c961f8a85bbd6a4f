#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One official tag of a farm's stock, a row of `tag_inventory`. The three time
// fields are kept as the exact text the backend sent.
struct TagInventoryRow
{
    QString id;
    QString uid;
    QString tag_type;
    QString status;
    std::optional<QString> assigned_entity_type;
    std::optional<QString> assigned_entity_id;
    std::optional<QString> received_date;
    std::optional<QString> premises_id;
    std::optional<QString> issued_by;
    std::optional<QString> issued_at;
    std::optional<QString> assigned_by;
    std::optional<QString> assigned_at;

    // The columns the inventory read selects, in this order.
    static const QString kColumns;

    static TagInventoryRow fromJson(const QJsonObject &o);
    // Absent optional fields are left out.
    QJsonObject toJson() const;
    // Who issued and who assigned the tag, issued_by first; absent ones dropped.
    QStringList actorIds() const;
    bool operator==(const TagInventoryRow &) const = default;
};

size_t qHash(const TagInventoryRow &row, size_t seed = 0);

// An open restock request, a "tag_request" row of `tasks`.
struct TagRequestTask
{
    struct Details
    {
        std::optional<qint64> expected_tags;
        std::optional<qint64> expected_count;
        std::optional<QString> tag_kind;
        std::optional<QDateTime> last_nudge_at;

        static Details fromJson(const QJsonObject &o);
        QJsonObject toJson() const;
    };

    QString id;
    QString title;
    QString status;
    std::optional<QString> assigned_to;
    QDateTime created_at;
    std::optional<Details> details;

    static const QString kColumns;

    static TagRequestTask fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
    // "plant" or "package" when the details name exactly one of them.
    std::optional<QString> kindLabel() const;
};

// The tag inventory screen's last loaded state as the screen cache keeps it.
struct TagsSnapshot
{
    QList<TagInventoryRow> tags;
    QList<TagRequestTask> requests;
    QHash<QString, QString> locationByTag;

    static TagsSnapshot fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

// A run of consecutively numbered available tags of one kind.
struct AvailableRange
{
    QString kind;
    QString first;
    QString last;
    qint64 count = 1;
    bool operator==(const AvailableRange &) const = default;
};

// The rows whose status is exactly "available", folded into runs: sorted stably
// by kind, then by tag, both in code-point order (AB100 before AB98), and a row
// joins the run before it when it is the next tag of the same kind.
QList<AvailableRange> availableRanges(const QList<TagInventoryRow> &rows);
