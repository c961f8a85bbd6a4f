#include "TagInventory.h"

#include "RecordHash.h"
#include "backend/Decoding.h"

#include "TagArithmetic.h"

#include <QJsonArray>

#include <algorithm>

const QString TagInventoryRow::kColumns =
    QStringLiteral("id,uid,tag_type,status,assigned_entity_type,assigned_entity_id,received_date,premises_id,"
                   "issued_by,issued_at,assigned_by,assigned_at");

TagInventoryRow TagInventoryRow::fromJson(const QJsonObject &o)
{
    TagInventoryRow r;
    r.id = Decode::string(o, QStringLiteral("id"));
    r.uid = Decode::string(o, QStringLiteral("uid"));
    r.tag_type = Decode::string(o, QStringLiteral("tag_type"));
    r.status = Decode::string(o, QStringLiteral("status"));
    r.assigned_entity_type = Decode::optString(o, QStringLiteral("assigned_entity_type"));
    r.assigned_entity_id = Decode::optString(o, QStringLiteral("assigned_entity_id"));
    r.received_date = Decode::optString(o, QStringLiteral("received_date"));
    r.premises_id = Decode::optString(o, QStringLiteral("premises_id"));
    r.issued_by = Decode::optString(o, QStringLiteral("issued_by"));
    r.issued_at = Decode::optString(o, QStringLiteral("issued_at"));
    r.assigned_by = Decode::optString(o, QStringLiteral("assigned_by"));
    r.assigned_at = Decode::optString(o, QStringLiteral("assigned_at"));
    return r;
}

QJsonObject TagInventoryRow::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("uid"), uid);
    Encode::put(o, QStringLiteral("tag_type"), tag_type);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::putOpt(o, QStringLiteral("assigned_entity_type"), assigned_entity_type);
    Encode::putOpt(o, QStringLiteral("assigned_entity_id"), assigned_entity_id);
    Encode::putOpt(o, QStringLiteral("received_date"), received_date);
    Encode::putOpt(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("issued_by"), issued_by);
    Encode::putOpt(o, QStringLiteral("issued_at"), issued_at);
    Encode::putOpt(o, QStringLiteral("assigned_by"), assigned_by);
    Encode::putOpt(o, QStringLiteral("assigned_at"), assigned_at);
    return o;
}

QStringList TagInventoryRow::actorIds() const
{
    QStringList ids;
    if (issued_by)
        ids.append(*issued_by);
    if (assigned_by)
        ids.append(*assigned_by);
    return ids;
}

size_t qHash(const TagInventoryRow &r, size_t seed)
{
    return RecordHash(seed)
        .add(r.id)
        .add(r.uid)
        .add(r.tag_type)
        .add(r.status)
        .add(r.assigned_entity_type)
        .add(r.assigned_entity_id)
        .add(r.received_date)
        .add(r.premises_id)
        .add(r.issued_by)
        .add(r.issued_at)
        .add(r.assigned_by)
        .add(r.assigned_at)
        .value();
}

TagRequestTask::Details TagRequestTask::Details::fromJson(const QJsonObject &o)
{
    Details d;
    d.expected_tags = Decode::optInteger64(o, QStringLiteral("expected_tags"));
    d.expected_count = Decode::optInteger64(o, QStringLiteral("expected_count"));
    d.tag_kind = Decode::optString(o, QStringLiteral("tag_kind"));
    d.last_nudge_at = Decode::optDate(o, QStringLiteral("last_nudge_at"));
    return d;
}

QJsonObject TagRequestTask::Details::toJson() const
{
    QJsonObject o;
    if (expected_tags)
        o.insert(QStringLiteral("expected_tags"), *expected_tags);
    if (expected_count)
        o.insert(QStringLiteral("expected_count"), *expected_count);
    Encode::putOpt(o, QStringLiteral("tag_kind"), tag_kind);
    Encode::putOptDate(o, QStringLiteral("last_nudge_at"), last_nudge_at);
    return o;
}

