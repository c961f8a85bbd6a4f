#pragma once

#include "backend/SupabaseClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The rows of physical counting and the rules the count screens share: how a
// count value and a stored status read, the order of a count's spaces, the
// numbers of the sessions list, what the procedures are sent and what their
// replies mean, and the plain-text summary of a count. Required keys that are
// missing or null, and values of another JSON type, fail the whole read.
namespace Counts {

using Query = SupabaseClient::Query;

// One row of `physical_count_sessions`, with its farm's name embedded.
struct CountSession
{
    struct PremisesName
    {
        QString name;
        static PremisesName fromJson(const QJsonObject &o);
    };
    QString id;
    QString premises_id;
    QString title;
    QString status;
    std::optional<QString> started_by;
    QDateTime started_at;
    std::optional<QDateTime> completed_at;
    std::optional<QString> notes;
    std::optional<PremisesName> premises;
    static CountSession fromJson(const QJsonObject &o);
};

// One space of a count: the plants expected there and, once recorded, counted.
struct CountEntry
{
    QString id;
    QString location_id;
    std::optional<qint64> expected_count;
    std::optional<qint64> counted_count; // 0 is a count
    std::optional<QDateTime> counted_at;
    static CountEntry fromJson(const QJsonObject &o);
};

// One row of `discrepancies` with the reconciliation entry that names its space.
struct CountDiscrepancy
{
    struct EntryRef
    {
        std::optional<QString> entity_ref;
        static EntryRef fromJson(const QJsonObject &o);
    };
    QString id;
    QString title;
    std::optional<double> expected_value;
    std::optional<double> physical_value;
    std::optional<double> difference;
    QString severity;
    QString status;
    std::optional<QString> root_cause;
    std::optional<QDateTime> resolved_at;
    std::optional<EntryRef> entry;
    static CountDiscrepancy fromJson(const QJsonObject &o);
};

// The small rows the list and the session screen read beside the records.
struct EntryCount
{
    QString session_id;
    std::optional<qint64> counted_count;
    static EntryCount fromJson(const QJsonObject &o);
};
struct Recon
{
    QString id;
    std::optional<QString> physical_count_session_id;
    static Recon fromJson(const QJsonObject &o);
};
struct Disc
{
    std::optional<QString> session_id;
    static Disc fromJson(const QJsonObject &o);
};
struct SpaceName
{
    QString id;
    QString name;
    static SpaceName fromJson(const QJsonObject &o);
};

inline const QString kSessions = QStringLiteral("physical_count_sessions");
inline const QString kEntries = QStringLiteral("physical_count_entries");
inline const QString kReconciliations = QStringLiteral("reconciliation_sessions");
inline const QString kDiscrepancies = QStringLiteral("discrepancies");
inline const QString kLocations = QStringLiteral("locations");
inline const QString kInProgress = QStringLiteral("in_progress");
inline const QString kCompleted = QStringLiteral("completed");

// --- Texts -------------------------------------------------------------------------------
// A count value as the discrepancy screens write it: "—" for none, a whole value
// without fraction (-0 reads 0), any other value in its shortest exact decimal form
// (2.5, 1e-05, nan, inf).
QString countText(std::optional<double> value);
// A stored status or severity as a label ("in_progress" -> "In Progress"), translated.
QString label(const QString &stored);
// Settled discrepancies show their resolution and offer no resolve action.
bool isSettled(const QString &status);
// "red", "amber" or "mora" by exact comparison: critical and high, medium, anything else.
QString severityTone(const QString &severity);
// The floor count a row's field holds: blanks and tabs around it ignored, then an
// optional sign and ASCII digits only; none for anything else.
std::optional<qint64> typedCount(const QString &text);
// The one trim of a free text (note, resolution): white space and line breaks at both ends.
QString trimmedText(const QString &text);

// --- Orders ------------------------------------------------------------------------------
// A count's entries by space name, case-insensitively in the current locale with digits
// compared as text ("Bay 10" before "Bay 2"); unnamed spaces first; stable.
QList<CountEntry> sortedEntries(const QList<CountEntry> &entries, const QHash<QString, QString> &names);

// --- The sessions list -------------------------------------------------------------------
struct Extras
{
    std::optional<qint64> counted;
    std::optional<qint64> total;
    std::optional<qint64> discrepancies;
    bool discrepanciesFailed = false;
    bool operator==(const Extras &) const = default;
};
// What the list's cards show, from at most three batched reads. Absent lists are
// reads that failed (the entries) or that were not made or failed (the reconciliation).
struct ExtrasInput
{
    std::optional<QList<EntryCount>> entries;
    bool canReadReconciliation = false;
    bool reconciliationFailed = false;
    QList<Recon> recons;
    QList<Disc> discs;
};
QHash<QString, Extras> extrasFor(const QList<CountSession> &sessions, const ExtrasInput &input);
// "in.(a,b,c)"
QString idList(const QStringList &ids);

Query sessionsQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm);
Query sessionQuery(const QString &orgId, const QString &sessionId);
Query entriesQuery(const QString &sessionId);
Query spaceNamesQuery(const QString &premisesId);
Query startSpacesQuery(const QString &orgId, const QString &premisesId);
Query reconciliationQuery(const QString &sessionId);
Query discrepanciesQuery(const QString &reconciliationId);
// The list's three batched reads.
Query entryCountsQuery(const QStringList &sessionIds);
Query reconciliationsQuery(const QStringList &sessionIds);
Query discrepancyCountsQuery(const QStringList &reconciliationIds);

