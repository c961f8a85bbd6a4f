#include "TestMain.h"
#include "TranslationMemory.h"
#include "overview/OverviewControls.h"
#include "overview/OverviewReads.h"
#include "overview/OverviewRules.h"
#include "overview/OverviewSearch.h"

#include <QJsonDocument>
#include <QtTest>

using OverviewReads::Read;

namespace {

QSet<QString> permissionSet(const QString &spaceSeparated)
{
    const QStringList list = spaceSeparated.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

QStringList names(const QList<Read> &reads)
{
    QStringList out;
    for (Read r : reads)
        out.append(QString::fromLatin1(OverviewReads::definition(r).name));
    return out;
}

OverviewReads::Scope scope(const QString &farm, const QString &permissions, const QString &inReach = {})
{
    OverviewReads::Scope s;
    s.orgId = QStringLiteral("org1");
    s.userId = QStringLiteral("user1");
    s.selectedFarmId = farm;
    s.farmInReach = farm.isEmpty() ? inReach : farm;
    if (!farm.isEmpty())
        s.farmScopeFilter = {{QStringLiteral("premises_id"), QStringLiteral("eq.") + farm}};
    s.permissions = permissionSet(permissions);
    s.permissionsInReach = s.permissions;
    return s;
}

QString render(const OverviewReads::Query &q)
{
    QStringList parts;
    for (const auto &item : q)
        parts.append(item.first + QLatin1Char('=') + item.second);
    return parts.join(QLatin1Char('&'));
}

} // namespace

class TestOverviewRules : public QObject
{
    Q_OBJECT

private slots:
    void readsSentByPermission_data()
    {
        QTest::addColumn<QString>("farm");
        QTest::addColumn<QString>("inReach");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<QStringList>("sent");

        const QStringList always = {"farms", "spaces", "cultivars", "summary", "harvestsNeedingWeight"};
        QTest::newRow("no permissions, all farms") << QString() << QString() << QString() << always;
        QTest::newRow("no plants.read sends no plant read")
            << QString() << QString() << "certificates.read tasks.read"
            << QStringList{"farms",        "spaces",     "cultivars", "summary", "harvestsNeedingWeight",
                           "certificates", "myOpenTasks"};
        QTest::newRow("plants.read") << QString() << QString() << "plants.read"
                                     << QStringList{"farms",        "spaces",  "cultivars",
                                                    "livingPlants", "summary", "harvestsNeedingWeight"};
        QTest::newRow("either snapshot key")
            << QString() << QString() << "reconciliation.read"
            << QStringList{"farms", "spaces", "cultivars", "summary", "harvestsNeedingWeight", "widgetSnapshots"};
        QTest::newRow("compliance needs a farm in reach") << QString() << QString() << "compliance.read" << always;
        QTest::newRow("compliance with a loaded farm")
            << QString() << "farmA"
            << "compliance.read"
            << QStringList{"farms", "spaces", "cultivars", "summary", "harvestsNeedingWeight", "complianceSummary"};
        QTest::newRow("site plan needs a selected farm") << QString() << "farmA"
                                                         << "siteplans.read" << always;
        QTest::newRow("site plan with a selected farm")
            << "farmA" << QString() << "siteplans.read"
            << QStringList{"farms", "spaces", "cultivars", "summary", "harvestsNeedingWeight", "hasSitePlan"};
        QTest::newRow("everything")
            << "farmA" << QString()
            << "plants.read certificates.read tags.read compliance.read tasks.read team.read notifications.read "
               "siteplans.read"
            << QStringList{"farms",        "spaces",          "cultivars",
                           "livingPlants", "summary",         "harvestsNeedingWeight",
                           "certificates", "widgetSnapshots", "complianceSummary",
                           "myOpenTasks",  "memberCount",     "unreadNotifications",
                           "hasSitePlan"};
    }
    void readsSentByPermission()
    {
        QFETCH(QString, farm);
        QFETCH(QString, inReach);
        QFETCH(QString, permissions);
        QFETCH(QStringList, sent);
        QCOMPARE(names(OverviewReads::sentReads(scope(farm, permissions, inReach))), sent);
    }