const QString TagRequestTask::kColumns = QStringLiteral("id,title,status,assigned_to,created_at,details");

TagRequestTask TagRequestTask::fromJson(const QJsonObject &o)
{
    TagRequestTask t;
    t.id = Decode::string(o, QStringLiteral("id"));
    t.title = Decode::string(o, QStringLiteral("title"));
    t.status = Decode::string(o, QStringLiteral("status"));
    t.assigned_to = Decode::optString(o, QStringLiteral("assigned_to"));
    t.created_at = Decode::date(o, QStringLiteral("created_at"));
    t.details = Decode::optNested<Details>(o, QStringLiteral("details"));
    return t;
}

QJsonObject TagRequestTask::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("title"), title);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::putOpt(o, QStringLiteral("assigned_to"), assigned_to);
    Encode::put(o, QStringLiteral("created_at"), Encode::timestamp(created_at));
    if (details)
        o.insert(QStringLiteral("details"), details->toJson());
    return o;
}

std::optional<QString> TagRequestTask::kindLabel() const
{
    if (!details || !details->tag_kind)
        return std::nullopt;
    const QString &kind = *details->tag_kind;
    if (kind == QLatin1String("plant") || kind == QLatin1String("package"))
        return kind;
    return std::nullopt;
}

TagsSnapshot TagsSnapshot::fromJson(const QJsonObject &o)
{
    TagsSnapshot s;
    s.tags = Decode::rows<TagInventoryRow>(Decode::array(o, QStringLiteral("tags")));
    s.requests = Decode::rows<TagRequestTask>(Decode::array(o, QStringLiteral("requests")));
    const QJsonObject places = Decode::object(o, QStringLiteral("locationByTag"));
    for (auto it = places.constBegin(); it != places.constEnd(); ++it) {
        if (!it.value().isString())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("locationByTag.") + it.key(),
                                QStringLiteral("expected a string"));
        s.locationByTag.insert(it.key(), it.value().toString());
    }
    return s;
}

QJsonObject TagsSnapshot::toJson() const
{
    QJsonArray tagArray;
    for (const TagInventoryRow &r : tags)
        tagArray.append(r.toJson());
    QJsonArray requestArray;
    for (const TagRequestTask &t : requests)
        requestArray.append(t.toJson());
    // In key order: an object keeps its keys sorted, so each insert lands at the end
    // instead of moving half of a large farm's places.
    QStringList placed = locationByTag.keys();
    std::sort(placed.begin(), placed.end());
    QJsonObject places;
    for (const QString &tag : std::as_const(placed))
        places.insert(tag, locationByTag.value(tag));
    return {{QStringLiteral("tags"), tagArray},
            {QStringLiteral("requests"), requestArray},
            {QStringLiteral("locationByTag"), places}};
}

QList<AvailableRange> availableRanges(const QList<TagInventoryRow> &rows)
{
    QList<const TagInventoryRow *> available;
    for (const TagInventoryRow &r : rows) {
        if (r.status == QLatin1String("available"))
            available.append(&r);
    }
    // QString's operator< compares UTF-16 code units: code-point order for the ASCII tag numbers.
    std::stable_sort(available.begin(), available.end(), [](const TagInventoryRow *a, const TagInventoryRow *b) {
        if (a->tag_type != b->tag_type)
            return a->tag_type < b->tag_type;
        return a->uid < b->uid;
    });
    QList<AvailableRange> runs;
    for (const TagInventoryRow *r : available) {
        if (!runs.isEmpty()) {
            AvailableRange &open = runs.last();
            if (open.kind == r->tag_type) {
                const auto next = TagArithmetic::nextTag(open.last);
                if (next && *next == r->uid) {
                    open.last = r->uid;
                    ++open.count;
                    continue;
                }
            }
        }
        runs.append({r->tag_type, r->uid, r->uid, 1});
    }
    return runs;
}
