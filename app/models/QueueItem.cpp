#include "QueueItem.h"

#include <QRegularExpression>

#include "ReadableLabel.h"
#include "TagArithmetic.h"
#include "backend/Decoding.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

QueueItem QueueItem::fromJson(const QJsonObject &o)
{
    QueueItem q;
    q.id = Decode::string(o, QStringLiteral("id"));
    q.event_type = Decode::string(o, QStringLiteral("event_type"));
    q.status = Decode::string(o, QStringLiteral("status"));
    q.premises_id = Decode::optString(o, QStringLiteral("premises_id"));
    q.metrc_due_at = Decode::optDate(o, QStringLiteral("metrc_due_at"));
    q.manually_entered_at = Decode::optDate(o, QStringLiteral("manually_entered_at"));
    q.verified_at = Decode::optDate(o, QStringLiteral("verified_at"));
    q.missing_fields = Decode::optStringArray(o, QStringLiteral("missing_fields"));
    if (const auto p = Decode::optObject(o, QStringLiteral("payload")))
        q.payload = AnyJSON::objectFromJson(*p);
    q.entered_by = Decode::optString(o, QStringLiteral("entered_by"));
    q.verified_by = Decode::optString(o, QStringLiteral("verified_by"));
    q.performed_by = Decode::optString(o, QStringLiteral("performed_by"));
    q.ignored_by = Decode::optString(o, QStringLiteral("ignored_by"));
    q.ignored_at = Decode::optDate(o, QStringLiteral("ignored_at"));
    q.license_id = Decode::optString(o, QStringLiteral("license_id"));
    q.occurred_at = Decode::optDate(o, QStringLiteral("occurred_at"));
    q.recorded_in_tilmora_at = Decode::optDate(o, QStringLiteral("recorded_in_tilmora_at"));
    q.instructions = Decode::optString(o, QStringLiteral("instructions"));
    q.notes = Decode::optString(o, QStringLiteral("notes"));
    q.created_at = Decode::optDate(o, QStringLiteral("created_at"));
    q.sod_override_reason = Decode::optString(o, QStringLiteral("sod_override_reason"));
    return q;
}

QJsonObject QueueItem::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("event_type"), event_type);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::putOpt(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOptDate(o, QStringLiteral("metrc_due_at"), metrc_due_at);
    Encode::putOptDate(o, QStringLiteral("manually_entered_at"), manually_entered_at);
    Encode::putOptDate(o, QStringLiteral("verified_at"), verified_at);
    Encode::putOptStrings(o, QStringLiteral("missing_fields"), missing_fields);
    if (payload)
        o.insert(QStringLiteral("payload"), AnyJSON::objectToJson(*payload));
    Encode::putOpt(o, QStringLiteral("entered_by"), entered_by);
    Encode::putOpt(o, QStringLiteral("verified_by"), verified_by);
    Encode::putOpt(o, QStringLiteral("performed_by"), performed_by);
    Encode::putOpt(o, QStringLiteral("ignored_by"), ignored_by);
    Encode::putOptDate(o, QStringLiteral("ignored_at"), ignored_at);
    Encode::putOpt(o, QStringLiteral("license_id"), license_id);
    Encode::putOptDate(o, QStringLiteral("occurred_at"), occurred_at);
    Encode::putOptDate(o, QStringLiteral("recorded_in_tilmora_at"), recorded_in_tilmora_at);
    Encode::putOpt(o, QStringLiteral("instructions"), instructions);
    Encode::putOpt(o, QStringLiteral("notes"), notes);
    Encode::putOptDate(o, QStringLiteral("created_at"), created_at);
    Encode::putOpt(o, QStringLiteral("sod_override_reason"), sod_override_reason);
    return o;
}

