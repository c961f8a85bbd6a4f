#include "HistoryText.h"

#include "ActivityWords.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"
#include "models/ReadableLabel.h"
#include "shell/AppModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QJsonObject historyReplyObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                            QStringLiteral("The reply is not a JSON object."));
    return doc.object();
}

} // namespace

HistoryEntry HistoryEntry::fromJson(const QJsonObject &o)
{
    HistoryEntry e;
    e.id = Decode::string(o, QStringLiteral("id"));
    e.kind = Decode::string(o, QStringLiteral("kind"));
    e.type = Decode::string(o, QStringLiteral("type"));
    e.occurred_at = Decode::string(o, QStringLiteral("occurred_at"));
    e.actor_id = Decode::optString(o, QStringLiteral("actor_id"));
    e.actor = Decode::optString(o, QStringLiteral("actor"));
    e.premises_id = Decode::optString(o, QStringLiteral("premises_id"));
    e.farm = Decode::optString(o, QStringLiteral("farm"));
    e.plant_count = Decode::optInteger(o, QStringLiteral("plant_count"));
    e.lot_count = Decode::optInteger(o, QStringLiteral("lot_count"));
    e.from_locations = Decode::optStringArray(o, QStringLiteral("from_locations"));
    e.to_location = Decode::optString(o, QStringLiteral("to_location"));
    e.from_stages = Decode::optStringArray(o, QStringLiteral("from_stages"));
    e.to_stage = Decode::optString(o, QStringLiteral("to_stage"));
    e.reason = Decode::optString(o, QStringLiteral("reason"));
    e.source = Decode::optString(o, QStringLiteral("source"));
    e.undoable = Decode::optBoolean(o, QStringLiteral("undoable"));
    e.undo_blocked = Decode::optString(o, QStringLiteral("undo_blocked"));
    e.undone = Decode::optBoolean(o, QStringLiteral("undone"));
    if (const auto detail = Decode::optObject(o, QStringLiteral("detail")))
        e.detail = AnyJSON::objectFromJson(*detail);
    return e;
}

HistoryPage HistoryPage::fromJson(const QByteArray &body)
{
    const QJsonObject o = historyReplyObject(body);
    HistoryPage page;
    page.entries = Decode::rows<HistoryEntry>(Decode::array(o, QStringLiteral("entries")));
    page.hasMore = Decode::boolean(o, QStringLiteral("has_more"));
    return page;
}

UndoPreview UndoPreview::fromJson(const QByteArray &body)
{
    const QJsonObject o = historyReplyObject(body);
    UndoPreview p;
    p.type = Decode::string(o, QStringLiteral("type"));
    p.undoable = Decode::boolean(o, QStringLiteral("undoable"));
    p.undone = Decode::optBoolean(o, QStringLiteral("undone"));
    p.blockedReason = Decode::optString(o, QStringLiteral("blocked_reason"));
    p.bullets = Decode::optStringArray(o, QStringLiteral("bullets"));
    p.warning = Decode::optString(o, QStringLiteral("warning"));
    return p;
}

UndoResult UndoResult::fromJson(const QByteArray &body)
{
    UndoResult r;
    try {
        const QJsonObject o = historyReplyObject(body);
        r.type = Decode::optString(o, QStringLiteral("type"));
        r.plantsRestored = Decode::optInteger64(o, QStringLiteral("plants_restored"));
        r.lotsRestored = Decode::optInteger64(o, QStringLiteral("lots_restored"));
        r.batchName = Decode::optString(o, QStringLiteral("batch_name"));
    } catch (const DecodingError &) {
        return {};
    }
    return r;
}

