#include "FarmSettings/FarmSettingsRules.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "i18n/Translator.h"

#include <QtTest>

using namespace FarmSettingsRules;

// The farm settings page's rules that need no backend, as tables.
class TestFarmSettingsRules : public QObject
{
    Q_OBJECT

    // "Zeta:farm" -> a role named Zeta reaching the farm that way.
    static QList<FarmAccessRole> accessRoles(const QStringList &entries)
    {
        QList<FarmAccessRole> roles;
        for (const QString &entry : entries) {
            const qsizetype colon = entry.lastIndexOf(u':');
            roles.append(
                {QStringLiteral("mr-") + entry, QStringLiteral("r-") + entry, entry.left(colon), entry.mid(colon + 1),
                 entry.mid(colon + 1) == u"farm" ? QStringLiteral("premises") : QStringLiteral("organization")});
        }
        return roles;
    }
    static TagPool pool(const QString &id, const QString &name, bool isDefault,
                        std::optional<QString> number = std::nullopt, bool hasLicense = false)
    {
        TagPool p;
        p.id = id;
        p.premises_id = QStringLiteral("farm");
        p.name = name;
        p.is_default = isDefault;
        if (hasLicense || number)
            p.license = TagPool::LicenseRef{number, std::nullopt};
        return p;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void chipOrder_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("farm before organization, each by name")
            << QStringList{"Zeta:farm", "Alpha:organization", "Beta:farm"} << QStringList{"Beta", "Zeta", "Alpha"};
        QTest::newRow("organization roles by name")
            << QStringList{"Owner:organization", "Admin:organization"} << QStringList{"Admin", "Owner"};
        QTest::newRow("an unknown kind counts as farm")
            << QStringList{"Alpha:organization", "Crew:premises"} << QStringList{"Crew", "Alpha"};
        QTest::newRow("upper case sorts first")
            << QStringList{"b:farm", "B:farm", "a:farm"} << QStringList{"B", "a", "b"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void chipOrder()
    {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, expected);
        QStringList names;
        for (const FarmAccessRole &r : FarmSettingsRules::chipOrder(accessRoles(roles)))
            names.append(r.role_name);
        QCOMPARE(names, expected);
    }

    void revokeWording_data()
    {
        QTest::addColumn<QVariant>("name"); // a string, or invalid for a missing name
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("canRevoke");
        const QString tail = QStringLiteral(" Organization-wide roles aren't affected.");
        QTest::newRow("two farm roles in their order")
            << QVariant(QStringLiteral("Ana")) << QStringList{"Harvest lead:farm", "Trimmer:farm"}
            << "Remove access for Ana?"
            << "This removes Harvest lead, Trimmer on North Field." + tail << true;
        QTest::newRow("only the farm role is named")
            << QVariant(QStringLiteral("Ana")) << QStringList{"Owner:organization", "Crew:farm"}
            << "Remove access for Ana?"
            << "This removes Crew on North Field." + tail << true;
        QTest::newRow("no name") << QVariant() << QStringList{"Crew:farm"} << "Remove access for this member?"
                                 << "This removes Crew on North Field." + tail << true;
        QTest::newRow("an empty name stays empty")
            << QVariant(QString()) << QStringList{"Crew:farm"} << "Remove access for ?"
            << "This removes Crew on North Field." + tail << true;
        QTest::newRow("one farm role without a name")
            << QVariant(QStringLiteral("Ana")) << QStringList{":farm"} << "Remove access for Ana?"
            << "This removes every farm-scoped role they hold on North Field." + tail << true;
        QTest::newRow("two unnamed farm roles join to a comma")
            << QVariant(QStringLiteral("Ana")) << QStringList{":farm", ":farm"} << "Remove access for Ana?"
            << "This removes ,  on North Field." + tail << true;
        QTest::newRow("organization roles only: nothing to remove")
            << QVariant(QStringLiteral("Ana")) << QStringList{"Owner:organization"} << "Remove access for Ana?"
            << "This removes every farm-scoped role they hold on North Field." + tail << false;
        QTest::newRow("an unknown kind removes nothing")
            << QVariant(QStringLiteral("Ana")) << QStringList{"Crew:premises"} << "Remove access for Ana?"
            << "This removes every farm-scoped role they hold on North Field." + tail << false;
        QTest::newRow("a name holding a placeholder is kept as it is")
            << QVariant(QStringLiteral("{1}")) << QStringList{"{0}:farm"} << "Remove access for {1}?"
            << "This removes {0} on North Field." + tail << true;
    }
    void revokeWording()
    {
        QFETCH(QVariant, name);
        QFETCH(QStringList, roles);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, canRevoke);
        FarmAccessMember m;
        m.membership_id = QStringLiteral("m1");
        if (name.isValid())
            m.display_name = name.toString();
        m.roles = accessRoles(roles);
        QCOMPARE(revokeTitle(m), title);
        QCOMPARE(revokeMessage(m, QStringLiteral("North Field")), message);
        QCOMPARE(hasFarmRole(m), canRevoke);
    }

