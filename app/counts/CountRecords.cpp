#include "CountRecords.h"
#include "backend/FilterText.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"
#include "models/NumberText.h"
#include "models/ReadableLabel.h"
#include "shell/Formatting.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Counts {

namespace {

QString eq(const QString &value)
{
    return QStringLiteral("eq.") + value;
}

const QString kSessionColumns =
    QStringLiteral("id,premises_id,title,status,started_by,started_at,completed_at,notes,premises(name)");
const QString kDash = QStringLiteral("\u2014");

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

CountSession::PremisesName CountSession::PremisesName::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("name"))};
}

CountSession CountSession::fromJson(const QJsonObject &o)
{
    CountSession s;
    s.id = Decode::string(o, QStringLiteral("id"));
    s.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    s.title = Decode::string(o, QStringLiteral("title"));
    s.status = Decode::string(o, QStringLiteral("status"));
    s.started_by = Decode::optString(o, QStringLiteral("started_by"));
    s.started_at = Decode::date(o, QStringLiteral("started_at"));
    s.completed_at = Decode::optDate(o, QStringLiteral("completed_at"));
    s.notes = Decode::optString(o, QStringLiteral("notes"));
    s.premises = Decode::optNested<PremisesName>(o, QStringLiteral("premises"));
    return s;
}

CountEntry CountEntry::fromJson(const QJsonObject &o)
{
    CountEntry e;
    e.id = Decode::string(o, QStringLiteral("id"));
    e.location_id = Decode::string(o, QStringLiteral("location_id"));
    e.expected_count = Decode::optInteger64(o, QStringLiteral("expected_count"));
    e.counted_count = Decode::optInteger64(o, QStringLiteral("counted_count"));
    e.counted_at = Decode::optDate(o, QStringLiteral("counted_at"));
    return e;
}

CountDiscrepancy::EntryRef CountDiscrepancy::EntryRef::fromJson(const QJsonObject &o)
{
    return {Decode::optString(o, QStringLiteral("entity_ref"))};
}

CountDiscrepancy CountDiscrepancy::fromJson(const QJsonObject &o)
{
    CountDiscrepancy d;
    d.id = Decode::string(o, QStringLiteral("id"));
    d.title = Decode::string(o, QStringLiteral("title"));
    d.expected_value = Decode::optNumber(o, QStringLiteral("expected_value"));
    d.physical_value = Decode::optNumber(o, QStringLiteral("physical_value"));
    d.difference = Decode::optNumber(o, QStringLiteral("difference"));
    d.severity = Decode::string(o, QStringLiteral("severity"));
    d.status = Decode::string(o, QStringLiteral("status"));
    d.root_cause = Decode::optString(o, QStringLiteral("root_cause"));
    d.resolved_at = Decode::optDate(o, QStringLiteral("resolved_at"));
    d.entry = Decode::optNested<EntryRef>(o, QStringLiteral("entry"));
    return d;
}

EntryCount EntryCount::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("session_id")), Decode::optInteger64(o, QStringLiteral("counted_count"))};
}

Recon Recon::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::optString(o, QStringLiteral("physical_count_session_id"))};
}

Disc Disc::fromJson(const QJsonObject &o)
{
    return {Decode::optString(o, QStringLiteral("session_id"))};
}

SpaceName SpaceName::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("name"))};
}

// --- Texts -------------------------------------------------------------------------------

QString countText(std::optional<double> value)
{
    if (!value)
        return kDash;
    const double v = *value;
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (std::fmod(v, 1.0) != 0.0) {
        // Shortest round-trip digits; an exponent only for magnitudes below 0.0001
        // (a fraction never reaches the magnitudes where the exponent form starts above).
        const double magnitude = std::fabs(v);
        if (magnitude < 1e-4)
            return QString::number(v, 'e', QLocale::FloatingPointShortest);
        return QString::number(v, 'f', QLocale::FloatingPointShortest);
    }
    // Whole values inside the signed 64-bit range read as integers; -0 reads 0.
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return QString::number(qint64(v));
    return QString::number(v, 'f', 0);
}

QString label(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    return translated(readableLabel(stored));
}

bool isSettled(const QString &status)
{
    return status == QLatin1String("resolved") || status == QLatin1String("approved");
}

QString severityTone(const QString &severity)
{
    if (severity == QLatin1String("critical") || severity == QLatin1String("high"))
        return QStringLiteral("red");
    if (severity == QLatin1String("medium"))
        return QStringLiteral("amber");
    return QStringLiteral("mora");
}

std::optional<qint64> typedCount(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    return decimalInteger(text.mid(begin, end - begin));
}

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

// --- Orders ------------------------------------------------------------------------------

QList<CountEntry> sortedEntries(const QList<CountEntry> &entries, const QHash<QString, QString> &names)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    QList<QPair<QString, CountEntry>> keyed;
    keyed.reserve(entries.size());
    for (const CountEntry &e : entries)
        keyed.append({names.value(e.location_id), e});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    QList<CountEntry> out;
    out.reserve(keyed.size());
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

// --- The sessions list -------------------------------------------------------------------

