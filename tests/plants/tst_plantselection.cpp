#include "Plants/PlantSelection.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

PlantBatch selLot(const QString &group, qint64 count, const QString &farm = QStringLiteral("farm-a"))
{
    PlantBatch b;
    b.group_id = group;
    b.lifecycle_stage = QStringLiteral("vegetative");
    b.premises_id = farm;
    b.plant_count = count;
    return b;
}

Plant selPlant(const QString &id, const QString &farm = QStringLiteral("farm-a"))
{
    Plant p;
    p.id = id;
    p.premises_id = farm;
    return p;
}

PlantSelection::Entry selLotEntry(const PlantBatch &b)
{
    return {b.id(), b, std::nullopt, std::nullopt};
}

PlantSelection::Entry selPlantEntry(const Plant &p, std::optional<QString> ofLot = std::nullopt)
{
    return {p.id, std::nullopt, p, std::move(ofLot)};
}

QStringList selIds(const QList<Plant> &plants)
{
    QStringList out;
    for (const Plant &p : plants)
        out.append(p.id);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(PlantSelection::Entry)

// The register's selection on its own: what it counts, the records it hands
// to an action and in which order, when it ends and what it allows.
class TestPlantSelection : public QObject
{
    Q_OBJECT

private slots:
    void plantCount_data()
    {
        QTest::addColumn<QList<PlantSelection::Entry>>("entries");
        QTest::addColumn<qint64>("count");
        const PlantBatch a = selLot(QStringLiteral("a"), 40);
        const PlantBatch b = selLot(QStringLiteral("b"), 7);
        QTest::newRow("nothing") << QList<PlantSelection::Entry>{} << qint64(0);
        QTest::newRow("two lots") << QList{selLotEntry(a), selLotEntry(b)} << qint64(47);
        QTest::newRow("a lot and a plant of another")
            << QList{selLotEntry(a), selPlantEntry(selPlant("p1"), b.id())} << qint64(41);
        // The plant is one of the lot's 40 already.
        QTest::newRow("a lot and one of its plants")
            << QList{selLotEntry(a), selPlantEntry(selPlant("p1"), a.id())} << qint64(40);
        QTest::newRow("single plants") << QList{selPlantEntry(selPlant("p1")), selPlantEntry(selPlant("p2"))}
                                       << qint64(2);
        // A key the list did not hold has no record to count.
        QTest::newRow("a key without its record")
            << QList{PlantSelection::Entry{QStringLiteral("gone"), std::nullopt, std::nullopt, std::nullopt}}
            << qint64(0);
    }
    void plantCount()
    {
        QFETCH(QList<PlantSelection::Entry>, entries);
        QFETCH(qint64, count);
        PlantSelection selection;
        selection.add(entries);
        QCOMPARE(selection.plantCount(), count);
        QCOMPARE(selection.size(), entries.size());
    }

    // An action gets the listed rows first, in the list's order, then the
    // selected rows the list no longer shows; a removed row is not among them.
    void recordsInListOrder()
    {
        PlantSelection selection;
        const QList<Plant> listed{selPlant("p1"), selPlant("p2"), selPlant("p3")};
        selection.add({selPlantEntry(selPlant("p3")), selPlantEntry(selPlant("hidden")), selPlantEntry(selPlant("p1")),
                       selPlantEntry(selPlant("p2"))});
        selection.remove(QStringLiteral("p2"));
        QCOMPARE(selIds(selection.plants(listed)), (QStringList{"p1", "p3", "hidden"}));
        QCOMPARE(selIds(selection.plants({})).size(), 3);
        QVERIFY(selection.lots({selLot(QStringLiteral("a"), 1)}).isEmpty());
        // A row selected again keeps the record it was selected with.
        Plant renamed = selPlant("p1");
        renamed.premises_id = QStringLiteral("farm-b");
        selection.add({selPlantEntry(renamed)});
        QCOMPARE(selection.plants(listed).first().premises_id, QStringLiteral("farm-a"));
    }

    // Ending clears the selection and its mode and moves the generation, so
    // work started before selects nothing; beginning keeps what is selected.
    void endingStartsAnotherGeneration()
    {
        PlantSelection selection;
        QSignalSpy rows(&selection, &PlantSelection::rowsChanged);
        QSignalSpy changed(&selection, &PlantSelection::changed);
        selection.begin();
        QVERIFY(selection.active());
        const quint64 before = selection.generation();
        selection.add({selLotEntry(selLot(QStringLiteral("a"), 3))});
        QCOMPARE(rows.takeLast().at(0).toString(), selLot(QStringLiteral("a"), 3).id());
        selection.add({selPlantEntry(selPlant("p1")), selPlantEntry(selPlant("p2"))});
        QCOMPARE(rows.takeLast().at(0).toString(), QString());
        selection.begin();
        QCOMPARE(selection.size(), 3);
        changed.clear();
        selection.end();
        QVERIFY(!selection.active());
        QVERIFY(selection.isEmpty());
        QCOMPARE(selection.plantCount(), 0);
        QVERIFY(selection.plants({selPlant("p1")}).isEmpty());
        QCOMPARE(selection.generation(), before + 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rows.takeLast().at(0).toString(), QString());
    }

    // A select-all's rows become the selection whole.
    void adoptsAWholeSelection()
    {
        PlantSelection selection;
        selection.add({selPlantEntry(selPlant("old"))});
        const PlantBatch a = selLot(QStringLiteral("a"), 5);
        selection.adopt(PlantSelection::ofRows({a}, {selPlant("p1")}, a.id()));
        QCOMPARE(selection.keys(), (QSet<QString>{a.id(), QStringLiteral("p1")}));
        QCOMPARE(selection.plantCount(), 5);
        QCOMPARE(selection.lots({}).size(), 1);
    }

    void allowsWhereEveryFarmAllows_data()
    {
        QTest::addColumn<QList<PlantSelection::Entry>>("entries");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("nothing selected") << QList<PlantSelection::Entry>{} << true;
        QTest::newRow("lots and plants of the allowed farm")
            << QList{selLotEntry(selLot(QStringLiteral("a"), 2)), selPlantEntry(selPlant("p1"))} << true;
        QTest::newRow("a lot elsewhere") << QList{selPlantEntry(selPlant("p1")), selLotEntry(selLot("b", 2, "farm-b"))}
                                         << false;
        QTest::newRow("a plant elsewhere")
            << QList{selLotEntry(selLot(QStringLiteral("a"), 2)), selPlantEntry(selPlant("p", "farm-b"))} << false;
    }
    void allowsWhereEveryFarmAllows()
    {
        QFETCH(QList<PlantSelection::Entry>, entries);
        QFETCH(bool, allowed);
        PlantSelection selection;
        selection.add(entries);
        QCOMPARE(selection.everyFarm([](const QString &farm) { return farm == QLatin1String("farm-a"); }), allowed);
        // Once the row elsewhere leaves the selection, the rest is allowed.
        for (const PlantSelection::Entry &e : entries)
            if ((e.lot && e.lot->premises_id != QLatin1String("farm-a")) ||
                (e.plant && e.plant->premises_id != QLatin1String("farm-a")))
                selection.remove(e.key);
        QVERIFY(selection.everyFarm([](const QString &farm) { return farm == QLatin1String("farm-a"); }));
    }
};

TL_TEST_GUILESS_MAIN(TestPlantSelection)
#include "tst_plantselection.moc"
