// The second demo organization, which the first may never see.
#include "Seed.h"
#include "SeedDemo.h"

using namespace demoseed;

void DemoSeeder::riverbend()
{
    const QString org = organization(QStringLiteral("Riverbend Farms"));
    m_orgCodes.insert(org, QStringLiteral("rb"));
    const QHash<QString, QString> role = roles(org);
    emailTemplates(org);

    Person owner =
        person(QStringLiteral("owner@riverbend.example"), QStringLiteral("Owen Fletcher"), QStringLiteral("en"));
    owner.role = QStringLiteral("Owner");
    m_people << owner;
    m_actor = owner.userId;
    member(org, owner, role.value(QStringLiteral("Owner")));

    Farm river = farm(org, QStringLiteral("Riverbend Farm"), QStringLiteral("Hopland"), QStringLiteral("CCL24-0007777"),
                      QStringLiteral("cultivation_outdoor"), QStringLiteral("1A4FE01000000190000"),
                      QStringLiteral("1A4FE03000000190000"), 250);
    space(river, QStringLiteral("River Field"), QStringLiteral("outdoor_canopy"), {QStringLiteral("growing")}, {},
          {{"capacity", 100}, {"flowering_capacity", 100}});
    space(river, QStringLiteral("Nursery"), QStringLiteral("nursery"), {QStringLiteral("growing")});
    space(river, QStringLiteral("Barn"), QStringLiteral("drying_room"), {QStringLiteral("drying")});
    const QString lights = cultivar(org, {}, QStringLiteral("Northern Lights"), QStringLiteral("indica"));
    const QString blue = cultivar(org, {}, QStringLiteral("Blue Dream"), QStringLiteral("hybrid"));

    plant(river, {river.space(QStringLiteral("River Field")),
                  lights,
                  QStringLiteral("flowering"),
                  25,
                  90,
                  Tagging::Own,
                  0,
                  true,
                  {},
                  35});
    plant(river, {river.space(QStringLiteral("Nursery")), blue, QStringLiteral("clone"), 20, 7, Tagging::Lots});
    spareTags(river, 30, 10);
    add("harvest_batches", {{"organization_id", org},
                            {"premises_id", river.id},
                            {"batch_name", QStringLiteral("RB-2026-002")},
                            {"status", QStringLiteral("active")},
                            {"harvest_location_id", river.space(QStringLiteral("Barn"))},
                            {"initiated_at", at(2, 8)},
                            {"source_plant_count", 0},
                            {"created_at", at(2, 8)},
                            {"created_by", owner.userId}});
    add("certificates", {{"organization_id", org},
                         {"premises_id", river.id},
                         {"kind", QStringLiteral("license")},
                         {"title", QStringLiteral("Annual cultivation license")},
                         {"issuer", QStringLiteral("Department of Cannabis Control")},
                         {"certificate_number", QStringLiteral("CCL24-0007777")},
                         {"expiration_date", daysAhead(45)},
                         {"reminder_intervals_days", QStringList{QStringLiteral("60"), QStringLiteral("14")}},
                         {"created_by", owner.userId}});
    add("metrc_submission_queue",
        {{"organization_id", org},
         {"premises_id", river.id},
         {"license_id", river.licenseId},
         {"event_type", QStringLiteral("plant_created")},
         {"status", QStringLiteral("ready_for_entry")},
         {"metrc_due_at", hoursFromNow(12)},
         {"payload", json(QJsonObject{{QStringLiteral("plant_count"), 20},
                                      {QStringLiteral("plant_tags"), QJsonArray{}},
                                      {QStringLiteral("cultivar"), QStringLiteral("Blue Dream")},
                                      {QStringLiteral("location"), QStringLiteral("Nursery")}})},
         {"created_at", hoursFromNow(-12)}});
    add("notifications", {{"organization_id", org},
                          {"user_id", owner.userId},
                          {"kind", QStringLiteral("org_notice")},
                          {"title", QStringLiteral("Welcome to Riverbend Farms")},
                          {"created_at", hoursFromNow(-30)}});
}