namespace HistoryText {

const QStringList &reversibleTypes()
{
    static const QStringList types{QStringLiteral("moved"), QStringLiteral("plants.batch_split"),
                                   QStringLiteral("harvested"), QStringLiteral("stage_change"),
                                   QStringLiteral("tagged")};
    return types;
}

QList<QPair<QString, QString>> actionChoices()
{
    return {
        {QStringLiteral("moved"), QStringLiteral(QT_TR_NOOP("Plant moves"))},
        {QStringLiteral("planted"), QStringLiteral(QT_TR_NOOP("Plantings"))},
        {QStringLiteral("stage_change"), QStringLiteral(QT_TR_NOOP("Stage changes"))},
        {QStringLiteral("tagged"), QStringLiteral(QT_TR_NOOP("Tags assigned"))},
        {QStringLiteral("harvested"), QStringLiteral(QT_TR_NOOP("Harvests"))},
        {QStringLiteral("destroyed"), QStringLiteral(QT_TR_NOOP("Destroyed"))},
        {QStringLiteral("replanted"), QStringLiteral(QT_TR_NOOP("Replants"))},
        {QStringLiteral("batch_merged"), QStringLiteral(QT_TR_NOOP("Batch merges"))},
        {QStringLiteral("plants.batch_split"), QStringLiteral(QT_TR_NOOP("Batch splits"))},
        {QStringLiteral("health_flagged"), QStringLiteral(QT_TR_NOOP("Health flags"))},
        {QStringLiteral("locations.archived"), QStringLiteral(QT_TR_NOOP("Structures archived"))},
        {QStringLiteral("locations.deleted"), QStringLiteral(QT_TR_NOOP("Structures deleted"))},
        {QStringLiteral("farms.archived"), QStringLiteral(QT_TR_NOOP("Farms archived"))},
        {QStringLiteral("harvest.finished"), QStringLiteral(QT_TR_NOOP("Harvests finished"))},
        {QStringLiteral("site_plan_published"), QStringLiteral(QT_TR_NOOP("Site plans published"))},
        {QStringLiteral("history.undo"), QStringLiteral(QT_TR_NOOP("Undos"))},
    };
}

QString countLabel(const HistoryEntry &e)
{
    QStringList parts;
    if (e.plant_count && *e.plant_count >= 1)
        parts << translatedWith(QStringLiteral("{0} {0:plant|plants}"), {QString::number(*e.plant_count)});
    if (e.lot_count && *e.lot_count >= 1)
        parts << translatedWith(QStringLiteral("{0} {0:immature lot|immature lots}"), {QString::number(*e.lot_count)});
    return parts.join(QStringLiteral(" + "));
}

namespace {

// A stage as the app names it ("vegetative" reads "Vegetative", in the session's language).
QString stageWords(const QString &stage)
{
    return translated(readableLabel(stage));
}

// A sentence of the feed in the session's language, its values (names, places,
// counts) put in as they are. The memory keys the feed's sentences "… [history]",
// so a text of another screen that starts alike ("Moved 3 plants to …") never
// takes one of them.
QString feedSentence(const QString &pattern, const QStringList &values)
{
    return Translator::fill(Translator::shared().t(pattern, QStringLiteral("history")), values);
}

// The one sentence of `patterns` that has a value for each of its places: the
// patterns are tried in order, and the first whose optional values are all
// given is filled.
QString firstWhole(const QList<std::pair<QString, QList<std::optional<QString>>>> &patterns)
{
    for (const auto &[pattern, values] : patterns) {
        if (std::any_of(values.begin(), values.end(), [](const auto &v) { return !v; }))
            continue;
        QStringList given;
        for (const auto &v : values)
            given << *v;
        return feedSentence(pattern, given);
    }
    return QString();
}

} // namespace

QString summarize(const HistoryEntry &e)
{
    const QString count = countLabel(e);
    const std::optional<QString> n = count.isEmpty() ? translated(QStringLiteral("plants")) : count;
    const std::optional<QString> places =
        e.from_locations ? std::optional<QString>(e.from_locations->join(QStringLiteral(", "))) : std::nullopt;
    const auto detailText = [&](const QString &key) -> std::optional<QString> {
        if (!e.detail || !e.detail->contains(key))
            return std::nullopt;
        return e.detail->value(key).stringValue();
    };
    const std::optional<QString> toStage = e.to_stage ? std::optional<QString>(stageWords(*e.to_stage)) : std::nullopt;
    const QString &t = e.type;
    using P = QList<std::pair<QString, QList<std::optional<QString>>>>;
    if (t == u"moved")
        return firstWhole(P{{QStringLiteral("Moved {0} from {1} to {2}"), {n, places, e.to_location}},
                            {QStringLiteral("Moved {0} from {1}"), {n, places}},
                            {QStringLiteral("Moved {0} to {1}"), {n, e.to_location}},
                            {QStringLiteral("Moved {0}"), {n}}});
    if (t == u"planted")
        return firstWhole(P{{QStringLiteral("Created {0} in {1} ({2})"), {n, e.to_location, toStage}},
                            {QStringLiteral("Created {0} in {1}"), {n, e.to_location}},
                            {QStringLiteral("Created {0} ({1})"), {n, toStage}},
                            {QStringLiteral("Created {0}"), {n}}});
    if (t == u"replanted")
        return firstWhole(
            P{{QStringLiteral("Replanted {0} in {1}"), {n, e.to_location}}, {QStringLiteral("Replanted {0}"), {n}}});
    if (t == u"stage_change") {
        std::optional<QString> from;
        if (e.from_stages && !e.from_stages->isEmpty()) {
            QStringList words;
            for (const QString &stage : *e.from_stages)
                words << stageWords(stage);
            from = words.join(QLatin1Char('/'));
        }
        return firstWhole(P{{QStringLiteral("Changed {0} from {1} to {2}"), {n, from, toStage}},
                            {QStringLiteral("Changed {0} from {1}"), {n, from}},
                            {QStringLiteral("Changed {0} to {1}"), {n, toStage}},
                            {QStringLiteral("Changed {0}"), {n}}});
    }
    if (t == u"tagged")
        return feedSentence(QStringLiteral("Assigned tags to {0}"), {*n});
    if (t == u"harvested")
        return firstWhole(P{{QStringLiteral("Started a harvest of {0} from {1}"), {n, places}},
                            {QStringLiteral("Started a harvest of {0}"), {n}}});
    if (t == u"destroyed")
        return firstWhole(P{{QStringLiteral("Marked {0} destroyed in {1}"), {n, places}},
                            {QStringLiteral("Marked {0} destroyed"), {n}}});
    if (t == u"health_flagged")
        return feedSentence(QStringLiteral("Flagged {0} for a health issue"), {*n});
    if (t == u"batch_merged")
        return firstWhole(P{{QStringLiteral("Merged batches ({0}) in {1}"), {n, e.to_location}},
                            {QStringLiteral("Merged batches ({0})"), {n}}});
    if (t == u"plants.batch_split") {
        std::optional<QString> subject = translated(QStringLiteral("part of a batch"));
        if (e.detail && e.detail->contains(QStringLiteral("moved"))) {
            const auto moved = e.detail->value(QStringLiteral("moved")).numberValue();
            // A count outside the whole-number range reads as no count.
            if (moved && std::isfinite(*moved) && *moved == std::trunc(*moved) && std::abs(*moved) < 9.0e15)
                subject = translatedWith(QStringLiteral("{0} {0:plant|plants}"), {AnyJSON::numberText(*moved)});
        }
        const auto from = detailText(QStringLiteral("from_location"));
        const auto to = detailText(QStringLiteral("to_location"));
        return firstWhole(P{{QStringLiteral("Split {0} out of {1} into {2}"), {subject, from, to}},
                            {QStringLiteral("Split {0} out of {1}"), {subject, from}},
                            {QStringLiteral("Split {0} into {1}"), {subject, to}},
                            {QStringLiteral("Split {0}"), {subject}}});
    }
    if (t == u"locations.archived" || t == u"locations.deleted") {
        const bool archived = t == u"locations.archived";
        const auto name = detailText(QStringLiteral("name"));
        if (!name)
            return translated(archived ? QStringLiteral("Archived a structure")
                                       : QStringLiteral("Deleted a structure"));
        return feedSentence(archived ? QStringLiteral("Archived {0}") : QStringLiteral("Deleted {0}"), {*name});
    }
    if (t == u"farm_access.granted" || t == u"farm_access.revoked") {
        // For whom and which role: the member by name where the team's names are known.
        QString who = detailText(QStringLiteral("member_name")).value_or(QString());
        const auto user = detailText(QStringLiteral("user_id"));
        if (who.isEmpty() && user && AppModel::instance())
            who = AppModel::instance()->memberName(*user);
        const std::optional<QString> person = who.isEmpty() ? translated(QStringLiteral("a team member")) : who;
        if (t == u"farm_access.granted") {
            const QString role = detailText(QStringLiteral("role_name")).value_or(QString());
            const std::optional<QString> named = role.isEmpty() ? std::nullopt : std::optional<QString>(role);
            return firstWhole(P{{QStringLiteral("Gave {0} the {1} role on {2}"), {person, named, e.farm}},
                                {QStringLiteral("Gave {0} the {1} role"), {person, named}},
                                {QStringLiteral("Gave {0} access on {1}"), {person, e.farm}},
                                {QStringLiteral("Gave {0} access"), {person}}});
        }
        const QStringList roles = e.detail && e.detail->contains(QStringLiteral("role_names"))
                                      ? e.detail->value(QStringLiteral("role_names")).stringArray()
                                      : QStringList();
        const std::optional<QString> listed =
            roles.isEmpty() ? std::nullopt : std::optional<QString>(roles.join(QStringLiteral(", ")));
        return firstWhole(P{{QStringLiteral("Took away {0}'s access on {1} ({2})"), {person, e.farm, listed}},
                            {QStringLiteral("Took away {0}'s access on {1}"), {person, e.farm}},
                            {QStringLiteral("Took away {0}'s access ({1})"), {person, listed}},
                            {QStringLiteral("Took away {0}'s access"), {person}}});
    }
    if (t == u"farms.archived")
        return translated(QStringLiteral("Archived a farm"));
    if (t == u"harvest_packed") {
        // A packing counts boxes, not the plants its harvest came from.
        const auto boxes = e.detail ? e.detail->value(QStringLiteral("box_count")).numberValue() : std::nullopt;
        std::optional<QString> counted;
        if (boxes && std::isfinite(*boxes) && *boxes >= 1 && *boxes < 9.0e15)
            counted = QString::number(qint64(*boxes));
        const auto batch = detailText(QStringLiteral("batch_name"));
        return firstWhole(P{{QStringLiteral("Packed {0} {0:box|boxes} of harvest {1}"), {counted, batch}},
                            {QStringLiteral("Packed {0} {0:box|boxes}"), {counted}},
                            {QStringLiteral("Packed boxes of harvest {0}"), {batch}},
                            {QStringLiteral("Packed boxes"), {}}});
    }
    if (t == u"harvest.finished")
        return translated(QStringLiteral("Finished a harvest"));
    if (t == u"site_plan_published")
        return translated(QStringLiteral("Published a site plan version"));
    if (t == u"history.undo")
        // The server's own sentence for the undo ("Undid a move").
        return e.reason ? Translator::shared().reviewed(*e.reason) : translated(QStringLiteral("Undid an action"));
    // A type this version does not know: its own name, read as words (no line can know it).
    QString label = t;
    label.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    return count.isEmpty() ? label : label + QStringLiteral(" — ") + count;
}

QString typeSymbol(const QString &type)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("moved"), QStringLiteral("arrow.right")},
        {QStringLiteral("planted"), QStringLiteral("leaf")},
        {QStringLiteral("replanted"), QStringLiteral("leaf")},
        {QStringLiteral("stage_change"), QStringLiteral("waveform.path.ecg")},
        {QStringLiteral("tagged"), QStringLiteral("tag")},
        {QStringLiteral("harvested"), QStringLiteral("scalemass")},
        {QStringLiteral("destroyed"), QStringLiteral("xmark.bin")},
        {QStringLiteral("health_flagged"), QStringLiteral("heart.text.square")},
        {QStringLiteral("batch_merged"), QStringLiteral("arrow.triangle.merge")},
        {QStringLiteral("plants.batch_split"), QStringLiteral("scissors")},
        {QStringLiteral("locations.archived"), QStringLiteral("archivebox")},
        {QStringLiteral("locations.deleted"), QStringLiteral("trash")},
        {QStringLiteral("farms.archived"), QStringLiteral("archivebox")},
        {QStringLiteral("harvest.finished"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("harvest_packed"), QStringLiteral("shippingbox")},
        {QStringLiteral("site_plan_published"), QStringLiteral("map")},
        {QStringLiteral("history.undo"), QStringLiteral("arrow.uturn.backward")},
    };
    return symbols.value(type, QStringLiteral("clock.arrow.circlepath"));
}

