#include "ChangeNotice.h"

#include "FilterText.h"

#include <QHash>

namespace {

using K = ChangeNotice::Kind;

// Plant writes move counts on the spaces and farm pages and the tag inventory,
// and every reportable one adds a queue row.
constexpr quint32 kPlantWrite = K::Plants | K::Lots | K::Spaces | K::Tags | K::QueueRows;
constexpr quint32 kHarvestWrite = K::Harvests | K::Spaces | K::QueueRows;
constexpr quint32 kTagWrite = K::Tags | K::Tasks | K::QueueRows;

const QHash<QString, quint32> &procedureKinds()
{
    static const QHash<QString, quint32> kinds{
        {QStringLiteral("approve_site_plan"), K::Spaces | K::Farms},
        {QStringLiteral("archive_documents"), K::Documents},
        {QStringLiteral("archive_location"), kPlantWrite | K::Harvests | K::Tasks},
        {QStringLiteral("archive_premises"), K::Farms | K::Spaces},
        {QStringLiteral("assign_drying_placement"), kHarvestWrite},
        {QStringLiteral("assign_tag_range"), kTagWrite | K::Plants | K::Lots},
        {QStringLiteral("bulk_assign_tags"), kPlantWrite},
        {QStringLiteral("change_batch_stage"), kPlantWrite},
        {QStringLiteral("complete_physical_count"), K::Counts},
        {QStringLiteral("create_harvest"), kPlantWrite | K::Harvests},
        {QStringLiteral("create_plants"), kPlantWrite},
        {QStringLiteral("create_tag_pool"), K::Tags},
        {QStringLiteral("delete_documents"), K::Documents},
        {QStringLiteral("delete_location"), K::Spaces | K::Plants | K::Lots},
        {QStringLiteral("delete_tag_pool"), K::Tags | K::Spaces},
        {QStringLiteral("delete_tag_range"), kTagWrite},
        {QStringLiteral("finish_harvest"), kHarvestWrite},
        {QStringLiteral("flag_plant_health"), kPlantWrite},
        {QStringLiteral("fulfill_tag_request"), kTagWrite | K::Plants | K::Lots},
        {QStringLiteral("grant_farm_access"), K::Organization | K::Grants},
        {QStringLiteral("harvest_batch"), kPlantWrite | K::Harvests},
        {QStringLiteral("harvest_batch_tags"), kPlantWrite | K::Harvests},
        {QStringLiteral("invite_to_organization"), K::Organization},
        {QStringLiteral("issue_tag_range"), kTagWrite},
        {QStringLiteral("mark_certificate_renewed"), K::Documents},
        {QStringLiteral("merge_plant_batches"), kPlantWrite},
        // A merge carries the set's spaces, plants, lots and tags to the other set.
        {QStringLiteral("merge_tag_pool"), kPlantWrite},
        {QStringLiteral("move_documents"), K::Documents},
        {QStringLiteral("move_plants"), kPlantWrite},
        {QStringLiteral("nudge_tag_request"), K::Tasks},
        {QStringLiteral("pack_harvest"), kHarvestWrite | K::Tags},
        {QStringLiteral("reactivate_premises"), K::Farms | K::Spaces},
        {QStringLiteral("reassign_spaces_to_pool"), kPlantWrite},
        {QStringLiteral("record_count_entry"), K::Counts},
        {QStringLiteral("record_wet_weight"), kHarvestWrite},
        {QStringLiteral("replant_location"), kPlantWrite | K::Tasks},
        {QStringLiteral("request_tags"), K::Tags | K::Tasks},
        {QStringLiteral("resolve_discrepancy"), K::Counts},
        {QStringLiteral("revoke_farm_access"), K::Organization | K::Grants},
        {QStringLiteral("select_wet_weight_for_metrc"), kHarvestWrite},
        {QStringLiteral("send_org_notice"), K::Organization},
        {QStringLiteral("set_checklist_item"), K::Tasks},
        {QStringLiteral("set_drying_rack"), kHarvestWrite},
        {QStringLiteral("set_location_tag_pool"), K::Spaces | K::Tags},
        {QStringLiteral("split_plant_batch"), kPlantWrite},
        {QStringLiteral("start_physical_count"), K::Counts},
        {QStringLiteral("unassign_plant_tag"), kPlantWrite},
        {QStringLiteral("unassign_plant_tags"), kPlantWrite},
        {QStringLiteral("undo_history_entry"), kPlantWrite | K::Harvests},
        {QStringLiteral("update_plant_stage"), kPlantWrite},
        {QStringLiteral("update_tag_pool"), K::Tags},
    };
    return kinds;
}

bool onlyReads(const QString &name)
{
    static const QStringList readPrefixes{QStringLiteral("get_"), QStringLiteral("suggest_"), QStringLiteral("list_"),
                                          QStringLiteral("has_")};
    for (const QString &prefix : readPrefixes)
        if (name.startsWith(prefix))
            return true;
    return name == QLatin1String("site_plan_rescan_status");
}

void appendIds(QStringList &out, const QJsonValue &value)
{
    if (value.isString()) {
        if (!value.toString().isEmpty() && !out.contains(value.toString()))
            out.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            appendIds(out, v);
    }
}

} // namespace

