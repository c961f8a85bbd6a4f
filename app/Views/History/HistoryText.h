#pragma once

#include "models/AnyJSON.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One entry of the organization's history feed, decoded strictly: a missing
// required key or a value of the wrong JSON type fails the whole page.
struct HistoryEntry
{
    QString id;
    QString kind;
    QString type;
    QString occurred_at; // as received: it is the next page's cursor
    std::optional<QString> actor_id;
    std::optional<QString> actor;
    std::optional<QString> premises_id;
    std::optional<QString> farm;
    std::optional<int> plant_count;
    std::optional<int> lot_count;
    std::optional<QStringList> from_locations;
    std::optional<QString> to_location;
    std::optional<QStringList> from_stages;
    std::optional<QString> to_stage;
    std::optional<QString> reason;
    std::optional<QString> source;
    std::optional<bool> undoable;
    std::optional<QString> undo_blocked;
    std::optional<bool> undone;
    std::optional<AnyJSONObject> detail;

    static HistoryEntry fromJson(const QJsonObject &o);
    // Entries of different kinds may share an id.
    QString listKey() const { return kind + QLatin1Char('-') + id; }
};

// The reply of get_org_history.
struct HistoryPage
{
    QList<HistoryEntry> entries;
    bool hasMore = false;
    static HistoryPage fromJson(const QByteArray &body);
};

// What get_undo_preview answers.
struct UndoPreview
{
    QString type;
    bool undoable = false;
    std::optional<bool> undone;
    std::optional<QString> blockedReason;
    std::optional<QStringList> bullets;
    std::optional<QString> warning;
    static UndoPreview fromJson(const QByteArray &body);
};

// What undo_history_entry answers; an unreadable reply counts as one without values.
struct UndoResult
{
    std::optional<QString> type;
    std::optional<qint64> plantsRestored;
    std::optional<qint64> lotsRestored;
    std::optional<QString> batchName;
    static UndoResult fromJson(const QByteArray &body);
};

// The texts and rules of the history feed. Summary sentences are built in
// English and shown as built; the other texts are source texts to translate.
namespace HistoryText {

enum class UndoControl { None, Undone, Undo, CantUndo };

// The types that can ever be undone.
const QStringList &reversibleTypes();
// The action filter's choices in order: {value, label}.
QList<QPair<QString, QString>> actionChoices();

QString countLabel(const HistoryEntry &e);
QString summarize(const HistoryEntry &e);
QString typeSymbol(const QString &type);
bool isDestructive(const QString &type);
// Why entries of a type can never be undone from the feed; empty for the reversible types.
QString notUndoableReason(const QString &type);
// The row's blocked reason: the backend's for a reversible plant entry, else the fixed sentence.
std::optional<QString> blockedReason(const HistoryEntry &e);
UndoControl undoControl(const HistoryEntry &e, bool canUpdatePlants);

QString undoTitle(const QString &type);
QString undoConfirmLabel(const QString &type);
// The success sentence, translated piece by piece.
QString undoSuccessFlash(const QString &type, qint64 plants, qint64 lots, const std::optional<QString> &batchName);

std::optional<QDateTime> parseTimestamp(const QString &text);

} // namespace HistoryText

// The audit trail's texts.
namespace AuditText {

const QStringList &ignoredKeys();
// The headline; in a person's trail it also names the kind of record.
QString actionLabel(const QString &action, const std::optional<QString> &entityType, bool personMode);
// Up to four "key: old → new" lines, keys sorted, values compared by their text.
QStringList diffLines(const std::optional<AnyJSONObject> &before, const std::optional<AnyJSONObject> &after);
QString symbol(const QString &action);
QString tint(const QString &action); // "mora", "red" or "amber"

} // namespace AuditText