bool isDestructive(const QString &type)
{
    return type == u"destroyed" || type == u"locations.deleted";
}

QString notUndoableReason(const QString &type)
{
    static const QHash<QString, QString> reasons{
        {QStringLiteral("planted"),
         QStringLiteral(QT_TR_NOOP("Plants can't be silently deleted — use the plant delete flow instead"))},
        {QStringLiteral("replanted"),
         QStringLiteral(QT_TR_NOOP("Plants can't be silently deleted — use the plant delete flow instead"))},
        {QStringLiteral("destroyed"),
         QStringLiteral(QT_TR_NOOP("Destruction is reported to Metrc and can't be reversed"))},
        {QStringLiteral("health_flagged"), QStringLiteral(QT_TR_NOOP("Clear the flag from the plant itself"))},
        {QStringLiteral("batch_merged"),
         QStringLiteral(QT_TR_NOOP("Merged batches can be split again with Split batch"))},
        {QStringLiteral("locations.archived"),
         QStringLiteral(QT_TR_NOOP("Restore the structure from the farm's archived structures list"))},
        {QStringLiteral("locations.deleted"), QStringLiteral(QT_TR_NOOP("The structure was permanently deleted"))},
        {QStringLiteral("farms.archived"), QStringLiteral(QT_TR_NOOP("Restore the farm from Settings"))},
        {QStringLiteral("harvest.finished"), QStringLiteral(QT_TR_NOOP("Finished harvests are locked for compliance"))},
        {QStringLiteral("site_plan_published"),
         QStringLiteral(QT_TR_NOOP("Publish a corrected site plan version instead"))},
        {QStringLiteral("history.undo"),
         QStringLiteral(QT_TR_NOOP("An undo can't be undone — redo the original action instead"))},
    };
    return reasons.value(type);
}

