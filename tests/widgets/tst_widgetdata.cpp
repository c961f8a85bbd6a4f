// The snapshots the widget board reads: the stored form and the backend's form,
// the store's atomic owner-only files, the formats and the derived values.
#include "TestMain.h"
#include "WidgetFormat.h"
#include "WidgetSnapshotStore.h"
#include "WidgetSnapshotTypes.h"
#include "widgetbridge/WidgetSnapshots.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStandardPaths>
#include <QTimeZone>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}
} // namespace

class TestWidgetData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() { WidgetSnapshotStore::clearAll(); }

    // Stored dates count seconds from 2001-01-01 UTC, with fractions.
    void storedDates()
    {
        QCOMPARE(StoredJson::date(0.0), utc(2001, 1, 1));
        QCOMPARE(StoredJson::date(86400.5), utc(2001, 1, 2).addMSecs(500));
        QCOMPARE(StoredJson::seconds(utc(2026, 12, 14, 12)), 818942400.0);
    }

    // What decodes and what makes the whole value unreadable.
    void storedDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        const QByteArray good =
            R"({"available":5,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100})";
        QTest::newRow("complete") << good << true;
        QTest::newRow("split count null")
            << QByteArray(
                   R"({"available":5,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100,"plantAvailable":null})")
            << true;
        QTest::newRow("required missing")
            << QByteArray(R"({"available":5,"assigned":2,"damaged":0,"missing":1,"updatedAt":100})") << false;
        QTest::newRow("required null")
            << QByteArray(
                   R"({"available":null,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100})")
            << false;
        QTest::newRow("count not whole")
            << QByteArray(
                   R"({"available":5.5,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100})")
            << false;
        QTest::newRow("count as text")
            << QByteArray(
                   R"({"available":"5","assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100})")
            << false;
        QTest::newRow("date as text")
            << QByteArray(
                   R"({"available":5,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":"2026-01-01"})")
            << false;
        QTest::newRow("optional of wrong type")
            << QByteArray(
                   R"({"available":5,"assigned":2,"damaged":0,"missing":1,"lowStockThreshold":10,"updatedAt":100,"packageMissing":"x"})")
            << false;
        QTest::newRow("half written") << good.left(good.size() / 2) << false;
        QTest::newRow("a list, not an object") << QByteArray("[1,2]") << false;
    }
    void storedDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QVERIFY(WidgetSnapshotStore::save(QStringLiteral("tag_inventory_snapshot"), json));
        QCOMPARE(WidgetSnapshotStore::load<TagInventorySnapshot>().has_value(), decodes);
    }

    // A row that does not decode takes its whole snapshot with it.
    void nestedRowsAreAllOrNothing()
    {
        const QJsonObject water =
            object(R"({"tanks":[{"id":"a","name":"A","capacityGallons":10,"currentGallons":5,"updatedAt":1},
                                                      {"id":"b","name":"B","capacityGallons":10,"updatedAt":1}],
                                             "dailyUsageGallons":[1,2],"updatedAt":1})");
        QVERIFY_THROWS_EXCEPTION(SnapshotFormatError, WaterSnapshot::fromStored(water));
        const QJsonObject usage = object(R"({"tanks":[],"dailyUsageGallons":[1,"2"],"updatedAt":1})");
        QVERIFY_THROWS_EXCEPTION(SnapshotFormatError, WaterSnapshot::fromStored(usage));
    }

    // Every type survives its stored form, and absent optionals are left out.
    void storedRoundTrip()
    {
        const QDateTime at = utc(2026, 12, 1, 8, 30);
        const WaterSnapshot water{
            {{QStringLiteral("t"), QStringLiteral("Tank"), std::nullopt, 100, 40.5, at}}, {1.5, 2}, at};
        QCOMPARE(WaterSnapshot::fromStored(water.toStored()), water);
        QVERIFY(!water.toStored()
                     .value(QStringLiteral("tanks"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .contains(QStringLiteral("premisesName")));
        const DryingSnapshot drying{{{QStringLiteral("d"), QStringLiteral("B"), QStringLiteral("Room"), at,
                                      std::nullopt, 12.5, QStringLiteral("drying")}},
                                    at};
        QCOMPARE(DryingSnapshot::fromStored(drying.toStored()), drying);
        QVERIFY(!drying.toStored()
                     .value(QStringLiteral("placements"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .contains(QStringLiteral("targetDays")));
        const HarvestSeasonSnapshot season{1, 2, 3.5, std::nullopt, {4}, at};
        QCOMPARE(HarvestSeasonSnapshot::fromStored(season.toStored()), season);
        QVERIFY(!season.toStored().contains(QStringLiteral("lastHarvestAt")));
        const MetrcQueueSnapshot queue{{{QStringLiteral("q"), QStringLiteral("Move"), QStringLiteral("plant_moved"), at,
                                         QStringLiteral("ready_for_entry")}},
                                       1,
                                       0,
                                       at};
        QCOMPARE(MetrcQueueSnapshot::fromStored(queue.toStored()), queue);
        const TeamActivitySnapshot team{
            {{QStringLiteral("e"), QStringLiteral("Ana"), QStringLiteral("Added plants"), at}}, 1, 2, at};
        QCOMPARE(TeamActivitySnapshot::fromStored(team.toStored()), team);
        const PlantCensusSnapshot census{{{QStringLiteral("flowering"), 3}}, 3, 1, 0, at};
        QCOMPARE(PlantCensusSnapshot::fromStored(census.toStored()), census);
        QCOMPARE(census.toStored().value(QStringLiteral("updatedAt")).toDouble(), StoredJson::seconds(at));
    }

    // The backend's answer: snake_case and ISO dates, each member whole or not at all.
    void replyMembers()
    {
        const QJsonObject answer = object(R"({
            "plant_census": {"stages": [{"stage": "flowering", "count": 2}], "total_plants": 2, "lot_count": 1,
                             "attention_count": 0, "updated_at": "2026-12-01T10:00:00.000000+00:00"},
            "water": {"tanks": [{"id": "t", "name": "Tank", "capacity_gallons": 100, "current_gallons": 50,
                                 "updated_at": "2026-12-01T10:00:00.000000+00:00"}],
                      "daily_usage_gallons": [1, 2.5], "updated_at": "2026-12-01T10:00:00.000000+00:00"},
            "drying": {"placements": [{"id": "d", "batch_name": "B"}], "updated_at": "2026-12-01T10:00:00.000000+00:00"},
            "harvest_season": null,
            "discrepancies": {"open": [], "updated_at": "2026-12-01T10:00:00.000000+00:00"}})");
        QStringList unreadable;
        const auto members = WidgetReply::storedMembers(answer, &unreadable);
        QCOMPARE(unreadable, QStringList{QStringLiteral("drying")});
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).key, QStringLiteral("plant_census_snapshot"));
        const QJsonObject stored = QJsonDocument::fromJson(members.at(1).json).object();
        QCOMPARE(members.at(1).key, QStringLiteral("water_snapshot"));
        QCOMPARE(stored.value(QStringLiteral("updatedAt")).toDouble(), StoredJson::seconds(utc(2026, 12, 1, 10)));
        QCOMPARE(stored.value(QStringLiteral("tanks"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("capacityGallons"))
                     .toDouble(),
                 100.0);
        QCOMPARE(WaterSnapshot::fromStored(stored).dailyUsageGallons, (QList<double>{1, 2.5}));
    }

    // Each key one file, replaced whole, readable by the owner only.
    void storeFiles()
    {
        QVERIFY(WidgetSnapshotStore::save(QStringLiteral("water_snapshot"), "{\"a\":1}"));
        const QString path = WidgetSnapshotStore::path(QStringLiteral("water_snapshot"));
        QCOMPARE(QFile::permissions(path) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFile::permissions(path) & QFile::ReadOwner);
        QCOMPARE(QFile::permissions(WidgetSnapshotStore::folder()) &
                     (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                 QFile::Permissions());
        QVERIFY(WidgetSnapshotStore::save(QStringLiteral("water_snapshot"), "{\"a\":2}"));
        QCOMPARE(*WidgetSnapshotStore::read(QStringLiteral("water_snapshot")), QByteArray("{\"a\":2}"));
        // No temporary file is left beside it.
        QCOMPARE(
            QDir(WidgetSnapshotStore::folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("water")),
            QStringList{QStringLiteral("water_snapshot.json")});
    }

    // A key is a plain name: nothing outside the store's folder is ever written.
    void storeRefusesOtherNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("parent") << QStringLiteral("../escape");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("empty") << QString();
        QTest::newRow("upper case") << QStringLiteral("Water");
    }
    void storeRefusesOtherNames()
    {
        QFETCH(QString, key);
        QVERIFY(!WidgetSnapshotStore::save(key, "{}"));
        QVERIFY(!WidgetSnapshotStore::read(key));
    }

    void clearAllRemovesEveryKey()
    {
        QVERIFY(WidgetSnapshotStore::save(QStringLiteral("water_snapshot"), "{}"));
        QVERIFY(WidgetSnapshotStore::save(QStringLiteral("cached_certificates"), "{}"));
        WidgetSnapshotStore::touchReloadStamp();
        WidgetSnapshotStore::clearAll();
        QCOMPARE(WidgetSnapshotStore::keys(), QStringList());
        QVERIFY(QFile::exists(WidgetSnapshotStore::reloadStampPath()));
    }

    void formats_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gallons grouped") << WidgetFormat::gallons(12480.4) << QStringLiteral("12,480");
        QTest::newRow("gallons half away from zero") << WidgetFormat::gallons(2.5) << QStringLiteral("3");
        QTest::newRow("gallons not a number") << WidgetFormat::gallons(std::nan("")) << QStringLiteral("—");
        // Grouped as the app groups Spanish: four digits stay whole, every group of a million is marked.
        const QLocale spanish(QStringLiteral("es_ES"));
        QTest::newRow("es gallons four digits") << WidgetFormat::gallons(1234, spanish) << QStringLiteral("1234");
        QTest::newRow("es integer million") << WidgetFormat::integer(1234567, spanish) << QStringLiteral("1.234.567");
        QTest::newRow("en integer million")
            << WidgetFormat::integer(1234567, QLocale(QStringLiteral("en_US"))) << QStringLiteral("1,234,567");
        QTest::newRow("percent") << WidgetFormat::percent(0.573) << QStringLiteral("57%");
        QTest::newRow("percent half") << WidgetFormat::percent(0.125) << QStringLiteral("13%");
        QTest::newRow("locale percent") << WidgetFormat::localePercent(0.5493) << QStringLiteral("55%");
        QTest::newRow("compact") << WidgetFormat::compact(1270) << QStringLiteral("1.3K");
        QTest::newRow("compact whole") << WidgetFormat::compact(1000) << QStringLiteral("1K");
        QTest::newRow("compact small") << WidgetFormat::compact(85) << QStringLiteral("85");
        QTest::newRow("pounds below 100") << WidgetFormat::pounds(96.2) << QStringLiteral("96.2");
        QTest::newRow("pounds rounding up to 100") << WidgetFormat::pounds(99.95) << QStringLiteral("100.0");
        QTest::newRow("pounds 99.94") << WidgetFormat::pounds(99.94) << QStringLiteral("99.9");
        QTest::newRow("pounds 100") << WidgetFormat::pounds(100) << QStringLiteral("100");
        QTest::newRow("pounds tie to even") << WidgetFormat::pounds(142.5) << QStringLiteral("142");
        QTest::newRow("pounds 1284.5") << WidgetFormat::pounds(1284.5) << QStringLiteral("1284");
        QTest::newRow("pounds no grouping") << WidgetFormat::pounds(12345.6) << QStringLiteral("12346");
        QTest::newRow("pounds not a number") << WidgetFormat::pounds(std::nan("")) << QStringLiteral("nan");
        QTest::newRow("es pounds") << WidgetFormat::pounds(72.4, spanish) << QStringLiteral("72,4");
    }
    void formats()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The glanceable ring's short figures, in English and in Spanish's own names
    // (a no-break space before them, the decimal comma, no grouping).
    void compactNames_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        const QString nb(QChar(0x00A0));
        QTest::newRow("en 85") << "en_US" << qint64(85) << QStringLiteral("85");
        QTest::newRow("en 999") << "en_US" << qint64(999) << QStringLiteral("999");
        QTest::newRow("en 1,270") << "en_US" << qint64(1270) << QStringLiteral("1.3K");
        QTest::newRow("en 12,345") << "en_US" << qint64(12345) << QStringLiteral("12K");
        QTest::newRow("en 999,960 rounds into millions") << "en_US" << qint64(999960) << QStringLiteral("1M");
        QTest::newRow("en 1,500,000") << "en_US" << qint64(1500000) << QStringLiteral("1.5M");
        QTest::newRow("en 2,400,000,000") << "en_US" << qint64(2400000000) << QStringLiteral("2.4B");
        QTest::newRow("en -1,500") << "en_US" << qint64(-1500) << QStringLiteral("-1.5K");
        QTest::newRow("es 85") << "es_ES" << qint64(85) << QStringLiteral("85");
        QTest::newRow("es 1,270") << "es_ES" << qint64(1270) << QStringLiteral("1,3") + nb + QStringLiteral("mil");
        QTest::newRow("es 1,000") << "es_ES" << qint64(1000) << QStringLiteral("1") + nb + QStringLiteral("mil");
        QTest::newRow("es 12,345") << "es_ES" << qint64(12345) << QStringLiteral("12") + nb + QStringLiteral("mil");
        QTest::newRow("es 1,500,000") << "es_ES" << qint64(1500000) << QStringLiteral("1,5") + nb + QStringLiteral("M");
        QTest::newRow("es 1,234,567,890")
            << "es_ES" << qint64(1234567890) << QStringLiteral("1235") + nb + QStringLiteral("M");
        QTest::newRow("es 12,345,678,901")
            << "es_ES" << qint64(12345678901) << QStringLiteral("12") + nb + QStringLiteral("mil") + nb + u'M';
        QTest::newRow("es 1,500,000,000,000")
            << "es_ES" << qint64(1500000000000) << QStringLiteral("1,5") + nb + QStringLiteral("B");
        QTest::newRow("es -1,500") << "es_ES" << qint64(-1500) << QStringLiteral("-1,5") + nb + QStringLiteral("mil");
    }
    void compactNames()
    {
        QFETCH(QString, language);
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        QCOMPARE(WidgetFormat::compact(value, QLocale(language)), expected);
    }

    // More than twelve hours is stale; from 48 hours on the age is in days.
    void staleRule_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<QString>("badge");
        QTest::newRow("fresh") << qint64(3600) << QString();
        QTest::newRow("exactly twelve hours") << qint64(43200) << QString();
        QTest::newRow("just over") << qint64(43201) << QStringLiteral("12h old");
        QTest::newRow("47h59m") << qint64(47 * 3600 + 59 * 60) << QStringLiteral("47h old");
        QTest::newRow("48h") << qint64(48 * 3600) << QStringLiteral("2d old");
        QTest::newRow("ten days") << qint64(240 * 3600 + 5) << QStringLiteral("10d old");
    }
    void staleRule()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(QString, badge);
        const QDateTime now = utc(2026, 12, 14, 12);
        const QDateTime at = now.addSecs(-ageSeconds);
        QCOMPARE(WidgetFormat::isStale(at, now), !badge.isEmpty());
        if (!badge.isEmpty())
            QCOMPARE(WidgetFormat::ageLabel(at, now), badge);
    }

    void activePlacements()
    {
        DryingSnapshot s;
        for (const char *status : {"drying", "Removed", "PACKAGED", "removed ", "pulled", ""})
            s.placements.append(
                {QString::fromLatin1(status), {}, {}, {}, std::nullopt, std::nullopt, QString::fromLatin1(status)});
        QStringList kept;
        for (const auto &p : s.activePlacements())
            kept.append(p.id);
        QCOMPARE(kept, (QStringList{QStringLiteral("drying"), QStringLiteral("removed "), QStringLiteral("pulled"),
                                    QString()}));
    }

    // Calendar days in local time, not 24-hour periods.
    void daysElapsed_data()
    {
        QTest::addColumn<QDateTime>("startedAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("days");
        const QDate day(2026, 12, 10);
        QTest::newRow("same day") << QDateTime(day, QTime(8, 0)) << QDateTime(day, QTime(20, 0)) << qint64(0);
        QTest::newRow("a minute past midnight")
            << QDateTime(day, QTime(23, 59)) << QDateTime(day.addDays(1), QTime(0, 1)) << qint64(1);
        QTest::newRow("eight days") << QDateTime(day, QTime(12, 0)) << QDateTime(day.addDays(8), QTime(9, 0))
                                    << qint64(8);
        QTest::newRow("starts later") << QDateTime(day.addDays(2), QTime(9, 0)) << QDateTime(day, QTime(9, 0))
                                      << qint64(-2);
    }
    void daysElapsed()
    {
        QFETCH(QDateTime, startedAt);
        QFETCH(QDateTime, now);
        QFETCH(qint64, days);
        DryingPlacementSnapshot p;
        p.startedAt = startedAt;
        QCOMPARE(p.daysElapsed(now), days);
    }

    // All the water over all the capacity, clamped: not the mean of the tanks.
    void totalFillFraction_data()
    {
        QTest::addColumn<QList<double>>("capacities");
        QTest::addColumn<QList<double>>("currents");
        QTest::addColumn<double>("fraction");
        QTest::newRow("no tanks") << QList<double>{} << QList<double>{} << 0.0;
        QTest::newRow("sample") << QList<double>{5000, 5000, 2500, 1500} << QList<double>{3850, 1450, 2210, 180}
                                << 7690.0 / 14000.0;
        QTest::newRow("zero capacity still adds its water") << QList<double>{100, 0} << QList<double>{20, 30} << 0.5;
        QTest::newRow("no capacity") << QList<double>{0} << QList<double>{30} << 0.0;
        QTest::newRow("overfull") << QList<double>{10} << QList<double>{30} << 1.0;
        QTest::newRow("negative") << QList<double>{10} << QList<double>{-3} << 0.0;
    }
    void totalFillFraction()
    {
        QFETCH(QList<double>, capacities);
        QFETCH(QList<double>, currents);
        QFETCH(double, fraction);
        WaterSnapshot s;
        for (qsizetype i = 0; i < capacities.size(); ++i)
            s.tanks.append(
                {QString::number(i), QString::number(i), std::nullopt, capacities.at(i), currents.at(i), {}});
        QCOMPARE(s.totalFillFraction(), fraction);
    }
};

TL_TEST_GUILESS_MAIN(TestWidgetData)
#include "tst_widgetdata.moc"