QHash<QString, Extras> extrasFor(const QList<CountSession> &sessions, const ExtrasInput &input)
{
    QHash<QString, qint64> perRecon;
    for (const Disc &d : input.discs)
        if (d.session_id)
            ++perRecon[*d.session_id];
    // A later reconciliation of the same count replaces an earlier one's number.
    QHash<QString, qint64> perSession;
    for (const Recon &r : input.recons)
        if (r.physical_count_session_id)
            perSession.insert(*r.physical_count_session_id, perRecon.value(r.id, 0));

    QHash<QString, qint64> totals;
    QHash<QString, qint64> counted;
    if (input.entries)
        for (const EntryCount &e : *input.entries) {
            ++totals[e.session_id];
            if (e.counted_count)
                ++counted[e.session_id];
        }

    QHash<QString, Extras> out;
    for (const CountSession &s : sessions) {
        Extras x;
        if (input.entries) {
            x.total = totals.value(s.id, 0);
            x.counted = counted.value(s.id, 0);
        }
        if (input.canReadReconciliation && !input.reconciliationFailed && s.status == kCompleted)
            x.discrepancies = perSession.value(s.id, 0);
        x.discrepanciesFailed = input.canReadReconciliation && input.reconciliationFailed;
        out.insert(s.id, x);
    }
    return out;
}

QString idList(const QStringList &ids)
{
    return FilterText::inList(ids);
}

Query sessionsQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm)
{
    Query q{{QStringLiteral("select"), kSessionColumns},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("order"), QStringLiteral("started_at.desc")},
            {QStringLiteral("limit"), QStringLiteral("50")}};
    if (farm)
        q.append(*farm);
    return q;
}

Query sessionQuery(const QString &orgId, const QString &sessionId)
{
    return {{QStringLiteral("select"), kSessionColumns},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("id"), eq(sessionId)}};
}

Query entriesQuery(const QString &sessionId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,location_id,expected_count,counted_count,counted_at")},
            {QStringLiteral("session_id"), eq(sessionId)}};
}

Query spaceNamesQuery(const QString &premisesId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name")}, {QStringLiteral("premises_id"), eq(premisesId)}};
}

Query startSpacesQuery(const QString &orgId, const QString &premisesId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
            {QStringLiteral("organization_id"), eq(orgId)},
            {QStringLiteral("premises_id"), eq(premisesId)},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

Query reconciliationQuery(const QString &sessionId)
{
    return {{QStringLiteral("select"), QStringLiteral("id")},
            {QStringLiteral("physical_count_session_id"), eq(sessionId)},
            {QStringLiteral("limit"), QStringLiteral("1")}};
}

Query discrepanciesQuery(const QString &reconciliationId)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,title,expected_value,physical_value,difference,severity,status,root_cause,resolved_at,"
                            "entry:reconciliation_entries(entity_ref)")},
            {QStringLiteral("session_id"), eq(reconciliationId)},
            {QStringLiteral("order"), QStringLiteral("created_at")}};
}

Query entryCountsQuery(const QStringList &sessionIds)
{
    return {{QStringLiteral("select"), QStringLiteral("session_id,counted_count")},
            {QStringLiteral("session_id"), idList(sessionIds)}};
}

Query reconciliationsQuery(const QStringList &sessionIds)
{
    return {{QStringLiteral("select"), QStringLiteral("id,physical_count_session_id")},
            {QStringLiteral("physical_count_session_id"), idList(sessionIds)}};
}

Query discrepancyCountsQuery(const QStringList &reconciliationIds)
{
    return {{QStringLiteral("select"), QStringLiteral("session_id")},
            {QStringLiteral("session_id"), idList(reconciliationIds)}};
}

// --- Procedures --------------------------------------------------------------------------

QJsonObject recordParams(const QString &sessionId, const QString &locationId, qint64 counted)
{
    return {{QStringLiteral("p_session"), sessionId},
            {QStringLiteral("p_location"), locationId},
            {QStringLiteral("p_counted"), counted}};
}

QJsonObject completeParams(const QString &sessionId)
{
    return {{QStringLiteral("p_session"), sessionId}};
}

QJsonObject resolveParams(const QString &discrepancyId, const QString &reason)
{
    return {{QStringLiteral("p_discrepancy"), discrepancyId}, {QStringLiteral("p_resolution"), trimmedText(reason)}};
}

QJsonObject startParams(const QString &premisesId, bool allSpaces, const QSet<QString> &picked,
                        const QStringList &listed, const QString &note)
{
    QJsonObject params{{QStringLiteral("p_premises"), premisesId}};
    if (!allSpaces) {
        QJsonArray ids;
        for (const QString &id : listed)
            if (picked.contains(id))
                ids.append(id);
        params.insert(QStringLiteral("p_location_ids"), ids);
    }
    const QString trimmed = trimmedText(note);
    if (!trimmed.isEmpty())
        params.insert(QStringLiteral("p_note"), trimmed);
    return params;
}