std::optional<QString> blockedReason(const HistoryEntry &e)
{
    if (e.kind == u"plant" && reversibleTypes().contains(e.type))
        return e.undo_blocked;
    const QString fixed = notUndoableReason(e.type);
    return fixed.isEmpty() ? std::nullopt : std::optional<QString>(fixed);
}

UndoControl undoControl(const HistoryEntry &e, bool canUpdatePlants)
{
    if (e.undone.value_or(false))
        return UndoControl::Undone;
    if (e.kind == u"plant" && reversibleTypes().contains(e.type) && e.undoable.value_or(false) && canUpdatePlants)
        return UndoControl::Undo;
    if (blockedReason(e))
        return UndoControl::CantUndo;
    return UndoControl::None;
}

QString undoTitle(const QString &type)
{
    if (type == u"moved")
        return translated(QStringLiteral("Undo this move?"));
    if (type == u"plants.batch_split")
        return translated(QStringLiteral("Undo this split?"));
    if (type == u"harvested")
        return translated(QStringLiteral("Undo this harvest?"));
    if (type == u"stage_change")
        return translated(QStringLiteral("Undo this stage change?"));
    if (type == u"tagged")
        return translated(QStringLiteral("Undo this tag assignment?"));
    return translated(QStringLiteral("Undo this action?"));
}

