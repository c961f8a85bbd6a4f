// The first demo organization: two farms with their people, spaces, plants, harvests, queue, plans and counts.
#include "Seed.h"
#include "SeedDemo.h"

using namespace demoseed;

void DemoSeeder::greenValley()
{
    const QString org = organization(QStringLiteral("Green Valley Cultivation"));
    m_orgCodes.insert(org, QStringLiteral("gv"));
    const QHash<QString, QString> role = roles(org);
    emailTemplates(org);

    Person owner =
        person(QStringLiteral("owner@greenvalley.example"), QStringLiteral("Maria Alvarez"), QStringLiteral("en"));
    owner.role = QStringLiteral("Owner");
    Person manager =
        person(QStringLiteral("manager@greenvalley.example"), QStringLiteral("Daniel Brooks"), QStringLiteral("en"));
    manager.role = QStringLiteral("Manager");
    Person grower =
        person(QStringLiteral("grower@greenvalley.example"), QStringLiteral("Lucia Moreno"), QStringLiteral("es"));
    grower.role = QStringLiteral("Cultivator");
    Person viewer =
        person(QStringLiteral("viewer@greenvalley.example"), QStringLiteral("Sam Carter"), QStringLiteral("en"));
    viewer.role = QStringLiteral("Viewer");
    m_people << owner << manager << grower << viewer;
    m_actor = owner.userId;

    Farm north = farm(org, QStringLiteral("North Field Farm"), QStringLiteral("Willits"),
                      QStringLiteral("CCL24-0001234"), QStringLiteral("cultivation_mixed_light"),
                      QStringLiteral("1A4FF01000000220000"), QStringLiteral("1A4FF03000000220000"), 365);
    Farm hill = farm(org, QStringLiteral("Hillside Greenhouses"), QStringLiteral("Ukiah"),
                     QStringLiteral("CCL24-0005678"), QStringLiteral("cultivation_greenhouse"),
                     QStringLiteral("1A4FF01000000230000"), QStringLiteral("1A4FF03000000230000"), 200);
    hill.plantTags.next = 500;
    // A second tag set on the first farm, for the outdoor licence.
    const QString outdoorLicense = add("licenses", {{"organization_id", org},
                                                    {"premises_id", north.id},
                                                    {"license_number", QStringLiteral("CCL24-0009012")},
                                                    {"license_type", QStringLiteral("cultivation_outdoor")},
                                                    {"created_at", at(300)}});
    const QString outdoorPool = add("tag_pools", {{"organization_id", org},
                                                  {"premises_id", north.id},
                                                  {"license_id", outdoorLicense},
                                                  {"name", QStringLiteral("Outdoor license tags")},
                                                  {"is_default", 0},
                                                  {"created_at", at(300)}});

    member(org, owner, role.value(QStringLiteral("Owner")));
    member(org, manager, role.value(QStringLiteral("Manager")));
    const QString growerMembership =
        member(org, grower, role.value(QStringLiteral("Cultivator")), north.id); // this farm only
    member(org, viewer, role.value(QStringLiteral("Viewer")));

    // Spaces of the first farm, nested where a building holds beds or racks.
    const QStringList growing{QStringLiteral("growing")};
    const QStringList drying{QStringLiteral("drying")};
    const QString gh1 = space(north, QStringLiteral("Greenhouse 1"), QStringLiteral("greenhouse"), growing, {},
                              {{"capacity", 400}, {"flowering_capacity", 240}, {"square_footage", 4200.0}});
    space(north, QStringLiteral("Bed A"), QStringLiteral("indoor_canopy"), growing, gh1,
          {{"capacity", 120}, {"flowering_capacity", 120}, {"square_footage", 1800.0}});
    space(north, QStringLiteral("Bed B"), QStringLiteral("indoor_canopy"), growing, gh1,
          {{"capacity", 120}, {"flowering_capacity", 100}, {"square_footage", 1800.0}});
    const QString gh2 = space(north, QStringLiteral("Greenhouse 2"), QStringLiteral("greenhouse"), growing, {},
                              {{"capacity", 200}, {"flowering_capacity", 150}, {"square_footage", 2600.0}});
    space(north, QStringLiteral("Bed C"), QStringLiteral("indoor_canopy"), growing, gh2, {{"capacity", 120}});
    space(north, QStringLiteral("Nursery"), QStringLiteral("nursery"), growing, {}, {{"capacity", 600}});
    space(north, QStringLiteral("Mother Room"), QStringLiteral("mother_room"), growing, {}, {{"capacity", 20}});
    space(north, QStringLiteral("Outdoor Field East"), QStringLiteral("outdoor_canopy"), growing, {},
          {{"capacity", 150}, {"flowering_capacity", 150}, {"square_footage", 10000.0}, {"tag_pool_id", outdoorPool}});
    const QString dryRoom = space(north, QStringLiteral("Drying Room"), QStringLiteral("drying_room"), drying);
    space(north, QStringLiteral("Rack 1"), QStringLiteral("drying_rack"), drying, dryRoom);
    space(north, QStringLiteral("Rack 2"), QStringLiteral("drying_rack"), drying, dryRoom);
    space(north, QStringLiteral("Processing Room"), QStringLiteral("processing_area"), {QStringLiteral("processing")});
    space(north, QStringLiteral("Storage Shed"), QStringLiteral("shed"), {QStringLiteral("storage")});
    space(north, QStringLiteral("Water Tank"), QStringLiteral("water_tank"), {}, {},
          {{"tank_capacity_gallons", 2500.0}, {"water_reporting_enabled", 1}});
    space(north, QStringLiteral("Quarantine"), QStringLiteral("quarantine_area"), growing);
    space(north, QStringLiteral("Old Hoophouse"), QStringLiteral("hoophouse"), growing, {},
          {{"operational_status", QStringLiteral("archived")}, {"archived_at", at(60)}});

    space(hill, QStringLiteral("Hoophouse 1"), QStringLiteral("hoophouse"), growing, {},
          {{"capacity", 150}, {"flowering_capacity", 120}});
    space(hill, QStringLiteral("Hoophouse 2"), QStringLiteral("hoophouse"), growing, {},
          {{"capacity", 150}, {"flowering_capacity", 120}});
    space(hill, QStringLiteral("Propagation"), QStringLiteral("nursery"), growing);
    space(hill, QStringLiteral("Drying Shed"), QStringLiteral("drying_room"), drying);
    space(hill, QStringLiteral("Compost"), QStringLiteral("compost_area"), {});

    const QString blueDream = cultivar(org, {}, QStringLiteral("Blue Dream"), QStringLiteral("hybrid"));
    const QString ogKush = cultivar(org, {}, QStringLiteral("OG Kush"), QStringLiteral("indica"));
    const QString sourDiesel = cultivar(org, {}, QStringLiteral("Sour Diesel"), QStringLiteral("sativa"));
    const QString gdp = cultivar(org, north.id, QStringLiteral("Granddaddy Purple"), QStringLiteral("indica"));
    const QString cherryPie = cultivar(org, hill.id, QStringLiteral("Cherry Pie"), QStringLiteral("hybrid"));
    cultivar(org, {}, QStringLiteral("Harlequin"), QStringLiteral("sativa"));

    // Harvests first: harvested plants point at them.
    const QString drying14 =
        add("harvest_batches", {{"organization_id", org},
                                {"premises_id", north.id},
                                {"batch_name", QStringLiteral("GV-2026-014")},
                                {"status", QStringLiteral("drying")},
                                {"harvest_location_id", north.space(QStringLiteral("Drying Room"))},
                                {"initiated_at", at(9, 7)},
                                {"source_plant_count", 24},
                                {"notes", QStringLiteral("Bed B, early finishers.")},
                                {"created_at", at(9, 7)},
                                {"created_by", owner.userId}});
    const QString active15 =
        add("harvest_batches", {{"organization_id", org},
                                {"premises_id", north.id},
                                {"batch_name", QStringLiteral("GV-2026-015")},
                                {"status", QStringLiteral("active")},
                                {"harvest_location_id", north.space(QStringLiteral("Processing Room"))},
                                {"initiated_at", at(1, 7)},
                                {"source_plant_count", 12},
                                {"created_at", at(1, 7)},
                                {"created_by", grower.userId}});
    const QString packaged11 =
        add("harvest_batches", {{"organization_id", org},
                                {"premises_id", north.id},
                                {"batch_name", QStringLiteral("GV-2026-011")},
                                {"status", QStringLiteral("packaged")},
                                {"harvest_location_id", north.space(QStringLiteral("Drying Room"))},
                                {"initiated_at", at(35, 7)},
                                {"source_plant_count", 18},
                                {"waste_weight_g", 2450.0},
                                {"dry_weight_g", 3120.0},
                                {"created_at", at(35, 7)},
                                {"created_by", owner.userId}});
    const QString finished08 = add("harvest_batches", {{"organization_id", org},
                                                       {"premises_id", north.id},
                                                       {"batch_name", QStringLiteral("GV-2026-008")},
                                                       {"status", QStringLiteral("finished")},
                                                       {"initiated_at", at(70, 7)},
                                                       {"source_plant_count", 30},
                                                       {"waste_weight_g", 3900.0},
                                                       {"dry_weight_g", 5210.0},
                                                       {"created_at", at(70, 7)},
                                                       {"finished_at", at(40, 16)},
                                                       {"created_by", owner.userId}});
    add("harvest_batches", {{"organization_id", org},
                            {"premises_id", hill.id},
                            {"batch_name", QStringLiteral("HG-2026-003")},
                            {"status", QStringLiteral("drying")},
                            {"harvest_location_id", hill.space(QStringLiteral("Drying Shed"))},
                            {"initiated_at", at(6, 7)},
                            {"source_plant_count", 15},
                            {"created_at", at(6, 7)},
                            {"created_by", manager.userId}});

    photo(org, QStringLiteral("harvest"), QStringLiteral("harvests"), drying14, grower.userId,
          QStringLiteral(":/localbackend/seed/harvest-drying.jpg"), QStringLiteral("GV-2026-014 drying.jpg"),
          at(8, 10));

    // Plants: lots in the nursery share lot tags, older plants carry their own.
    const QStringList cloneLot = plant(
        north, {north.space(QStringLiteral("Nursery")), blueDream, QStringLiteral("clone"), 80, 10, Tagging::Lots});
    plant(north, {north.space(QStringLiteral("Nursery")), sourDiesel, QStringLiteral("seed"), 120, 6, Tagging::Lots});
    plant(north, {north.space(QStringLiteral("Bed C")), gdp, QStringLiteral("immature"), 60, 21, Tagging::None});
    const QStringList veg = plant(north, {north.space(QStringLiteral("Bed A")), blueDream, QStringLiteral("vegetative"),
                                          40, 35, Tagging::Own, 4});
    plant(north, {north.space(QStringLiteral("Bed B")),
                  ogKush,
                  QStringLiteral("flowering"),
                  50,
                  80,
                  Tagging::Own,
                  0,
                  true,
                  {},
                  30});
    plant(north, {north.space(QStringLiteral("Bed B")),
                  ogKush,
                  QStringLiteral("mature"),
                  10,
                  95,
                  Tagging::Own,
                  0,
                  true,
                  {},
                  60});
    for (int i = 0; i < 6; ++i)
        plant(north, {north.space(QStringLiteral("Mother Room")), i < 3 ? blueDream : gdp, QStringLiteral("mother"), 1,
                      200 + i, Tagging::Own, 0, false});
    plant(north, {north.space(QStringLiteral("Outdoor Field East")),
                  sourDiesel,
                  QStringLiteral("flowering"),
                  30,
                  100,
                  Tagging::Own,
                  0,
                  true,
                  {},
                  40});
    plant(north, {north.space(QStringLiteral("Bed B")), ogKush, QStringLiteral("harvested"), 24, 110, Tagging::Own, 0,
                  true, drying14, 65, 9});
    plant(north, {north.space(QStringLiteral("Outdoor Field East")), sourDiesel, QStringLiteral("harvested"), 12, 120,
                  Tagging::Own, 0, true, active15, 55, 1});
    plant(north,
          {north.space(QStringLiteral("Quarantine")), ogKush, QStringLiteral("destroyed"), 2, 50, Tagging::None});
    // Removed by mistake and soft-deleted: hidden from every read and from the plant groups.
    const QStringList removed = plant(
        north, {north.space(QStringLiteral("Bed A")), blueDream, QStringLiteral("vegetative"), 1, 35, Tagging::None});
    m_db.exec(QStringLiteral("UPDATE plants SET deleted_at = $1 WHERE id = $2"), {at(20, 15), removed.first()});

    plant(hill,
          {hill.space(QStringLiteral("Hoophouse 1")), cherryPie, QStringLiteral("vegetative"), 40, 28, Tagging::Own});
    plant(hill, {hill.space(QStringLiteral("Propagation")), cherryPie, QStringLiteral("clone"), 30, 5, Tagging::Lots});
    plant(hill,
          {hill.space(QStringLiteral("Hoophouse 2")), blueDream, QStringLiteral("immature"), 25, 14, Tagging::None});

    // Weights, drying and packing.
    const QString wet14 = add("harvest_measurements", {{"organization_id", org},
                                                       {"harvest_id", drying14},
                                                       {"kind", QStringLiteral("full_batch")},
                                                       {"is_estimate", 0},
                                                       {"total_weight_g", 21450.0},
                                                       {"total_plant_count", 24},
                                                       {"scale_used", QStringLiteral("Floor scale 2")},
                                                       {"measured_at", at(9, 9)},
                                                       {"recorded_by", grower.userId}});
    m_db.exec(QStringLiteral("UPDATE harvest_batches SET selected_measurement_id = $1, selected_wet_weight_g = $2 "
                             "WHERE id = $3"),
              {wet14, 21450.0, drying14});
    const QString wet15 = add("harvest_measurements", {{"organization_id", org},
                                                       {"harvest_id", active15},
                                                       {"kind", QStringLiteral("sample_estimate")},
                                                       {"is_estimate", 1},
                                                       {"total_weight_g", 11400.0},
                                                       {"sampled_plant_count", 3},
                                                       {"sample_total_g", 2850.0},
                                                       {"total_plant_count", 12},
                                                       {"measured_at", at(1, 10)},
                                                       {"recorded_by", grower.userId}});
    m_db.exec(QStringLiteral("UPDATE harvest_batches SET selected_measurement_id = $1, selected_wet_weight_g = $2 "
                             "WHERE id = $3"),
              {wet15, 11400.0, active15});
    add("drying_placements", {{"organization_id", org},
                              {"premises_id", north.id},
                              {"harvest_id", drying14},
                              {"location_id", north.space(QStringLiteral("Rack 1"))},
                              {"plant_count", 24},
                              {"status", QStringLiteral("drying")},
                              {"started_at", at(9, 12)},
                              {"temperature_f", 64.5},
                              {"humidity_pct", 58.0},
                              {"rack_label", QStringLiteral("R1 top")}});
    add("drying_placements", {{"organization_id", org},
                              {"premises_id", north.id},
                              {"harvest_id", packaged11},
                              {"location_id", north.space(QStringLiteral("Rack 2"))},
                              {"plant_count", 18},
                              {"status", QStringLiteral("packaged")},
                              {"started_at", at(34, 12)},
                              {"ended_at", at(20, 12)},
                              {"temperature_f", 63.0},
                              {"humidity_pct", 60.0}});
    for (int box = 1; box <= 3; ++box) {
        const QString uid = north.packageTags.take();
        const QString boxId = add("harvest_boxes", {{"organization_id", org},
                                                    {"harvest_id", packaged11},
                                                    {"box_number", box},
                                                    {"metrc_tag", uid},
                                                    {"packed_at", at(19, 10 + box)}});
        tag(north, uid, QStringLiteral("package"), QStringLiteral("assigned"), QStringLiteral("package"), boxId, 19);
    }

    // Tag stock: spare plant and package tags, a damaged and a missing one.
    spareTags(north, 150, 40);
    tag(north, north.plantTags.take(), QStringLiteral("plant"), QStringLiteral("damaged"));
    tag(north, north.plantTags.take(), QStringLiteral("plant"), QStringLiteral("missing"));
    spareTags(hill, 20, 10);

    // Certificates around their expiry dates.
    struct Cert
    {
        const char *kind;
        const char *title;
        const char *issuer;
        const char *number;
        int expiresIn;
        const char *status;
        bool farmOnly;
    };
    static const Cert certs[] = {
        {"license", "Annual cultivation license", "Department of Cannabis Control", "CCL24-0001234", 300, "active",
         true},
        {"permit", "County cultivation permit", "Mendocino County", "MC-CP-2291", 60, "active", true},
        {"insurance", "General liability insurance", "Harvest Mutual", "GL-448812", 21, "active", false},
        {"inspection_report", "Fire safety inspection", "County Fire Marshal", "FS-2026-117", 5, "active", true},
        {"registration", "Water rights registration", "State Water Board", "WR-55120", -5, "expired", true},
        {"certificate", "Pesticide applicator certificate", "Dept. of Pesticide Regulation", "QAC-10442", 150, "active",
         false},
    };
    QString insuranceId;
    for (const Cert &c : certs) {
        const QString id = add(
            "certificates",
            {{"organization_id", org},
             {"premises_id", c.farmOnly ? QVariant(north.id) : QVariant()},
             {"kind", QString::fromLatin1(c.kind)},
             {"title", QString::fromLatin1(c.title)},
             {"issuer", QString::fromLatin1(c.issuer)},
             {"certificate_number", QString::fromLatin1(c.number)},
             {"issue_date", daysAgo(365 - c.expiresIn)},
             {"expiration_date", daysAhead(c.expiresIn)},
             {"status", QString::fromLatin1(c.status)},
             {"reminder_intervals_days", QStringList{QStringLiteral("90"), QStringLiteral("30"), QStringLiteral("7")}},
             {"created_by", owner.userId},
             {"created_at", at(200)}});
        if (QLatin1String(c.kind) == QLatin1String("insurance"))
            insuranceId = id;
        // The certificate's own trigger arms the reminders still to come; only
        // the ones already sent are history to write here.
        for (int before : {90, 30, 7}) {
            const QDate remindOn = m_today.addDays(c.expiresIn - before);
            if (remindOn >= m_today)
                continue;
            add("certificate_reminders", {{"certificate_id", id},
                                          {"days_before", before},
                                          {"remind_on", day(remindOn)},
                                          {"sent_at", Database::stamp(QDateTime(remindOn, QTime(8, 0), Qt::UTC))}});
        }
    }
    // Last year's insurance, replaced by the current one.
    add("certificates", {{"organization_id", org},
                         {"kind", QStringLiteral("insurance")},
                         {"title", QStringLiteral("General liability insurance")},
                         {"issuer", QStringLiteral("Harvest Mutual")},
                         {"certificate_number", QStringLiteral("GL-401977")},
                         {"issue_date", daysAgo(365 + 344)},
                         {"expiration_date", daysAgo(344)},
                         {"status", QStringLiteral("renewed")},
                         {"reminder_intervals_days", QStringList{QStringLiteral("30")}},
                         {"created_by", owner.userId},
                         {"created_at", at(700)}});
    m_db.exec(QStringLiteral("UPDATE certificates SET renewed_from_id = (SELECT id FROM certificates WHERE "
                             "certificate_number = 'GL-401977' AND organization_id = $1) WHERE id = $2"),
              {org, insuranceId});

    // Tasks, one of them overdue.
    add("tasks", {{"organization_id", org},
                  {"premises_id", north.id},
                  {"location_id", north.space(QStringLiteral("Water Tank"))},
                  {"task_type", QStringLiteral("general")},
                  {"title", QStringLiteral("Clean the irrigation filters")},
                  {"status", QStringLiteral("open")},
                  {"due_date", daysAgo(3)},
                  {"created_at", at(8)},
                  {"created_by", manager.userId}});
    add("tasks", {{"organization_id", org},
                  {"premises_id", north.id},
                  {"location_id", north.space(QStringLiteral("Bed B"))},
                  {"task_type", QStringLiteral("general")},
                  {"title", QStringLiteral("Raise the trellis net in Bed B\nCheck every second post")},
                  {"status", QStringLiteral("in_progress")},
                  {"due_date", daysAhead(0)},
                  {"assigned_to", grower.userId},
                  {"assigned_at", at(1, 14)},
                  {"created_at", at(2)},
                  {"created_by", grower.userId}});
    add("tasks", {{"organization_id", org},
                  {"premises_id", north.id},
                  {"task_type", QStringLiteral("general")},
                  {"title", QStringLiteral("Calibrate the floor scales")},
                  {"status", QStringLiteral("completed")},
                  {"due_date", daysAgo(2)},
                  {"created_at", at(6)},
                  {"created_by", owner.userId},
                  {"completed_by", manager.userId},
                  {"completed_at", at(2, 15)}});
    add("tasks", {{"organization_id", org},
                  {"premises_id", north.id},
                  {"task_type", QStringLiteral("tag_request")},
                  {"title", QStringLiteral("Order 200 plant tags")},
                  {"status", QStringLiteral("open")},
                  {"due_date", daysAhead(5)},
                  {"created_at", at(1, 16)},
                  {"created_by", grower.userId},
                  {"details",
                   json(QJsonObject{{QStringLiteral("expected_tags"), 200},
                                    {QStringLiteral("tag_kind"), QStringLiteral("plant")},
                                    {QStringLiteral("requested_by"), grower.userId},
                                    {QStringLiteral("note"), QStringLiteral("For the seed lot moving to Bed C.")}})}});
    const QStringList untaggedVeg = veg.mid(veg.size() - 4);
    add("tasks",
        {{"organization_id", org},
         {"premises_id", north.id},
         {"location_id", north.space(QStringLiteral("Bed A"))},
         {"task_type", QStringLiteral("tag_assignment")},
         {"title", QStringLiteral("Tag 4 plants in Bed A")},
         {"status", QStringLiteral("open")},
         {"due_date", daysAhead(1)},
         {"created_at", at(3)},
         {"created_by", manager.userId},
         {"details", json(QJsonObject{{QStringLiteral("expected_count"), 4},
                                      {QStringLiteral("plant_ids"), strings(untaggedVeg)},
                                      {QStringLiteral("tag_kind"), QStringLiteral("plant")},
                                      {QStringLiteral("note"), QStringLiteral("Replanted after the count.")}})}});

    // Metrc queue entries in every state the screens show.
    const QString bedA = north.space(QStringLiteral("Bed A"));
    const QString nursery = north.space(QStringLiteral("Nursery"));
    // "A through B" over the own tags of some plants, as the queue payloads write runs.
    const auto tagRun = [this](const QString &where, const QVariantList &params) {
        const QJsonObject o =
            m_db.queryOne(QStringLiteral("SELECT min(official_uid) AS a, max(official_uid) AS b FROM plants WHERE ") +
                              where,
                          params)
                .value_or(QJsonObject());
        return o.value(QStringLiteral("a")).toString() + QStringLiteral(" through ") +
               o.value(QStringLiteral("b")).toString();
    };
    const QString movedRun = tagRun(QStringLiteral("batch_id = (SELECT batch_id FROM plants WHERE id = $1) AND "
                                                   "official_uid IS NOT NULL"),
                                    {veg.first()});
    const QString matureRun = tagRun(QStringLiteral("lifecycle_stage = 'mature' AND organization_id = $1"), {org});
    const QString harvestRun = tagRun(QStringLiteral("harvest_id = $1"), {active15});
    const QString firstCloneTag =
        m_db.scalar(QStringLiteral(
                        "SELECT official_uid FROM plant_lots WHERE id = (SELECT lot_id FROM plants WHERE id = $1)"),
                    {cloneLot.first()})
            .toString();
    struct QueueItem
    {
        const char *eventType;
        const char *status;
        double dueInHours;
        QJsonObject payload;
        QString location;
        QString source;
        QStringList missing;
    };
    const QList<QueueItem> items = {
        {"plant_created",
         "ready_for_entry",
         30,
         QJsonObject{{QStringLiteral("plant_count"), 80},
                     {QStringLiteral("plant_tags"), QJsonArray{firstCloneTag}},
                     {QStringLiteral("cultivar"), QStringLiteral("Blue Dream")},
                     {QStringLiteral("location"), QStringLiteral("Nursery")}},
         nursery,
         {},
         {}},
        {"plant_moved",
         "ready_for_entry",
         -20,
         QJsonObject{{QStringLiteral("plant_count"), 36},
                     {QStringLiteral("plant_tags"), QJsonArray{movedRun}},
                     {QStringLiteral("from_locations"), QJsonArray{QStringLiteral("Nursery")}},
                     {QStringLiteral("to_location"), QStringLiteral("Bed A")}},
         bedA,
         {},
         {}},
        {"plant_stage_changed",
         "needs_review",
         -70,
         QJsonObject{{QStringLiteral("plant_count"), 10},
                     {QStringLiteral("plant_tags"), QJsonArray{matureRun}},
                     {QStringLiteral("locations"), QJsonArray{QStringLiteral("Bed B")}},
                     {QStringLiteral("to_stage"), QStringLiteral("mature")}},
         north.space(QStringLiteral("Bed B")),
         {},
         {}},
        {"harvest_created",
         "missing_information",
         20,
         QJsonObject{{QStringLiteral("plant_count"), 12},
                     {QStringLiteral("plant_tags"), QJsonArray{harvestRun}},
                     {QStringLiteral("harvest_batch_name"), QStringLiteral("GV-2026-015")}},
         {},
         active15,
         {QStringLiteral("wet_weight_g")}},
        {"plant_destroyed",
         "verification_required",
         -6,
         QJsonObject{{QStringLiteral("plant_count"), 2},
                     {QStringLiteral("plant_tags"), QJsonArray{QStringLiteral("untagged (2)")}},
                     {QStringLiteral("locations"), QJsonArray{QStringLiteral("Quarantine")}}},
         north.space(QStringLiteral("Quarantine")),
         {},
         {}},
        {"harvest_finished",
         "verified",
         -200,
         QJsonObject{{QStringLiteral("plant_count"), 30},
                     {QStringLiteral("plant_tags"), QJsonArray{}},
                     {QStringLiteral("harvest_batch_name"), QStringLiteral("GV-2026-008")},
                     {QStringLiteral("dry_weight_g"), 5210}},
         {},
         finished08,
         {}},
        {"package_created",
         "ready_for_entry",
         60,
         QJsonObject{{QStringLiteral("plant_count"), 18},
                     {QStringLiteral("plant_tags"), QJsonArray{}},
                     {QStringLiteral("harvest_batch_name"), QStringLiteral("GV-2026-011")},
                     {QStringLiteral("box_count"), 3}},
         {},
         packaged11,
         {}},
        {"waste_recorded",
         "not_required",
         -48,
         QJsonObject{{QStringLiteral("plant_count"), 0},
                     {QStringLiteral("plant_tags"), QJsonArray{}},
                     {QStringLiteral("waste_category"), QStringLiteral("trim")},
                     {QStringLiteral("quantity"), 2450},
                     {QStringLiteral("unit"), QStringLiteral("g")}},
         {},
         packaged11,
         {}},
        {"location_archived",
         "entered_manually",
         10,
         QJsonObject{{QStringLiteral("plant_count"), 0},
                     {QStringLiteral("plant_tags"), QJsonArray{}},
                     {QStringLiteral("location"), QStringLiteral("Old Hoophouse")},
                     {QStringLiteral("location_name"), QStringLiteral("Old Hoophouse")},
                     {QStringLiteral("plant_disposition"), QStringLiteral("move")},
                     {QStringLiteral("plants_moved_to"), QStringLiteral("Bed C")},
                     {QStringLiteral("destination_location"), QStringLiteral("Bed C")}},
         north.space(QStringLiteral("Old Hoophouse")),
         {},
         {}},
        {"plant_moved",
         "superseded",
         -150,
         QJsonObject{{QStringLiteral("plant_count"), 5},
                     {QStringLiteral("plant_tags"), QJsonArray{}},
                     {QStringLiteral("from_locations"), QJsonArray{QStringLiteral("Nursery")}},
                     {QStringLiteral("to_location"), QStringLiteral("Quarantine")}},
         nursery,
         {},
         {}},
    };
    QString overdueItem;
    QString verifyItem;
    for (const QueueItem &q : items) {
        const QString status = QString::fromLatin1(q.status);
        const bool entered = status == QLatin1String("verification_required") ||
                             status == QLatin1String("entered_manually") || status == QLatin1String("verified");
        const bool verified = status == QLatin1String("verified");
        const bool ignored = status == QLatin1String("not_required");
        const QString id =
            add("metrc_submission_queue",
                {{"organization_id", org},
                 {"premises_id", north.id},
                 {"license_id", north.licenseId},
                 {"location_id", q.location.isEmpty() ? QVariant() : QVariant(q.location)},
                 {"event_type", QString::fromLatin1(q.eventType)},
                 {"status", status},
                 {"metrc_due_at", hoursFromNow(q.dueInHours)},
                 {"manually_entered_at", entered ? QVariant(hoursFromNow(q.dueInHours - 8)) : QVariant()},
                 {"verified_at", verified ? QVariant(hoursFromNow(q.dueInHours - 4)) : QVariant()},
                 {"missing_fields", q.missing.isEmpty() ? QVariant() : QVariant(q.missing)},
                 {"payload", json(q.payload)},
                 // The owner entered the awaiting ones, so a second person (the manager) can verify them.
                 {"entered_by", entered ? QVariant(verified ? manager.userId : owner.userId) : QVariant()},
                 {"verified_by", verified ? QVariant(owner.userId) : QVariant()},
                 {"performed_by", grower.userId},
                 {"ignored_by", ignored ? QVariant(owner.userId) : QVariant()},
                 {"ignored_at", ignored ? QVariant(hoursFromNow(q.dueInHours - 2)) : QVariant()},
                 {"occurred_at", hoursFromNow(q.dueInHours - 24)},
                 {"recorded_in_tilmora_at", hoursFromNow(q.dueInHours - 24)},
                 {"instructions", QStringLiteral("Enter this event in Metrc under license CCL24-0001234.")},
                 {"created_at", hoursFromNow(q.dueInHours - 24)},
                 {"source_entity_type", q.source.isEmpty() ? QVariant() : QVariant(QStringLiteral("harvest_batches"))},
                 {"source_entity_id", q.source.isEmpty() ? QVariant() : QVariant(q.source)}});
        if (overdueItem.isEmpty() && q.dueInHours < 0 && status == QLatin1String("ready_for_entry"))
            overdueItem = id;
        if (status == QLatin1String("verification_required"))
            verifyItem = id;
    }

    // Notifications for the owner, the newest unread.
    struct Note
    {
        const char *kind;
        QString title;
        QString body;
        QString entityType;
        QString entityId;
        QJsonObject data;
        double hoursAgo;
        bool read;
    };
    const QList<Note> notes = {
        {"metrc_queue", QStringLiteral("A Metrc entry is overdue"),
         QStringLiteral("The move of 36 plants from the Nursery to Bed A is overdue."),
         QStringLiteral("metrc_submission_queue"), overdueItem,
         QJsonObject{{QStringLiteral("queue_item_id"), overdueItem}, {QStringLiteral("premises_id"), north.id}}, 2,
         false},
        {"metrc_queue", QStringLiteral("An entry is waiting for verification"),
         QStringLiteral("Plant destruction in Quarantine needs a second person to verify it."),
         QStringLiteral("metrc_submission_queue"), verifyItem,
         QJsonObject{{QStringLiteral("queue_item_id"), verifyItem}, {QStringLiteral("premises_id"), north.id}}, 5,
         false},
        {"certificate_expiration",
         QStringLiteral("Fire safety inspection expires in 5 days"),
         {},
         QStringLiteral("certificates"),
         {},
         QJsonObject{{QStringLiteral("premises_id"), north.id}},
         20,
         false},
        {"org_notice",
         QStringLiteral("Team meeting on Friday"),
         QStringLiteral("We will go over the harvest schedule at 8:00 in the processing room."),
         {},
         {},
         QJsonObject{},
         50,
         true},
        {"water_report_due", QStringLiteral("Water report due"),
         QStringLiteral("The monthly water use report for North Field Farm is due this week."),
         QStringLiteral("premises"), north.id, QJsonObject{{QStringLiteral("premises_id"), north.id}}, 80, true},
    };
    for (const Note &n : notes)
        add("notifications", {{"organization_id", org},
                              {"user_id", owner.userId},
                              {"kind", QString::fromLatin1(n.kind)},
                              {"title", n.title},
                              {"body", n.body.isEmpty() ? QVariant() : QVariant(n.body)},
                              {"entity_type", n.entityType.isEmpty() ? QVariant() : QVariant(n.entityType)},
                              {"entity_id", n.entityId.isEmpty() ? QVariant() : QVariant(n.entityId)},
                              {"read_at", n.read ? QVariant(hoursFromNow(-n.hoursAgo + 1)) : QVariant()},
                              {"created_at", hoursFromNow(-n.hoursAgo)},
                              {"data", json(n.data)}});

    // The first farm's published site plan.
    struct Area
    {
        const char *key;
        const char *name;
        const char *type;
        const char *parent;
        double x, y, w, h;
    };
    static const Area areas[] = {
        {"gh1", "Greenhouse 1", "greenhouse", "", 0.08, 0.10, 0.36, 0.30},
        {"bed_a", "Bed A", "indoor_canopy", "gh1", 0.10, 0.12, 0.15, 0.26},
        {"bed_b", "Bed B", "indoor_canopy", "gh1", 0.27, 0.12, 0.15, 0.26},
        {"gh2", "Greenhouse 2", "greenhouse", "", 0.50, 0.10, 0.26, 0.30},
        {"nursery", "Nursery", "nursery", "", 0.08, 0.48, 0.18, 0.16},
        {"dry", "Drying Room", "drying_room", "", 0.30, 0.48, 0.16, 0.16},
        {"field", "Outdoor Field East", "outdoor_canopy", "", 0.50, 0.48, 0.42, 0.40},
        {"tank", "Water Tank", "water_tank", "", 0.08, 0.72, 0.08, 0.08},
    };
    // The drawing the plan was read from, made now: its outlines are the areas'.
    QList<DrawnPlanArea> drawn;
    for (const Area &a : areas)
        drawn.append({QString::fromLatin1(a.name), a.x, a.y, a.w, a.h});
    const QByteArray drawing = drawPlanImage(drawn, 1600, 1200);
    const QString planPath = QStringLiteral("org/") + org + u'/' + north.id + QStringLiteral("/siteplan-") +
                             Database::newId().toUpper() + QStringLiteral(".jpg");
    m_db.exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, metadata, created_at) "
                             "VALUES ('site-plans', $1, $2::uuid, jsonb_build_object('mimetype', 'image/jpeg', "
                             "'size', $3::bigint), $4::timestamptz)"),
              {planPath, owner.userId, qint64(drawing.size()), at(20, 15)});
    m_files.append({QStringLiteral("site-plans"), planPath, QString(), drawing});
    const QString planSource = add("site_plan_sources", {{"organization_id", org},
                                                         {"premises_id", north.id},
                                                         {"storage_path", planPath},
                                                         {"file_name", QStringLiteral("North Field plan.pdf")},
                                                         {"content_type", QStringLiteral("image/jpeg")},
                                                         {"created_at", at(20, 15)},
                                                         {"created_by", owner.userId}});
    add("site_plan_processing_jobs", {{"organization_id", org},
                                      {"premises_id", north.id},
                                      {"source_id", planSource},
                                      {"stage", QStringLiteral("done")},
                                      {"status", QStringLiteral("completed")},
                                      {"created_at", at(20, 15)}});
    QJsonArray planAreas;
    for (const Area &a : areas) {
        const QJsonArray points{QJsonArray{a.x, a.y}, QJsonArray{a.x + a.w, a.y}, QJsonArray{a.x + a.w, a.y + a.h},
                                QJsonArray{a.x, a.y + a.h}};
        planAreas.append(
            QJsonObject{{QStringLiteral("key"), QString::fromLatin1(a.key)},
                        {QStringLiteral("name"), QString::fromLatin1(a.name)},
                        {QStringLiteral("location_type"), QString::fromLatin1(a.type)},
                        {QStringLiteral("parent_key"), QString::fromLatin1(a.parent)},
                        {QStringLiteral("confidence"), 0.9},
                        {QStringLiteral("location_id"), north.space(QString::fromLatin1(a.name))},
                        {QStringLiteral("shape"), QJsonObject{{QStringLiteral("type"), QStringLiteral("polygon")},
                                                              {QStringLiteral("points"), points}}}});
    }
    add("site_plan_versions",
        {{"organization_id", org},
         {"premises_id", north.id},
         {"version_number", 1},
         {"plan_data",
          json(QJsonObject{{QStringLiteral("summary"),
                            QStringLiteral("Two greenhouses, a nursery, a drying room and the east field.")},
                           {QStringLiteral("plan_confidence"), 0.85},
                           {QStringLiteral("source_kind"), QStringLiteral("drawing")},
                           {QStringLiteral("source_id"), planSource},
                           {QStringLiteral("image_path"), planPath},
                           {QStringLiteral("areas"), planAreas}})},
         {"published_at", at(20, 16)},
         {"published_by", owner.userId}});

    // A completed plant count with one open and one resolved discrepancy.
    const QString count = add("physical_count_sessions", {{"organization_id", org},
                                                          {"premises_id", north.id},
                                                          {"title", QStringLiteral("Plant count %1").arg(daysAgo(3))},
                                                          {"status", QStringLiteral("completed")},
                                                          {"started_by", manager.userId},
                                                          {"started_at", at(3, 8)},
                                                          {"completed_at", at(3, 11)},
                                                          {"notes", QStringLiteral("Monthly count.")}});
    const QString reconciliation = add("reconciliation_sessions", {{"organization_id", org},
                                                                   {"premises_id", north.id},
                                                                   {"physical_count_session_id", count},
                                                                   {"created_at", at(3, 11)}});
    struct Counted
    {
        const char *space;
        int expected;
        int counted;
    };
    static const Counted counted[] = {{"Bed A", 40, 38}, {"Nursery", 200, 199}, {"Mother Room", 6, 6}};
    for (const Counted &c : counted) {
        const QString spaceId = north.space(QString::fromLatin1(c.space));
        add("physical_count_entries", {{"session_id", count},
                                       {"location_id", spaceId},
                                       {"expected_count", c.expected},
                                       {"counted_count", c.counted},
                                       {"counted_at", at(3, 10)},
                                       {"counted_by", grower.userId}});
        const QString entry = add("reconciliation_entries", {{"session_id", reconciliation},
                                                             {"entity_type", QStringLiteral("location")},
                                                             {"entity_ref", spaceId},
                                                             {"expected_value", double(c.expected)},
                                                             {"physical_value", double(c.counted)}});
        if (c.expected == c.counted)
            continue;
        const bool open = QLatin1String(c.space) == QLatin1String("Bed A");
        add("discrepancies",
            {{"organization_id", org},
             {"premises_id", north.id},
             {"session_id", reconciliation},
             {"entry_id", entry},
             {"title", QStringLiteral("%1: %2 counted, %3 expected")
                           .arg(QString::fromLatin1(c.space))
                           .arg(c.counted)
                           .arg(c.expected)},
             {"expected_value", double(c.expected)},
             {"physical_value", double(c.counted)},
             {"difference", double(c.counted - c.expected)},
             {"severity", open ? QStringLiteral("medium") : QStringLiteral("low")},
             {"status", open ? QStringLiteral("open") : QStringLiteral("resolved")},
             {"root_cause", open ? QVariant() : QVariant(QStringLiteral("One clone died and was composted."))},
             {"resolved_at", open ? QVariant() : QVariant(at(2, 9))},
             {"resolved_by", open ? QVariant() : QVariant(manager.userId)},
             {"created_at", at(3, 11)}});
    }
    // A count still under way on the second farm.
    const QString running = add("physical_count_sessions", {{"organization_id", org},
                                                            {"premises_id", hill.id},
                                                            {"title", QStringLiteral("Plant count %1").arg(daysAgo(0))},
                                                            {"status", QStringLiteral("in_progress")},
                                                            {"started_by", manager.userId},
                                                            {"started_at", hoursFromNow(-2)}});
    add("physical_count_entries", {{"session_id", running},
                                   {"location_id", hill.space(QStringLiteral("Hoophouse 1"))},
                                   {"expected_count", 40},
                                   {"counted_count", 40},
                                   {"counted_at", hoursFromNow(-1)},
                                   {"counted_by", manager.userId}});
    add("physical_count_entries",
        {{"session_id", running}, {"location_id", hill.space(QStringLiteral("Propagation"))}, {"expected_count", 30}});

    // Today's checklist on the first farm, partly done.
    for (const char *key : {"queue_review", "drying_check"})
        add("checklist_completions", {{"premises_id", north.id},
                                      {"template_key", QString::fromLatin1(key)},
                                      {"due_date", daysAhead(0)},
                                      {"completed_at", Database::stamp(m_now)},
                                      {"completed_by", manager.userId}});

    // A week of water tank readings.
    const QString tank = north.space(QStringLiteral("Water Tank"));
    for (int d = 7; d >= 1; --d) {
        const double gallons = 2300.0 - (7 - d) * 140.0;
        add("water_level_readings", {{"organization_id", org},
                                     {"premises_id", north.id},
                                     {"location_id", tank},
                                     {"gallons", gallons},
                                     {"fill_percent", gallons / 2500.0 * 100.0},
                                     {"recorded_at", at(d, 7, 30)},
                                     {"recorded_by", grower.userId}});
    }

    // A few audit entries, so the audit trail and team activity have history.
    struct Audit
    {
        QString actor;
        const char *action;
        const char *entityType;
        QString entityId;
        QJsonObject before;
        QJsonObject after;
        const char *reason;
        double hoursAgo;
    };
    const QString oldHoophouse = north.space(QStringLiteral("Old Hoophouse"));
    const QList<Audit> audits = {
        {owner.userId, "locations.update", "locations", oldHoophouse,
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Old Hoophouse")},
                     {QStringLiteral("operational_status"), QStringLiteral("active")}},
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Old Hoophouse")},
                     {QStringLiteral("operational_status"), QStringLiteral("archived")}},
         "Replaced by Greenhouse 2", 24 * 60},
        {owner.userId, "certificates.insert", "certificates", insuranceId, QJsonObject{},
         QJsonObject{{QStringLiteral("title"), QStringLiteral("General liability insurance")},
                     {QStringLiteral("status"), QStringLiteral("active")}},
         "", 24 * 30},
        {manager.userId, "plants.update", "plants", veg.first(),
         QJsonObject{{QStringLiteral("official_uid"), QJsonValue()},
                     {QStringLiteral("lifecycle_stage"), QStringLiteral("vegetative")}},
         QJsonObject{{QStringLiteral("official_uid"), movedRun.left(24)},
                     {QStringLiteral("lifecycle_stage"), QStringLiteral("vegetative")}},
         "", 24 * 20},
        {grower.userId, "locations.insert", "locations", north.space(QStringLiteral("Quarantine")), QJsonObject{},
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Quarantine")},
                     {QStringLiteral("location_type"), QStringLiteral("quarantine_area")}},
         "", 24 * 12},
        {owner.userId, "organization_memberships.update", "organization_memberships", growerMembership,
         QJsonObject{{QStringLiteral("status"), QStringLiteral("invited")}},
         QJsonObject{{QStringLiteral("status"), QStringLiteral("active")}}, "", 24 * 200},
    };
    for (const Audit &a : audits)
        add("audit_events", {{"organization_id", org},
                             {"actor_id", a.actor},
                             {"action", QString::fromLatin1(a.action)},
                             {"entity_type", QString::fromLatin1(a.entityType)},
                             {"entity_id", a.entityId},
                             {"reason", *a.reason ? QVariant(QString::fromLatin1(a.reason)) : QVariant()},
                             {"source", QStringLiteral("mac")},
                             {"created_at", hoursFromNow(-a.hoursAgo)},
                             {"before_snapshot", a.before.isEmpty() ? QVariant() : QVariant(json(a.before))},
                             {"after_snapshot", json(a.after)}});

    // A pending invitation.
    add("organization_invites", {{"organization_id", org},
                                 {"email", QStringLiteral("newhire@greenvalley.example")},
                                 {"role_id", role.value(QStringLiteral("Employee"))},
                                 {"expires_at", hoursFromNow(24 * 12)},
                                 {"token", randomToken()},
                                 {"status", QStringLiteral("pending")},
                                 {"invited_by", owner.userId},
                                 {"created_at", at(2)}});

    // A crew operator for the shared device, limited to the first farm.
    const Person rosa = person(QStringLiteral("rosa.crew@greenvalley.example"), QStringLiteral("Rosa Jimenez"),
                               QStringLiteral("es"), false);
    member(org, rosa, role.value(QStringLiteral("Employee")), north.id);
    add("crew_operators", {{"organization_id", org},
                           {"user_id", rosa.userId},
                           {"display_name", QStringLiteral("Rosa")},
                           {"pin_hash", hashOf(QStringLiteral("crew"))},
                           {"is_active", 1},
                           {"sort_order", 1},
                           {"created_by", owner.userId},
                           {"created_at", at(30)}});
    m_crewLine = QStringLiteral("crew Rosa ") + m_crewPin;
}
