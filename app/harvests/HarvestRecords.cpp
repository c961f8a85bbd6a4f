#include "HarvestRecords.h"

#include "backend/Decoding.h"
#include "shell/DecimalInput.h"

#include <algorithm>

namespace HarvestRecords {

Batch Batch::fromJson(const QJsonObject &o)
{
    Batch b;
    b.id = Decode::string(o, QStringLiteral("id"));
    b.batch_name = Decode::string(o, QStringLiteral("batch_name"));
    b.status = Decode::string(o, QStringLiteral("status"));
    b.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    b.harvest_location_id = Decode::optString(o, QStringLiteral("harvest_location_id"));
    b.initiated_at = Decode::optDate(o, QStringLiteral("initiated_at"));
    b.source_plant_count = Decode::optInteger64(o, QStringLiteral("source_plant_count"));
    b.waste_weight_g = Decode::optNumber(o, QStringLiteral("waste_weight_g"));
    b.dry_weight_g = Decode::optNumber(o, QStringLiteral("dry_weight_g"));
    b.selected_wet_weight_g = Decode::optNumber(o, QStringLiteral("selected_wet_weight_g"));
    b.selected_measurement_id = Decode::optString(o, QStringLiteral("selected_measurement_id"));
    b.notes = Decode::optString(o, QStringLiteral("notes"));
    return b;
}

Measurement Measurement::fromJson(const QJsonObject &o)
{
    Measurement m;
    m.id = Decode::string(o, QStringLiteral("id"));
    m.kind = Decode::string(o, QStringLiteral("kind"));
    m.is_estimate = Decode::boolean(o, QStringLiteral("is_estimate"));
    m.total_weight_g = Decode::optNumber(o, QStringLiteral("total_weight_g"));
    m.sampled_plant_count = Decode::optInteger64(o, QStringLiteral("sampled_plant_count"));
    m.scale_used = Decode::optString(o, QStringLiteral("scale_used"));
    m.measured_at = Decode::optDate(o, QStringLiteral("measured_at"));
    m.notes = Decode::optString(o, QStringLiteral("notes"));
    return m;
}

DryingRow DryingRow::fromJson(const QJsonObject &o)
{
    DryingRow d;
    d.id = Decode::string(o, QStringLiteral("id"));
    d.location_id = Decode::optString(o, QStringLiteral("location_id"));
    d.started_at = Decode::optDate(o, QStringLiteral("started_at"));
    d.humidity_pct = Decode::optNumber(o, QStringLiteral("humidity_pct"));
    d.temperature_f = Decode::optNumber(o, QStringLiteral("temperature_f"));
    d.status = Decode::string(o, QStringLiteral("status"));
    return d;
}

HarvestBox HarvestBox::fromJson(const QJsonObject &o)
{
    HarvestBox b;
    b.id = Decode::string(o, QStringLiteral("id"));
    b.box_number = Decode::integer64(o, QStringLiteral("box_number"));
    b.metrc_tag = Decode::string(o, QStringLiteral("metrc_tag"));
    b.packed_at = Decode::optDate(o, QStringLiteral("packed_at"));
    b.notes = Decode::optString(o, QStringLiteral("notes"));
    b.weight_g = Decode::optNumber(o, QStringLiteral("weight_g"));
    return b;
}

NameRow NameRow::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("name"))};
}

DryingPlacementRow::LocRef DryingPlacementRow::LocRef::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("name")),
            Decode::string(o, QStringLiteral("premises_id"))};
}

DryingPlacementRow::HarvestRef DryingPlacementRow::HarvestRef::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("batch_name")),
            Decode::optInteger64(o, QStringLiteral("source_plant_count"))};
}

DryingPlacementRow DryingPlacementRow::fromJson(const QJsonObject &o)
{
    DryingPlacementRow r;
    r.id = Decode::string(o, QStringLiteral("id"));
    r.plant_count = Decode::optInteger64(o, QStringLiteral("plant_count"));
    r.location_id = Decode::string(o, QStringLiteral("location_id"));
    r.location = Decode::optNested<LocRef>(o, QStringLiteral("location"));
    r.harvest = Decode::optNested<HarvestRef>(o, QStringLiteral("harvest"));
    return r;
}

ThumbnailRow ThumbnailRow::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("entity_id")), Decode::string(o, QStringLiteral("storage_path"))};
}

QList<DryingRoomSummary> dryingSummaries(const QList<DryingPlacementRow> &rows,
                                         const QHash<QString, QString> &farmNames)
{
    QList<DryingRoomSummary> out;
    QHash<QString, qsizetype> index;
    for (const DryingPlacementRow &row : rows) {
        if (!row.location)
            continue;
        const qint64 plants = row.plant_count                                    ? *row.plant_count
                              : (row.harvest && row.harvest->source_plant_count) ? *row.harvest->source_plant_count
                                                                                 : 0;
        auto at = index.constFind(row.location->id);
        if (at == index.constEnd()) {
            DryingRoomSummary s;
            s.farmName = farmNames.value(row.location->premises_id);
            out.append(s);
            at = index.insert(row.location->id, out.size() - 1);
        }
        DryingRoomSummary &s = out[*at];
        if (row.harvest)
            s.batches.append({row.harvest->id, row.harvest->batch_name, plants});
        if (s.farmName.isEmpty())
            s.farmName = farmNames.value(row.location->premises_id);
        s.plantCount += plants;
        s.batchCount += 1;
        s.id = row.location->id;
        s.name = row.location->name;
    }
    std::stable_sort(out.begin(), out.end(), [](const DryingRoomSummary &a, const DryingRoomSummary &b) {
        if (a.plantCount != b.plantCount)
            return a.plantCount > b.plantCount;
        return a.name < b.name; // QString compares UTF-16 code units, case-sensitive
    });
    return out;
}

