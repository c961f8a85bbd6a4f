#include "Farms/FarmMapModel.h"
#include "Farms/FarmsViewModel.h"
#include "TestMain.h"
#include "farms/FarmRules.h"
#include "farms/LocationSort.h"

#include <QJsonArray>
#include <QLocale>
#include <QUrlQuery>
#include <QtTest>

namespace {

// "name" or "name<parent" per record; ids are the names.
QList<Location> spaces(const QStringList &records, const QString &type = QStringLiteral("greenhouse"))
{
    QList<Location> out;
    for (const QString &record : records) {
        Location l;
        const QStringList fields = record.split(QLatin1Char('<'));
        l.id = fields.at(0);
        l.name = fields.at(0);
        l.premises_id = QStringLiteral("farm");
        l.location_type = type;
        if (fields.size() > 1)
            l.parent_id = fields.at(1);
        out.append(l);
    }
    return out;
}

QStringList names(const QList<Location> &list)
{
    QStringList out;
    for (const Location &l : list)
        out.append(l.name);
    return out;
}

QStringList treeNames(const QList<Location> &list)
{
    return names(LocationSort::treeOrdered(
        list, [](const Location &l) { return l.id; }, [](const Location &l) { return l.parent_id.value_or(QString()); },
        [](const Location &l) { return l.name; }));
}

} // namespace

class TestFarmRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void treeOrder_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("roots by name, digits by value")
            << QStringList{"Bay 10", "Bay 9", "bay 2"} << QStringList{"bay 2", "Bay 9", "Bay 10"};
        QTest::newRow("case folds together")
            << QStringList{"Beta", "alpha", "Alpha0", "Alpha"} << QStringList{"alpha", "Alpha", "Alpha0", "Beta"};
        QTest::newRow("example: parents before children, orphan last")
            << QStringList{"Greenhouse B", "Greenhouse A", "Bed 10<Greenhouse A", "Bed 2<Greenhouse A", "Rack 1<Gone"}
            << QStringList{"Greenhouse A", "Bed 2", "Bed 10", "Greenhouse B", "Rack 1"};
        QTest::newRow("three levels then the next sibling")
            << QStringList{"Shelf<Rack", "Room", "Annex<Room", "Rack<Room"}
            << QStringList{"Room", "Annex", "Rack", "Shelf"};
        QTest::newRow("orphan sorting first still comes after the tree")
            << QStringList{"Zed", "Aardvark<Missing"} << QStringList{"Zed", "Aardvark"};
        QTest::newRow("cycle and self-parent are flat leftovers by name")
            << QStringList{"B<A", "A<B", "Self<Self", "Root"} << QStringList{"Root", "A", "B", "Self"};
        QTest::newRow("a leftover's child is placed by name among leftovers")
            << QStringList{"Orphan<Nowhere", "Kid<Orphan", "Root"} << QStringList{"Root", "Kid", "Orphan"};
        QTest::newRow("empty parent id is a root") << QStringList{"B<", "A"} << QStringList{"A", "B"};
    }
    void treeOrder()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QCOMPARE(treeNames(spaces(input)), expected);
    }

    // Digits order by value in every locale, also where the collation ignores
    // its numeric mode (the C locale of a bare machine put "Room 10" before "Room 2").
    void namesOrderDigitsByValue_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        const struct
        {
            const char *name;
            QStringList input;
            QStringList expected;
        } cases[] = {
            {"rooms", {"Room 10", "Room 2", "room 1"}, {"room 1", "Room 2", "Room 10"}},
            {"number inside the name",
             {"Bed 10 East", "Bed 9 West", "Bed 9 East"},
             {"Bed 9 East", "Bed 9 West", "Bed 10 East"}},
            {"leading zeros tie and keep their order",
             {"Rack 02", "Rack 2", "Rack 1"},
             {"Rack 1", "Rack 02", "Rack 2"}},
            {"longer than any integer",
             {"Lot 123456789012345678901234", "Lot 99"},
             {"Lot 99", "Lot 123456789012345678901234"}},
            {"a shorter name first", {"Greenhouse 1 Annex", "Greenhouse 1"}, {"Greenhouse 1", "Greenhouse 1 Annex"}},
            {"letters ignore case", {"bay B", "Bay a", "Bay 3"}, {"Bay 3", "Bay a", "bay B"}},
        };
        for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Spanish, QLocale::Spain)})
            for (const auto &c : cases)
                QTest::addRow("%s, %s", qPrintable(locale.name()), c.name) << locale << c.input << c.expected;
    }
    void namesOrderDigitsByValue()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QCOMPARE(names(LocationSort::sortedByName(
                     spaces(input), [](const Location &l) { return l.name; }, locale)),
                 expected);
        // The tree's siblings follow the same order in the locale of the moment.
        QLocale::setDefault(locale);
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        QCOMPARE(treeNames(spaces(input)), expected);
    }

    void identicalNamesKeepTheirOrder()
    {
        QList<Location> list = spaces({"x", "y"});
        list[0].name = QStringLiteral("Same");
        list[1].name = QStringLiteral("Same");
        const auto ordered = LocationSort::treeOrdered(
            list, [](const Location &l) { return l.id; },
            [](const Location &l) { return l.parent_id.value_or(QString()); },
            [](const Location &l) { return l.name; });
        QCOMPARE(ordered.at(0).id, QStringLiteral("x"));
        QCOMPARE(ordered.at(1).id, QStringLiteral("y"));
    }

    // Groups follow the page's type order, unknown types after it in code-point
    // order; a bed whose greenhouse does not match the search sits after the rooted ones.
    void groupsAndTypes()
    {
        QList<Location> list = spaces({"Greenhouse 1", "Flower bed<Greenhouse 1"});
        list += spaces({"Bed 1<Greenhouse 1"}, QStringLiteral("trellis"));
        list += spaces({"Dryer"}, QStringLiteral("drying_room"));
        list += spaces({"Z1"}, QStringLiteral("Zone"));
        list += spaces({"a1"}, QStringLiteral("annex"));
        list += spaces({"Shed 1"}, QStringLiteral("shed"));
        list += spaces({"Tank"}, QStringLiteral("water_tank"));
        Location untyped;
        untyped.id = untyped.name = QStringLiteral("Loose");
        list.append(untyped);

        QCOMPARE(FarmRules::availableTypes(list),
                 (QStringList{"greenhouse", "drying_room", "trellis", "water_tank", "shed", "other", "Zone", "annex"}));
        const auto all = FarmRules::groups(list, QString(), QString());
        QStringList keys;
        for (const auto &g : all)
            keys.append(g.type);
        QCOMPARE(keys, FarmRules::availableTypes(list));
        QCOMPARE(names(all.first().items), (QStringList{"Greenhouse 1", "Flower bed"}));

        const auto bed = FarmRules::groups(list, QStringLiteral(" \tbed "), QString());
        QCOMPARE(bed.size(), 2);
        QCOMPARE(names(bed.at(0).items), QStringList{"Flower bed"});
        QCOMPARE(names(bed.at(1).items), QStringList{"Bed 1"});
        QVERIFY(FarmRules::groups(list, QStringLiteral("room"), QString()).isEmpty());
        QCOMPARE(names(FarmRules::groups(list, QString(), QStringLiteral("other")).first().items),
                 QStringList{"Loose"});
        QVERIFY(FarmRules::groups(list, QString(), QStringLiteral("nursery")).isEmpty());
    }

    void rowDerivations_data()
    {
        QTest::addColumn<QString>("type"); // "-" for none
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<int>("stat");
        QTest::newRow("no type") << "-"
                                 << ""
                                 << "Space"
                                 << "" << int(FarmRules::Stat::Plants);
        QTest::newRow("drying rack inside a room") << "drying_rack"
                                                   << "room"
                                                   << "Drying Rack"
                                                   << "Drying Room 1" << int(FarmRules::Stat::Drying);
        QTest::newRow("unknown parent shows the type alone") << "greenhouse"
                                                             << "gone"
                                                             << "Greenhouse"
                                                             << "" << int(FarmRules::Stat::Plants);
        QTest::newRow("water tank counts nothing") << "water_tank"
                                                   << ""
                                                   << "Water Tank"
                                                   << "" << int(FarmRules::Stat::None);
        QTest::newRow("other counts nothing") << "other"
                                              << ""
                                              << "Other"
                                              << "" << int(FarmRules::Stat::None);
        QTest::newRow("packaging counts drying") << "packaging_area"
                                                 << ""
                                                 << "Packaging Area"
                                                 << "" << int(FarmRules::Stat::Drying);
    }
    void rowDerivations()
    {
        QFETCH(QString, type);
        QFETCH(QString, parent);
        QFETCH(QString, label);
        QFETCH(QString, parentName);
        QFETCH(int, stat);
        Location l;
        l.id = QStringLiteral("x");
        l.name = QStringLiteral("X");
        if (type != QLatin1String("-"))
            l.location_type = type;
        if (!parent.isEmpty())
            l.parent_id = parent;
        const QHash<QString, QString> byId{{QStringLiteral("room"), QStringLiteral("Drying Room 1")}};
        const auto [typeText, parentText] = FarmRules::subtitleParts(l, byId);
        QCOMPARE(typeText, label);
        QCOMPARE(parentText, parentName);
        QCOMPARE(int(FarmRules::statOf(l.location_type)), stat);
    }

    // Archiving a space with nested spaces counts all of them and offers none of them.
    void archiveInputs()
    {
        const QList<Location> list =
            spaces({"Room", "Rack<Room", "Shelf<Rack", "Bay 10", "Bay 2", "Loop A<Loop B", "Loop B<Loop A"});
        QCOMPARE(FarmRules::subtreeIds(QStringLiteral("Room"), list), (QSet<QString>{"Room", "Rack", "Shelf"}));
        QCOMPARE(FarmRules::subtreeIds(QStringLiteral("Loop A"), list), (QSet<QString>{"Loop A", "Loop B"}));
        QHash<QString, LocationLiveStatus> live;
        for (const auto &[id, n] : {std::pair{"Room", 2}, {"Rack", 3}, {"Shelf", 4}, {"Bay 2", 50}}) {
            LocationLiveStatus s;
            s.location_id = QString::fromLatin1(id);
            s.plant_count = n;
            live.insert(s.location_id, s);
        }
        const auto subtree = FarmRules::subtreeIds(QStringLiteral("Room"), list);
        QCOMPARE(FarmRules::livingCount(subtree, live), qint64(9));
        QCOMPARE(names(FarmRules::archiveDestinations(subtree, list)),
                 (QStringList{"Bay 2", "Bay 10", "Loop A", "Loop B"}));
    }

    void repeatedLiveRowKeepsTheFirst()
    {
        LocationLiveStatus a;
        a.location_id = QStringLiteral("s");
        a.plant_count = 1;
        LocationLiveStatus b = a;
        b.plant_count = 2;
        QCOMPARE(FarmRules::liveById({a, b}).value(QStringLiteral("s")).plant_count, qint64(1));
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("empty") << " \t" << true << true << qint64(0) << false;
        QTest::newRow("blanks around") << " 40 " << false << true << qint64(40) << false;
        QTest::newRow("plus") << "+40" << false << true << qint64(40) << false;
        QTest::newRow("minus zero") << "-0" << false << true << qint64(0) << false;
        QTest::newRow("negative") << "-1" << false << false << qint64(0) << false;
        QTest::newRow("fraction") << "4.5" << false << false << qint64(0) << false;
        QTest::newRow("word") << "forty" << false << false << qint64(0) << false;
        QTest::newRow("twenty digits") << "12345678901234567890" << false << false << qint64(0) << true;
        QTest::newRow("capacity bound") << "1000000" << false << true << qint64(1000000) << false;
        QTest::newRow("above the bound") << "1000001" << false << false << qint64(0) << true;
        QTest::newRow("fourteen nines") << "99999999999999" << false << false << qint64(0) << true;
        QTest::newRow("max") << "9223372036854775807" << false << false << qint64(0) << true;
        QTest::newRow("double sign") << "+-1" << false << false << qint64(0) << false;
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        QFETCH(bool, tooLarge);
        const auto n = FarmRules::readWholeNumber(text);
        QCOMPARE(n.empty, empty);
        QCOMPARE(n.valid, valid);
        QCOMPARE(n.value, value);
        QCOMPARE(n.tooLarge, tooLarge);
    }

    void namesOfOnlyBlanksOrLineBreaksAreEmpty()
    {
        QCOMPARE(FarmRules::cleanName(QStringLiteral("\n")), QString());
        QCOMPARE(FarmRules::cleanName(QStringLiteral(" \t\r\n ")), QString());
        QCOMPARE(FarmRules::cleanName(QStringLiteral("  North  Field ")), QStringLiteral("North  Field"));
        QCOMPARE(FarmRules::typeLabel(QStringLiteral("research_development")),
                 QStringLiteral("Research & Development"));
    }

    // The snapshot needs both members; anything else counts as no entry.
    void snapshotRoundTrip()
    {
        Premises farm;
        farm.id = QStringLiteral("f");
        farm.name = QStringLiteral("North");
        farm.is_active = false;
        const QJsonObject json = FarmsViewModel::snapshot({farm}, spaces({"A"}));
        QList<Premises> farms;
        QList<Location> locations;
        QVERIFY(FarmsViewModel::readSnapshot(json, farms, locations));
        QCOMPARE(farms.first(), farm);
        QCOMPARE(locations.first().name, QStringLiteral("A"));
        QJsonObject partial = json;
        partial.remove(QStringLiteral("locations"));
        QVERIFY(!FarmsViewModel::readSnapshot(partial, farms, locations));
        QVERIFY(!FarmsViewModel::readSnapshot(
            {{QStringLiteral("farms"), QJsonArray{QJsonObject{{QStringLiteral("name"), 3}}}},
             {QStringLiteral("locations"), QJsonArray{}}},
            farms, locations));
    }

    // The whole address stays in the one item q, whatever it contains.
    void mapSearchLinkEncodesEveryComponent()
    {
        FarmMapModel::setMapsSearchUrl(QStringLiteral("https://maps.example.test/"));
        const QUrl url = FarmMapModel::searchUrl(QStringLiteral("Smith & Sons Rd #4, Ukiah=CA, 95482+1"));
        QCOMPARE(url.path(), QStringLiteral("/"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems().size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 QStringLiteral("Smith & Sons Rd #4, Ukiah=CA, 95482+1"));
        QVERIFY(!url.toEncoded().contains(' '));
        QVERIFY(url.toEncoded().contains("%2C%20"));
    }
};

TL_TEST_GUILESS_MAIN(TestFarmRules)
#include "tst_farmrules.moc"