QString undoConfirmLabel(const QString &type)
{
    if (type == u"moved")
        return QStringLiteral(QT_TR_NOOP("Undo move"));
    if (type == u"plants.batch_split")
        return QStringLiteral(QT_TR_NOOP("Undo split"));
    if (type == u"harvested")
        return QStringLiteral(QT_TR_NOOP("Undo harvest"));
    if (type == u"stage_change")
        return QStringLiteral(QT_TR_NOOP("Undo stage change"));
    if (type == u"tagged")
        return QStringLiteral(QT_TR_NOOP("Undo tag assignment"));
    return QStringLiteral(QT_TR_NOOP("Undo"));
}

QString undoSuccessFlash(const QString &type, qint64 plants, qint64 lots, const std::optional<QString> &batchName)
{
    QString counts;
    if (plants + lots >= 1) {
        counts = translatedWith(QStringLiteral("{0} {0:plant|plants}"), {QString::number(plants)});
        if (lots >= 1)
            counts +=
                QStringLiteral(" + ") + translatedWith(QStringLiteral("{0} {0:lot|lots}"), {QString::number(lots)});
    }
    if (type == u"moved")
        return counts.isEmpty()
                   ? translated(QStringLiteral("Move undone."))
                   : translatedWith(QStringLiteral("Move undone — {0} restored to the previous location."), {counts});
    if (type == u"plants.batch_split")
        return counts.isEmpty()
                   ? translated(QStringLiteral("Split undone."))
                   : translatedWith(QStringLiteral("Split undone — {0} back in their space and lot."), {counts});
    if (type == u"harvested") {
        if (!batchName)
            return counts.isEmpty()
                       ? translated(QStringLiteral("Harvest undone — its batch deleted."))
                       : translatedWith(QStringLiteral("Harvest undone — {0} restored; its batch deleted."), {counts});
        const QString batch = QLatin1Char('"') + *batchName + QLatin1Char('"');
        return counts.isEmpty() ? translatedWith(QStringLiteral("Harvest undone — batch {0} deleted."), {batch})
                                : translatedWith(QStringLiteral("Harvest undone — {0} restored; batch {1} deleted."),
                                                 {counts, batch});
    }
    if (type == u"stage_change")
        return counts.isEmpty() ? translated(QStringLiteral("Stage change undone."))
                                : translatedWith(QStringLiteral("Stage change undone — {0} restored."), {counts});
    if (type == u"tagged")
        return translated(QStringLiteral("Tag assignment undone — tags returned to available inventory."));
    return translated(QStringLiteral("Action undone."));
}