// --- Procedures --------------------------------------------------------------------------
inline const QString kStartProcedure = QStringLiteral("start_physical_count");
inline const QString kRecordProcedure = QStringLiteral("record_count_entry");
inline const QString kCompleteProcedure = QStringLiteral("complete_physical_count");
inline const QString kResolveProcedure = QStringLiteral("resolve_discrepancy");
QJsonObject recordParams(const QString &sessionId, const QString &locationId, qint64 counted);
QJsonObject completeParams(const QString &sessionId);
// The reason trimmed of white space and line breaks, the same trim the form's button tests.
QJsonObject resolveParams(const QString &discrepancyId, const QString &reason);
// The parameters of `start_physical_count`: the picked spaces only while picking, and
// only those still listed; the trimmed note only when something is left.
QJsonObject startParams(const QString &premisesId, bool allSpaces, const QSet<QString> &picked,
                        const QStringList &listed, const QString &note);
// The new count's id from the reply: one JSON text, else none.
std::optional<QString> startedSessionId(const QByteArray &reply);
// `discrepancy_count` from the completion reply: a JSON integer, else none.
std::optional<qint64> completedDiscrepancyCount(const QByteArray &reply);
// The flash after a completion; a reply that said nothing reads as a plain "Count completed.".
QString completionMessage(std::optional<qint64> discrepancies);

// --- Summary -----------------------------------------------------------------------------
enum class DiscrepancyLoad { Loading, Loaded, Failed };
struct SummaryInput
{
    std::optional<CountSession> session;
    QString status;
    QList<CountEntry> entries;
    QHash<QString, QString> names;
    QList<CountDiscrepancy> discrepancies;
    DiscrepancyLoad discrepancyLoad = DiscrepancyLoad::Loaded;
    bool canReadReconciliation = false;
};
// The count as plain text, lines joined by "\n" with none after the last.
QString summaryText(const SummaryInput &in);

// A count's title as the app shows it. The server names a count it starts
// "<farm> count <YYYY-MM-DD>": that name reads in the person's language, its
// date in their form ("Conteo de Ridge Farm del 17 dic 2026"); a title given
// otherwise shows as it is.
QString shownTitle(const CountSession &session);
// Where a discrepancy is: its space's name when known, else its title.
QString placeOf(const CountDiscrepancy &d, const QHash<QString, QString> &names);

} // namespace Counts
