#include "Pickers/CultivarPickerModel.h"
#include "Pickers/LocationPurposePickerModel.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

Location pickerSpace(const QString &id, const QString &parent = {},
                     const std::optional<QStringList> &purposes = std::nullopt, const QString &name = {})
{
    Location l;
    l.id = id;
    l.name = name.isEmpty() ? id : name;
    l.premises_id = QStringLiteral("farm");
    if (!parent.isEmpty())
        l.parent_id = parent;
    l.purposes = purposes;
    return l;
}

const QStringList growing{QStringLiteral("growing")};
const QStringList drying{QStringLiteral("drying")};
const QStringList none{};

// A farm with every kind of building the picker has to tell apart.
QList<Location> pickerFarm()
{
    return {
        pickerSpace(QStringLiteral("Open"), {}, std::nullopt),                           // serves everything
        pickerSpace(QStringLiteral("Dry"), {}, drying),                                  // drying only, no children
        pickerSpace(QStringLiteral("Empty"), {}, none),                                  // serves nothing itself...
        pickerSpace(QStringLiteral("Empty/bay"), QStringLiteral("Empty"), std::nullopt), // ...but a child does
        pickerSpace(QStringLiteral("Grow"), {}, growing), // growing with growing children
        pickerSpace(QStringLiteral("Grow/bed 10"), QStringLiteral("Grow"), growing),
        pickerSpace(QStringLiteral("Grow/bed 2"), QStringLiteral("Grow"), growing),
        pickerSpace(QStringLiteral("Grow/dry corner"), QStringLiteral("Grow"), drying),
        pickerSpace(QStringLiteral("Grow/bed 2/tray"), QStringLiteral("Grow/bed 2"), growing), // grandchild
        pickerSpace(QStringLiteral("Orphan"), QStringLiteral("gone"), growing),                // parent missing
    };
}

QStringList ids(const QList<Location> &list)
{
    QStringList out;
    for (const Location &l : list)
        out.append(l.id);
    return out;
}

QStringList values(const QVariantList &options)
{
    QStringList out;
    for (const QVariant &o : options)
        out.append(o.toMap().value(QStringLiteral("value")).toString());
    return out;
}

QStringList labels(const QVariantList &options)
{
    QStringList out;
    for (const QVariant &o : options)
        out.append(o.toMap().value(QStringLiteral("label")).toString());
    return out;
}

Cultivar pickerCultivar(const QString &id, const QString &name, const std::optional<QString> &category = std::nullopt,
                        std::optional<bool> active = std::nullopt)
{
    Cultivar c;
    c.id = id;
    c.name = name;
    c.category = category;
    c.is_active = active;
    return c;
}

} // namespace

