#include "tasks/TaskRules.h"

#include "shell/Formatting.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace TaskRules {

namespace {

const QString kGeneral = QStringLiteral("general");
const QString kRequest = QStringLiteral("tag_request");
const QString kAssignment = QStringLiteral("tag_assignment");

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// A person as the actor line names them: nothing for no id, else the member's
// name or "A teammate".
std::optional<QString> personName(const std::optional<QString> &id, const Context &c)
{
    if (!id || id->isEmpty())
        return std::nullopt;
    if (c.memberName) {
        if (const auto name = c.memberName(*id); name && !name->isEmpty())
            return name;
    }
    return c.t(QStringLiteral("A teammate"));
}

} // namespace

QString trimmedHorizontally(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isHorizontalSpace(text.at(from)))
        ++from;
    while (to > from && isHorizontalSpace(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

bool isOverdue(const AppTask &task, const QDate &today)
{
    return task.due_date && !task.isClosed() && *task.due_date < today;
}

QString tint(const AppTask &task, const QDate &today)
{
    if (task.status == QLatin1String("completed"))
        return QStringLiteral("mora");
    if (task.status == QLatin1String("cancelled"))
        return QStringLiteral("slate");
    if (isOverdue(task, today))
        return QStringLiteral("red");
    return QStringLiteral("mora");
}

QString symbol(const AppTask &task)
{
    if (task.task_type == kAssignment)
        return QStringLiteral("tag");
    if (task.task_type == kRequest)
        return QStringLiteral("tag.circle");
    return QStringLiteral("checklist");
}

std::optional<QString> subtitle(const AppTask &task, const Context &c)
{
    QStringList parts;
    if (task.location_id && c.locationNames.contains(*task.location_id))
        parts.append(c.locationNames.value(*task.location_id));
    else if (c.farmNames.contains(task.premises_id))
        parts.append(c.farmNames.value(task.premises_id));
    if (task.details) {
        std::optional<qint64> count;
        if (task.details->expected_count)
            count = task.details->expected_count;
        else if (task.details->plant_ids)
            count = task.details->plant_ids->size();
        if (count && *count > 0)
            parts.append(QString::number(*count) + QLatin1Char(' ') +
                         c.t(*count == 1 ? QStringLiteral("plant") : QStringLiteral("plants")));
        if (task.details->note && !task.details->note->isEmpty())
            parts.append(*task.details->note);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

std::optional<DueLabel> dueLabel(const AppTask &task, const Context &c)
{
    if (!task.due_date)
        return std::nullopt;
    const QString date = DateText::abbreviatedDay(*task.due_date, c.locale);
    if (task.isClosed())
        return DueLabel{date, QStringLiteral("faded")};
    const qint64 days = c.today.daysTo(*task.due_date);
    if (days < 0)
        return DueLabel{c.t(QStringLiteral("Overdue")) + QStringLiteral(" — ") + date, QStringLiteral("red")};
    if (days == 0)
        return DueLabel{c.t(QStringLiteral("Due today")), QStringLiteral("amber")};
    if (days == 1)
        return DueLabel{c.t(QStringLiteral("Due tomorrow")), QStringLiteral("amber")};
    return DueLabel{c.t(QStringLiteral("Due")) + QLatin1Char(' ') + date, QStringLiteral("secondary")};
}

std::optional<QString> actorLine(const AppTask &task, const Context &c)
{
    QStringList parts;
    const bool requested = task.details && task.details->requested_by;
    const auto origin = personName(requested ? task.details->requested_by : task.created_by, c);
    if (origin)
        parts.append(c.t(task.task_type == kRequest ? QStringLiteral("Requested by") : QStringLiteral("Created by")) +
                     QLatin1Char(' ') + *origin);
    const auto doneBy = task.status == QLatin1String("completed") ? personName(task.completed_by, c) : std::nullopt;
    if (doneBy)
        parts.append(c.t(QStringLiteral("Done by")) + QLatin1Char(' ') + *doneBy);
    else if (const auto assignee = personName(task.assigned_to, c))
        parts.append(c.t(QStringLiteral("Assigned to")) + QLatin1Char(' ') + *assignee);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

bool canFulfill(const AppTask &task, const QStringList &permissions)
{
    if (task.isClosed())
        return false;
    const bool updatesPlants = permissions.contains(QStringLiteral("plants.update"));
    if (task.task_type == kAssignment)
        return updatesPlants;
    if (task.task_type == kRequest) {
        if (!permissions.contains(QStringLiteral("tags.create")))
            return false;
        const bool listsPlants = task.details && task.details->plant_ids && !task.details->plant_ids->isEmpty();
        return !listsPlants || updatesPlants;
    }
    return false;
}

StatusControl statusControl(const AppTask &task, const QStringList &permissions)
{
    if (canFulfill(task, permissions))
        return StatusControl::FulfilChip;
    if (permissions.contains(QStringLiteral("tasks.update")) && task.task_type == kGeneral && !task.isClosed())
        return StatusControl::StatusMenu;
    return StatusControl::ReadOnlyChip;
}

QString statusTint(const QString &status)
{
    if (status == QLatin1String("completed"))
        return QStringLiteral("mora");
    if (status == QLatin1String("in_progress"))
        return QStringLiteral("amber");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("slate");
    return QStringLiteral("faded");
}

QString statusChipText(const QString &status, const Translate &t)
{
    return t(QString(status).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

QString fulfilChipText(const AppTask &task, const Translate &t)
{
    return t(task.task_type == kAssignment ? QStringLiteral("Assign") : QStringLiteral("Fulfill"));
}

QStringList statusChoices(const QString &status)
{
    QStringList choices;
    if (status != QLatin1String("in_progress"))
        choices.append(QStringLiteral("in_progress"));
    choices.append({QStringLiteral("completed"), QStringLiteral("cancelled")});
    return choices;
}

QJsonObject statusPatch(const QString &status, const QString &userId, const QDateTime &now)
{
    QJsonObject values{{QStringLiteral("status"), status}};
    if (status == QLatin1String("completed")) {
        values.insert(QStringLiteral("completed_by"), userId);
        values.insert(QStringLiteral("completed_at"), now.toUTC().toString(Qt::ISODate));
    }
    return values;
}

bool canCreate(const QString &title, const QString &premisesId)
{
    return !trimmedHorizontally(title).isEmpty() && !premisesId.isEmpty();
}

QJsonObject newTaskRow(const NewTask &task, const QDateTime &now)
{
    QJsonObject row{{QStringLiteral("organization_id"), task.orgId},
                    {QStringLiteral("premises_id"), task.premisesId},
                    {QStringLiteral("task_type"), kGeneral},
                    {QStringLiteral("title"), trimmedHorizontally(task.title)},
                    {QStringLiteral("created_by"), task.userId}};
    if (!task.locationId.isEmpty())
        row.insert(QStringLiteral("location_id"), task.locationId);
    if (task.assignToMe) {
        row.insert(QStringLiteral("assigned_to"), task.userId);
        row.insert(QStringLiteral("assigned_at"), now.toUTC().toString(Qt::ISODate));
    }
    if (task.dueDay)
        row.insert(QStringLiteral("due_date"), task.dueDay->toString(QStringLiteral("yyyy-MM-dd")));
    return row;
}

bool isAssignment(const QString &taskType)
{
    return taskType == kAssignment;
}

QString confirmationLine(bool assignment, std::optional<qint64> tagsUsed, const Translate &t)
{
    // Whole sentences with the number put in after the translation, so that
    // other languages can order and agree them.
    if (!tagsUsed)
        return t(assignment ? QStringLiteral("Assigned tags.") : QStringLiteral("Issued tags."));
    QString pattern;
    if (*tagsUsed == 1)
        pattern = assignment ? t(QStringLiteral("Assigned {0} tag.")) : t(QStringLiteral("Issued {0} tag."));
    else
        pattern = assignment ? t(QStringLiteral("Assigned {0} tags.")) : t(QStringLiteral("Issued {0} tags."));
    return pattern.replace(QStringLiteral("{0}"), QString::number(*tagsUsed));
}

QString fulfilErrorLine(const QString &message, const Translate &t)
{
    if (message.contains(QLatin1String("already assigned")) ||
        message.contains(QLatin1String("already in tag inventory")))
        return t(QStringLiteral("That tag is already in use. Check the number and try again."));
    return message;
}

} // namespace TaskRules