    // The compliance read is about one farm: the keys held there decide, not
    // those held on any farm (the server refuses it on a farm without the key).
    void complianceIsAskedOnlyWhereTheFarmGrantsIt_data()
    {
        QTest::addColumn<QString>("farm");
        QTest::addColumn<QString>("anyFarm");
        QTest::addColumn<QString>("onFarmInReach");
        QTest::addColumn<bool>("sent");
        const QString key = QStringLiteral("compliance.read");
        QTest::newRow("all farms, granted on another farm only") << QString() << key << QString() << false;
        QTest::newRow("all farms, granted on the farm in reach") << QString() << key << key << true;
        QTest::newRow("a selected farm without the key") << "farmA" << QString() << QString() << false;
        QTest::newRow("a selected farm with the key") << "farmA" << key << key << true;
    }
    void complianceIsAskedOnlyWhereTheFarmGrantsIt()
    {
        QFETCH(QString, farm);
        QFETCH(QString, anyFarm);
        QFETCH(QString, onFarmInReach);
        QFETCH(bool, sent);
        OverviewReads::Scope s = scope(farm, anyFarm, QStringLiteral("farmA"));
        s.permissionsInReach = permissionSet(onFarmInReach);
        QCOMPARE(OverviewReads::isSent(OverviewReads::definition(OverviewReads::Read::ComplianceSummary), s), sent);
    }

    void requiredReadsAreTheFourDirectOnes()
    {
        QStringList required;
        for (const auto &s : OverviewReads::table())
            if (s.required)
                required.append(QString::fromLatin1(s.name));
        QCOMPARE(required, (QStringList{"farms", "spaces", "cultivars", "harvestsNeedingWeight"}));
        QCOMPARE(OverviewReads::table().size(), 13);
    }

    void queriesPutTheFarmScopeLast()
    {
        const auto all = scope({}, {});
        const auto one = scope(QStringLiteral("F1"), {});
        QCOMPARE(render(OverviewReads::farms(all)),
                 QStringLiteral("select=id,name,city,state,jurisdiction,address_line1,postal_code,is_active&"
                                "organization_id=eq.org1&is_active=eq.true&order=name"));
        QVERIFY(render(OverviewReads::farms(one)).endsWith(QStringLiteral("&order=name&id=eq.F1")));
        QCOMPARE(render(OverviewReads::spaces(one)),
                 QStringLiteral("select=id,name,premises_id,location_type,parent_id,purposes&organization_id=eq.org1&"
                                "operational_status=eq.active&order=name&premises_id=eq.F1"));
        QCOMPARE(render(OverviewReads::cultivars(one)),
                 QStringLiteral("select=id,name,category,is_active,premises_id&organization_id=eq.org1&order=name"));
        QCOMPARE(render(OverviewReads::myOpenTasks(one)),
                 QStringLiteral("organization_id=eq.org1&assigned_to=eq.user1&status=in.(open,in_progress)&"
                                "premises_id=eq.F1"));
        QCOMPARE(render(OverviewReads::overdueQueue(all, QStringLiteral("2026-01-02T03:04:05Z"))),
                 QStringLiteral("organization_id=eq.org1&status=not.in.(verified,superseded,not_required)&"
                                "metrc_due_at=lt.2026-01-02T03:04:05Z"));
        QCOMPARE(render(OverviewReads::unreadNotifications(one)),
                 QStringLiteral("organization_id=eq.org1&read_at=is.null"));
        QCOMPARE(render(OverviewReads::members(one)),
                 QStringLiteral("select=id&organization_id=eq.org1&status=neq.removed"));
        QVERIFY(OverviewReads::overdueCutoff().endsWith(QLatin1Char('Z')));
    }

    void procedureParamsLeaveOutTheFarmForAllFarms()
    {
        QCOMPARE(QJsonDocument(OverviewReads::procedureParams(scope({}, {}))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"p_org":"org1"})"));
        QCOMPARE(QJsonDocument(OverviewReads::procedureParams(scope("F1", {}))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"p_org":"org1","p_premises":"F1"})"));
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -3 << QString();
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("5000") << 5000 << "99+";
    }
    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(OverviewRules::badgeText(count), text);
    }

