#include "TestMain.h"
#include "backend/Decoding.h"
#include "overview/OverviewDashboard.h"
#include "overview/OverviewSnapshot.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

const QDate kToday(2026, 3, 10);

QString same(const QString &s)
{
    return s;
}

Certificate cert(const QString &id, const QString &status, std::optional<int> daysAhead)
{
    Certificate c;
    c.id = id;
    c.kind = QStringLiteral("license");
    c.title = QStringLiteral("Cert ") + id;
    c.status = status;
    if (daysAhead)
        c.expiration_date = kToday.addDays(*daysAhead);
    return c;
}

QStringList ids(const QList<Certificate> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.id);
    return out;
}

QStringList keys(const QList<OverviewDashboard::Card> &cards)
{
    QStringList out;
    for (const auto &c : cards)
        out.append(c.key);
    return out;
}

QSet<QString> perms(std::initializer_list<const char *> list)
{
    QSet<QString> out;
    for (const char *k : list)
        out.insert(QString::fromLatin1(k));
    return out;
}

TagInventorySnapshot tags(qint64 available, qint64 threshold)
{
    TagInventorySnapshot s;
    s.available = available;
    s.lowStockThreshold = threshold;
    return s;
}

} // namespace

class TestOverviewDashboard : public QObject
{
    Q_OBJECT

private slots:
    void urgentCertificatesAreSortedByDaysLeft()
    {
        const QList<Certificate> all = {cert("a", "active", 20),   cert("b", "active", 31), cert("c", "expired", {}),
                                        cert("d", "active", 30),   cert("e", "active", -1), cert("f", "active", {}),
                                        cert("g", "expired", 100), cert("h", "active", 5)};
        QCOMPARE(ids(OverviewDashboard::urgentCertificates(all, kToday)), (QStringList{"c", "e", "h", "a", "d", "g"}));
        QCOMPARE(OverviewDashboard::expiredCertificatesCount(all, kToday), 3);
    }

    void certificateBanner_data()
    {
        QTest::addColumn<QList<Certificate>>("certificates");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("target");

        QTest::newRow("two expiring soon")
            << QList<Certificate>{cert("a", "active", 5), cert("b", "active", 20)} << "amber"
            << "checkmark.seal.fill"
            << "2 certificates are expiring soon"
            << "showCertificates";
        QTest::newRow("one expiring soon") << QList<Certificate>{cert("a", "active", 12)} << "amber"
                                           << "checkmark.seal.fill"
                                           << "1 certificate is expiring soon"
                                           << "selectedCertificate";
        QTest::newRow("one expired among urgent")
            << QList<Certificate>{cert("a", "active", 5), cert("b", "active", -3)} << "red"
            << "exclamationmark.triangle.fill"
            << "1 certificate has expired"
            << "showCertificates";
    }
    void certificateBanner()
    {
        QFETCH(QList<Certificate>, certificates);
        QFETCH(QString, tint);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        QFETCH(QString, target);
        OverviewState state;
        state.certificates = certificates;
        const auto cards = OverviewDashboard::banners(state, {}, kToday, same);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(OverviewRules::tintName(cards.first().tint), tint);
        QCOMPARE(cards.first().symbol, symbol);
        QCOMPARE(cards.first().title, title);
        QCOMPARE(cards.first().target, target);
        if (certificates.size() == 1)
            QVERIFY(cards.first().subtitle.startsWith(certificates.first().title + QStringLiteral(" \u00b7 ")));
        else
            QCOMPARE(cards.first().subtitle, QStringLiteral("Review certificates & licenses"));
    }