std::optional<QDateTime> parseTimestamp(const QString &text)
{
    // Six fraction digits, or none; both with the offset from UTC.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{6}))?([+-])(\d{2}):(\d{2})$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const int offset = (m.captured(9).toInt() * 3600 + m.captured(10).toInt() * 60) * (m.captured(8) == u"-" ? -1 : 1);
    return QDateTime(day, time, QTimeZone(offset));
}

} // namespace HistoryText

namespace AuditText {

const QStringList &ignoredKeys()
{
    // Also the names of secrets, should a snapshot ever carry one.
    static const QStringList keys{QStringLiteral("id"),          QStringLiteral("organization_id"),
                                  QStringLiteral("premises_id"), QStringLiteral("license_id"),
                                  QStringLiteral("created_at"),  QStringLiteral("updated_at"),
                                  QStringLiteral("created_by"),  QStringLiteral("internal_code"),
                                  QStringLiteral("token"),       QStringLiteral("pin_hash")};
    return keys;
}

QString actionLabel(const QString &action, const std::optional<QString> &entityType, bool personMode)
{
    const QStringList parts = action.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString last = parts.isEmpty() ? QString() : parts.last();
    QString label;
    if (last == u"insert")
        label = translated(QStringLiteral("Created"));
    else if (last == u"update")
        label = translated(QStringLiteral("Updated"));
    else if (last == u"delete")
        label = translated(QStringLiteral("Deleted"));
    // An action with a sentence of its own says what was done to what; any other
    // shows its own name.
    else if (ActivityWords::knows(action))
        return translated(ActivityWords::phrase(action, entityType.value_or(QString())));
    else
        label = translated(action);
    // A person's trail names the kind of record; a record's own trail needs not.
    if (personMode && entityType && !entityType->isEmpty())
        label += u' ' + translated(QString(*entityType).replace(u'_', u' '));
    return label;
}

QStringList diffLines(const std::optional<AnyJSONObject> &before, const std::optional<AnyJSONObject> &after)
{
    if (!before || !after)
        return {};
    QStringList keys = before->keys();
    for (const QString &k : after->keys())
        if (!keys.contains(k))
            keys << k;
    keys.removeIf([](const QString &k) { return ignoredKeys().contains(k); });
    std::sort(keys.begin(), keys.end());
    QStringList lines;
    const QString missing = QStringLiteral("—");
    for (const QString &key : keys) {
        const QString oldText = before->contains(key) ? before->value(key).description() : missing;
        const QString newText = after->contains(key) ? after->value(key).description() : missing;
        if (oldText == newText)
            continue;
        lines << translated(QString(key).replace(QLatin1Char('_'), QLatin1Char(' '))) + QStringLiteral(": ") + oldText +
                     QStringLiteral(" → ") + newText;
        if (lines.size() == 4)
            break;
    }
    return lines;
}

QString symbol(const QString &action)
{
    if (action.endsWith(QStringLiteral(".insert")))
        return QStringLiteral("plus.circle");
    if (action.endsWith(QStringLiteral(".delete")))
        return QStringLiteral("trash");
    return QStringLiteral("pencil");
}

QString tint(const QString &action)
{
    if (action.endsWith(QStringLiteral(".insert")))
        return QStringLiteral("mora");
    if (action.endsWith(QStringLiteral(".delete")))
        return QStringLiteral("red");
    return QStringLiteral("amber");
}

} // namespace AuditText