// The space-and-spot picker and the cultivar picker: what they offer and what
// a choice makes of the form's selection.
class TestPlantPickers : public QObject
{
    Q_OBJECT

private slots:
    // Names compare as the user's locale sorts them; the tests run in English.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void buildings_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QStringList>("expected");
        // Names sort as a file browser sorts them; unknown parents and grandchildren never show.
        QTest::newRow("growing") << "growing" << QStringList{"Empty", "Grow", "Open"};
        QTest::newRow("drying") << "drying" << QStringList{"Dry", "Empty", "Grow", "Open"};
        QTest::newRow("storage") << "storage" << QStringList{"Empty", "Open"};
    }

    void buildings()
    {
        QFETCH(QString, purpose);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(LocationPurposePickerModel::buildings(pickerFarm(), purpose)), expected);
    }

    void spotsAreDirectSuitableChildrenInNaturalOrder()
    {
        QCOMPARE(
            ids(LocationPurposePickerModel::spots(pickerFarm(), QStringLiteral("Grow"), QStringLiteral("growing"))),
            (QStringList{"Grow/bed 2", "Grow/bed 10"}));
        QCOMPARE(ids(LocationPurposePickerModel::spots(pickerFarm(), QStringLiteral("Grow"), QStringLiteral("drying"))),
                 QStringList{"Grow/dry corner"});
        // "bay 3" before "Bay 4": letters compare without regard to case.
        const QList<Location> bays{
            pickerSpace(QStringLiteral("b4"), QStringLiteral("B"), std::nullopt, QStringLiteral("Bay 4")),
            pickerSpace(QStringLiteral("b3"), QStringLiteral("B"), std::nullopt, QStringLiteral("bay 3")),
            pickerSpace(QStringLiteral("B"))};
        QCOMPARE(ids(LocationPurposePickerModel::spots(bays, QStringLiteral("B"), QStringLiteral("growing"))),
                 (QStringList{"b3", "b4"}));
    }

    void choosingABuilding_data()
    {
        QTest::addColumn<QString>("building");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("spotValues");
        QTest::newRow("serves, no spots") << "Open"
                                          << "Open" << QStringList{};
        QTest::newRow("serves, with spots") << "Grow"
                                            << "Grow" << QStringList{"Grow", "Grow/bed 2", "Grow/bed 10"};
        QTest::newRow("only its spots serve") << "Empty"
                                              << "" << QStringList{"", "Empty/bay"};
        QTest::newRow("not offered") << "Dry"
                                     << "" << QStringList{};
    }

    void choosingABuilding()
    {
        QFETCH(QString, building);
        QFETCH(QString, selection);
        QFETCH(QStringList, spotValues);
        LocationPurposePickerModel picker;
        picker.setLocations(pickerFarm());
        picker.setPurpose(QStringLiteral("growing"));
        picker.setSelection(QStringLiteral("something the form had"));
        QSignalSpy edited(&picker, &LocationPurposePickerModel::selectionEdited);
        picker.chooseBuilding(building);
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.at(0).at(0).toString(), selection);
        QCOMPARE(values(picker.spotOptions()), spotValues);
        QCOMPARE(picker.spotsVisible(), !spotValues.isEmpty());
        if (!spotValues.isEmpty())
            QCOMPARE(labels(picker.spotOptions()).first(),
                     selection.isEmpty() ? QStringLiteral("Choose…") : QStringLiteral("Whole building"));
    }

    void buildingChoicesAndTheNoneLabel()
    {
        LocationPurposePickerModel picker;
        picker.setLocations(pickerFarm());
        picker.setPurpose(QStringLiteral("growing"));
        // An incoming selection never picks the building.
        picker.setSelection(QStringLiteral("Grow/bed 2"));
        QCOMPARE(picker.buildingId(), QString());
        QCOMPARE(values(picker.buildingOptions()), (QStringList{"", "Empty", "Grow", "Open"}));
        QCOMPARE(labels(picker.buildingOptions()).first(), QStringLiteral("Choose…"));
        QVERIFY(!picker.spotsVisible());
        // Without a none label "Choose…" goes once a building is chosen.
        picker.chooseBuilding(QStringLiteral("Grow"));
        QCOMPARE(values(picker.buildingOptions()), (QStringList{"Empty", "Grow", "Open"}));
        QSignalSpy edited(&picker, &LocationPurposePickerModel::selectionEdited);
        picker.chooseSpot(QStringLiteral("Grow/bed 10"));
        QCOMPARE(edited.takeFirst().at(0).toString(), QStringLiteral("Grow/bed 10"));
        // Choosing the same building again changes nothing.
        picker.chooseBuilding(QStringLiteral("Grow"));
        QVERIFY(edited.isEmpty());

        // With a none label the choice stays and empties the place.
        picker.setNoneLabel(QStringLiteral("Not specified"));
        QCOMPARE(values(picker.buildingOptions()), (QStringList{"", "Empty", "Grow", "Open"}));
        QCOMPARE(labels(picker.buildingOptions()).first(), QStringLiteral("Not specified"));
        picker.chooseBuilding(QString());
        QCOMPARE(edited.takeFirst().at(0).toString(), QString());
        QVERIFY(!picker.spotsVisible());

        // reset() forgets the building but leaves the form's place alone.
        picker.chooseBuilding(QStringLiteral("Open"));
        edited.clear();
        picker.reset();
        QCOMPARE(picker.buildingId(), QString());
        QVERIFY(edited.isEmpty());
    }

    void noSpaceServesThePurpose()
    {
        LocationPurposePickerModel picker;
        picker.setLocations({pickerSpace(QStringLiteral("Vault"), {}, QStringList{QStringLiteral("storage")})});
        picker.setPurpose(QStringLiteral("growing"));
        QCOMPARE(values(picker.buildingOptions()), QStringList{""});
        QVERIFY(!picker.spotsVisible());
    }

    void locationRowsFromQml()
    {
        LocationPurposePickerModel picker;
        picker.setLocationsList(
            {QVariantMap{{"id", "a"}, {"name", "A"}, {"premises_id", "farm"}}, QVariantMap{{"name", "no id"}},
             QVariantMap{{"id", "b"}, {"name", "B"}, {"premises_id", "farm"}, {"purposes", QVariantList{}}}});
        picker.setPurpose(QStringLiteral("growing"));
        QCOMPARE(values(picker.buildingOptions()), (QStringList{"", "a"}));
    }

    void cultivarGrouping()
    {
        const QList<Cultivar> all{
            pickerCultivar("1", "zkittlez", QStringLiteral("Indica")),
            pickerCultivar("2", "Blue Dream", QStringLiteral("  Hybrid ")),
            pickerCultivar("3", "Amnesia", QStringLiteral("Hybrid")),
            pickerCultivar("4", "Retired One", QStringLiteral("Hybrid"), false),
            pickerCultivar("5", "Loose", QStringLiteral("   ")),
            pickerCultivar("6", "Nameless", QString()),
            pickerCultivar("7", "Plain"),
            pickerCultivar("8", "Amnesia", QStringLiteral("Hybrid"), true),
            pickerCultivar("9", "Mango", QStringLiteral("indica")),
        };
        const auto groups = CultivarPickerModel::grouped(CultivarPickerModel::selectable(all, QString()),
                                                         QStringLiteral("Uncategorized"));
        QStringList shape;
        for (const auto &g : groups) {
            QStringList names;
            for (const Cultivar &c : g.items)
                names.append(c.id);
            shape.append(g.category + u':' + names.join(u','));
        }
        // Ordinal order: upper case before lower case, in groups and names;
        // equal names keep their order; blank categories go to one group.
        QCOMPARE(shape, (QStringList{"Hybrid:3,8,2", "Indica:1", "Uncategorized:5,6,7", "indica:9"}));
    }

    void retiredCultivarOnlyWhileChosen()
    {
        const QList<Cultivar> all{pickerCultivar("a", "Active"), pickerCultivar("r", "Retired", std::nullopt, false)};
        QCOMPARE(CultivarPickerModel::selectable(all, QString()).size(), 1);
        QCOMPARE(CultivarPickerModel::selectable(all, QStringLiteral("r")).size(), 2);

        CultivarPickerModel picker;
        picker.setCultivars(all);
        picker.setSelection(QStringLiteral("r"));
        const QVariantList sections = picker.sections();
        QCOMPARE(sections.size(), 1);
        const QVariantList items = sections.first().toMap().value("items").toList();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(1).toMap().value("retired").toBool(), true);
        QCOMPARE(items.at(1).toMap().value("selected").toBool(), true);
        picker.setSelection(QStringLiteral("a"));
        QCOMPARE(picker.sections().first().toMap().value("items").toList().size(), 1);
    }

    void cultivarSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty") << "" << QStringList{"1", "2"};
        QTest::newRow("case and spaces") << "  blue\t" << QStringList{"1"};
        QTest::newRow("category is not searched") << "Hybrid" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void cultivarSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        const QList<Cultivar> all{pickerCultivar("1", "Blue Dream", QStringLiteral("Hybrid")),
                                  pickerCultivar("2", "Gelato")};
        QStringList got;
        for (const Cultivar &c : CultivarPickerModel::filtered(all, search))
            got.append(c.id);
        QCOMPARE(got, found);
        CultivarPickerModel picker;
        picker.setCultivars(all);
        picker.setSearch(search);
        QCOMPARE(picker.noMatches(), found.isEmpty());
    }

    void cultivarFieldLabel_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << ""
                              << ""
                              << "Not specified";
        QTest::newRow("new, blank name") << "__new__"
                                         << " \t "
                                         << "New cultivar";
        QTest::newRow("new, typed name") << "__new__"
                                         << "  Blue Dream "
                                         << "Blue Dream";
        QTest::newRow("known") << "1"
                               << ""
                               << "Gelato";
        QTest::newRow("unknown id") << "gone"
                                    << ""
                                    << "Not specified";
    }

    void cultivarFieldLabel()
    {
        QFETCH(QString, selection);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QCOMPARE(CultivarPickerModel::selectedLabel({pickerCultivar("1", "Gelato")}, selection, typed), label);
    }

    void noCultivarsAtAll()
    {
        CultivarPickerModel picker;
        QVERIFY(picker.noMatches());
        QVERIFY(picker.sections().isEmpty());
    }
};

TL_TEST_MAIN(TestPlantPickers)
#include "tst_plantpickers.moc"