    // In Spanish the message names the role as the access list's chip does.
    void revokeWordingInSpanish()
    {
        FarmAccessMember m;
        m.membership_id = QStringLiteral("m1");
        m.display_name = QStringLiteral("Rosa Jimenez");
        m.roles = accessRoles({QStringLiteral("Employee:farm")});
        Translator::shared().selectLocale(QStringLiteral("es"));
        const QString message = revokeMessage(m, QStringLiteral("Hillside Greenhouses"));
        Translator::shared().selectLocale(QStringLiteral("en"));
        QCOMPARE(message, QStringLiteral("Esto quita Empleado en Hillside Greenhouses. Los roles de toda la "
                                         "organización no se ven afectados."));
    }

    void accessDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // the key path, or empty when it decodes
        QTest::newRow("optional members absent")
            << QByteArray(R"([{"membership_id":"m","has_all_farms":true,"roles":[]}])") << QString();
        QTest::newRow("a role without access")
            << QByteArray(R"([{"membership_id":"m","has_all_farms":false,"roles":[{"membership_role_id":"x",)"
                          R"("role_id":"r","role_name":"Crew","scope_type":"premises"}]}])")
            << QStringLiteral("[0].roles[0].access");
        QTest::newRow("no roles list") << QByteArray(R"([{"membership_id":"m","has_all_farms":true}])")
                                       << QStringLiteral("[0].roles");
        QTest::newRow("a name of the wrong type")
            << QByteArray(R"([{"membership_id":"m","display_name":5,"has_all_farms":true,"roles":[]}])")
            << QStringLiteral("[0].display_name");
    }
    void accessDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        try {
            const QList<FarmAccessMember> rows = Decode::rows<FarmAccessMember>(body);
            QVERIFY2(failure.isEmpty(), "decoded what should have failed");
            QCOMPARE(rows.size(), 1);
        } catch (const DecodingError &e) {
            QCOMPARE(e.keyPath(), failure);
        }
    }

    void collatedSort_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("digits by value, case ignored")
            << QStringList{"Room 10", "room 2", "Room 9"} << QStringList{"room 2", "Room 9", "Room 10"};
        QTest::newRow("beds") << QStringList{"Bed 10", "Bed 2", "Bed 1"} << QStringList{"Bed 1", "Bed 2", "Bed 10"};
        QTest::newRow("equal names keep their order")
            << QStringList{"b#1", "A", "b#2"} << QStringList{"A", "b#1", "b#2"};
    }
    void collatedSort()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QList<SpaceRow> rows;
        for (const QString &n : names)
            rows.append({n, n.section(u'#', 0, 0), std::nullopt, std::nullopt, std::nullopt});
        QStringList ids;
        for (const SpaceRow &r : sortedSpaces(rows, QLocale(QLocale::English, QLocale::UnitedStates)))
            ids.append(r.id);
        QCOMPARE(ids, expected);
    }

    void currentPool_data()
    {
        QTest::addColumn<QString>("tagPoolId"); // empty: none
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("its own set") << "flower" << true << "Flower";
        QTest::newRow("the farm default") << "" << true << "Veg · farm default";
        QTest::newRow("no default set") << "" << false << "Farm default";
        QTest::newRow("a set not listed") << "gone" << true << "Farm default";
    }
    void currentPool()
    {
        QFETCH(QString, tagPoolId);
        QFETCH(bool, hasDefault);
        QFETCH(QString, expected);
        const QList<TagPool> pools{pool(QStringLiteral("veg"), QStringLiteral("Veg"), hasDefault),
                                   pool(QStringLiteral("flower"), QStringLiteral("Flower"), false)};
        const SpaceRow row{QStringLiteral("s"), QStringLiteral("Bed"), std::nullopt, std::nullopt,
                           tagPoolId.isEmpty() ? std::nullopt : std::optional(tagPoolId)};
        QCOMPARE(currentPoolName(row, pools), expected);
    }

    void poolChoices()
    {
        QCOMPARE(poolLabel(pool("a", "A", false, QStringLiteral("L-1"))), QStringLiteral("A (L-1)"));
        QCOMPARE(poolLabel(pool("a", "A", false)), QStringLiteral("A"));
        QCOMPARE(poolLabel(pool("a", "A", false, std::nullopt, true)), QStringLiteral("A"));
        QCOMPARE(poolLabel(pool("a", "A", false, QString())), QStringLiteral("A ()"));
        QCOMPARE(typeLabel(QStringLiteral("drying_room")), QStringLiteral("Drying Room"));
        QCOMPARE(typeLabel(std::nullopt), QString());
        // The first target is the first set that is not the default.
        QCOMPARE(initialTarget({pool("d", "D", true), pool("b", "B", false), pool("c", "C", false)}),
                 QStringLiteral("b"));
        QCOMPARE(initialTarget({pool("d", "D", true)}), QStringLiteral("d"));
        QCOMPARE(initialTarget({}), QString());
        // Merge targets: every other set, the default included; all of them for a new set.
        const QList<TagPool> all{pool("d", "D", true), pool("b", "B", false)};
        QCOMPARE(mergeTargets(all.at(1), all).size(), 1);
        QCOMPARE(mergeTargets(all.at(1), all).first().id, QStringLiteral("d"));
        QCOMPARE(mergeTargets(std::nullopt, all).size(), 2);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("reattribute");
        QTest::addColumn<QString>("poolName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything moved")
            << QByteArray(R"({"spaces":3,"plants":12,"lots":2,"tags":8})") << true << "Flower"
            << "Moved 3 structures, 14 plant records, 8 assigned tags to “Flower”.";
        QTest::newRow("one of each") << QByteArray(R"({"spaces":1,"plants":1,"lots":0,"tags":1})") << true << "Flower"
                                     << "Moved 1 structure, 1 plant record, 1 assigned tag to “Flower”.";
        QTest::newRow("switch off: spaces only")
            << QByteArray(R"({"spaces":3,"plants":5,"tags":4})") << false << "Flower"
            << "Moved 3 structures to “Flower”.";
        QTest::newRow("zero counts") << QByteArray(R"({"spaces":3,"plants":0,"lots":0,"tags":0})") << true << "Flower"
                                     << "Moved 3 structures to “Flower”.";
        QTest::newRow("no spaces count: the selection") << QByteArray(R"({"plants":0,"lots":0})") << true << "Flower"
                                                        << "Moved 2 structures to “Flower”.";
        QTest::newRow("plants without lots or tags") << QByteArray(R"({"spaces":2,"plants":5})") << true << "Flower"
                                                     << "Moved 2 structures, 5 plant records to “Flower”.";
        QTest::newRow("not an object") << QByteArray("[1]") << true << "Flower"
                                       << "Moved 2 structures to “Flower”.";
        QTest::newRow("an unknown set") << QByteArray(R"({"spaces":0})") << true << ""
                                        << "Moved 0 structures to “tag set”.";
    }
    void summary()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, reattribute);
        QFETCH(QString, poolName);
        QFETCH(QString, expected);
        const MoveRequest sent{QStringLiteral("p"), poolName, 2, reattribute};
        QCOMPARE(moveSummary(sent, MoveResult::fromBody(answer)), expected);
    }
};

TL_TEST_GUILESS_MAIN(TestFarmSettingsRules)
#include "tst_farmsettingsrules.moc"