bool isClosed(const QString &status)
{
    return status == QLatin1String("finished") || status == QLatin1String("cancelled") ||
           status == QLatin1String("packaged");
}

bool canFinish(const QString &status, bool hasSelectedWeight)
{
    if (status == QLatin1String("finished") || status == QLatin1String("cancelled"))
        return false;
    return status == QLatin1String("packaged") || hasSelectedWeight;
}

bool isActive(const QString &status)
{
    return !status.isEmpty() && status != QLatin1String("finished") && status != QLatin1String("cancelled");
}

bool needsWetWeight(const QString &status, bool hasSelectedWeight)
{
    return status == kActiveStatus && !hasSelectedWeight;
}

bool matchesStatusFilter(const QString &status, const QString &filter)
{
    static const QStringList drying{QStringLiteral("drying"), QStringLiteral("curing")};
    static const QStringList post{QStringLiteral("trimming"), QStringLiteral("processing_complete"),
                                  QStringLiteral("packaged"), QStringLiteral("finished"), QStringLiteral("cancelled")};
    if (filter == QLatin1String("active"))
        return isActive(status);
    if (filter == QLatin1String("drying"))
        return drying.contains(status);
    if (filter == QLatin1String("post"))
        return post.contains(status);
    return true;
}

QString chipTone(const QString &status)
{
    if (status == QLatin1String("drying") || status == QLatin1String("curing") || status == QLatin1String("trimming"))
        return QStringLiteral("amber");
    if (status == QLatin1String("finished") || status == QLatin1String("packaged") ||
        status == QLatin1String("processing_complete"))
        return QStringLiteral("neutral");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("red");
    return QStringLiteral("mora");
}

namespace {
QString eqOrg(const QString &orgId)
{
    return QStringLiteral("eq.") + orgId;
}
void appendFarm(Query &q, const std::optional<QPair<QString, QString>> &farm)
{
    if (farm)
        q.append(*farm);
}
} // namespace

Query listQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm, const QString &search)
{
    Query q{{QStringLiteral("select"),
             QStringLiteral("id,batch_name,status,premises_id,initiated_at,source_plant_count,selected_wet_weight_g")},
            {QStringLiteral("organization_id"), eqOrg(orgId)}};
    // The pattern's own wildcard and LIKE characters are taken out of the typed text.
    QString term = DecimalInput::trimHorizontal(search);
    term.remove(u'*').remove(u'%').remove(u'\\');
    if (!term.isEmpty())
        q.append({QStringLiteral("batch_name"), QStringLiteral("ilike.*") + term + u'*'});
    q.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
    q.append({QStringLiteral("limit"), QStringLiteral("100")});
    appendFarm(q, farm);
    return q;
}

Query readyToFinishQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm)
{
    Query q{{QStringLiteral("select"),
             QStringLiteral("id,batch_name,status,premises_id,initiated_at,source_plant_count,selected_wet_weight_g")},
            {QStringLiteral("organization_id"), eqOrg(orgId)},
            {QStringLiteral("status"), QStringLiteral("not.in.(finished,cancelled)")},
            {QStringLiteral("or"), QStringLiteral("(status.eq.packaged,selected_wet_weight_g.not.is.null)")},
            {QStringLiteral("order"), QStringLiteral("initiated_at.asc.nullslast")},
            {QStringLiteral("limit"), QStringLiteral("200")}};
    appendFarm(q, farm);
    return q;
}

Query dryingPlacementsQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm)
{
    Query q{{QStringLiteral("select"),
             QStringLiteral("id,plant_count,location_id,location:locations(id,name,premises_id),harvest:harvest_"
                            "batches(id,batch_name,source_plant_count)")},
            {QStringLiteral("organization_id"), eqOrg(orgId)},
            {QStringLiteral("status"), QStringLiteral("not.in.(removed,packaged)")}};
    appendFarm(q, farm);
    return q;
}

bool servesDrying(const Location &space)
{
    static const QStringList types{QStringLiteral("drying_room"), QStringLiteral("drying_rack"),
                                   QStringLiteral("processing_area"), QStringLiteral("packaging_area")};
    if (space.purposes)
        return space.purposes->contains(QStringLiteral("drying")) ||
               space.purposes->contains(QStringLiteral("processing"));
    return space.location_type && types.contains(*space.location_type);
}

Query dryingRoomsQuery(const QString &orgId, const QString &premisesId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
            {QStringLiteral("organization_id"), eqOrg(orgId)},
            {QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name.asc")}};
}

Query farmsQuery(const QString &orgId)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active")},
            {QStringLiteral("organization_id"), eqOrg(orgId)}};
}

Query thumbnailsQuery(const QString &orgId)
{
    return {{QStringLiteral("select"), QStringLiteral("entity_id,storage_path")},
            {QStringLiteral("organization_id"), eqOrg(orgId)},
            {QStringLiteral("entity_type"), QStringLiteral("eq.harvest")},
            {QStringLiteral("order"), QStringLiteral("created_at.desc")},
            {QStringLiteral("limit"), QStringLiteral("200")}};
}

} // namespace HarvestRecords
