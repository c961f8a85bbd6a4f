#pragma once

#include "models/AppTask.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a task row says and offers, what the task writes send, and the lines
// the fulfilment sheet shows: pure rules over one task and what the app knows
// (rights, the acting user, farm, space and member names, today).
namespace TaskRules {

using Translate = std::function<QString(const QString &)>;
using MemberName = std::function<std::optional<QString>(const QString &)>;

struct Context
{
    QStringList permissions;
    // The keys held on one farm; a task's actions follow its own farm's. Without
    // it, `permissions` holds everywhere.
    std::function<QStringList(const QString &farmId)> permissionsOn;
    QStringList permissionsFor(const QString &farmId) const
    {
        return permissionsOn ? permissionsOn(farmId) : permissions;
    }
    QString userId;
    QHash<QString, QString> farmNames;     // farm id -> name
    QHash<QString, QString> locationNames; // space id -> name (the loaded spaces)
    MemberName memberName;                 // a member's display name, when known
    Translate t;
    QDate today;
    QLocale locale;
};

// The trailing control of a row.
enum class StatusControl { FulfilChip, StatusMenu, ReadOnlyChip };

// Colours by name; the view maps them onto the palette ("mora", "amber",
// "red", "slate", and for texts "secondary" and "faded").
struct DueLabel
{
    QString text;
    QString tone;
};

// Spaces, tabs and the other Unicode space separators removed at both ends;
// line breaks stay.
QString trimmedHorizontally(const QString &text);

bool isOverdue(const AppTask &task, const QDate &today);
QString tint(const AppTask &task, const QDate &today);
QString symbol(const AppTask &task);
std::optional<QString> subtitle(const AppTask &task, const Context &c);
std::optional<DueLabel> dueLabel(const AppTask &task, const Context &c);
std::optional<QString> actorLine(const AppTask &task, const Context &c);
bool canFulfill(const AppTask &task, const QStringList &permissions);
StatusControl statusControl(const AppTask &task, const QStringList &permissions);
QString statusTint(const QString &status);
// The status as its chip names it: "_" read as a blank, translated.
QString statusChipText(const QString &status, const Translate &t);
QString fulfilChipText(const AppTask &task, const Translate &t);
// The menu's choices for a status: "in_progress" (Start, unless started),
// "completed", "cancelled".
QStringList statusChoices(const QString &status);

// The values of a status change: the status, and for a completion the
// completer and the time (the server records its own clock and checks the
// completer against the caller).
QJsonObject statusPatch(const QString &status, const QString &userId, const QDateTime &now);

// The new task's row: the five columns always sent, then the space, the
// assignee with the assignment time, and the due day ("yyyy-MM-dd").
struct NewTask
{
    QString orgId;
    QString userId;
    QString premisesId;
    QString title;
    QString locationId;
    bool assignToMe = false;
    std::optional<QDate> dueDay;
};
bool canCreate(const QString &title, const QString &premisesId);
QJsonObject newTaskRow(const NewTask &task, const QDateTime &now);

// Whether the task is fulfilled by assigning tags to its plants (else by
// issuing tags for a request).
bool isAssignment(const QString &taskType);
// "Assigned 3 tags." / "Issued 1 tag."; without a count that could be read,
// the line names no number.
QString confirmationLine(bool assignment, std::optional<qint64> tagsUsed, const Translate &t);
// The user-facing line of a failed fulfilment: a taken tag is said plainly.
QString fulfilErrorLine(const QString &message, const Translate &t);

} // namespace TaskRules
