#include "backend/Decoding.h"
#include "crew/CrewRecords.h"

#include <QJsonDocument>
#include <QTest>

#include "TestMain.h"

class TestCrewRecords : public QObject
{
    Q_OBJECT

private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words, runs of spaces") << QStringLiteral("ana   maria  lopez") << QStringLiteral("AM");
        QTest::newRow("one lower-case word") << QStringLiteral("pat") << QStringLiteral("P");
        QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
        QTest::newRow("a tab does not split") << QStringLiteral("ana\tlopez") << QStringLiteral("A");
        QTest::newRow("sharp s upper-cases to two letters") << QStringLiteral("ßeta o") << QStringLiteral("SSO");
        QTest::newRow("an accent stays whole") << QStringLiteral("e\u0301lan vital") << QStringLiteral("E\u0301V");
        QTest::newRow("an emoji stays whole") << QStringLiteral("\U0001F331 sprout") << QStringLiteral("\U0001F331S");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(crewInitials(name), initials);
    }

    void rosterIsLenient_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("locked");
        QTest::newRow("number id, string user_id") << QByteArray(R"({"id": 7, "user_id": "u1"})") << "u1"
                                                   << "Operator" << false;
        QTest::newRow("operator_id only") << QByteArray(R"({"operator_id": "o1", "name": "Bo"})") << "o1"
                                          << "Bo" << false;
        QTest::newRow("full name after empty display name")
            << QByteArray(R"({"id": "a", "display_name": "", "full_name": "Cy Dee"})") << "a"
            << "Cy Dee" << false;
        QTest::newRow("e-mail as the name") << QByteArray(R"({"id": "a", "email": "x@y.test"})") << "a"
                                            << "x@y.test" << false;
        QTest::newRow("lockout from the second key, Z read as UTC")
            << QByteArray(R"({"id": "a", "locked_until": null, "lockout_until": "2999-01-01T00:00:00Z"})") << "a"
            << "Operator" << true;
        QTest::newRow("an unreadable lockout is none")
            << QByteArray(R"({"id": "a", "locked_until": "soon", "lockout_until": "2999-01-01T00:00:00Z"})") << "a"
            << "Operator" << false;
    }
    void rosterIsLenient()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, locked);
        const CrewOperator op = CrewOperator::fromJson(QJsonDocument::fromJson(row).object());
        QCOMPARE(op.id, id);
        QCOMPARE(op.displayName, name);
        QCOMPARE(op.lockedOutAt(QDateTime::currentDateTimeUtc()), locked);
    }

    void rosterDropsRowsWithoutIdAndFailsOnNonObjects()
    {
        const auto roster = CrewOperator::rosterFromJson(R"([{"id": "b"}, {"name": "x"}, {"id": "a"}])");
        QCOMPARE(roster.size(), 2);
        QCOMPARE(roster.at(0).id, QStringLiteral("b"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, CrewOperator::rosterFromJson(R"([{"id": "a"}, 3])"));
    }

    void managedRecord_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("allFarms");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("roles");
        QTest::newRow("empty row") << QByteArray("{}") << true << true << true << 0;
        QTest::newRow("one farm, no flag") << QByteArray(R"({"farm_ids": ["f"]})") << false << true << true << 0;
        QTest::newRow("all_farms false, no farms")
            << QByteArray(R"({"all_farms": false, "farm_ids": []})") << false << true << true << 0;
        QTest::newRow("has_all_farms true")
            << QByteArray(R"({"has_all_farms": true, "farm_ids": ["f"]})") << true << true << true << 0;
        QTest::newRow("all_farms as text falls to has_all_farms")
            << QByteArray(R"({"all_farms": "yes", "has_all_farms": false})") << false << true << true << 0;
        // An unreadable farm list never means every farm.
        QTest::newRow("unreadable farm list") << QByteArray(R"({"farm_ids": ["f", 3]})") << false << false << true << 0;
        QTest::newRow("unreadable farm list, all_farms false")
            << QByteArray(R"({"farm_ids": "f", "all_farms": false})") << false << false << true << 0;
        QTest::newRow("is_active null") << QByteArray(R"({"is_active": null})") << true << true << true << 0;
        QTest::newRow("is_active as text true") << QByteArray(R"({"is_active": "true"})") << true << true << true << 0;
        QTest::newRow("is_active as text false")
            << QByteArray(R"({"is_active": "false"})") << true << true << false << 0;
        QTest::newRow("is_active as other text") << QByteArray(R"({"is_active": "no"})") << true << true << true << 0;
        QTest::newRow("is_active as a number") << QByteArray(R"({"is_active": 0})") << true << true << true << 0;
        QTest::newRow("a non-string role") << QByteArray(R"({"role_ids": ["r", 2]})") << true << true << true << 0;
        QTest::newRow("two roles") << QByteArray(R"({"role_ids": ["r", "s"]})") << true << true << true << 2;
    }
    void managedRecord()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, allFarms);
        QFETCH(bool, readable);
        QFETCH(bool, active);
        QFETCH(int, roles);
        const ManagedCrewOperator op = ManagedCrewOperator::fromJson(QJsonDocument::fromJson(row).object());
        QCOMPARE(op.hasAllFarms, allFarms);
        QCOMPARE(op.accessReadable, readable);
        QCOMPARE(op.isActive, active);
        QCOMPARE(op.roleIds.size(), roles);
    }

    void managedListSortsBySortOrderThenName()
    {
        const auto list = ManagedCrewOperator::listFromJson(
            R"([{"id": "1", "display_name": "bea", "sort_order": 1}, {"id": "2", "display_name": "Zed", "sort_order": 1},
                {"id": "3", "display_name": "Al", "sort_order": 0}, {"display_name": "no id"},
                {"id": "4", "display_name": "Zed", "sort_order": 1}, {"id": "5", "sort_order": 1.5}])");
        QStringList ids;
        for (const auto &op : list)
            ids.append(op.id);
        QCOMPARE(ids, QStringList({"3", "5", "2", "4", "1"}));
        QVERIFY(ManagedCrewOperator::listFromJson("not json").isEmpty());
    }

    void rolesAreStrict()
    {
        QCOMPARE(CrewRole::listFromJson(R"([{"id": "r", "name": "Picker", "description": null}])").size(), 1);
        QVERIFY_THROWS_EXCEPTION(DecodingError, CrewRole::listFromJson(R"([{"id": "r"}])"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, CrewRole::listFromJson(R"([{"id": 1, "name": "x"}])"));
    }
};

TL_TEST_GUILESS_MAIN(TestCrewRecords)
#include "tst_crewrecords.moc"
