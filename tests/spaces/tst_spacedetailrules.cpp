#include "Spaces/ArchiveLocationSheetModel.h"
#include "Spaces/MergeBatchesSheetModel.h"
#include "Spaces/RecordWaterReadingSheetModel.h"
#include "Spaces/ReplantSheetModel.h"
#include "TestMain.h"
#include "shell/DeviceSource.h"
#include "spaces/SpaceDetail.h"

#include <QtTest>

namespace {

const SpaceDetail::Translate same = [](const QString &s) { return s; };

LocationDetail space(const QString &id, const QString &parent = {}, const std::optional<QString> &type = std::nullopt,
                     const std::optional<QStringList> &purposes = std::nullopt)
{
    LocationDetail l;
    l.id = id;
    l.name = id;
    l.premises_id = QStringLiteral("farm");
    l.location_type = type;
    if (!parent.isEmpty())
        l.parent_id = parent;
    l.purposes = purposes;
    return l;
}

PlantBatch lot(const QString &group, const QString &location, const QString &stage, const QString &cultivar,
               qint64 count, const QString &first = {}, const QString &last = {})
{
    PlantBatch b;
    b.group_id = group;
    b.premises_id = QStringLiteral("farm");
    if (!location.isEmpty())
        b.location_id = location;
    b.lifecycle_stage = stage;
    if (!cultivar.isEmpty())
        b.cultivar_id = cultivar;
    b.plant_count = count;
    if (!first.isEmpty())
        b.first_tag = first;
    if (!last.isEmpty())
        b.last_tag = last;
    return b;
}

LocationLiveStatus liveRow(const QString &id, qint64 plants, std::optional<qint64> flowering = std::nullopt,
                           QMap<QString, qint64> stages = {})
{
    LocationLiveStatus s;
    s.location_id = id;
    s.plant_count = plants;
    s.flowering_count = flowering;
    if (!stages.isEmpty())
        s.lifecycle_stages = stages;
    return s;
}

WaterReading reading(const QString &id, std::optional<double> gallons, std::optional<double> percent, const QString &at)
{
    WaterReading r;
    r.id = id;
    r.gallons = gallons;
    r.fill_percent = percent;
    r.recorded_at = at;
    return r;
}

QString stamp(const QDateTime &dt)
{
    return dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

} // namespace

// The space page's rules, case by case.
class TestSpaceDetailRules : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("purposes");
        QTest::addColumn<bool>("tankCapacity");
        QTest::addColumn<bool>("growing");
        QTest::addColumn<bool>("drying");
        QTest::addColumn<bool>("tank");
        QTest::addColumn<bool>("readsLots");
        const QVariant none;
        QTest::newRow("no type, no purposes") << none << none << false << true << false << false << true;
        QTest::newRow("greenhouse") << QVariant("greenhouse") << none << false << true << false << false << true;
        QTest::newRow("drying room") << QVariant("drying_room") << none << false << false << true << false << false;
        // A drying room used for growing reads its lots: it never claims to hold no plants.
        QTest::newRow("drying room used for growing")
            << QVariant("drying_room") << QVariant(QStringList{"growing", "drying"}) << false << true << true << false
            << true;
        QTest::newRow("greenhouse without growing")
            << QVariant("greenhouse") << QVariant(QStringList{"storage"}) << false << false << false << false << true;
        QTest::newRow("empty purposes") << QVariant("greenhouse") << QVariant(QStringList{}) << false << false << false
                                        << false << true;
        QTest::newRow("storage with a tank capacity")
            << QVariant("storage_area") << none << true << false << false << true << false;
        QTest::newRow("water tank") << QVariant("water_tank") << QVariant(QStringList{}) << false << false << false
                                    << true << false;
        QTest::newRow("processing purpose")
            << QVariant("shed") << QVariant(QStringList{"processing"}) << false << false << true << false << false;
    }
    void kinds()
    {
        QFETCH(QVariant, type);
        QFETCH(QVariant, purposes);
        QFETCH(bool, tankCapacity);
        LocationDetail l =
            space(QStringLiteral("s"), {}, type.isValid() ? std::optional(type.toString()) : std::nullopt,
                  purposes.isValid() ? std::optional(purposes.toStringList()) : std::nullopt);
        if (tankCapacity)
            l.tank_capacity_gallons = 500;
        QFETCH(bool, growing);
        QCOMPARE(SpaceDetail::isGrowing(l), growing);
        QFETCH(bool, drying);
        QCOMPARE(SpaceDetail::isDrying(l), drying);
        QFETCH(bool, tank);
        QCOMPARE(SpaceDetail::isTank(l), tank);
        QFETCH(bool, readsLots);
        QCOMPARE(SpaceDetail::readsLots(l), readsLots);
    }

    void beforeTheSpaceIsLoaded()
    {
        QVERIFY(SpaceDetail::isGrowing(std::nullopt));
        QVERIFY(!SpaceDetail::isDrying(std::nullopt));
        QVERIFY(!SpaceDetail::isTank(std::nullopt));
    }

    // Scope is one level down; the subtree goes all the way and survives a loop.
    void scopeAndSubtree()
    {
        const QList<LocationDetail> farm{space("room"),     space("bed", "room"),    space("tray", "bed"),
                                         space("other"),    space("loopA", "loopB"), space("loopB", "loopA"),
                                         space("x", "tray")};
        QList<LocationDetail> children;
        for (const LocationDetail &l : farm)
            if (l.parent_id == QStringLiteral("room"))
                children.append(l);
        QCOMPARE(SpaceDetail::scopeIds("room", children), (QStringList{"room", "bed"}));
        QCOMPARE(SpaceDetail::subtreeIds("room", farm), (QSet<QString>{"room", "bed", "tray", "x"}));
        QCOMPARE(SpaceDetail::subtreeIds("loopA", farm), (QSet<QString>{"loopA", "loopB"}));

        const auto options = SpaceDetail::parentOptions(farm, SpaceDetail::subtreeIds("room", farm));
        QStringList ids;
        for (const auto &o : options)
            ids.append(o.id);
        QCOMPARE(ids, (QStringList{"other", "loopA", "loopB"}));

        SpaceDetail::LiveMap live{
            {"room", liveRow("room", 2)}, {"tray", liveRow("tray", 5)}, {"other", liveRow("other", 9)}};
        QCOMPARE(SpaceDetail::livingCount(SpaceDetail::subtreeIds("room", farm), live), 7);
        QCOMPARE(SpaceDetail::livingCount({"nowhere"}, live), 0);
    }

    void scopedCounts()
    {
        SpaceDetail::LiveMap live{
            {"a", liveRow("a", 10, 5)},
            {"b", liveRow("b", 20, 7)},
            {"room", liveRow("room", 42, std::nullopt, {{"flowering", 10}, {"mature", 2}, {"vegetative", 30}})},
            {"grandchild", liveRow("grandchild", 1000, 1000)}};
        const auto c = SpaceDetail::scopedCounts({"room", "a", "b", "missing"}, live);
        QCOMPARE(c.plants, 72);
        QCOMPARE(c.flowering, 24);
    }

    void tagRange_data()
    {
        QTest::addColumn<QStringList>("firsts");
        QTest::addColumn<QStringList>("lasts");
        QTest::addColumn<QString>("range");
        QTest::newRow("by number") << QStringList{"A105", "A099"} << QStringList{"A120", "A101"} << "A099–A120";
        QTest::newRow("lengths differ") << QStringList{"B9", "B10"} << QStringList{"B9", "B10"} << "B9–B10";
        QTest::newRow("one tag") << QStringList{"C1"} << QStringList{"C1"} << "C1–C1";
        QTest::newRow("no last tags") << QStringList{"C1"} << QStringList{""} << "";
    }
    void tagRange()
    {
        QFETCH(QStringList, firsts);
        QFETCH(QStringList, lasts);
        QList<PlantBatch> lots;
        for (int i = 0; i < firsts.size(); ++i)
            lots.append(lot(QString::number(i), "s", "flowering", {}, 1, firsts[i], lasts[i]));
        const auto r = SpaceDetail::tagRange(lots);
        QFETCH(QString, range);
        QCOMPARE(r ? r->first + u'–' + r->second : QString(), range);
    }

    void subtitle_data()
    {
        QTest::addColumn<QVariant>("poolId");
        QTest::addColumn<int>("pools");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default set") << QVariant() << 3 << true
                                     << "Drying Room · inside Room B · North Farm · Tag set: Main (default)";
        QTest::newRow("chosen set") << QVariant("p1") << 3 << true
                                    << "Drying Room · inside Room B · North Farm · Tag set: North licence";
        QTest::newRow("unknown set") << QVariant("gone") << 3 << true << "Drying Room · inside Room B · North Farm";
        QTest::newRow("no default") << QVariant() << 3 << false << "Drying Room · inside Room B · North Farm";
        QTest::newRow("single set") << QVariant("p0") << 1 << true << "Drying Room · inside Room B · North Farm";
    }
    void subtitle()
    {
        QFETCH(QVariant, poolId);
        QFETCH(int, pools);
        QFETCH(bool, withDefault);
        LocationDetail l = space("s", {}, QStringLiteral("drying_room"));
        if (poolId.isValid())
            l.tag_pool_id = poolId.toString();
        QList<TagPool> list;
        const QStringList names{"Main", "North licence", "South"};
        for (int i = 0; i < pools; ++i) {
            TagPool p;
            p.id = QStringLiteral("p%1").arg(i);
            p.name = names[i];
            p.is_default = withDefault && i == 0;
            list.append(p);
        }
        QFETCH(QString, expected);
        QCOMPARE(SpaceDetail::subtitle(l, QStringLiteral("Room B"), QStringLiteral("North Farm"), list, same),
                 expected);
        QCOMPARE(SpaceDetail::subtitle(space("t"), std::nullopt, std::nullopt, {}, same), QStringLiteral("Space"));
    }

    void mergeCompatibility()
    {
        const QList<PlantBatch> lots{lot("g1", "s", "veg", {}, 3),        lot("g2", "s", "veg", {}, 5),
                                     lot("g3", "s", "veg", "blue", 4),    lot("g4", "t", "veg", "blue", 4),
                                     lot("g5", "s", "flower", "blue", 1), lot("g6", "", "veg", {}, 2),
                                     lot("g7", "", "veg", {}, 2)};
        QStringList groups;
        for (const PlantBatch &b : SpaceDetail::mergeableBatches(lots))
            groups.append(b.group_id);
        // No cultivar pairs with no cultivar; space, stage or cultivar apart never; no space never.
        QCOMPARE(groups, (QStringList{"g1", "g2"}));
        QCOMPARE(SpaceDetail::compatibilityKey(lots[0]), QStringLiteral("s|veg|∅"));

        MergeBatchesSheetModel sheet;
        QList<PlantBatch> withTie = lots;
        withTie.append(lot("g8", "s", "veg", {}, 5));
        sheet.setBatches(withTie);
        QCOMPARE(sheet.primaryId(), withTie[1].id()); // the first of the largest
        QVERIFY(!sheet.valid());
        sheet.toggle(withTie[0].id());
        sheet.toggle(withTie[7].id());
        QVERIFY(sheet.valid());
        const QJsonObject p = sheet.params();
        QCOMPARE(p.value("p_group_ids").toArray().toVariantList(), (QVariantList{"g2", "g1", "g8"}));
        QVERIFY(!p.contains("p_reason"));
        // The fallback reports what the surviving lot holds after the merge.
        QCOMPARE(sheet.fallbackCounts(), (QPair<qint64, qint64>(13, 3)));
        sheet.setPrimaryId(withTie[0].id());
        QVERIFY(!sheet.valid());
    }

    void splitDestinations()
    {
        const QList<LocationDetail> farm{
            space("bed", {}, QStringLiteral("indoor_canopy")), space("tank", {}, QStringLiteral("water_tank")),
            space("shed", {}, QStringLiteral("shed"), QStringList{"growing"}),
            space("room", {}, QStringLiteral("greenhouse"), QStringList{"storage"}), space("untyped")};
        QStringList ids;
        for (const auto &d : SpaceDetail::splitDestinations(lot("g", "bed", "veg", {}, 1), farm))
            ids.append(d.first);
        // A tank whose purposes are unset is no place for plants.
        QCOMPARE(ids, (QStringList{"shed", "untyped"}));
    }

    void waterAlert_data()
    {
        QTest::addColumn<bool>("weekly");
        QTest::addColumn<int>("ageSeconds"); // -1: no reading
        QTest::addColumn<QVariant>("percent");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString overdue = QStringLiteral("Water reading is overdue");
        QTest::newRow("weekly, none") << true << -1 << QVariant() << overdue
                                      << "No reading has ever been recorded for this tank.";
        QTest::newRow("off, none") << false << -1 << QVariant() << ""
                                   << "";
        QTest::newRow("exactly 7 days") << true << 7 * 86400 << QVariant(60.0) << overdue
                                        << "Last recorded last week — weekly reports are on.";
        QTest::newRow("6 days 23 hours") << true << 7 * 86400 - 3600 << QVariant(60.0) << ""
                                         << "";
        QTest::newRow("overdue wins over low")
            << true << 8 * 86400 << QVariant(10.0) << overdue << "Last recorded last week — weekly reports are on.";
        QTest::newRow("low, rounded text") << false << 3600 << QVariant(19.6) << "Low water level"
                                           << "20% full — record a refill or plan a reorder soon.";
        QTest::newRow("20 is not low") << false << 3600 << QVariant(20.0) << ""
                                       << "";
        QTest::newRow("gallons only") << false << 3600 << QVariant() << ""
                                      << "";
    }
    void waterAlert()
    {
        QFETCH(bool, weekly);
        QFETCH(int, ageSeconds);
        QFETCH(QVariant, percent);
        const QDateTime now(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC);
        LocationDetail tank = space("tank", {}, QStringLiteral("water_tank"));
        tank.water_reporting_enabled = weekly;
        QList<WaterReading> readings;
        if (ageSeconds >= 0)
            readings.append(reading("r", 12.0, percent.isValid() ? std::optional(percent.toDouble()) : std::nullopt,
                                    stamp(now.addSecs(-ageSeconds))));
        const auto a = SpaceDetail::waterAlert(tank, readings, now, same, QLocale(QLocale::English));
        QFETCH(QString, title);
        QCOMPARE(a ? a->title : QString(), title);
        QFETCH(QString, subtitle);
        QCOMPARE(a ? a->subtitle : QString(), subtitle);
    }

    void deltas()
    {
        const QList<WaterReading> readings{reading("a", 1000, std::nullopt, "x"), reading("b", 999.6, 40, "x"),
                                           reading("c", std::nullopt, 45, "x"), reading("d", 1500, 60, "x")};
        const QLocale en(QLocale::English);
        QVERIFY(SpaceDetail::delta(readings, "a")); // 0.4 gal
        QCOMPARE(SpaceDetail::deltaText(*SpaceDetail::delta(readings, "a"), true, same, en), QString());
        QCOMPARE(SpaceDetail::deltaText(*SpaceDetail::delta(readings, "b"), false, same, en), QStringLiteral("-5%"));
        QCOMPARE(SpaceDetail::deltaText(*SpaceDetail::delta(readings, "c"), false, same, en), QStringLiteral("-15%"));
        // Gallons against percent: no change to show.
        const QList<WaterReading> mixed{reading("g", 900, std::nullopt, "x"), reading("p", std::nullopt, 40, "x")};
        QVERIFY(!SpaceDetail::delta(mixed, "g"));
        QVERIFY(!SpaceDetail::delta(readings, "d")); // the oldest
        QCOMPARE(SpaceDetail::deltaText({1120.4, true}, true, same, en),
                 QStringLiteral("+1,120 gal since last reading"));
        QCOMPARE(SpaceDetail::readingLabel(reading("e", 1499.5, 64.5, "x"), same, en),
                 QStringLiteral("65% · 1,500 gal"));
        QCOMPARE(SpaceDetail::readingLabel(reading("f", std::nullopt, std::nullopt, "x"), same, en),
                 QStringLiteral("—"));
        QCOMPARE(SpaceDetail::fillTint(49.9), QStringLiteral("amber"));
        QCOMPARE(SpaceDetail::fillTint(50), QStringLiteral("water"));
        QCOMPARE(SpaceDetail::fillFraction(120), 1.0);
    }

    void relativeTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yesterday") << "2026-05-19T12:00:00.000000+00:00"
                                   << "en"
                                   << "yesterday";
        QTest::newRow("days") << "2026-05-17T12:00:00Z"
                              << "en"
                              << "3 days ago";
        QTest::newRow("ayer") << "2026-05-19T12:00:00+00:00"
                              << "es"
                              << "ayer";
        QTest::newRow("días") << "2026-05-17T11:00:00.123456789+00:00"
                              << "es"
                              << "hace 3 días";
        QTest::newRow("unreadable") << "19/05/2026"
                                    << "en"
                                    << "";
    }
    void relativeTime()
    {
        QFETCH(QString, language);
        const QDateTime now(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SpaceDetail::relativeDate(text, now, QLocale(language)), expected);
    }

    void flashTexts()
    {
        QCOMPARE(SpaceDetail::addedFlash(1, same), QStringLiteral("Added 1 plant."));
        QCOMPARE(SpaceDetail::replantedFlash(250, "Bay 4", same),
                 QStringLiteral("Replanted 250 plants in Bay 4. A tag-assignment task was created."));
        QCOMPARE(SpaceDetail::mergedFlash(120, 3, same), QStringLiteral("Merged 3 batches into one — 120 plants."));
        QCOMPARE(SpaceDetail::movedFlash(12, "Veg Room 2", same),
                 QStringLiteral("Moved 12 plants to Veg Room 2 — queued for Metrc."));
        QCOMPARE(SpaceDetail::movedFlash(-1, "Veg Room 2", same),
                 QStringLiteral("Plants moved to Veg Room 2 — queued for Metrc."));
    }

    void replantQuantity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // 0: refused
        QTest::newRow("spaces around") << " 250\t" << qint64(250);
        QTest::newRow("plus") << "+5" << qint64(5);
        QTest::newRow("max") << "10000" << qint64(10000);
        QTest::newRow("leading zeros") << "0042" << qint64(42);
        QTest::newRow("grouped") << "1,000" << qint64(0);
        QTest::newRow("decimal") << "1000.0" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("negative") << "-3" << qint64(0);
        QTest::newRow("above") << "10001" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("other digits") << "٤٢" << qint64(0);
        QTest::newRow("huge") << "99999999999999999999" << qint64(0);
    }
    void replantQuantity()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QCOMPARE(ReplantSheetModel::parseQuantity(text).value_or(0), expected);
    }

    void replantStepperAndField()
    {
        ReplantSheetModel sheet;
        sheet.setQuantityFocused(true);
        sheet.setQuantityText(QStringLiteral("25000"));
        QCOMPARE(sheet.quantity(), 10000);
        QVERIFY(!sheet.canSubmit());
        sheet.setQuantityFocused(false);
        QCOMPARE(sheet.quantityText(), QStringLiteral("10000"));
        QVERIFY(sheet.canSubmit());
        sheet.setCultivarId(ReplantSheetModel::kNew);
        sheet.setNewCultivar(QStringLiteral("  \t"));
        QVERIFY(!sheet.canSubmit());
    }

    void waterReadingForm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QVariant>("sent");
        QTest::newRow("capacity") << "gallons"
                                  << "500" << true << QVariant(500.0);
        QTest::newRow("over capacity") << "gallons"
                                       << "500.5" << false << QVariant();
        QTest::newRow("grouped thousands") << "gallons"
                                           << "1,500" << false << QVariant(); // 1500 > 500
        QTest::newRow("comma decimal") << "percent"
                                       << "12,5" << true << QVariant(12.5);
        QTest::newRow("percent 100") << "percent"
                                     << "100" << true << QVariant(100.0);
        QTest::newRow("percent above") << "percent"
                                       << "100.5" << false << QVariant();
        QTest::newRow("negative") << "percent"
                                  << "-1" << false << QVariant();
        QTest::newRow("infinite") << "gallons"
                                  << "inf" << false << QVariant();
        QTest::newRow("blank") << "gallons"
                               << "  " << false << QVariant();
    }
    void waterReadingForm()
    {
        QFETCH(QString, mode);
        RecordWaterReadingSheetModel sheet;
        sheet.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        LocationDetail tank = space("tank", {}, QStringLiteral("water_tank"));
        tank.tank_capacity_gallons = 500;
        sheet.setLocation(tank);
        sheet.setMode(mode);
        QFETCH(QString, value);
        sheet.setValue(value);
        QFETCH(bool, valid);
        QCOMPARE(sheet.valid(), valid);
        QFETCH(QVariant, sent);
        if (valid) {
            const QJsonObject row = sheet.row();
            QCOMPARE(row.value(mode == "gallons" ? "gallons" : "fill_percent").toDouble(), sent.toDouble());
            QVERIFY(row.value(mode == "gallons" ? "fill_percent" : "gallons").isNull());
        }
    }

    void thousandsOnATankWithoutCapacity()
    {
        RecordWaterReadingSheetModel sheet;
        sheet.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        sheet.setLocation(space("tank", {}, QStringLiteral("water_tank")));
        sheet.setValue(QStringLiteral("1,500"));
        QVERIFY(sheet.valid());
        QCOMPARE(sheet.row().value("gallons").toDouble(), 1500.0);
        sheet.setNotes(QStringLiteral("  \t "));
        QVERIFY(sheet.row().value("notes").isNull());
        QCOMPARE(sheet.footer(),
                 QStringLiteral("Set this tank's capacity (Edit → Capacity) to also track percent full."));
    }

    void archiveForm()
    {
        ArchiveLocationSheetModel sheet;
        sheet.setLocation(space("room"));
        QVERIFY(!sheet.confirmDisabled());
        sheet.setReason(QStringLiteral(" \n "));
        QCOMPARE(sheet.params(), (QJsonObject{{"p_location", "room"}, {"p_source", DeviceSource::name()}}));

        sheet.setLivingCount(2);
        QVERIFY(sheet.confirmDisabled()); // move without a destination
        QVERIFY(sheet.footerIsWarning());
        sheet.setDestinations({QVariantMap{{"id", "other"}, {"name", "Other"}}});
        sheet.setDestinationId(QStringLiteral("other"));
        QVERIFY(!sheet.confirmDisabled());
        sheet.setDisposition(QStringLiteral("destroy"));
        QVERIFY(sheet.confirmDisabled()); // a destroy needs a reason
        sheet.setReason(QStringLiteral("  mites  "));
        QVERIFY(!sheet.confirmDisabled());
        QCOMPARE(sheet.params(), (QJsonObject{{"p_location", "room"},
                                              {"p_source", DeviceSource::name()},
                                              {"p_action", "destroy"},
                                              {"p_reason", "mites"}}));
        QCOMPARE(sheet.countText(), QStringLiteral("2 living items"));
    }
};

TL_TEST_MAIN(TestSpaceDetailRules)
#include "tst_spacedetailrules.moc"