std::optional<QString> startedSessionId(const QByteArray &reply)
{
    // A top-level JSON text, read inside an array so that exactly one value is allowed.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + reply + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1 ||
        !doc.array().first().isString())
        return std::nullopt;
    return doc.array().first().toString();
}

std::optional<qint64> completedDiscrepancyCount(const QByteArray &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return std::nullopt;
    try {
        return Decode::integer64(doc.object(), QStringLiteral("discrepancy_count"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

QString completionMessage(std::optional<qint64> discrepancies)
{
    if (!discrepancies)
        return translated(QStringLiteral("Count completed."));
    if (*discrepancies == 0)
        return translated(QStringLiteral("Count completed — every space matched Tilmora."));
    return translated(QStringLiteral("Count completed —")) + u' ' + QString::number(*discrepancies) + u' ' +
           (*discrepancies == 1 ? translated(QStringLiteral("discrepancy found."))
                                : translated(QStringLiteral("discrepancies found.")));
}

// --- Summary -----------------------------------------------------------------------------

QString placeOf(const CountDiscrepancy &d, const QHash<QString, QString> &names)
{
    if (d.entry && d.entry->entity_ref) {
        const auto found = names.constFind(*d.entry->entity_ref);
        if (found != names.constEnd())
            return found.value();
    }
    return d.title;
}

QString shownTitle(const CountSession &session)
{
    static const QRegularExpression serverTitle(QStringLiteral("^(.+) count (\\d{4}-\\d{2}-\\d{2})$"));
    const auto m = serverTitle.match(session.title);
    const QDate day = m.hasMatch() ? QDate::fromString(m.captured(2), Qt::ISODate) : QDate();
    if (!day.isValid() || (session.premises && session.premises->name != m.captured(1)))
        return session.title;
    return translatedWith(
        QStringLiteral("{0} count {1}"),
        {m.captured(1),
         DateText::abbreviatedDate(day.startOfDay(), Translator::formatsFor(Translator::shared().locale()))});
}

QString summaryText(const SummaryInput &in)
{
    if (!in.session)
        return {};
    const CountSession &s = *in.session;
    QStringList lines{shownTitle(s)};
    const QString farm = s.premises ? s.premises->name : QString();
    lines.append(farm.isEmpty() ? label(in.status) : farm + QStringLiteral(" \u00B7 ") + label(in.status));
    lines.append(translated(QStringLiteral("Started")) + u' ' + DateText::abbreviatedDateTime(s.started_at));
    if (s.completed_at)
        lines.append(translated(QStringLiteral("Completed")) + u' ' + DateText::abbreviatedDateTime(*s.completed_at));
    if (s.notes && !s.notes->isEmpty())
        lines.append(translated(QStringLiteral("Note")) + QStringLiteral(": ") + *s.notes);
    lines.append(QString());

    qint64 countedEntries = 0;
    for (const CountEntry &e : in.entries)
        if (e.counted_count)
            ++countedEntries;
    lines.append(translated(QStringLiteral("Spaces")) + QStringLiteral(" (") + QString::number(countedEntries) + u'/' +
                 QString::number(in.entries.size()) + QStringLiteral("):"));
    for (const CountEntry &e : sortedEntries(in.entries, in.names)) {
        const auto name = in.names.constFind(e.location_id);
        const QString space = name != in.names.constEnd() ? name.value() : translated(QStringLiteral("Unknown space"));
        const QString expected = e.expected_count ? QString::number(*e.expected_count) : kDash;
        lines.append(QStringLiteral("- ") +
                     (e.counted_count
                          ? translatedWith(QStringLiteral("{0}: expected {1}, counted {2}"),
                                           {space, expected, QString::number(*e.counted_count)})
                          : translatedWith(QStringLiteral("{0}: expected {1}, not counted"), {space, expected})));
    }

    if (in.status == kCompleted && in.canReadReconciliation) {
        lines.append(QString());
        if (in.discrepancyLoad == DiscrepancyLoad::Failed) {
            lines.append(translated(QStringLiteral("Discrepancies could not be loaded.")));
        } else if (in.discrepancyLoad == DiscrepancyLoad::Loading) {
            lines.append(translated(QStringLiteral("Discrepancies are still loading.")));
        } else if (!in.discrepancies.isEmpty()) {
            lines.append(translated(QStringLiteral("Discrepancies")) + QStringLiteral(" (") +
                         QString::number(in.discrepancies.size()) + QStringLiteral("):"));
            for (const CountDiscrepancy &d : in.discrepancies)
                lines.append(QStringLiteral("- ") +
                             translatedWith(QStringLiteral("{0}: expected {1}, counted {2}, difference {3}"),
                                            {placeOf(d, in.names), countText(d.expected_value),
                                             countText(d.physical_value), countText(d.difference)}) +
                             QStringLiteral(" \u2014 ") + label(d.severity) + QStringLiteral(", ") + label(d.status));
        } else {
            lines.append(translated(QStringLiteral("No discrepancies — every space matched Tilmora.")));
        }
    }
    lines.append(QString());
    lines.append(translated(QStringLiteral("Shared from Tilmora")));
    return lines.join(u'\n');
}

} // namespace Counts
