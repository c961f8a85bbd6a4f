#include "HistoryText.h"

#include "ActivityWords.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"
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

QString historyPlural(qint64 n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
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
        parts << historyPlural(*e.plant_count, QStringLiteral("plant"));
    if (e.lot_count && *e.lot_count >= 1)
        parts << historyPlural(*e.lot_count, QStringLiteral("immature lot"));
    return parts.join(QStringLiteral(" + "));
}

QString summarize(const HistoryEntry &e)
{
    const QString count = countLabel(e);
    const QString n = count.isEmpty() ? QStringLiteral("plants") : count;
    const std::optional<QString> places =
        e.from_locations ? std::optional<QString>(e.from_locations->join(QStringLiteral(", "))) : std::nullopt;
    const auto detailText = [&](const QString &key) -> std::optional<QString> {
        if (!e.detail || !e.detail->contains(key))
            return std::nullopt;
        return e.detail->value(key).stringValue();
    };
    const QString &t = e.type;
    QString s;
    if (t == u"moved") {
        s = QStringLiteral("Moved ") + n;
        if (places)
            s += QStringLiteral(" from ") + *places;
        if (e.to_location)
            s += QStringLiteral(" to ") + *e.to_location;
    } else if (t == u"planted") {
        s = QStringLiteral("Created ") + n;
        if (e.to_location)
            s += QStringLiteral(" in ") + *e.to_location;
        if (e.to_stage)
            s += QStringLiteral(" (") + *e.to_stage + QLatin1Char(')');
    } else if (t == u"replanted") {
        s = QStringLiteral("Replanted ") + n;
        if (e.to_location)
            s += QStringLiteral(" in ") + *e.to_location;
    } else if (t == u"stage_change") {
        s = QStringLiteral("Changed ") + n;
        if (e.from_stages && !e.from_stages->isEmpty())
            s += QStringLiteral(" from ") + e.from_stages->join(QLatin1Char('/'));
        if (e.to_stage)
            s += QStringLiteral(" to ") + *e.to_stage;
    } else if (t == u"tagged") {
        s = QStringLiteral("Assigned tags to ") + n;
    } else if (t == u"harvested") {
        s = QStringLiteral("Started a harvest of ") + n;
        if (places)
            s += QStringLiteral(" from ") + *places;
    } else if (t == u"destroyed") {
        s = QStringLiteral("Marked ") + n + QStringLiteral(" destroyed");
        if (places)
            s += QStringLiteral(" in ") + *places;
    } else if (t == u"health_flagged") {
        s = QStringLiteral("Flagged ") + n + QStringLiteral(" for a health issue");
    } else if (t == u"batch_merged") {
        s = QStringLiteral("Merged batches (") + n + QLatin1Char(')');
        if (e.to_location)
            s += QStringLiteral(" in ") + *e.to_location;
    } else if (t == u"plants.batch_split") {
        QString subject = QStringLiteral("part of a batch");
        if (e.detail && e.detail->contains(QStringLiteral("moved"))) {
            const auto moved = e.detail->value(QStringLiteral("moved")).numberValue();
            // A count outside the whole-number range reads as no count.
            if (moved && std::isfinite(*moved) && *moved == std::trunc(*moved) && std::abs(*moved) < 9.0e15)
                subject = AnyJSON::numberText(*moved) + QStringLiteral(" plants");
        }
        s = QStringLiteral("Split ") + subject;
        if (const auto from = detailText(QStringLiteral("from_location")))
            s += QStringLiteral(" out of ") + *from;
        if (const auto to = detailText(QStringLiteral("to_location")))
            s += QStringLiteral(" into ") + *to;
    } else if (t == u"locations.archived" || t == u"locations.deleted") {
        s = (t == u"locations.archived" ? QStringLiteral("Archived ") : QStringLiteral("Deleted ")) +
            detailText(QStringLiteral("name")).value_or(QStringLiteral("a structure"));
    } else if (t == u"farm_access.granted" || t == u"farm_access.revoked") {
        // For whom and which role: the member by name where the team's names are known.
        QString who = detailText(QStringLiteral("member_name")).value_or(QString());
        const auto user = detailText(QStringLiteral("user_id"));
        if (who.isEmpty() && user && AppModel::instance())
            who = AppModel::instance()->memberName(*user);
        if (who.isEmpty())
            who = QStringLiteral("a team member");
        const QString on = e.farm ? QStringLiteral(" on ") + *e.farm : QString();
        if (t == u"farm_access.granted") {
            const QString role = detailText(QStringLiteral("role_name")).value_or(QString());
            s = role.isEmpty()
                    ? QStringLiteral("Gave ") + who + QStringLiteral(" access") + on
                    : QStringLiteral("Gave ") + who + QStringLiteral(" the ") + role + QStringLiteral(" role") + on;
        } else {
            const QStringList roles = e.detail && e.detail->contains(QStringLiteral("role_names"))
                                          ? e.detail->value(QStringLiteral("role_names")).stringArray()
                                          : QStringList();
            s = QStringLiteral("Took away ") + who + QStringLiteral("'s access") + on;
            if (!roles.isEmpty())
                s += QStringLiteral(" (") + roles.join(QStringLiteral(", ")) + u')';
        }
    } else if (t == u"farms.archived") {
        s = QStringLiteral("Archived a farm");
    } else if (t == u"harvest_packed") {
        // A packing counts boxes, not the plants its harvest came from.
        const auto boxes = e.detail ? e.detail->value(QStringLiteral("box_count")).numberValue() : std::nullopt;
        s = QStringLiteral("Packed boxes");
        if (boxes && std::isfinite(*boxes) && *boxes >= 1 && *boxes < 9.0e15) {
            const qint64 n = qint64(*boxes);
            s = QStringLiteral("Packed ") + QString::number(n) +
                (n == 1 ? QStringLiteral(" box") : QStringLiteral(" boxes"));
        }
        if (const auto batch = detailText(QStringLiteral("batch_name")))
            s += QStringLiteral(" of harvest ") + *batch;
    } else if (t == u"harvest.finished") {
        s = QStringLiteral("Finished a harvest");
    } else if (t == u"site_plan_published") {
        s = QStringLiteral("Published a site plan version");
    } else if (t == u"history.undo") {
        s = e.reason.value_or(QStringLiteral("Undid an action"));
    } else {
        s = t;
        s.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
        if (!count.isEmpty())
            s += QStringLiteral(" — ") + count;
    }
    return s;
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
        return QStringLiteral(QT_TR_NOOP("Undo this move?"));
    if (type == u"plants.batch_split")
        return QStringLiteral(QT_TR_NOOP("Undo this split?"));
    if (type == u"harvested")
        return QStringLiteral(QT_TR_NOOP("Undo this harvest?"));
    if (type == u"stage_change")
        return QStringLiteral(QT_TR_NOOP("Undo this stage change?"));
    if (type == u"tagged")
        return QStringLiteral(QT_TR_NOOP("Undo this tag assignment?"));
    return QStringLiteral(QT_TR_NOOP("Undo this action?"));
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
        counts = historyPlural(plants, QStringLiteral("plant"));
        if (lots >= 1)
            counts += QStringLiteral(" + ") + historyPlural(lots, QStringLiteral("lot"));
    }
    const QString batch = QLatin1Char('"') + batchName.value_or(QStringLiteral("the harvest")) + QLatin1Char('"');
    if (type == u"moved")
        return counts.isEmpty()
                   ? translated(QStringLiteral("Move undone."))
                   : translatedWith(QStringLiteral("Move undone — {0} restored to the previous location."), {counts});
    if (type == u"plants.batch_split")
        return counts.isEmpty()
                   ? translated(QStringLiteral("Split undone."))
                   : translatedWith(QStringLiteral("Split undone — {0} back in their space and lot."), {counts});
    if (type == u"harvested")
        return counts.isEmpty() ? translatedWith(QStringLiteral("Harvest undone — batch {0} deleted."), {batch})
                                : translatedWith(QStringLiteral("Harvest undone — {0} restored; batch {1} deleted."),
                                                 {counts, batch});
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