    void greeting_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spanish");
        QTest::newRow("4") << 4 << "Good evening, María"
                           << "Buenas noches, María";
        QTest::newRow("5") << 5 << "Good morning, María"
                           << "Buenos días, María";
        QTest::newRow("11") << 11 << "Good morning, María"
                            << "Buenos días, María";
        QTest::newRow("12") << 12 << "Good afternoon, María"
                            << "Buenas tardes, María";
        QTest::newRow("16") << 16 << "Good afternoon, María"
                            << "Buenas tardes, María";
        QTest::newRow("17") << 17 << "Good evening, María"
                            << "Buenas noches, María";
        QTest::newRow("0") << 0 << "Good evening, María"
                           << "Buenas noches, María";
    }
    // The greeting is one sentence with the name in it, in either language.
    void greeting()
    {
        QFETCH(int, hour);
        QFETCH(QString, text);
        QFETCH(QString, spanish);
        const QStringList name{QStringLiteral("María")};
        QCOMPARE(TranslationMemory::fill(OverviewRules::greeting(hour), name), text);
        const auto pattern = TranslationMemory::spanish().lookup(OverviewRules::greeting(hour));
        QVERIFY(pattern);
        QCOMPARE(TranslationMemory::fill(*pattern, name), spanish);
    }

    void headerTexts()
    {
        QCOMPARE(OverviewRules::firstName(QStringLiteral("Ana  Maria Ruiz")), QStringLiteral("Ana"));
        QCOMPARE(OverviewRules::firstName(QString()), QString());
        QCOMPARE(OverviewRules::firstName(QStringLiteral("   ")), QStringLiteral("   "));
        QCOMPARE(OverviewRules::subtitle(QStringLiteral("Acme"), std::nullopt), QStringLiteral("Acme"));
        QCOMPARE(OverviewRules::subtitle(QStringLiteral("Acme"), QStringLiteral("Acme")), QStringLiteral("Acme"));
        QCOMPARE(OverviewRules::subtitle(QStringLiteral("Acme"), QStringLiteral("North")),
                 QStringLiteral("Acme \u00b7 North"));
    }

    void bannerDerivations_data()
    {
        QTest::addColumn<QStringList>("severities");
        QTest::addColumn<QString>("tint");
        QTest::newRow("none") << QStringList{} << "amber";
        QTest::newRow("medium and HIGH") << QStringList{"medium", "HIGH"} << "red";
        QTest::newRow("Critical first") << QStringList{"Critical", "low"} << "red";
        QTest::newRow("low and unknown") << QStringList{"low", "bogus"} << "amber";
        QTest::newRow("medium and low") << QStringList{"medium", "low"} << "amber";
    }
    void bannerDerivations()
    {
        QFETCH(QStringList, severities);
        QFETCH(QString, tint);
        QCOMPARE(OverviewRules::tintName(OverviewRules::worstDiscrepancyTint(severities)), tint);
    }

    void countedPhrasesAndStock()
    {
        QCOMPARE(QString::fromUtf8(OverviewRules::countedPhrase(1, "a", "b")), QStringLiteral("a"));
        QCOMPARE(QString::fromUtf8(OverviewRules::countedPhrase(0, "a", "b")), QStringLiteral("b"));
        QCOMPARE(QString::fromUtf8(OverviewRules::countedPhrase(2, "a", "b")), QStringLiteral("b"));
        QVERIFY(OverviewRules::tagStockLow(50, 50));
        QVERIFY(!OverviewRules::tagStockLow(51, 50));
        QVERIFY(OverviewRules::tagStockLow(0, 0));
    }

    void storedChoiceKeys()
    {
        QCOMPARE(OverviewRules::gettingStartedKey("o1", {}), QStringLiteral("gettingStartedDismissed.o1.all"));
        QCOMPARE(OverviewRules::gettingStartedKey("o1", "f1"), QStringLiteral("gettingStartedDismissed.o1.f1"));
        QCOMPARE(OverviewRules::sitePlanSkipKey("o1", "f1"), QStringLiteral("sitePlanSkipped.o1.f1"));
        QCOMPARE(OverviewRules::sitePlanSkipKey("o1", {}), QStringLiteral("sitePlanSkipped.o1."));
    }

    // One table for every gated control: the More menu, the quick actions and the setup steps.
    void controlGates_data()
    {
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<bool>("farmInReach");
        QTest::addColumn<bool>("farmSelected");
        QTest::addColumn<bool>("operators");
        QTest::addColumn<int>("organizations");
        QTest::addColumn<int>("members");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("quick");
        QTest::addColumn<QStringList>("steps");

        const QStringList bare = {"Help & how-to", "Language", "App settings & updates", "Sign out"};
        QTest::newRow("no permissions") << QString() << false << false << false << 1 << 0 << bare << QStringList{}
                                        << QStringList{};
        QTest::newRow("operators and two organizations")
            << QString() << false << false << true << 2 << 0
            << QStringList{"Help & how-to",          "Switch user", "Organization", "Language",
                           "App settings & updates", "Sign out"}
            << QStringList{} << QStringList{};
        QTest::newRow("audit.read only") << "audit.read" << true << false << false << 1 << 0
                                         << QStringList{"Help & how-to", "History & undo", "Language",
                                                        "App settings & updates", "Sign out"}
                                         << QStringList{} << QStringList{};
        QTest::newRow("compliance without a farm")
            << "compliance.read" << false << false << false << 1 << 0 << bare << QStringList{"Metrc"} << QStringList{};
        QTest::newRow("six quick-action keys with a farm")
            << "plants.create plants.read harvests.create compliance.read tasks.read counts.read" << true << false
            << false << 1 << 0 << QStringList{"Help & how-to", "Metrc prep checklist",   "History & undo",
                                              "Tasks",         "Physical counts",        "Diagnosis history",
                                              "Language",      "App settings & updates", "Sign out"}
            << QStringList{"Add plants", "Scan tag", "Diagnose", "Harvest", "Metrc", "Tasks", "Count"}
            << QStringList{"plants"};
        // The harvest action opens the plant register, which needs plants.read.
        QTest::newRow("harvests.create without plants.read")
            << "harvests.create" << true << false << false << 1 << 0 << bare << QStringList{} << QStringList{};
        QTest::newRow("harvests.create with plants.read")
            << "harvests.create plants.read" << true << false << false << 1 << 0
            << QStringList{"Help & how-to", "History & undo",         "Diagnosis history",
                           "Language",      "App settings & updates", "Sign out"}
            << QStringList{"Scan tag", "Harvest"} << QStringList{};
        QTest::newRow("plants.create without a farm") << "plants.create" << false << false << false << 1 << 0 << bare
                                                      << QStringList{"Add plants"} << QStringList{"plants"};
        QTest::newRow("setup keys, all farms, sole member")
            << "locations.create plants.create tags.create siteplans.create team.invite" << true << false << false << 1
            << 1 << bare << QStringList{"Add plants", "Diagnose"} << QStringList{"space", "plants", "tags", "invite"};
        QTest::newRow("setup keys, one farm, two members")
            << "locations.create plants.create tags.create siteplans.create team.invite" << true << true << false << 1
            << 2 << bare << QStringList{"Add plants", "Diagnose"} << QStringList{"space", "plants", "tags", "sitePlan"};
        QTest::newRow("the rest of the menu")
            << "farms.create team.read crew.manage documents.read settings.read" << false << false << false << 1 << 0
            << QStringList{"Help & how-to",   "Add farm", "Team & invites",         "Crew & devices", "Documents",
                           "Email templates", "Language", "App settings & updates", "Sign out"}
            << QStringList{} << QStringList{};
    }
    void controlGates()
    {
        QFETCH(QString, permissions);
        QFETCH(bool, farmInReach);
        QFETCH(bool, farmSelected);
        QFETCH(bool, operators);
        QFETCH(int, organizations);
        QFETCH(int, members);
        QFETCH(QStringList, menu);
        QFETCH(QStringList, quick);
        QFETCH(QStringList, steps);
        OverviewControls::Context c;
        c.permissions = permissionSet(permissions);
        c.farmInReach = farmInReach;
        c.farmSelected = farmSelected;
        c.crewOperators = operators;
        c.organizationCount = organizations;
        c.memberCount = members;
        QCOMPARE(OverviewControls::visibleMenuTitles(c), menu);
        QCOMPARE(OverviewControls::visibleQuickActionTitles(c), quick);
        QCOMPARE(OverviewControls::listedSetupStepIds(c), steps);
    }

    void searchText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("query");
        QTest::newRow("spaces only") << "   " << false << QString();
        QTest::newRow("brackets only") << " (,) " << true << QString();
        QTest::newRow("A1B(2)") << "A1B(2)" << true << "A1B2";
        QTest::newRow("padded with newline") << " a1b\n" << true << "a1b";
        QTest::newRow("wildcards kept") << "a*b%c_d&e+f" << true << "a*b%c_d&e+f";
    }
    void searchText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, searching);
        QFETCH(QString, query);
        QCOMPARE(OverviewSearch::isSearching(typed), searching);
        QCOMPARE(OverviewSearch::queryText(typed), query);
    }

    void searchQueries()
    {
        QCOMPARE(render(OverviewSearch::query(OverviewSearch::Kind::Plants, scope("F1", {}), "A1")),
                 QStringLiteral("select=id,official_uid,lifecycle_stage,premises_id,location_id,planting_date&"
                                "organization_id=eq.org1&official_uid=ilike.*A1*&order=official_uid&limit=8&"
                                "premises_id=eq.F1"));
        QVERIFY(render(OverviewSearch::query(OverviewSearch::Kind::Spaces, scope({}, {}), "x")).endsWith("limit=8"));
        QCOMPARE(OverviewSearch::statusLabel("active"), QStringLiteral("Active"));
        QCOMPARE(OverviewSearch::statusLabel("in_progress"), QStringLiteral("In progress"));
        QCOMPARE(OverviewSearch::capitalizedWords("VEGETATIVE_early stage"), QStringLiteral("Vegetative_early Stage"));
        QCOMPARE(OverviewSearch::joinParts({"Flowering", "", "North"}), QStringLiteral("Flowering \u00b7 North"));
    }
};

TL_TEST_GUILESS_MAIN(TestOverviewRules)
#include "tst_overviewrules.moc"