    // Which cards show, in their order, for a set of values and permissions.
    void bannerConditions_data()
    {
        QTest::addColumn<qint64>("overdue");
        QTest::addColumn<qint64>("needingWeight");
        QTest::addColumn<qint64>("myTasks");
        QTest::addColumn<qint64>("tagsAvailable");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<QStringList>("severities");
        QTest::addColumn<qint64>("checklistDone");
        QTest::addColumn<qint64>("checklistTotal");
        QTest::addColumn<bool>("withPermissions");
        QTest::addColumn<QStringList>("cards");

        QTest::newRow("all clear") << 0LL << 0LL << 0LL << 60LL << 50LL << QStringList{} << 0LL << 0LL << true
                                   << QStringList{};
        QTest::newRow("everything due") << 2LL << 1LL << 3LL << 50LL << 50LL << QStringList{"low"} << 3LL << 5LL << true
                                        << QStringList{"attention",     "checklist",   "harvestWeight",
                                                       "discrepancies", "tagLowStock", "myTasks"};
        QTest::newRow("no counts.read or tags.read")
            << 0LL << 0LL << 0LL << 10LL << 50LL << QStringList{"high"} << 0LL << 0LL << false << QStringList{};
        QTest::newRow("one tag over the threshold")
            << 0LL << 0LL << 0LL << 51LL << 50LL << QStringList{} << 5LL << 5LL << true << QStringList{"checklist"};
    }
    void bannerConditions()
    {
        QFETCH(qint64, overdue);
        QFETCH(qint64, needingWeight);
        QFETCH(qint64, myTasks);
        QFETCH(qint64, tagsAvailable);
        QFETCH(qint64, threshold);
        QFETCH(QStringList, severities);
        QFETCH(qint64, checklistDone);
        QFETCH(qint64, checklistTotal);
        QFETCH(bool, withPermissions);
        QFETCH(QStringList, cards);
        OverviewState state;
        state.overdueQueue = overdue;
        state.harvestsNeedingWeight = needingWeight;
        state.myOpenTasksCount = myTasks;
        state.tagInventory = tags(tagsAvailable, threshold);
        DiscrepanciesSnapshot d;
        for (const QString &s : severities)
            d.open.append({std::nullopt, std::nullopt, s});
        state.discrepancies = d;
        ComplianceSummary c;
        c.checklist_done = checklistDone;
        c.checklist_total = checklistTotal;
        state.complianceSummary = c;
        const auto permissions = withPermissions ? perms({"counts.read", "tags.read"}) : QSet<QString>{};
        QCOMPARE(keys(OverviewDashboard::banners(state, permissions, kToday, same)), cards);
    }

    void bannerTexts()
    {
        OverviewState state;
        state.overdueQueue = 1;
        state.tagInventory = tags(0, 0);
        ComplianceSummary c;
        c.checklist_done = 5;
        c.checklist_total = 5;
        state.complianceSummary = c;
        const auto cards = OverviewDashboard::banners(state, perms({"tags.read"}), kToday, same);
        QCOMPARE(cards.at(0).title, QStringLiteral("1 Metrc entry is overdue"));
        QCOMPARE(cards.at(1).symbol, QStringLiteral("checkmark.seal.fill"));
        QCOMPARE(OverviewRules::tintName(cards.at(1).tint), QStringLiteral("mora"));
        QCOMPARE(cards.at(1).subtitle, QStringLiteral("5/5"));
        QCOMPARE(cards.at(2).title, QStringLiteral("0 plant tags left \u2014 open Tags"));
        QCOMPARE(cards.at(2).subtitle, QStringLiteral("Below your low-stock threshold of 0"));
    }

    void statTiles()
    {
        OverviewState state;
        state.openQueue = 1;
        TagInventorySnapshot s = tags(40, 50);
        s.plantAvailable = 25;
        state.tagInventory = s;
        auto tiles = OverviewDashboard::statTiles(state, {}, same);
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(OverviewRules::tintName(tiles.at(3).tint), QStringLiteral("amber"));
        QVERIFY(tiles.at(1).target.isEmpty());
        tiles = OverviewDashboard::statTiles(state, perms({"tags.read"}), same);
        QCOMPARE(tiles.size(), 5);
        QCOMPARE(tiles.at(4).value, 25);
        QCOMPARE(OverviewRules::tintName(tiles.at(4).tint), QStringLiteral("amber"));
        s.lowStockThreshold = 39;
        s.packageAssigned = 1;
        state.tagInventory = s;
        tiles = OverviewDashboard::statTiles(state, perms({"tags.read"}), same);
        QCOMPARE(tiles.size(), 6);
        QCOMPARE(OverviewRules::tintName(tiles.at(4).tint), QStringLiteral("mora"));
        QCOMPARE(tiles.at(5).value, 0);
    }

    void lowerHalf()
    {
        OverviewState empty;
        OverviewState withFarm;
        withFarm.farms.append(Premises{});
        QVERIFY(OverviewDashboard::showFarmsSection(empty, true, false));
        QVERIFY(!OverviewDashboard::showEmptyState(empty, true));
        QVERIFY(!OverviewDashboard::showFarmsSection(empty, false, false));
        QVERIFY(OverviewDashboard::showEmptyState(empty, false));
        QVERIFY(!OverviewDashboard::showFarmsSection(withFarm, false, true));
        QVERIFY(!OverviewDashboard::showEmptyState(withFarm, false));
    }

