#include "Harvests/HarvestsViewModel.h"
#include "TestMain.h"
#include "harvests/HarvestForms.h"
#include "harvests/HarvestRecords.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QtTest>

using namespace HarvestForms;
using namespace HarvestRecords;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

HarvestBatch batch(const QString &id, const QString &name, const QString &status,
                   std::optional<double> selected = std::nullopt)
{
    HarvestBatch h;
    h.id = id;
    h.batch_name = name;
    h.status = status;
    h.premises_id = QStringLiteral("farm");
    h.selected_wet_weight_g = selected;
    return h;
}

DryingPlacementRow placement(const QString &space, const QString &spaceName, std::optional<qint64> plants,
                             const QString &harvest = {}, std::optional<qint64> sourcePlants = std::nullopt)
{
    DryingPlacementRow r;
    r.id = space + harvest;
    r.location_id = space;
    r.plant_count = plants;
    if (!space.isEmpty())
        r.location = DryingPlacementRow::LocRef{space, spaceName, QStringLiteral("farm")};
    if (!harvest.isEmpty())
        r.harvest = DryingPlacementRow::HarvestRef{harvest, QStringLiteral("Batch ") + harvest, sourcePlants};
    return r;
}

} // namespace

// The harvest forms' reading of their fields, the parameters they send, and the
// list rules, as tables.
class TestHarvestForms : public QObject
{
    Q_OBJECT

private slots:
    void wetWeightTotals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("sampled");
        QTest::addColumn<QString>("sampleTotal");
        QTest::addColumn<QString>("plants");
        QTest::addColumn<double>("grams"); // -1: Save stays disabled