ChangeNotice &ChangeNotice::shared()
{
    static ChangeNotice *instance = new ChangeNotice;
    return *instance;
}

void ChangeNotice::report(Kinds kinds, const QStringList &ids)
{
    if (kinds)
        emit changed(kinds, ids);
}

std::optional<ChangeNotice::Kinds> ChangeNotice::kindsOfProcedure(const QString &name, const QJsonObject &params)
{
    if (onlyReads(name) || params.value(QStringLiteral("p_dry_run")).toBool())
        return std::nullopt;
    const auto found = procedureKinds().constFind(name);
    return Kinds::fromInt(found != procedureKinds().constEnd() ? found.value() : kEverything);
}

ChangeNotice::Kinds ChangeNotice::kindsOfTable(const QString &table)
{
    static const QHash<QString, quint32> kinds{
        {QStringLiteral("attachments"), K::Documents},
        {QStringLiteral("certificates"), K::Documents},
        {QStringLiteral("cultivars"), K::Cultivars},
        {QStringLiteral("drying_placements"), K::Harvests | K::Spaces},
        {QStringLiteral("harvest_batches"), K::Harvests},
        {QStringLiteral("harvest_measurements"), K::Harvests},
        {QStringLiteral("locations"), K::Spaces},
        {QStringLiteral("membership_roles"), K::Organization | K::Grants},
        {QStringLiteral("metrc_submission_queue"), K::QueueRows},
        {QStringLiteral("organization_invites"), K::Organization},
        {QStringLiteral("organization_memberships"), K::Organization},
        {QStringLiteral("plant_diagnoses"), K::Plants},
        // An edit can change a plant's tag, which moves the inventory and adds a queue row.
        {QStringLiteral("plants"), kPlantWrite},
        {QStringLiteral("premises"), K::Farms},
        {QStringLiteral("site_plan_drafts"), K::Spaces},
        {QStringLiteral("tasks"), K::Tasks},
        {QStringLiteral("user_profiles"), K::Organization},
        {QStringLiteral("water_level_readings"), K::Spaces},
    };
    return Kinds::fromInt(kinds.value(table, K::Other));
}

QStringList ChangeNotice::idsInParams(const QJsonObject &params)
{
    static const QStringList idKeys{QStringLiteral("p_plant_ids"),   QStringLiteral("p_plant"),
                                    QStringLiteral("p_harvest"),     QStringLiteral("p_location"),
                                    QStringLiteral("p_to_location"), QStringLiteral("p_from_location"),
                                    QStringLiteral("p_premises"),    QStringLiteral("p_group_id"),
                                    QStringLiteral("p_group_ids"),   QStringLiteral("p_placement"),
                                    QStringLiteral("p_task"),        QStringLiteral("p_pool"),
                                    QStringLiteral("p_ids"),         QStringLiteral("p_harvest_location"),
                                    QStringLiteral("p_location_ids")};
    QStringList ids;
    for (const QString &key : idKeys)
        appendIds(ids, params.value(key));
    return ids;
}

QStringList ChangeNotice::idsInWrite(const QJsonArray &rows, const QList<QPair<QString, QString>> &query)
{
    QStringList ids;
    for (const QJsonValue &row : rows)
        appendIds(ids, row.toObject().value(QStringLiteral("id")));
    for (const auto &[key, value] : query) {
        if (key != QLatin1String("id"))
            continue;
        if (value.startsWith(QLatin1String("eq."))) {
            appendIds(ids, value.mid(3));
        } else if (value.startsWith(QLatin1String("in.(")) && value.endsWith(QLatin1Char(')'))) {
            for (const QString &id : FilterText::listValues(value))
                appendIds(ids, id);
        }
    }
    return ids;
}
