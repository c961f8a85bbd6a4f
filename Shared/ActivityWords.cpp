#include "ActivityWords.h"

#include <QHash>

namespace ActivityWords {

QString recordNoun(const QString &entityType)
{
    static const QHash<QString, QString> nouns{
        {QStringLiteral("attachments"), QStringLiteral("a document")},
        {QStringLiteral("certificates"), QStringLiteral("a certificate")},
        {QStringLiteral("checklist_completions"), QStringLiteral("a checklist item")},
        {QStringLiteral("count_sessions"), QStringLiteral("a physical count")},
        {QStringLiteral("crew_operators"), QStringLiteral("a crew operator")},
        {QStringLiteral("cultivars"), QStringLiteral("a cultivar")},
        {QStringLiteral("documents"), QStringLiteral("a document")},
        {QStringLiteral("drying_placements"), QStringLiteral("a drying placement")},
        {QStringLiteral("email_templates"), QStringLiteral("an e-mail template")},
        {QStringLiteral("harvest_batches"), QStringLiteral("a harvest")},
        {QStringLiteral("harvest_boxes"), QStringLiteral("a packed box")},
        {QStringLiteral("harvest_measurements"), QStringLiteral("a harvest weight")},
        {QStringLiteral("history_operations"), QStringLiteral("a history entry")},
        {QStringLiteral("licenses"), QStringLiteral("a license")},
        {QStringLiteral("locations"), QStringLiteral("a space")},
        {QStringLiteral("membership_roles"), QStringLiteral("a role assignment")},
        {QStringLiteral("metrc_submission_queue"), QStringLiteral("a Metrc entry")},
        {QStringLiteral("organization_invites"), QStringLiteral("an invitation")},
        {QStringLiteral("organization_memberships"), QStringLiteral("a team member")},
        {QStringLiteral("organizations"), QStringLiteral("the organization")},
        {QStringLiteral("plant_batches"), QStringLiteral("a plant lot")},
        {QStringLiteral("plants"), QStringLiteral("a plant")},
        {QStringLiteral("premises"), QStringLiteral("a farm")},
        {QStringLiteral("roles"), QStringLiteral("a role")},
        {QStringLiteral("site_plan_drafts"), QStringLiteral("a site plan draft")},
        {QStringLiteral("site_plan_versions"), QStringLiteral("a site plan")},
        {QStringLiteral("tag_pools"), QStringLiteral("a tag set")},
        {QStringLiteral("tags"), QStringLiteral("a tag")},
        {QStringLiteral("tasks"), QStringLiteral("a task")},
        {QStringLiteral("water_level_readings"), QStringLiteral("a tank reading")},
    };
    return nouns.value(entityType, QStringLiteral("a record"));
}

namespace {
// Actions that say more than "changed a record", whatever record they name.
const QHash<QString, QString> &knownActions()
{
    static const QHash<QString, QString> actions{
        {QStringLiteral("certificates.renew"), QStringLiteral("Renewed a certificate")},
        {QStringLiteral("compliance.checklist_ticked"), QStringLiteral("Ticked a checklist item")},
        {QStringLiteral("compliance.checklist_unticked"), QStringLiteral("Unticked a checklist item")},
        {QStringLiteral("crew_operators.deactivate"), QStringLiteral("Deactivated a crew operator")},
        {QStringLiteral("crew_operators.lockout"), QStringLiteral("Locked out a crew operator")},
        {QStringLiteral("crew_operators.proof"), QStringLiteral("Checked a crew operator's PIN")},
        {QStringLiteral("crew_operators.provision"), QStringLiteral("Added a crew operator")},
        {QStringLiteral("crew_operators.reactivate"), QStringLiteral("Reactivated a crew operator")},
        {QStringLiteral("crew_operators.set_own_pin"), QStringLiteral("Set a device PIN")},
        {QStringLiteral("crew_operators.set_pin"), QStringLiteral("Reset a crew operator's PIN")},
        {QStringLiteral("crew_operators.unlock"), QStringLiteral("Unlocked a crew operator")},
        {QStringLiteral("discrepancy.resolve"), QStringLiteral("Resolved a count discrepancy")},
        {QStringLiteral("documents.archive"), QStringLiteral("Archived a document")},
        {QStringLiteral("documents.move"), QStringLiteral("Moved a document")},
        {QStringLiteral("documents.unarchive"), QStringLiteral("Restored a document")},
        {QStringLiteral("history_operations.update"), QStringLiteral("Undid a history entry")},
        {QStringLiteral("locations.archive"), QStringLiteral("Archived a space")},
        {QStringLiteral("metrc_submission_queue.entered"), QStringLiteral("Entered a Metrc entry")},
        {QStringLiteral("metrc_submission_queue.ignored"), QStringLiteral("Ignored a Metrc entry")},
        {QStringLiteral("metrc_submission_queue.sod_override"), QStringLiteral("Overrode a Metrc entry")},
        {QStringLiteral("metrc_submission_queue.verified"), QStringLiteral("Verified a Metrc entry")},
        {QStringLiteral("organizations.notice"), QStringLiteral("Sent a notice to the team")},
        {QStringLiteral("physical_count.complete"), QStringLiteral("Completed a physical count")},
        {QStringLiteral("physical_count.start"), QStringLiteral("Started a physical count")},
        {QStringLiteral("plants.batch_merged"), QStringLiteral("Merged plant lots")},
        {QStringLiteral("plants.batch_split"), QStringLiteral("Split a plant lot")},
        {QStringLiteral("plants.destroyed"), QStringLiteral("Destroyed plants")},
        {QStringLiteral("plants.harvested"), QStringLiteral("Harvested plants")},
        {QStringLiteral("plants.health_flagged"), QStringLiteral("Flagged a plant's health")},
        {QStringLiteral("plants.merge"), QStringLiteral("Merged plant lots")},
        {QStringLiteral("plants.moved"), QStringLiteral("Moved plants")},
        {QStringLiteral("plants.planted"), QStringLiteral("Added plants")},
        {QStringLiteral("plants.replanted"), QStringLiteral("Replanted plants")},
        {QStringLiteral("plants.split"), QStringLiteral("Split a plant lot")},
        {QStringLiteral("plants.stage_change"), QStringLiteral("Changed a plant's stage")},
        {QStringLiteral("plants.tagged"), QStringLiteral("Tagged plants")},
        {QStringLiteral("premises.archive"), QStringLiteral("Archived a farm")},
        {QStringLiteral("premises.reactivate"), QStringLiteral("Reactivated a farm")},
        {QStringLiteral("tag_inventory.delete_range"), QStringLiteral("Removed a range of tags")},
        {QStringLiteral("tag_inventory.issue"), QStringLiteral("Issued tags")},
        {QStringLiteral("tag_pools.merge"), QStringLiteral("Merged tag sets")},
        {QStringLiteral("tag_pools.reassign_spaces"), QStringLiteral("Assigned spaces to a tag set")},
        {QStringLiteral("tasks.fulfilled"), QStringLiteral("Completed a tag request")},
    };
    return actions;
}
} // namespace

bool knows(const QString &action)
{
    return knownActions().contains(action);
}

QString phrase(const QString &action, const QString &entityType)
{
    const auto &actions = knownActions();
    if (const auto it = actions.constFind(action); it != actions.constEnd())
        return *it;
    const QString verb = action.section(u'.', -1);
    const QString noun = recordNoun(entityType);
    if (verb == QLatin1String("insert"))
        return QStringLiteral("Added ") + noun;
    if (verb == QLatin1String("update"))
        return QStringLiteral("Updated ") + noun;
    if (verb == QLatin1String("delete"))
        return QStringLiteral("Removed ") + noun;
    // An action this build does not know yet still reads as a sentence, never as a key.
    return QStringLiteral("Changed ") + noun;
}

} // namespace ActivityWords