        QTest::newRow("comma decimal in kg") << "full_batch"
                                             << "kg"
                                             << "12,5"
                                             << ""
                                             << ""
                                             << "" << 12500.0;
        QTest::newRow("pounds") << "summed_scales"
                                << "lb"
                                << "2.5"
                                << ""
                                << ""
                                << "" << 1133.98;
        QTest::newRow("zero") << "full_batch"
                              << "g"
                              << "0"
                              << ""
                              << ""
                              << "" << -1.0;
        QTest::newRow("negative") << "full_batch"
                                  << "g"
                                  << "-3"
                                  << ""
                                  << ""
                                  << "" << -1.0;
        QTest::newRow("letters") << "full_batch"
                                 << "g"
                                 << "abc"
                                 << ""
                                 << ""
                                 << "" << -1.0;
        QTest::newRow("infinite") << "full_batch"
                                  << "g"
                                  << "1e999"
                                  << ""
                                  << ""
                                  << "" << -1.0;
        QTest::newRow("empty") << "full_batch"
                               << "g"
                               << ""
                               << ""
                               << ""
                               << "" << -1.0;
        QTest::newRow("sample scaled up") << "sample_estimate"
                                          << "kg"
                                          << ""
                                          << "10"
                                          << "1.2"
                                          << "120" << 14400.0;
        QTest::newRow("sample weight zero") << "sample_estimate"
                                            << "kg"
                                            << ""
                                            << "10"
                                            << "0"
                                            << "120" << -1.0;
        // Counts must be whole numbers above zero: 2.5 plants or 0 plants would be sent as 0.
        QTest::newRow("fractional sample count") << "sample_estimate"
                                                 << "g"
                                                 << ""
                                                 << "2.5"
                                                 << "100"
                                                 << "10" << -1.0;
        QTest::newRow("zero plants") << "sample_estimate"
                                     << "g"
                                     << ""
                                     << "5"
                                     << "100"
                                     << "0" << -1.0;
        QTest::newRow("count with space") << "sample_estimate"
                                          << "g"
                                          << ""
                                          << " 5"
                                          << "100"
                                          << "10" << -1.0;
        QTest::newRow("hidden sample fields ignored") << "full_batch"
                                                      << "g"
                                                      << "800"
                                                      << "2.5"
                                                      << "x"
                                                      << "" << 800.0;
    }
    void wetWeightTotals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, unit);
        QFETCH(QString, total);
        QFETCH(QString, sampled);
        QFETCH(QString, sampleTotal);
        QFETCH(QString, plants);
        QFETCH(double, grams);
        WetWeightInput in;
        in.kind = kind;
        in.unit = unit;
        in.total = total;
        in.sampled = sampled;
        in.sampleTotal = sampleTotal;
        in.plants = plants;
        const auto params = wetWeightParams(QStringLiteral("h1"), in, kEnglish);
        if (grams < 0) {
            QVERIFY(!params);
            return;
        }
        QVERIFY(params);
        QCOMPARE(params->value(QStringLiteral("p_total_weight_g")).toDouble(), grams);
        const bool sample = kind == QLatin1String("sample_estimate");
        QCOMPARE(params->contains(QStringLiteral("p_sampled_count")), sample);
        QCOMPARE(params->contains(QStringLiteral("p_total_plant_count")), sample);
        if (sample) {
            QCOMPARE(params->value(QStringLiteral("p_is_estimate")).toBool(), true);
            QCOMPARE(params->value(QStringLiteral("p_sampled_count")).toInteger(), sampled.toLongLong());
        }
    }

    void wetWeightOptionalTexts()
    {
        WetWeightInput in;
        in.total = QStringLiteral("10");
        in.scale = QStringLiteral("   ");
        in.notes = QStringLiteral("  Bench 2 \t");
        const auto params = wetWeightParams(QStringLiteral("h1"), in, kEnglish);
        QVERIFY(params);
        QVERIFY(!params->contains(QStringLiteral("p_scale")));
        QCOMPARE(params->value(QStringLiteral("p_notes")).toString(), QStringLiteral("Bench 2"));
        QCOMPARE(params->value(QStringLiteral("p_is_estimate")).toBool(), false);
    }

    void unitConversions_data()
    {
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("display");
        QTest::newRow("g") << 1500.0 << "g"
                           << "1500"
                           << "1.50 kg";
        QTest::newRow("kg") << 1500.0 << "kg"
                            << "1.5"
                            << "1.5 kg";
        QTest::newRow("lb") << 1500.0 << "lb"
                            << "3.3069"
                            << "3.31 lb";
        QTest::newRow("oz") << 1500.0 << "oz"
                            << "52.911"
                            << "52.9 oz";
        QTest::newRow("unknown unit counts as grams") << 1500.0 << "st"
                                                      << "1500"
                                                      << "1.50 kg";
    }
    void unitConversions()
    {
        QFETCH(double, grams);
        QFETCH(QString, unit);
        QFETCH(QString, field);
        QFETCH(QString, display);
        QCOMPARE(weightFieldText(grams, unit), field);
        QCOMPARE(WeightFormat::display(grams, unit), display);
    }

    void harvestWetWeightEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("grams"); // -1: none
        QTest::addColumn<bool>("invalid");
        QTest::newRow("blank") << "  "
                               << "g" << -1.0 << false;
        QTest::newRow("two pounds") << "2"
                                    << "lb" << 907.18 << false;
        QTest::newRow("one ounce") << "1"
                                   << "oz" << 28.35 << false;
        QTest::newRow("comma kilos") << "1,5"
                                     << "kg" << 1500.0 << false;
        QTest::newRow("rounds to zero") << "0.004"
                                        << "g" << -1.0 << true;
        QTest::newRow("zero") << "0"
                              << "g" << -1.0 << true;
        QTest::newRow("infinite") << "inf"
                                  << "g" << -1.0 << true;
    }
    void harvestWetWeightEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(double, grams);
        QFETCH(bool, invalid);
        const auto g = HarvestWetWeight::grams(text, unit, kEnglish);
        QCOMPARE(g.has_value(), grams >= 0);
        if (g)
            QCOMPARE(*g, grams);
        QCOMPARE(HarvestWetWeight::isInvalid(text, unit, kEnglish), invalid);
    }

    void wasteAndConditions()
    {
        QCOMPARE(wasteBody(QStringLiteral("2,25"), QStringLiteral("kg"), {}, kEnglish)
                     ->value(QStringLiteral("waste_weight_g"))
                     .toDouble(),
                 2250.0);
        QCOMPARE(wasteBody(QStringLiteral("0.3333"), QStringLiteral("oz"), {}, kEnglish)
                     ->value(QStringLiteral("waste_weight_g"))
                     .toDouble(),
                 9.45);
        QVERIFY(!wasteBody(QStringLiteral("0"), QStringLiteral("g"), {}, kEnglish));
        QVERIFY(!wasteBody(QStringLiteral("-1"), QStringLiteral("g"), {}, kEnglish));

        QCOMPARE(conditionsFieldText(68), QStringLiteral("68.0"));
        QVERIFY(!conditionsValid({}, {}, kEnglish));
        QVERIFY(conditionsValid(QStringLiteral("-5"), {}, kEnglish));
        QVERIFY(conditionsValid({}, QStringLiteral("100"), kEnglish));
        QVERIFY(!conditionsValid({}, QStringLiteral("100.5"), kEnglish));
        QVERIFY(!conditionsValid({}, QStringLiteral("-1"), kEnglish));
        QVERIFY(!conditionsValid(QStringLiteral("  "), {}, kEnglish));
        QVERIFY(!conditionsValid(QStringLiteral("nan"), {}, kEnglish));
        const QJsonObject body = conditionsBody(QStringLiteral("68.26"), QStringLiteral("55.04"), kEnglish);
        QCOMPARE(body.value(QStringLiteral("temperature_f")).toDouble(), 68.3);
        QCOMPARE(body.value(QStringLiteral("humidity_pct")).toDouble(), 55.0);
        QVERIFY(!conditionsBody(QStringLiteral("68"), {}, kEnglish).contains(QStringLiteral("humidity_pct")));
    }

    // Impossible weights and conditions are refused with the sentence that says why,
    // and the form that would send them gives nothing to send.
    void impossibleValuesRefused_data()
    {
        QTest::addColumn<QString>("field"); // waste, dry, finishWaste, wet, temperature, humidity
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("wetGrams"); // -1: no wet weight recorded
        QTest::addColumn<QString>("problem");
        const QString overWet = QStringLiteral("Waste cannot be more than the harvest's wet weight.");
        const QString dryOverWet = QStringLiteral("Dry weight cannot be more than the harvest's wet weight.");
        const QString bound = QStringLiteral("A weight must be under 100,000 kg.");
        const QString temperature = QStringLiteral("Temperature must be between -40 °F and 200 °F.");
        const QString humidity = QStringLiteral("Humidity is 0–100 %.");
        QTest::newRow("waste over wet") << "waste"
                                        << "9000"
                                        << "g" << 4250.0 << overWet;
        QTest::newRow("waste equal to wet") << "waste"
                                            << "4.25"
                                            << "kg" << 4250.0 << "";
        QTest::newRow("waste under wet in lb") << "waste"
                                               << "9"
                                               << "lb" << 4250.0 << "";
        QTest::newRow("waste over wet in lb") << "waste"
                                              << "9.4"
                                              << "lb" << 4250.0 << overWet;
        QTest::newRow("waste without wet weight") << "waste"
                                                  << "9000"
                                                  << "g" << -1.0 << "";
        QTest::newRow("waste beyond bound") << "waste"
                                            << "100000001"
                                            << "g" << -1.0 << bound;
        QTest::newRow("dry over wet") << "dry"
                                      << "5000"
                                      << "g" << 4250.0 << dryOverWet;
        QTest::newRow("dry under wet") << "dry"
                                       << "900"
                                       << "g" << 4250.0 << "";
        QTest::newRow("dry beyond bound") << "dry"
                                          << "100001"
                                          << "kg" << -1.0 << bound;
        QTest::newRow("finish waste over wet") << "finishWaste"
                                               << "4251"
                                               << "g" << 4250.0 << overWet;
        QTest::newRow("wet weight beyond bound") << "wet"
                                                 << "999999999999"
                                                 << "g" << -1.0 << bound;
        QTest::newRow("wet weight at bound") << "wet"
                                             << "100000"
                                             << "kg" << -1.0 << "";
        QTest::newRow("temperature far below") << "temperature"
                                               << "-500"
                                               << "" << -1.0 << temperature;
        QTest::newRow("temperature above") << "temperature"
                                           << "200.1"
                                           << "" << -1.0 << temperature;
        QTest::newRow("temperature lowest") << "temperature"
                                            << "-40"
                                            << "" << -1.0 << "";
        QTest::newRow("temperature highest") << "temperature"
                                             << "200"
                                             << "" << -1.0 << "";
        QTest::newRow("humidity above") << "humidity"
                                        << "101"
                                        << "" << -1.0 << humidity;
        QTest::newRow("humidity below") << "humidity"
                                        << "-1"
                                        << "" << -1.0 << humidity;
        QTest::newRow("humidity full") << "humidity"
                                       << "100"
                                       << "" << -1.0 << "";
    }
    void impossibleValuesRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(double, wetGrams);
        QFETCH(QString, problem);
        const std::optional<double> wet = wetGrams >= 0 ? std::optional<double>(wetGrams) : std::nullopt;
        if (field == QLatin1String("waste")) {
            QCOMPARE(wasteProblem(text, unit, wet, kEnglish), problem);
            QCOMPARE(wasteBody(text, unit, wet, kEnglish).has_value(), problem.isEmpty());
        } else if (field == QLatin1String("dry") || field == QLatin1String("finishWaste")) {
            FinishInput in;
            in.unit = unit;
            (field == QLatin1String("dry") ? in.dry : in.waste) = text;
            in.wasteEdited = true;
            in.wetGrams = wet;
            QCOMPARE(finishProblem(in, kEnglish), problem);
            QCOMPARE(finishValid(in, kEnglish), problem.isEmpty());
        } else if (field == QLatin1String("wet")) {
            WetWeightInput in;
            in.unit = unit;
            in.total = text;
            QCOMPARE(weightBoundProblem(*wetWeightTotal(in, kEnglish)), problem);
            QCOMPARE(wetWeightParams(QStringLiteral("h1"), in, kEnglish).has_value(), problem.isEmpty());
        } else {
            const QString temperatureText = field == QLatin1String("temperature") ? text : QString();
            const QString humidityText = field == QLatin1String("humidity") ? text : QString();
            QCOMPARE(conditionsProblem(temperatureText, humidityText, kEnglish), problem);
            QCOMPARE(conditionsValid(temperatureText, humidityText, kEnglish), problem.isEmpty());
        }
    }

    // A recorded waste left untouched in the finish form is sent as recorded, so it
    // is what must fit under the wet weight (the field may show it rounded).
    void finishChecksUntouchedRecordedWaste()
    {
        FinishInput in;
        in.unit = QStringLiteral("kg");
        in.waste = QStringLiteral("4.25");
        in.prefilledWasteGrams = 4250.4;
        in.wetGrams = 4250;
        QCOMPARE(finishProblem(in, kEnglish), QStringLiteral("Waste cannot be more than the harvest's wet weight."));
        in.wetGrams = 4250.4;
        QVERIFY(finishValid(in, kEnglish));
    }

    // An untouched prefilled waste weight is sent as recorded, not through the field's rounding.
    void finishKeepsRecordedWaste_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("recorded");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("sent"); // -1: not sent
        QTest::newRow("untouched in lb") << "lb" << 1000.0 << false << "2.2046" << 1000.0;
        QTest::newRow("untouched in g") << "g" << 1234.56 << false << "1234.6" << 1234.56;
        QTest::newRow("edited") << "kg" << 1000.0 << true << "1.25" << 1250.0;
        QTest::newRow("emptied") << "kg" << 1000.0 << true << "" << -1.0;
    }
    void finishKeepsRecordedWaste()
    {
        QFETCH(QString, unit);
        QFETCH(double, recorded);
        QFETCH(bool, edited);
        QFETCH(QString, text);
        QFETCH(double, sent);
        FinishInput in;
        in.unit = unit;
        in.waste = text;
        in.prefilledWasteGrams = recorded;
        in.wasteEdited = edited;
        const QJsonObject params = finishParams(QStringLiteral("h1"), in, kEnglish);
        QCOMPARE(params.contains(QStringLiteral("p_waste_weight_g")), sent >= 0);
        if (sent >= 0)
            QCOMPARE(params.value(QStringLiteral("p_waste_weight_g")).toDouble(), sent);
    }

    void finishParameters()
    {
        FinishInput in;
        QCOMPARE(finishParams(QStringLiteral("h1"), in, kEnglish).keys(), QStringList{QStringLiteral("p_harvest")});
        in.unit = QStringLiteral("kg");
        in.dry = QStringLiteral("1,5");
        in.notes = QStringLiteral(" \n ");
        QJsonObject params = finishParams(QStringLiteral("h1"), in, kEnglish);
        QCOMPARE(params.value(QStringLiteral("p_dry_weight_g")).toDouble(), 1500.0);
        QVERIFY(!params.contains(QStringLiteral("p_notes")));
        in.dry = QStringLiteral("letters");
        QVERIFY(!finishParams(QStringLiteral("h1"), in, kEnglish).contains(QStringLiteral("p_dry_weight_g")));
        QVERIFY(finishValid(in, kEnglish));
        in.dry = QStringLiteral("-2");
        QVERIFY(!finishValid(in, kEnglish));
    }

    void boxTagFilling_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("carry grows") << "AB99" << 2 << QStringList{"AB99", "AB100"};
        QTest::newRow("zeros kept, trimmed") << " PKG0099 " << 3 << QStringList{"PKG0099", "PKG0100", "PKG0101"};
        QTest::newRow("no trailing digits") << "ABC" << 3 << QStringList{"ABC", "", ""};
        QTest::newRow("blank") << "  " << 2 << QStringList{"  ", ""};
        QTest::newRow("one box") << "1A4FF03000000220009" << 1 << QStringList{"1A4FF03000000220009"};
    }
    void boxTagFilling()
    {
        QFETCH(QString, first);
        QFETCH(int, count);
        QFETCH(QStringList, tags);
        QCOMPARE(filledBoxTags(first, count), tags);
    }

    void packing()
    {
        QCOMPARE(resizedBoxTags({"A1", "A2", "A3", "A4", "A5"}, 3), (QStringList{"A1", "A2", "A3"}));
        QCOMPARE(resizedBoxTags({"A1"}, 3), (QStringList{"A1", "", ""}));
        QVERIFY(!packValid(false, QStringLiteral("   "), {}, 1));
        QVERIFY(!packValid(true, {}, {"A1", " "}, 2));
        QVERIFY(!packValid(false, QStringLiteral("A1"), {}, 51));
        QVERIFY(packValid(false, QStringLiteral("A1"), {}, 4));
        // Tags are sent trimmed and upper-cased, like every tag entry.
        const QJsonObject shared = packParams(QStringLiteral("h"), 4, false, QStringLiteral(" pkg12 "), {}, "  ");
        QCOMPARE(shared.value(QStringLiteral("p_box_count")).toInt(), 4);
        QCOMPARE(shared.value(QStringLiteral("p_tags")).toArray(), QJsonArray{QStringLiteral("PKG12")});
        QVERIFY(!shared.contains(QStringLiteral("p_notes")));
        const QJsonObject perBox = packParams(QStringLiteral("h"), 2, true, {}, {"a1", "a2 ", "a3"}, "n");
        QCOMPARE(perBox.value(QStringLiteral("p_tags")).toArray(), (QJsonArray{"A1", "A2"}));
        QVERIFY(!perBox.contains(QStringLiteral("p_box_weights_g")));
        const QJsonObject weighed = packParams(QStringLiteral("h"), 2, true, {}, {"a1", "a2"}, {}, {1250.5, 980});
        QCOMPARE(weighed.value(QStringLiteral("p_box_weights_g")).toArray(), (QJsonArray{1250.5, 980}));
    }

    // Each box's weight is its package's quantity: all blank sends none; every box weighed
    // sends grams rounded to 0.01 from the unit typed in; anything between is refused.
    void boxWeights_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("grams"); // "-" refused, "" none
        QTest::newRow("none weighed") << QStringList{" ", ""} << 2 << "g"
                                      << "";
        QTest::newRow("every box, kilograms") << QStringList{"1.25", "0.5"} << 2 << "kg"
                                              << "1250,500";
        QTest::newRow("rounded to 0.01 g") << QStringList{"12.3456"} << 1 << "g"
                                           << "12.35";
        QTest::newRow("one box left out") << QStringList{"1", ""} << 2 << "kg"
                                          << "-";
        QTest::newRow("zero") << QStringList{"0"} << 1 << "g"
                              << "-";
        QTest::newRow("a word") << QStringList{"heavy"} << 1 << "g"
                                << "-";
        QTest::newRow("more than a farm holds") << QStringList{"200000"} << 1 << "kg"
                                                << "-";
    }
    void boxWeights()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, count);
        QFETCH(QString, unit);
        QFETCH(QString, grams);
        const BoxWeights got = HarvestForms::boxWeights(texts, count, unit, QLocale::c());
        if (grams == QLatin1String("-")) {
            QVERIFY(!got.grams);
            QVERIFY(!got.problem.isEmpty());
            return;
        }
        QVERIFY2(got.grams, qPrintable(got.problem));
        QStringList shown;
        for (const double g : *got.grams)
            shown.append(QString::number(g));
        QCOMPARE(shown.join(u','), grams);
    }

    void dryingSummaryGrouping()
    {
        const QHash<QString, QString> farms{{QStringLiteral("farm"), QStringLiteral("North")}};
        const QList<DryingPlacementRow> rows{
            placement("r1", "Room A", 30, "h1"),
            placement("r1", "Room A", std::nullopt, "h2", 12),
            placement("r1", "Room A", std::nullopt),
            placement("r2", "Beta", 40, "h3"),
            placement("r3", "Alpha", 40, "h4"),
            placement("r4", "Zed", 0, "h5", 99),
            placement("", "", 100, "h6"),
        };
        const QList<DryingRoomSummary> s = dryingSummaries(rows, farms);
        QCOMPARE(s.size(), 4); // the placement without a space is left out
        QCOMPARE(s.at(0).id, QStringLiteral("r1"));
        QCOMPARE(s.at(0).plantCount, 42);
        QCOMPARE(s.at(0).batchCount, 3);
        QCOMPARE(s.at(0).batches.size(), 2);
        QCOMPARE(s.at(0).farmName, QStringLiteral("North"));
        // Equal counts by name in code-point order.
        QCOMPARE(s.at(1).name, QStringLiteral("Alpha"));
        QCOMPARE(s.at(2).name, QStringLiteral("Beta"));
        // A placement's own count of 0 wins over its harvest's plants.
        QCOMPARE(s.at(3).plantCount, 0);
    }

    void listFilters()
    {
        const QList<HarvestBatch> loaded{batch("1", "GV-001", "active"), batch("2", "gv-002", "drying"),
                                         batch("3", "HG-003", "curing", 10), batch("4", "HG-004", "packaged"),
                                         batch("5", "HG-005", "cancelled")};
        auto ids = [](const QList<HarvestBatch> &rows) {
            QStringList out;
            for (const HarvestBatch &h : rows)
                out.append(h.id);
            return out;
        };
        using V = HarvestsViewModel;
        // Active is neither finished nor cancelled, as the dashboard's tile counts it.
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "active", false, "")), (QStringList{"1", "2", "3", "4"}));
        for (const HarvestBatch &h : loaded)
            QCOMPARE(HarvestRecords::isActive(h.status), h.status != QLatin1String("cancelled"));
        QVERIFY(!HarvestRecords::isActive(QStringLiteral("finished")));
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "drying", false, "")), (QStringList{"2", "3"}));
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "post", false, "")), (QStringList{"4", "5"}));
        // "Needs a wet weight" keeps every harvest without one, past cutting too.
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "drying", true, "")), QStringList{"2"});
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "all", true, "")), (QStringList{"1", "2", "4", "5"}));
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "all", false, "  ")).size(), 5);
        QCOMPARE(ids(V::visibleHarvests(loaded, {}, "all", false, "GV-00")), (QStringList{"1", "2"}));
        // A harvest the server found beyond the loaded rows joins the search results once.
        const QList<HarvestBatch> found{batch("2", "gv-002", "drying"), batch("9", "GV-OLD", "finished")};
        QCOMPARE(ids(V::visibleHarvests(loaded, found, "all", false, "gv")), (QStringList{"1", "2", "9"}));
        QCOMPARE(ids(V::visibleHarvests(loaded, found, "all", false, "")).size(), 5);
    }

    void finishGateAndQueries()
    {
        QVERIFY(canFinish(QStringLiteral("packaged"), false));
        QVERIFY(canFinish(QStringLiteral("drying"), true));
        QVERIFY(!canFinish(QStringLiteral("active"), false));
        QVERIFY(!canFinish(QStringLiteral("finished"), true));
        QVERIFY(!canFinish(QStringLiteral("cancelled"), true));
        QCOMPARE(chipTone(QStringLiteral("processing_complete")), QStringLiteral("neutral"));
        QCOMPARE(chipTone(QStringLiteral("something_else")), QStringLiteral("mora"));
        // Readiness is decided by the server before the limit.
        const auto ready = readyToFinishQuery(QStringLiteral("o"), std::nullopt);
        QVERIFY(ready.contains(
            {QStringLiteral("or"), QStringLiteral("(status.eq.packaged,selected_wet_weight_g.not.is.null)")}));
        // The search asks for the name, its wildcard characters taken out.
        const auto search = listQuery(QStringLiteral("o"), std::nullopt, QStringLiteral(" 5%*x "));
        QVERIFY(search.contains({QStringLiteral("batch_name"), QStringLiteral("ilike.*5x*")}));
    }
};

TL_TEST_GUILESS_MAIN(TestHarvestForms)
#include "tst_harvestforms.moc"