    void setupSteps()
    {
        OverviewState state;
        Premises farm;
        farm.id = QStringLiteral("f1");
        state.farms = {farm};
        state.locations = {Location{}};
        state.livingPlants = 4;
        state.tagInventory = tags(3, 50);
        state.hasSitePlan = false;
        state.memberCount = 2;
        OverviewControls::Context c;
        c.permissions = perms({"locations.create", "plants.create", "tags.create", "siteplans.create", "team.invite"});
        c.farmSelected = true;
        c.farmInReach = true;
        c.memberCount = 2;
        auto steps = OverviewDashboard::setupSteps(state, c, false, same);
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps.at(3).id, QStringLiteral("sitePlan"));
        QVERIFY(!steps.at(3).done && steps.at(3).canSkip);
        QVERIFY(OverviewDashboard::showGettingStarted(state, false, false, steps));
        QVERIFY(!OverviewDashboard::showGettingStarted(state, true, false, steps));
        QVERIFY(!OverviewDashboard::showGettingStarted(state, false, true, steps));
        steps = OverviewDashboard::setupSteps(state, c, true, same);
        QVERIFY(steps.at(3).done);
        QCOMPARE(steps.at(3).title, QStringLiteral("Upload site plan"));
        QVERIFY(!OverviewDashboard::showGettingStarted(state, false, false, steps));

        // After the first harvest no plant is living: plants were added all the same,
        // and the card does not come back for that step.
        state.livingPlants = 0;
        state.plantsAdded = true;
        steps = OverviewDashboard::setupSteps(state, c, true, same);
        QCOMPARE(steps.at(1).id, QStringLiteral("plants"));
        QVERIFY(steps.at(1).done);
        QCOMPARE(steps.at(1).title, QStringLiteral("Plants added"));
        QVERIFY(!OverviewDashboard::showGettingStarted(state, false, false, steps));
        state.plantsAdded = false;
        steps = OverviewDashboard::setupSteps(state, c, true, same);
        QVERIFY(!steps.at(1).done);
        QCOMPARE(steps.at(1).title, QStringLiteral("Add your first plants"));
        state.livingPlants = 4;

        // Tags only on package stock still count; none at all leaves the step open.
        TagInventorySnapshot none = tags(0, 50);
        none.packageAvailable = 0;
        state.tagInventory = none;
        QVERIFY(!OverviewDashboard::hasTags(state));
        none.packageAvailable = 2;
        state.tagInventory = none;
        QVERIFY(OverviewDashboard::hasTags(state));
        state.tagInventory.reset();
        QVERIFY(OverviewDashboard::hasTags(state));
    }

    void snapshotRoundTripsAndNeedsEveryKey()
    {
        OverviewSnapshot s;
        Premises farm;
        farm.id = QStringLiteral("f1");
        farm.name = QStringLiteral("North");
        s.farms = {farm};
        s.certificates = {cert("c1", "active", 3)};
        s.livingPlants = 7;
        s.plantsByFarm = {{QStringLiteral("f1"), 7}};
        s.overdueQueue = 2;
        s.hasSitePlan = false;
        const QJsonObject json = s.toJson();
        QCOMPARE(json.size(), 15);
        const OverviewSnapshot back = OverviewSnapshot::fromJson(json);
        QCOMPARE(back.farms.first().name, QStringLiteral("North"));
        QCOMPARE(back.plantsByFarm.value(QStringLiteral("f1")), 7);
        QCOMPARE(back.overdueQueue, 2);
        QCOMPARE(back.hasSitePlan, false);
        QCOMPARE(back.certificates.first().id, QStringLiteral("c1"));

        for (const QString &key : json.keys()) {
            QJsonObject missing = json;
            missing.remove(key);
            QVERIFY_THROWS_EXCEPTION(DecodingError, OverviewSnapshot::fromJson(missing));
        }
        QJsonObject wrongType = json;
        wrongType.insert(QStringLiteral("hasSitePlan"), 1);
        QVERIFY_THROWS_EXCEPTION(DecodingError, OverviewSnapshot::fromJson(wrongType));
        wrongType = json;
        wrongType.insert(QStringLiteral("plantsByFarm"), QJsonObject{{QStringLiteral("f1"), QStringLiteral("7")}});
        QVERIFY_THROWS_EXCEPTION(DecodingError, OverviewSnapshot::fromJson(wrongType));
    }

    void widgetEnvelope()
    {
        const auto doc = QJsonDocument::fromJson(R"({"water":{"x":1},"discrepancies":{"open":[{"severity":"HIGH"}]}})");
        const auto env = WidgetSnapshotsEnvelope::fromJson(doc.object());
        QVERIFY(!env.tagInventory);
        QCOMPARE(env.discrepancies->open.first().severity, QStringLiteral("HIGH"));
        const auto bad = QJsonDocument::fromJson(R"({"tag_inventory":{"available":"x"},"discrepancies":{"open":[]}})");
        QVERIFY_THROWS_EXCEPTION(DecodingError, WidgetSnapshotsEnvelope::fromJson(bad.object()));
    }
};

TL_TEST_GUILESS_MAIN(TestOverviewDashboard)
#include "tst_overviewdashboard.moc"
