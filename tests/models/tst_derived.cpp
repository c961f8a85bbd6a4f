#include "TestMain.h"
#include "models/Certificate.h"
#include "models/LocationType.h"
#include "models/Plant.h"
#include "models/PlantBatch.h"
#include "models/PlantLifecycle.h"
#include "models/Premises.h"
#include "models/Scene3DSpec.h"
#include "models/SitePlan.h"

#include <QtTest>

namespace {
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestDerived : public QObject
{
    Q_OBJECT
private slots:
    void addresses()
    {
        Premises p{"p", "n", QString(), QStringLiteral("OR"), {}, QStringLiteral("1 Main"), QStringLiteral("97401"),
                   {}};
        QCOMPARE(p.cityState(), QStringLiteral("OR"));
        QCOMPARE(p.fullAddress(), QStringLiteral("1 Main, OR, 97401"));
        p.city = QStringLiteral(" ");
        QCOMPARE(p.cityState(), QStringLiteral(" , OR"));
    }

    void lotLabelsAndIds()
    {
        PlantBatch b;
        b.group_id = "g";
        b.lifecycle_stage = "clone";
        QVERIFY(!b.tagLabel());
        QCOMPARE(b.id(), QStringLiteral("g|clone|"));
        b.last_tag = "A9";
        QVERIFY(!b.tagLabel());
        b.first_tag = "A1";
        QCOMPARE(*b.tagLabel(), QStringLiteral("A1 \u2013 A9"));
        b.last_tag = "A1";
        QCOMPARE(*b.tagLabel(), QStringLiteral("A1"));
        b.last_tag.reset();
        QCOMPARE(*b.tagLabel(), QStringLiteral("A1"));
        b.location_id = "l";
        QCOMPARE(b.id(), QStringLiteral("g|clone|l"));
        PlantBatch other = b;
        other.plant_count = 5;
        QCOMPARE(other.id(), b.id());
        QVERIFY(!(other == b));
    }

    void recordsHashByAllFields()
    {
        PlantBatch a;
        a.group_id = "g";
        a.lifecycle_stage = "clone";
        a.first_tag = "A1";
        PlantBatch b = a;
        QCOMPARE(qHash(a), qHash(b));
        b.plant_count = 3;
        QVERIFY(qHash(a) != qHash(b));
        PlantBatch c = a;
        c.first_tag.reset();
        c.last_tag = "A1"; // the same text in another field is another record
        QVERIFY(qHash(a) != qHash(c));
        QCOMPARE(QSet<PlantBatch>({a, a, b, c}).size(), 3);

        PlanKeyEntry k{"Hoop", "hoophouse", 96.0, 30.0, 3, {}, {}};
        PlanKeyEntry l = k;
        QCOMPARE(qHash(k), qHash(l));
        l.notes = QString();
        QVERIFY(qHash(k) != qHash(l)); // an empty note is not an absent one
    }

    void purposes_data()
    {
        QTest::addColumn<QString>("type"); // "-": absent
        QTest::addColumn<QStringList>("purposes");
        const QStringList growing{"growing"};
        QTest::newRow("absent") << "-" << growing;
        QTest::newRow("capitalised") << "Drying_room" << growing;
        QTest::newRow("drying room") << "drying_room" << QStringList{"drying"};
        QTest::newRow("shed") << "shed" << QStringList{"storage"};
        QTest::newRow("packaging") << "packaging_area" << QStringList{"processing"};
        QTest::newRow("water tank") << "water_tank" << QStringList();
        QTest::newRow("compost") << "compost_area" << QStringList();
        QTest::newRow("other") << "other" << QStringList{"drying", "growing", "processing", "storage"};
        QTest::newRow("unknown") << "barn" << growing;
    }
    void purposes()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, purposes);
        const auto got = LocationPurpose::defaults(type == QLatin1String("-") ? std::nullopt : std::optional(type));
        QStringList sorted(got.begin(), got.end());
        sorted.sort();
        QCOMPARE(sorted, purposes);
        QCOMPARE(LocationType::all().size(), 20);
    }

    void legalTargets_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("targets");
        QTest::newRow("planned") << "planned"
                                 << "seed clone immature_lot immature archived";
        QTest::newRow("seed") << "seed"
                              << "immature_lot immature destroyed archived";
        QTest::newRow("clone") << "clone"
                               << "immature_lot immature destroyed archived";
        QTest::newRow("immature_lot") << "immature_lot"
                                      << "immature vegetative flowering destroyed transferred archived";
        QTest::newRow("immature") << "immature"
                                  << "mother vegetative flowering destroyed transferred archived";
        QTest::newRow("mother") << "mother"
                                << "vegetative destroyed removed archived";
        QTest::newRow("vegetative") << "vegetative"
                                    << "mother moved_to_canopy flowering destroyed transferred archived";
        QTest::newRow("moved_to_canopy") << "moved_to_canopy"
                                         << "flowering destroyed transferred archived";
        QTest::newRow("flowering") << "flowering"
                                   << "mature partially_harvested harvested destroyed archived";
        QTest::newRow("mature") << "mature"
                                << "partially_harvested harvested destroyed archived";
        QTest::newRow("partially_harvested") << "partially_harvested"
                                             << "harvested destroyed archived";
        QTest::newRow("harvested") << "harvested"
                                   << "archived";
        QTest::newRow("destroyed") << "destroyed"
                                   << "archived";
        QTest::newRow("transferred") << "transferred"
                                     << "archived";
        QTest::newRow("removed") << "removed"
                                 << "archived";
        QTest::newRow("archived") << "archived"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("capitalised") << "Flowering"
                                     << "";
        QTest::newRow("padded") << " seed"
                                << "";
    }
    void legalTargets()
    {
        QFETCH(QString, from);
        QFETCH(QString, targets);
        QCOMPARE(PlantLifecycle::legalTargets(from), targets.split(u' ', Qt::SkipEmptyParts));
    }

    void legalTargetsOfSeveral_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QString>("targets");
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("harvested and destroyed") << QStringList{"harvested", "destroyed"} << "archived";
        QTest::newRow("seed and immature")
            << QStringList{"seed", "immature"}
            << "immature_lot immature mother vegetative flowering destroyed transferred archived";
        QTest::newRow("unlisted only") << QStringList{"Seed", "bogus"} << "";
    }
    void legalTargetsOfSeveral()
    {
        QFETCH(QStringList, from);
        QFETCH(QString, targets);
        QCOMPARE(PlantLifecycle::legalTargets(QSet<QString>(from.begin(), from.end())),
                 targets.split(u' ', Qt::SkipEmptyParts));
    }

    void lifecycleTableShape()
    {
        const QStringList &stages = PlantLifecycle::stages();
        QCOMPARE(stages.size(), 16);
        for (const QString &s : stages) {
            const QStringList t = PlantLifecycle::legalTargets(s);
            QVERIFY(!t.contains(s));
            QVERIFY(!t.contains(QStringLiteral("planned")));
            QCOMPARE(t.contains(QStringLiteral("archived")), s != QLatin1String("archived"));
        }
        const auto &flowering = PlantLifecycle::floweringOccupancyStages();
        QVERIFY(flowering.contains("partially_harvested"));
        QVERIFY(!flowering.contains("moved_to_canopy") && !flowering.contains("harvested"));
    }

    void urgency_data()
    {
        QTest::addColumn<int>("days"); // offset of the expiry day from today; 9999: no expiry
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("urgency");
        QTest::addColumn<QString>("label");
        using U = Certificate::Urgency;
        QTest::newRow("-2") << -2 << "active" << int(U::Expired) << "Expired 2 days ago";
        QTest::newRow("-1") << -1 << "active" << int(U::Expired) << "Expired 1 day ago";
        QTest::newRow("0") << 0 << "active" << int(U::Critical) << "Expires today";
        QTest::newRow("1") << 1 << "active" << int(U::Critical) << "1 day left";
        QTest::newRow("7") << 7 << "active" << int(U::Critical) << "7 days left";
        QTest::newRow("8") << 8 << "active" << int(U::Soon) << "8 days left";
        QTest::newRow("30") << 30 << "active" << int(U::Soon) << "30 days left";
        QTest::newRow("31") << 31 << "active" << int(U::Upcoming) << "31 days left";
        QTest::newRow("90") << 90 << "active" << int(U::Upcoming) << "90 days left";
        QTest::newRow("91") << 91 << "active" << int(U::Ok) << "91 days left";
        QTest::newRow("expired status ahead") << 365 << "expired" << int(U::Expired) << "Expired";
        QTest::newRow("expired status no date") << 9999 << "expired" << int(U::Expired) << "Expired";
        QTest::newRow("no date") << 9999 << "renewed" << int(U::Ok) << "No expiration date";
        QTest::newRow("capital E") << 40 << "Expired" << int(U::Upcoming) << "40 days left";
    }
    void urgency()
    {
        QFETCH(int, days);
        QFETCH(QString, status);
        QFETCH(int, urgency);
        QFETCH(QString, label);
        const QDate today(2025, 6, 3);
        Certificate c;
        c.status = status;
        if (days != 9999)
            c.expiration_date = today.addDays(days);
        QCOMPARE(int(c.urgency(today)), urgency);
        QCOMPARE(c.countdownLabel(today), label);
        QCOMPARE(c.daysRemaining(today).has_value(), days != 9999);
        if (days != 9999)
            QCOMPARE(*c.daysRemaining(today), qint64(days));
    }

    void urgencyFromDecodedDates()
    {
        const Certificate c = Certificate::fromJson(obj(
            R"({"id":"c","kind":"k","title":"t","status":"active","expiration_date":"2025-06-10","reminder_intervals_days":[]})"));
        QCOMPARE(*c.daysRemaining(QDate(2025, 6, 3)), qint64(7));
        QVERIFY(!Certificate::urgencyFromRaw(5));
        QVERIFY(!Certificate::urgencyFromRaw(-1));
        QCOMPARE(*Certificate::urgencyFromRaw(2), Certificate::Urgency::Soon);
        Certificate d = c;
        d.notes = QStringLiteral("x");
        QVERIFY(!(c == d));
    }

    // A cached record read back after the time zone changed keeps its calendar days.
    void calendarDatesSurviveATimeZoneChange()
    {
        const QByteArray saved = qgetenv("TZ");
        const auto inZone = [](const char *zone) {
            qputenv("TZ", zone);
            tzset();
        };
        inZone("TLW8"); // UTC-8
        const Certificate cert = Certificate::fromJson(obj(
            R"({"id":"c","kind":"k","title":"t","status":"active","issue_date":"2025-01-31",
                "expiration_date":"2026-03-01","reminder_intervals_days":[]})"));
        const QJsonObject cachedCert = cert.toJson();
        const Plant plant = Plant::fromJson(obj(
            R"({"id":"p","lifecycle_stage":"flowering","premises_id":"f","planting_date":"2025-05-01","flowering_date":"2025-06-15"})"));
        const QJsonObject cachedPlant = plant.toJson();
        inZone("TLE10"); // UTC+10
        const Certificate back = Certificate::fromJson(cachedCert);
        const Plant plantBack = Plant::fromJson(cachedPlant);
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        QCOMPARE(cachedCert.value("expiration_date").toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(back.expiration_date, std::optional(QDate(2026, 3, 1)));
        QCOMPARE(back.issue_date, std::optional(QDate(2025, 1, 31)));
        QCOMPARE(*back.daysRemaining(QDate(2026, 2, 28)), qint64(1));
        QCOMPARE(plantBack.planting_date, std::optional(QDate(2025, 5, 1)));
        QCOMPARE(plantBack.flowering_date, std::optional(QDate(2025, 6, 15)));
    }

    void planWritersRoundTrip()
    {
        const PlanData plan = PlanData::fromJson(obj(R"({
            "source_id":"s","image_path":"p/1.png","summary":"S","plan_confidence":0.9,"source_kind":"upload",
            "geo":{"boundary":[],"captured_at":""},
            "areas":[
              {"key":"a","name":"House","location_type":"greenhouse","location_id":"",
               "shape":{"type":"polygon","points":[[0.1,0.2],[0.3],[0.5,0.6,9],[0.7,0.8]]},"scene3d":{}},
              {"key":"b","name":"Bed","location_type":"trellis","parent_key":"a","confidence":0.5,"location_id":"l1",
               "tap_pin_id":"pin","shape":{"type":"polygon","points":[[0.1,0.1],[0.2,0.1],[0.2,0.2]]},"scene3d":{"roof":""}}],
            "key":[{"name":"Hoop A","location_type":"greenhouse","count":null,"notes":"","area_keys":[]}],
            "notes_used":["n"]})"));

        const QJsonObject a = plan.areas.at(0).jsonObject();
        QCOMPARE(a.value("parent_key").toString(QStringLiteral("<absent>")), QString());
        QCOMPARE(a.value("confidence").toDouble(-1), 0.0);
        QVERIFY(!a.contains("location_id"));
        QVERIFY(!a.contains("tap_pin_id"));
        QVERIFY(!a.contains("scene3d"));
        QCOMPARE(a.value("shape").toObject().value("points").toArray().at(2).toArray().size(), 3);
        const QJsonObject b = plan.areas.at(1).jsonObject();
        QCOMPARE(b.value("scene3d").toObject(), QJsonObject({{"roof", ""}}));
        QCOMPARE(b.value("location_id").toString(), QStringLiteral("l1"));

        const QJsonObject k = plan.key->at(0).jsonObject();
        QCOMPARE(k.value("count").toInteger(), 1);
        QVERIFY(!k.contains("notes") && !k.contains("area_keys") && !k.contains("length_ft"));

        QCOMPARE(plan.geo->jsonObject(), QJsonObject({{"boundary", QJsonArray()}, {"captured_at", ""}}));
        QCOMPARE(PlanGeoReference().jsonObject(), QJsonObject());

        // A document built from the writers, as the review screens write drafts back.
        QJsonArray areas;
        for (const PlanArea &area : plan.areas)
            areas.append(area.jsonObject());
        QJsonArray key;
        for (const PlanKeyEntry &entry : *plan.key)
            key.append(entry.jsonObject());
        const PlanData back = PlanData::fromJson(QJsonObject{
            {"source_id", *plan.source_id}, {"areas", areas}, {"key", key}, {"geo", plan.geo->jsonObject()}});
        QCOMPARE(back.areas.size(), 2);
        QCOMPARE(back.areas.at(0).parent_key, std::optional<QString>(QString()));
        QCOMPARE(back.areas.at(0).confidence, std::optional<double>(0.0));
        QVERIFY(!back.areas.at(0).location_id);
        QVERIFY(!back.areas.at(0).scene3d);
        QCOMPARE(back.areas.at(0).shape, plan.areas.at(0).shape);
        QCOMPARE(back.areas.at(1), plan.areas.at(1));
        QCOMPARE(back.key->at(0).count, 1);
        QVERIFY(!back.key->at(0).notes && !back.key->at(0).area_keys);
        QCOMPARE(*back.geo, *plan.geo);

        const auto corners = plan.areas.at(0).shape.safePoints();
        QCOMPARE(corners, QList<QPointF>({QPointF(0.1, 0.2), QPointF(0.5, 0.6), QPointF(0.7, 0.8)}));
    }

    void legendTexts_data()
    {
        QTest::addColumn<QJsonValue>("length");
        QTest::addColumn<QJsonValue>("width");
        QTest::addColumn<QString>("label"); // "-": none
        QTest::addColumn<QString>("id");
        const QJsonValue unset(QJsonValue::Null);
        QTest::newRow("both") << QJsonValue(30) << QJsonValue(96) << "96\u00d730 ft"
                              << "greenhouse|Hoop A|3|30.0x96.0";
        QTest::newRow("fraction") << QJsonValue(8) << QJsonValue(12.5) << "12.5\u00d78 ft"
                                  << "greenhouse|Hoop A|3|8.0x12.5";
        QTest::newRow("two decimals") << QJsonValue(12.25) << QJsonValue(8) << "12.2\u00d78 ft"
                                      << "greenhouse|Hoop A|3|12.25x8.0";
        QTest::newRow("negative") << QJsonValue(-4) << QJsonValue(2) << "2\u00d7-4 ft"
                                  << "greenhouse|Hoop A|3|-4.0x2.0";
        QTest::newRow("length only") << QJsonValue(30) << unset << "-"
                                     << "greenhouse|Hoop A|3|30.0x0.0";
        QTest::newRow("none") << unset << unset << "-"
                              << "greenhouse|Hoop A|3|0.0x0.0";
        QTest::newRow("huge") << QJsonValue(1e300) << QJsonValue(1) << ""
                              << "greenhouse|Hoop A|3|1e+300x1.0";
    }
    void legendTexts()
    {
        QFETCH(QJsonValue, length);
        QFETCH(QJsonValue, width);
        QFETCH(QString, label);
        QFETCH(QString, id);
        QJsonObject o{{"name", "Hoop A"}, {"location_type", "greenhouse"}, {"count", 3}, {"notes", "a"}};
        o.insert("length_ft", length);
        o.insert("width_ft", width);
        const PlanKeyEntry e = PlanKeyEntry::fromJson(o);
        if (label == QLatin1String("-"))
            QVERIFY(!e.dimensionLabel());
        else if (!label.isEmpty())
            QCOMPARE(*e.dimensionLabel(), label);
        else
            QVERIFY(e.dimensionLabel()->endsWith(QStringLiteral(" ft"))); // huge sides: any text, no crash
        QCOMPARE(e.id(), id);
        PlanKeyEntry other = e;
        other.notes = QStringLiteral("b");
        QCOMPARE(other.id(), e.id());
        QVERIFY(!(other == e));
    }

    void resolve3d_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("hints"); // empty: none
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("roof");
        QTest::addColumn<double>("roofHeight");
        QTest::addColumn<qint64>("floors");
        QTest::addColumn<QString>("opacity");
        QTest::addColumn<QString>("source");
        QTest::newRow("other") << "other" << QByteArray() << 10.0 << "flat" << 0.0 << qint64(1) << "solid"
                               << "default";
        QTest::newRow("empty type") << "" << QByteArray() << 10.0 << "flat" << 0.0 << qint64(1) << "solid"
                                    << "default";
        QTest::newRow("capital G") << "Greenhouse" << QByteArray() << 10.0 << "flat" << 0.0 << qint64(1) << "solid"
                                   << "default";
        QTest::newRow("outdoor") << "outdoor_canopy" << QByteArray() << 3.0 << "none" << 0.0 << qint64(1) << "open"
                                 << "default";
        QTest::newRow("dome roof") << "greenhouse" << QByteArray(R"({"roof":"dome"})") << 14.0 << "gable" << 5.0
                                   << qint64(1) << "glazed"
                                   << "default";
        QTest::newRow("empty hints") << "shed" << QByteArray("{}") << 9.0 << "mono" << 2.0 << qint64(1) << "solid"
                                     << "default";
        QTest::newRow("low") << "shed" << QByteArray(R"({"height_ft":2,"roof_height_ft":-1,"floors":0})") << 3.0
                             << "mono" << 0.0 << qint64(1) << "solid"
                             << "default";
        QTest::newRow("high") << "shed"
                              << QByteArray(R"({"height_ft":75,"roof_height_ft":80,"floors":9,"source":"ai"})") << 60.0
                              << "mono" << 60.0 << qint64(6) << "solid"
                              << "ai";
        QTest::newRow("floors 4") << "shed" << QByteArray(R"({"floors":4,"roof":"arch","opacity":"translucent"})")
                                  << 9.0 << "arch" << 2.0 << qint64(4) << "translucent"
                                  << "default";
        QTest::newRow("floors -3") << "shed" << QByteArray(R"({"floors":-3})") << 9.0 << "mono" << 2.0 << qint64(1)
                                   << "solid"
                                   << "default";
    }
    void resolve3d()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, hints);
        std::optional<Scene3D> h;
        if (!hints.isEmpty())
            h = Scene3D::fromJson(QJsonDocument::fromJson(hints).object());
        const ResolvedScene3D r = Scene3DSpec::resolve(type, h);
        QTEST(r.heightFt, "height");
        QTEST(r.roof, "roof");
        QTEST(r.roofHeightFt, "roofHeight");
        QTEST(r.floors, "floors");
        QTEST(r.opacity, "opacity");
        QTEST(r.source, "source");
    }
};

TL_TEST_GUILESS_MAIN(TestDerived)
#include "tst_derived.moc"
