// What each operations widget shows for an entry and a moment: its forms, its
// wording and tints, the order of its rows and the values it derives.
#include "OperationsWidgets.h"
#include "TestMain.h"

#include <QLocale>
#include <QStandardPaths>
#include <QtTest>

namespace {
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0));

QStringList texts(const QVariantList &rows, const char *key)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value(QLatin1String(key)).toString());
    return out;
}

DryingPlacementSnapshot placement(const QString &id, qint64 daysAgo, std::optional<qint64> target,
                                  const QString &status = QStringLiteral("drying"))
{
    return {id,    QStringLiteral("Batch ") + id, QStringLiteral("Room"), kNow.addDays(-daysAgo), target, std::nullopt,
            status};
}
} // namespace

class TestWidgetViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The nine widgets, in the board's order, each with the families it offers.
    void configurations()
    {
        QStringList kinds;
        for (const OperationsWidget &w : OperationsWidgets::all())
            kinds.append(w.kind);
        QCOMPARE(kinds, (QStringList{QStringLiteral("FarmOverviewWidget"), QStringLiteral("WaterStorageWidget"),
                                     QStringLiteral("WaterUsageWidget"), QStringLiteral("PlantCensusWidget"),
                                     QStringLiteral("PlantAttentionWidget"), QStringLiteral("TagInventoryWidget"),
                                     QStringLiteral("DryingRoomWidget"), QStringLiteral("HarvestSeasonWidget"),
                                     QStringLiteral("TeamActivityWidget")}));
        QCOMPARE(OperationsWidgets::find(QStringLiteral("FarmOverviewWidget"))->families,
                 (QList<WidgetFamily>{WidgetFamily::Large, WidgetFamily::ExtraLarge}));
    }

    // Placeholders and the gallery show samples; timelines only what is stored.
    void samplesOnlyInTheGallery()
    {
        const OperationsWidget *census = OperationsWidgets::find(QStringLiteral("PlantCensusWidget"));
        QCOMPARE(
            census->make(WidgetRequest::Placeholder).present(WidgetFamily::Small, kNow).value(QStringLiteral("total")),
            QVariant(QStringLiteral("1,270")));
        QCOMPARE(census->make(WidgetRequest::PreviewSnapshot)
                     .present(WidgetFamily::Small, kNow)
                     .value(QStringLiteral("form")),
                 QVariant(QStringLiteral("small")));
        const WidgetRendering timeline = census->make(WidgetRequest::Timeline);
        QCOMPARE(timeline.present(WidgetFamily::Small, kNow).value(QStringLiteral("message")),
                 QVariant(QStringLiteral("Open Tilmora to sync")));
        const qint64 ahead = QDateTime::currentDateTimeUtc().secsTo(timeline.reloadAfter);
        QVERIFY2(ahead > 1790 && ahead <= 1800, qPrintable(QString::number(ahead)));
        QVERIFY(!census->make(WidgetRequest::Snapshot).reloadAfter.isValid());
    }

    void farmOverviewCards()
    {
        FarmOverviewEntry entry{kNow, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        QVariantMap view = FarmOverviewWidgetView::present(entry, kNow);
        QCOMPARE(texts(view.value(QStringLiteral("cards")).toList(), "caption"),
                 (QStringList{QStringLiteral("plants"), QStringLiteral("water storage"), QStringLiteral("drying"),
                              QStringLiteral("Metrc queue")}));
        QCOMPARE(view.value(QStringLiteral("stale")).toString(), QString());

        const FarmOverviewEntry sample = FarmOverviewProvider::sampleEntry();
        view = FarmOverviewWidgetView::present(sample, kNow.addSecs(1));
        const QVariantList cards = view.value(QStringLiteral("cards")).toList();
        QCOMPARE(texts(cards, "value"), (QStringList{QStringLiteral("1,270"), QStringLiteral("57%"),
                                                     QStringLiteral("2"), QStringLiteral("7")}));
        QCOMPARE(texts(cards, "caption"),
                 (QStringList{QStringLiteral("plants · 18 lots"), QStringLiteral("water storage"),
                              QStringLiteral("batches drying"), QStringLiteral("Metrc pending · 1 overdue")}));
        QCOMPARE(texts(cards, "tint"), (QStringList{QStringLiteral("mora"), QStringLiteral("water"),
                                                    QStringLiteral("amber"), QStringLiteral("red")}));

        // The oldest present snapshot sets the one badge; a large overdue count stays ungrouped.
        entry.census = PlantCensusSnapshot{{}, 1, 1, 0, kNow.addSecs(-2 * 3600)};
        entry.queue = MetrcQueueSnapshot{{}, 12480, 1200, kNow.addSecs(-14 * 3600)};
        view = FarmOverviewWidgetView::present(entry, kNow);
        QCOMPARE(view.value(QStringLiteral("stale")).toString(), QStringLiteral("14h old"));
        const QVariantList mixed = view.value(QStringLiteral("cards")).toList();
        QCOMPARE(mixed.at(0).toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("plants · 1 lot"));
        QCOMPARE(mixed.at(3).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("12,480"));
        QCOMPARE(mixed.at(3).toMap().value(QStringLiteral("caption")).toString(),
                 QStringLiteral("Metrc pending · 1200 overdue"));
        QVERIFY(mixed.at(1).toMap().value(QStringLiteral("placeholder")).toBool());
    }

    void fillTints_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("tint");
        QTest::newRow("0.149") << 0.149 << QStringLiteral("red");
        QTest::newRow("0.15") << 0.15 << QStringLiteral("amber");
        QTest::newRow("0.3499") << 0.3499 << QStringLiteral("amber");
        QTest::newRow("0.35") << 0.35 << QStringLiteral("water");
    }
    void fillTints()
    {
        QFETCH(double, fraction);
        QFETCH(QString, tint);
        QCOMPARE(WidgetViewParts::fillTint(fraction), tint);
    }

    // Furthest past the target first, then nearest it, then those without one, stably.
    void dryingOrder()
    {
        DryingSnapshot s;
        s.updatedAt = kNow;
        s.placements = {placement(QStringLiteral("none"), 2, std::nullopt),
                        placement(QStringLiteral("due2"), 8, 10),
                        placement(QStringLiteral("late3"), 13, 10),
                        placement(QStringLiteral("today"), 10, 10),
                        placement(QStringLiteral("far"), 0, 1000),
                        placement(QStringLiteral("gone"), 30, 1, QStringLiteral("Removed")),
                        placement(QStringLiteral("due2b"), 10, 12)};
        QStringList order;
        for (const auto &p : DryingRoomWidgetView::placements({kNow, s}, kNow))
            order.append(p.id);
        QCOMPARE(order, (QStringList{QStringLiteral("late3"), QStringLiteral("today"), QStringLiteral("due2"),
                                     QStringLiteral("due2b"), QStringLiteral("far"), QStringLiteral("none")}));
        const QVariantMap medium = DryingRoomWidgetView::present({kNow, s}, WidgetFamily::Medium, kNow);
        QCOMPARE(medium.value(QStringLiteral("rows")).toList().size(), 3);
        const QVariantList large =
            DryingRoomWidgetView::present({kNow, s}, WidgetFamily::Large, kNow).value(QStringLiteral("rows")).toList();
        QCOMPARE(large.size(), 6);
        const QVariantMap late = large.first().toMap();
        QCOMPARE(late.value(QStringLiteral("dayLabel")).toString(), QStringLiteral("Day 13 of 10"));
        QCOMPARE(late.value(QStringLiteral("tint")).toString(), QStringLiteral("amber"));
        QCOMPARE(late.value(QStringLiteral("progress")).toDouble(), 1.0);
        QCOMPARE(large.last().toMap().value(QStringLiteral("dayLabel")).toString(), QStringLiteral("Day 2"));
        QCOMPARE(large.last().toMap().value(QStringLiteral("progress")).toDouble(), -1.0);
    }

    void dryingEmptyForms()
    {
        QCOMPARE(DryingRoomWidgetView::present({kNow, std::nullopt}, WidgetFamily::Small, kNow)
                     .value(QStringLiteral("message")),
                 QVariant(QStringLiteral("Open Tilmora to sync")));
        const DryingSnapshot over{{placement(QStringLiteral("a"), 3, 10, QStringLiteral("PACKAGED"))}, kNow};
        QCOMPARE(
            DryingRoomWidgetView::present({kNow, over}, WidgetFamily::Large, kNow).value(QStringLiteral("message")),
            QVariant(QStringLiteral("Nothing drying")));
    }

    void censusForms()
    {
        PlantCensusSnapshot s{
            {{QStringLiteral("FLOWERING"), 410}, {QStringLiteral("clone"), 0}, {QStringLiteral("mother"), 1}},
            1270,
            1,
            1,
            kNow};
        const QVariantMap medium = PlantCensusWidgetView::present({kNow, s}, WidgetFamily::Medium, kNow);
        const QVariantList segments = medium.value(QStringLiteral("segments")).toList();
        QCOMPARE(texts(segments, "label"), (QStringList{QStringLiteral("Flowering"), QStringLiteral("Mother")}));
        QCOMPARE(texts(segments, "tint"), (QStringList{QStringLiteral("amber"), QStringLiteral("slate")}));
        QCOMPARE(segments.first().toMap().value(QStringLiteral("share")).toDouble(), 410.0 / 1270.0);
        QCOMPARE(medium.value(QStringLiteral("lots")).toString(), QStringLiteral("1 lot"));
        const QVariantMap large = PlantCensusWidgetView::present({kNow, s}, WidgetFamily::Large, kNow);
        QCOMPARE(large.value(QStringLiteral("attention")).toString(), QStringLiteral("1 plant needs attention"));
        s.totalPlants = 0;
        QCOMPARE(PlantCensusWidgetView::present({kNow, s}, WidgetFamily::Small, kNow).value(QStringLiteral("message")),
                 QVariant(QStringLiteral("No plants recorded")));
    }

    // The medium legend and the large rows add up to the live plants: every stage with
    // plants when there is room, otherwise the first ones and "Other" with the rest.
    void censusLegendAddsUp_data()
    {
        QTest::addColumn<QList<qint64>>("counts"); // seed, clone, immature, mother, vegetative, flowering
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("legend");
        QTest::addColumn<QString>("rows");
        QTest::newRow("six stages") << QList<qint64>{10, 20, 291, 0, 100, 68} << qint64(489)
                                    << "Seed 10,Clone 20,Immature 291,Other 168"
                                    << "Seed 10,Clone 20,Immature 291,Vegetative 100,Flowering 68";
        QTest::newRow("six with plants") << QList<qint64>{10, 20, 291, 5, 100, 63} << qint64(489)
                                         << "Seed 10,Clone 20,Immature 291,Other 168"
                                         << "Seed 10,Clone 20,Immature 291,Mother 5,Other 163";
        QTest::newRow("four fit") << QList<qint64>{0, 0, 300, 0, 100, 89} << qint64(489)
                                  << "Immature 300,Vegetative 100,Flowering 89"
                                  << "Immature 300,Vegetative 100,Flowering 89";
        QTest::newRow("plants without a stage")
            << QList<qint64>{0, 0, 300, 0, 100, 0} << qint64(489) << "Immature 300,Vegetative 100,Other 89"
            << "Immature 300,Vegetative 100,Other 89";
    }
    void censusLegendAddsUp()
    {
        QFETCH(QList<qint64>, counts);
        QFETCH(qint64, total);
        QFETCH(QString, legend);
        QFETCH(QString, rows);
        const QStringList names{"seed", "clone", "immature", "mother", "vegetative", "flowering"};
        PlantCensusSnapshot s{{}, total, 3, 0, kNow};
        for (qsizetype i = 0; i < names.size(); ++i)
            s.stages.append({names.at(i), counts.value(i)});
        const auto line = [total](const QVariantList &items) {
            QStringList out;
            qint64 sum = 0;
            for (const QVariant &v : items) {
                const QVariantMap m = v.toMap();
                out.append(m.value(QStringLiteral("label")).toString() + u' ' +
                           m.value(QStringLiteral("count")).toString());
                sum += m.value(QStringLiteral("count")).toString().remove(u',').toLongLong();
            }
            return sum == total ? out.join(u',') : out.join(u',') + QStringLiteral(" (adds up to %1)").arg(sum);
        };
        QCOMPARE(line(PlantCensusWidgetView::present({kNow, s}, WidgetFamily::Medium, kNow)
                          .value(QStringLiteral("legend"))
                          .toList()),
                 legend);
        QCOMPARE(line(PlantCensusWidgetView::present({kNow, s}, WidgetFamily::Large, kNow)
                          .value(QStringLiteral("rows"))
                          .toList()),
                 rows);
    }

    void attentionForms_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one") << qint64(1) << QStringLiteral("flagged") << QStringLiteral("plant needs attention");
        QTest::newRow("four") << qint64(4) << QStringLiteral("flagged") << QStringLiteral("plants need attention");
        QTest::newRow("none") << qint64(0) << QStringLiteral("clear") << QString();
        QTest::newRow("negative") << qint64(-2) << QStringLiteral("clear") << QString();
    }
    void attentionForms()
    {
        QFETCH(qint64, count);
        QFETCH(QString, form);
        QFETCH(QString, caption);
        const PlantCensusSnapshot s{{}, 10, 1, count, kNow};
        const QVariantMap view = PlantAttentionWidgetView::present({kNow, s}, WidgetFamily::Small, kNow);
        QCOMPARE(view.value(QStringLiteral("form")).toString(), form);
        QCOMPARE(view.value(QStringLiteral("caption")).toString(), caption);
    }

    // At or below the reorder level is low; the split counts change nothing.
    void lowStock_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<bool>("low");
        QTest::newRow("equal") << qint64(100) << qint64(100) << true;
        QTest::newRow("one above") << qint64(101) << qint64(100) << false;
        QTest::newRow("zero of zero") << qint64(0) << qint64(0) << true;
        QTest::newRow("negative threshold") << qint64(0) << qint64(-1) << false;
    }
    void lowStock()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, threshold);
        QFETCH(bool, low);
        TagInventorySnapshot s{
            available,    1240,         0,           1, threshold, kNow, 5, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt};
        const QVariantMap small = TagInventoryWidgetView::present({kNow, s}, WidgetFamily::Small, kNow);
        QCOMPARE(small.value(QStringLiteral("low")).toBool(), low);
        QCOMPARE(small.value(QStringLiteral("caption")).toString(),
                 low ? QStringLiteral("tags left — reorder") : QStringLiteral("tags available"));
        const QVariantList cells = TagInventoryWidgetView::present({kNow, s}, WidgetFamily::Medium, kNow)
                                       .value(QStringLiteral("cells"))
                                       .toList();
        QCOMPARE(texts(cells, "tint"),
                 (QStringList{low ? QStringLiteral("red") : QStringLiteral("mora"), QStringLiteral("slate"),
                              QStringLiteral("slate"), QStringLiteral("red")}));
        QCOMPARE(texts(cells, "value").at(1), QStringLiteral("1,240"));
    }

    void teamActivity()
    {
        TeamActivitySnapshot s = TeamActivityProvider::sample();
        s.activeUsersToday = 1;
        s.eventsToday = 1;
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(TeamActivityWidgetView::present({now, s}, WidgetFamily::Small, now).value(QStringLiteral("members")),
                 QVariant(QStringLiteral("1 active team member")));
        const QVariantMap large = TeamActivityWidgetView::present({now, s}, WidgetFamily::Large, now);
        QCOMPARE(large.value(QStringLiteral("eventsText")).toString(), QStringLiteral("1 event today"));
        QCOMPARE(texts(large.value(QStringLiteral("rows")).toList(), "actor").size(), 6);
        const QVariantList medium =
            TeamActivityWidgetView::present({now, s}, WidgetFamily::Medium, now).value(QStringLiteral("rows")).toList();
        QCOMPARE(texts(medium, "ago"),
                 (QStringList{QStringLiteral("8 min"), QStringLiteral("42 min"), QStringLiteral("1 hr, 35 min")}));
        s.recentEvents.clear();
        QCOMPARE(TeamActivityWidgetView::present({now, s}, WidgetFamily::Medium, now).value(QStringLiteral("message")),
                 QVariant(QStringLiteral("No recent activity")));
        QCOMPARE(TeamActivityWidgetView::present({now, s}, WidgetFamily::Small, now).value(QStringLiteral("form")),
                 QVariant(QStringLiteral("small")));
    }

    void waterStorage()
    {
        const WaterSnapshot sample = WaterStorageSampleData::snapshot();
        const QVariantMap small = WaterStorageWidgetView::present({kNow, sample}, WidgetFamily::Small, kNow);
        QCOMPARE(small.value(QStringLiteral("percent")).toString(), QStringLiteral("55%"));
        QCOMPARE(small.value(QStringLiteral("current")).toString(), QStringLiteral("7,690 gal"));
        QCOMPARE(small.value(QStringLiteral("capacity")).toString(), QStringLiteral("of 14,000"));
        QCOMPARE(
            WaterStorageWidgetView::present({kNow, sample}, WidgetFamily::Large, kNow).value(QStringLiteral("totals")),
            QVariant(QStringLiteral("7,690 / 14,000 gal")));
        QCOMPARE(WaterStorageWidgetView::lowestTank({kNow, sample})->name, QStringLiteral("Rain Catchment"));
        WaterSnapshot six = sample;
        six.tanks.append({QStringLiteral("t5"), QStringLiteral("Empty A"), std::nullopt, 0, 10, kNow});
        six.tanks.append({QStringLiteral("t6"), QStringLiteral("Empty B"), std::nullopt, 100, 0, kNow});
        QCOMPARE(WaterStorageWidgetView::present({kNow, six}, WidgetFamily::Medium, kNow)
                     .value(QStringLiteral("tanks"))
                     .toList()
                     .size(),
                 4);
        QCOMPARE(WaterStorageWidgetView::lowestTank({kNow, six})->name, QStringLiteral("Empty A"));
        const WaterSnapshot none{{}, {1, 2}, kNow};
        QCOMPARE(
            WaterStorageWidgetView::present({kNow, none}, WidgetFamily::Large, kNow).value(QStringLiteral("message")),
            QVariant(QStringLiteral("No tanks yet")));
    }

    // Today against the mean of the last seven days, today included.
    void waterUsage_data()
    {
        QTest::addColumn<QList<double>>("days");
        QTest::addColumn<QString>("trend");
        QTest::addColumn<QString>("average");
        QTest::addColumn<bool>("rising");
        QTest::newRow("sample") << QList<double>{520, 610, 585, 700, 645, 590, 668} << QStringLiteral("51 vs 7-day avg")
                                << QStringLiteral("avg 617 gal/day") << true;
        QTest::newRow("one day") << QList<double>{300} << QStringLiteral("0 vs 7-day avg")
                                 << QStringLiteral("avg 300 gal/day") << true;
        QTest::newRow("ten days") << QList<double>{1000, 1000, 1000, 10, 10, 10, 10, 10, 10, 10}
                                  << QStringLiteral("0 vs 7-day avg") << QStringLiteral("avg 10 gal/day") << true;
        QTest::newRow("falling") << QList<double>{100, 100, 87.4} << QStringLiteral("8 vs 7-day avg")
                                 << QStringLiteral("avg 96 gal/day") << false;
        QTest::newRow("just below") << QList<double>{100.8, 100} << QStringLiteral("0 vs 7-day avg")
                                    << QStringLiteral("avg 100 gal/day") << false;
    }
    void waterUsage()
    {
        QFETCH(QList<double>, days);
        QFETCH(QString, trend);
        QFETCH(QString, average);
        QFETCH(bool, rising);
        const WaterSnapshot s{{}, days, kNow};
        const QVariantMap small = WaterUsageWidgetView::present({kNow, s}, WidgetFamily::Small, kNow);
        QCOMPARE(small.value(QStringLiteral("trend")).toString(), trend);
        QCOMPARE(small.value(QStringLiteral("average")).toString(), average);
        QCOMPARE(small.value(QStringLiteral("rising")).toBool(), rising);
        QCOMPARE(WaterUsageWidgetView::present({kNow, s}, WidgetFamily::Medium, kNow)
                     .value(QStringLiteral("bars"))
                     .toList()
                     .size(),
                 days.size());
    }

    void harvestSeason()
    {
        const HarvestSeasonSnapshot sample = HarvestSeasonProvider::sample();
        const QVariantMap small = HarvestSeasonWidgetView::present({kNow, sample}, WidgetFamily::Small, kNow);
        QCOMPARE(small.value(QStringLiteral("weight")).toString(), QStringLiteral("1285"));
        QCOMPARE(small.value(QStringLiteral("counts")).toString(), QStringLiteral("4 active · 11 done"));
        const QVariantMap medium = HarvestSeasonWidgetView::present({kNow, sample}, WidgetFamily::Medium, kNow);
        QCOMPARE(medium.value(QStringLiteral("completed")).toString(), QStringLiteral("11 completed"));
        QCOMPARE(medium.value(QStringLiteral("bars")).toList().size(), 7);
    }
};

TL_TEST_GUILESS_MAIN(TestWidgetViews)
#include "tst_widgetviews.moc"