const QStringList &QueueItem::openStatuses()
{
    static const QStringList s{QStringLiteral("draft"),
                               QStringLiteral("missing_information"),
                               QStringLiteral("needs_review"),
                               QStringLiteral("ready_for_entry"),
                               QStringLiteral("assigned"),
                               QStringLiteral("entered_manually"),
                               QStringLiteral("verification_required"),
                               QStringLiteral("correction_required")};
    return s;
}

const QStringList &QueueItem::closedStatuses()
{
    static const QStringList s{QStringLiteral("verified"), QStringLiteral("superseded"),
                               QStringLiteral("not_required")};
    return s;
}

namespace {

// Reads the payload the way the sentences need it; a missing payload is empty.
class Payload
{
public:
    explicit Payload(const QueueItem &item) : m_map(item.payload ? &*item.payload : nullptr) {}

    std::optional<QString> text(const QString &key) const
    {
        const AnyJSON *v = find(key);
        return v ? v->stringValue() : std::nullopt;
    }
    QStringList list(const QString &key) const
    {
        const AnyJSON *v = find(key);
        return v ? v->stringArray() : QStringList();
    }
    std::optional<double> number(const QString &key) const
    {
        const AnyJSON *v = find(key);
        return v ? v->numberValue() : std::nullopt;
    }
    // A number cut toward zero; one beyond the 64-bit range counts as absent.
    std::optional<qint64> whole(const QString &key) const
    {
        const auto n = number(key);
        if (!n)
            return std::nullopt;
        return Decode::exactInteger(std::trunc(*n), std::numeric_limits<qint64>::min(),
                                    std::numeric_limits<qint64>::max());
    }

private:
    const AnyJSON *find(const QString &key) const
    {
        if (!m_map)
            return nullptr;
        const auto it = m_map->constFind(key);
        return it == m_map->constEnd() ? nullptr : &*it;
    }
    const AnyJSONObject *m_map;
};

// Fractions with two decimals, whole numbers grouped: both in the signs of the
// app's language ("1,234" and "412.50"; "12.345" and "412,50" in Spanish).
QString summaryNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (std::fmod(value, 1.0) != 0.0)
        return NumberFormat::fixed(value, 2);
    if (const auto n =
            Decode::exactInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
        return NumberFormat::whole(*n);
    return NumberFormat::fixed(value, 0);
}

qint64 plantCount(const Payload &p)
{
    if (const auto n = p.whole(QStringLiteral("plant_count")))
        return *n;
    return p.list(QStringLiteral("plant_tags")).size();
}

// A pattern in the app's language with its values put in as they are: the
// sentence is translated, names, places and numbers stay verbatim.
QString say(const char *pattern, const QStringList &values = {})
{
    return translatedWith(QString::fromUtf8(pattern), values);
}

QString queueSummaryBody(const QueueItem &item)
{
    const Payload p(item);
    const qint64 count = plantCount(p);
    const QString number = summaryNumber(double(count));
    const QString type = item.event_type;
    const QString comma = QStringLiteral(", ");
    const QString batch =
        p.text(QStringLiteral("harvest_batch_name")).value_or(translated(QStringLiteral(QT_TR_NOOP("batch"))));

    if (type == QLatin1String("plant_moved")) {
        QString s = say(QT_TR_NOOP("Moved {0} {0:plant|plants}"), {number});
        if (const auto from = p.list(QStringLiteral("from_locations")); !from.isEmpty())
            s += say(QT_TR_NOOP(" from {0}"), {from.join(comma)});
        if (const auto to = p.text(QStringLiteral("to_location")))
            s += say(QT_TR_NOOP(" to {0}"), {*to});
        return s;
    }
    if (type == QLatin1String("plant_destroyed")) {
        QString s = say(QT_TR_NOOP("Destroyed {0} {0:plant|plants}"), {number});
        if (const auto in = p.list(QStringLiteral("locations")); !in.isEmpty())
            s += say(QT_TR_NOOP(" in {0}"), {in.join(comma)});
        return s;
    }
    if (type == QLatin1String("plant_created")) {
        QString s = say(QT_TR_NOOP("Created {0} {0:plant|plants}"), {number});
        if (const auto cultivar = p.text(QStringLiteral("cultivar")))
            s += say(QT_TR_NOOP(" of {0}"), {*cultivar});
        if (const auto location = p.text(QStringLiteral("location")))
            s += say(QT_TR_NOOP(" in {0}"), {*location});
        return s;
    }
    if (type == QLatin1String("plant_stage_changed")) {
        QString s = say(QT_TR_NOOP("Changed {0} {0:plant|plants}"), {number});
        if (const auto stage = p.text(QStringLiteral("to_stage")))
            s += say(QT_TR_NOOP(" to {0}"), {translated(readableLabel(*stage))});
        if (const auto in = p.list(QStringLiteral("locations")); !in.isEmpty())
            s += say(QT_TR_NOOP(" in {0}"), {in.join(comma)});
        return s;
    }
    if (type == QLatin1String("plant_tags_assigned")) {
        QString s = say(QT_TR_NOOP("Assigned tags to {0} {0:plant|plants}"), {number});
        if (const auto source = p.text(QStringLiteral("source_batch")))
            s += say(QT_TR_NOOP(" from batch {0}"), {*source});
        return s;
    }
    if (type == QLatin1String("location_archived")) {
        auto place = p.text(QStringLiteral("location"));
        if (!place)
            place = p.text(QStringLiteral("location_name"));
        QString s = place ? say(QT_TR_NOOP("Archived {0}"), {*place}) : say(QT_TR_NOOP("Archived a location"));
        const auto disposition = p.text(QStringLiteral("plant_disposition"));
        if (disposition == QStringLiteral("move")) {
            auto to = p.text(QStringLiteral("plants_moved_to"));
            if (!to)
                to = p.text(QStringLiteral("destination_location"));
            s += to ? say(QT_TR_NOOP(", moved plants to {0}"), {*to}) : say(QT_TR_NOOP(", moved plants out"));
        } else if (disposition == QStringLiteral("destroy")) {
            s += say(QT_TR_NOOP(", destroyed plants"));
        }
        return s;
    }
    if (type == QLatin1String("harvest_created")) {
        QString s = say(QT_TR_NOOP("Started harvest {0}"), {batch});
        if (count > 0)
            s += say(QT_TR_NOOP(" from {0} {0:plant|plants}"), {number});
        else if (const auto wet = p.number(QStringLiteral("wet_weight_g")))
            s += say(QT_TR_NOOP(" ({0} g wet)"), {summaryNumber(*wet)});
        return s;
    }
    if (type == QLatin1String("harvest_finished")) {
        QString s = say(QT_TR_NOOP("Finished harvest {0}"), {batch});
        if (const auto dry = p.number(QStringLiteral("dry_weight_g")))
            s += say(QT_TR_NOOP(" ({0} g dry)"), {summaryNumber(*dry)});
        return s;
    }
    if (type == QLatin1String("package_created")) {
        QString s = say(QT_TR_NOOP("Packaged harvest {0}"), {batch});
        if (const auto boxes = p.whole(QStringLiteral("box_count")))
            s += say(QT_TR_NOOP(" into {0} {0:box|boxes}"), {QString::number(*boxes)});
        return s;
    }
    if (type == QLatin1String("waste_recorded")) {
        const auto category = p.text(QStringLiteral("waste_category"));
        const QString what =
            category ? translated(readableLabel(*category)) : translated(QStringLiteral(QT_TR_NOOP("material")));
        if (const auto quantity = p.number(QStringLiteral("quantity"))) {
            QString amount = summaryNumber(*quantity);
            if (const auto unit = p.text(QStringLiteral("unit")))
                amount += u' ' + *unit;
            return say(QT_TR_NOOP("Recorded {0} of {1} waste"), {amount, what});
        }
        return say(QT_TR_NOOP("Recorded {0} waste"), {what});
    }
    QString s = translated(readableLabel(type));
    if (count > 0)
        s += say(QT_TR_NOOP(" — {0} {0:plant|plants}"), {number});
    return s;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Trims white space but keeps line breaks at the ends.
QString trimSpaces(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).isSpace() && !isLineBreak(s.at(begin)))
        ++begin;
    while (end > begin && s.at(end - 1).isSpace() && !isLineBreak(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

bool isPendingTag(const QString &entry)
{
    return entry.toLower().startsWith(QLatin1String("untagged"));
}

// Code point order, so tags outside the basic plane sort as their characters do.
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

QString queueFieldLabel(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("box_count"), QStringLiteral(QT_TR_NOOP("Box count"))},
        {QStringLiteral("cultivar"), QStringLiteral(QT_TR_NOOP("Cultivar"))},
        {QStringLiteral("destination_location"), QStringLiteral(QT_TR_NOOP("Destination"))},
        {QStringLiteral("destroy_reason"), QStringLiteral(QT_TR_NOOP("Reason for destroying"))},
        {QStringLiteral("dry_weight_g"), QStringLiteral(QT_TR_NOOP("Dry weight (g)"))},
        {QStringLiteral("first_box_number"), QStringLiteral(QT_TR_NOOP("First box number"))},
        {QStringLiteral("harvest_batch_name"), QStringLiteral(QT_TR_NOOP("Harvest batch"))},
        {QStringLiteral("lifecycle_stage"), QStringLiteral(QT_TR_NOOP("Stage"))},
        {QStringLiteral("location"), QStringLiteral(QT_TR_NOOP("Location"))},
        {QStringLiteral("location_name"), QStringLiteral(QT_TR_NOOP("Location"))},
        {QStringLiteral("mature"), QStringLiteral(QT_TR_NOOP("Mature"))},
        {QStringLiteral("plant_count"), QStringLiteral(QT_TR_NOOP("Plant count"))},
        {QStringLiteral("plant_disposition"), QStringLiteral(QT_TR_NOOP("Plants in the space"))},
        {QStringLiteral("planting_date"), QStringLiteral(QT_TR_NOOP("Planting date"))},
        {QStringLiteral("plants_moved_to"), QStringLiteral(QT_TR_NOOP("Plants moved to"))},
        {QStringLiteral("reason"), QStringLiteral(QT_TR_NOOP("Reason"))},
        {QStringLiteral("reverses_entry"), QStringLiteral(QT_TR_NOOP("Reverses entry"))},
        {QStringLiteral("source_batch"), QStringLiteral(QT_TR_NOOP("Source batch"))},
        {QStringLiteral("to_location"), QStringLiteral(QT_TR_NOOP("To location"))},
        {QStringLiteral("to_stage"), QStringLiteral(QT_TR_NOOP("New stage"))},
        {QStringLiteral("total_weight_g"), QStringLiteral(QT_TR_NOOP("Total weight (g)"))},
        {QStringLiteral("waste_weight_g"), QStringLiteral(QT_TR_NOOP("Waste weight (g)"))},
        {QStringLiteral("weight_g"), QStringLiteral(QT_TR_NOOP("Weight (g)"))},
        {QStringLiteral("wet_weight_g"), QStringLiteral(QT_TR_NOOP("Wet weight (g)"))},
        {QStringLiteral("wet_weight_is_estimate"), QStringLiteral(QT_TR_NOOP("Wet weight is an estimate"))},
    };
    if (const auto it = labels.constFind(key); it != labels.constEnd())
        return *it;
    if (key.endsWith(QLatin1String("_g")))
        return readableLabel(key.chopped(2)) + QStringLiteral(" (g)");
    return readableLabel(key);
}

QString queueItemSummary(const QueueItem &item, const std::optional<QString> &actor)
{
    const QString body = queueSummaryBody(item);
    if (!actor)
        return body;
    const QString name = trimSpaces(*actor);
    if (name.isEmpty())
        return body;
    return name + u' ' + (body.isEmpty() ? QString() : body.at(0).toLower() + body.mid(1));
}

QString plantTagEntryText(const QString &entry)
{
    const qsizetype at = entry.indexOf(QLatin1String(" through "));
    if (at < 0)
        return entry;
    return say(QT_TR_NOOP("{0} through {1}"), {entry.left(at), entry.mid(at + 9)});
}

qint64 assignedTagCount(const QStringList &entries)
{
    // A run longer than any the backend gives out in one step (10,000 plants) is not walked further.
    constexpr qint64 largestRun = 10000;
    qint64 count = 0;
    for (const QString &entry : entries) {
        if (isPendingTag(entry))
            continue;
        const qsizetype at = entry.indexOf(QLatin1String(" through "));
        count += at < 0 ? 1 : TagArithmetic::tagCountBetween(entry.left(at), entry.mid(at + 9), largestRun).value_or(1);
    }
    return count;
}

QString summarizePlantTags(const QStringList &tags)
{
    if (tags.isEmpty())
        return QString();
    const qsizetype total = tags.size();
    // The backend lists a lot's untagged plants as one entry, "untagged (20)".
    static const QRegularExpression counted(QStringLiteral("\\((\\d+)\\)\\s*$"));
    qint64 pending = 0;
    qsizetype pendingEntries = 0;
    for (const QString &entry : tags) {
        if (!isPendingTag(entry))
            continue;
        ++pendingEntries;
        const QRegularExpressionMatch match = counted.match(entry);
        pending += match.hasMatch() ? std::max<qint64>(1, match.captured(1).toLongLong()) : 1;
    }
    if (pendingEntries == total)
        return say(QT_TR_NOOP("{0} {0:plant|plants} \u00b7 tag assignment pending"), {summaryNumber(double(pending))});
    // A run "A1 through A4" is four tagged plants, not one.
    const qint64 tagged = assignedTagCount(tags);
    if (pending > 0) {
        return say(
            QT_TR_NOOP("{0} {0:plant|plants} \u00b7 {1} tagged, {2} pending"),
            {summaryNumber(double(tagged + pending)), summaryNumber(double(tagged)), summaryNumber(double(pending))});
    }
    QStringList shown;
    for (const QString &tag : tags.mid(0, 3))
        shown.append(plantTagEntryText(tag));
    if (total <= 3)
        return shown.join(QStringLiteral(", "));
    return say(QT_TR_NOOP("{0} tags \u00b7 {1}\u2026"),
               {summaryNumber(double(tagged)), shown.join(QStringLiteral(", "))});
}

std::optional<QString> queueTagRangeLabel(const QueueItem &item)
{
    if (!item.payload || !item.payload->contains(QStringLiteral("plant_tags")))
        return std::nullopt;
    QStringList collected;
    for (const QString &raw : item.payload->value(QStringLiteral("plant_tags")).stringArray()) {
        const QString entry = trimSpaces(raw);
        if (entry.isEmpty() || isPendingTag(entry))
            continue;
        const QStringList pieces = entry.split(u' ', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        collected.append(pieces.first());
        if (pieces.size() >= 3 && pieces.at(1).toLower() == QLatin1String("through"))
            collected.append(pieces.at(2));
    }
    if (collected.isEmpty())
        return std::nullopt;
    const QString low = *std::min_element(collected.begin(), collected.end(), codePointLess);
    const QString high = *std::max_element(collected.begin(), collected.end(), codePointLess);
    if (low == high)
        return low;
    if (low.size() == high.size() && low.size() >= 16 && low.left(low.size() - 8) == high.left(high.size() - 8))
        return low + QStringLiteral(" \u2013 \u2026") + high.right(8);
    return low + QStringLiteral(" \u2013 ") + high;
}
