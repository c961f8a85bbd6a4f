#include "Plants/AddPlantsSheetModel.h"
#include "Plants/FloweringCapacity.h"
#include "TestMain.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

const AddPlantsSheetModel::Translate untranslated = [](const QString &s) { return s; };

Location space(const QString &id, const QString &farm, const QString &parent = {},
               const std::optional<QStringList> &purposes = std::nullopt)
{
    Location l;
    l.id = id;
    l.name = id;
    l.premises_id = farm;
    if (!parent.isEmpty())
        l.parent_id = parent;
    l.purposes = purposes;
    return l;
}

Premises farm(const QString &id)
{
    Premises p;
    p.id = id;
    p.name = id;
    return p;
}

Cultivar cultivar(const QString &id, const std::optional<QString> &premises)
{
    Cultivar c;
    c.id = id;
    c.name = id;
    c.premises_id = premises;
    return c;
}

} // namespace

// The add-plants form without a backend: the tag section's counts and footer,
// the quantity field, stepper and quick choices kept in step, the place and
// cultivar reactions to a farm change, and the Add button's rule.
class TestAddPlantsForm : public QObject
{
    Q_OBJECT

private slots:
    void tagSection_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("effective");
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("footer");
        QTest::newRow("range sets the plants")
            << "vegetative" << 20 << "AB100"
            << "AB149" << 50 << false << false
            << "Tags AB100 through AB149 — 50 plants, one per tag (inclusive range).";
        QTest::newRow("first tag only") << "vegetative" << 20 << "AB100"
                                        << "" << 20 << false << false
                                        << "Tags AB100 through AB119 — 20 plants, one per tag (inclusive range).";
        QTest::newRow("grouped count") << "flowering" << 2500 << "AB0001"
                                       << "" << 2500 << false << false
                                       << "Tags AB0001 through AB2500 — 2,500 plants, one per tag (inclusive range).";
        QTest::newRow("lower case kept in the preview")
            << "vegetative" << 20 << "ab100"
            << "AB149" << 50 << false << false
            << "Tags ab100 through ab149 — 50 plants, one per tag (inclusive range).";
        QTest::newRow("lot tags") << "immature" << 250 << "AB100"
                                  << "" << 250 << false << false
                                  << "Immature plants use batch tags — one per 100. Tags AB100 through AB102: 3 batch "
                                     "tags cover 250 plants.";
        QTest::newRow("one lot tag") << "clone" << 100 << "AB7"
                                     << "" << 100 << false << false
                                     << "Immature plants use batch tags — one per 100. Tag AB7 covers all 100 plants.";
        QTest::newRow("one lot tag, one plant")
            << "clone" << 1 << "AB7"
            << "" << 1 << false << false << "Immature plants use batch tags — one per 100. Tag AB7 covers all 1 plant.";
        QTest::newRow("lot range too short") << "immature" << 250 << "AB100"
                                             << "AB101" << 250 << true << true
                                             << "First→last spans 2 tags, but this quantity needs 3 batch tags. Adjust "
                                                "the range or quantity.";
        QTest::newRow("lot range that fits") << "immature" << 250 << "AB100"
                                             << "AB102" << 250 << false << false
                                             << "Immature plants use batch tags — one per 100. Tags AB100 through "
                                                "AB102: 3 batch tags cover 250 plants.";
        QTest::newRow("no digit") << "vegetative" << 20 << "ABC"
                                  << "" << 20 << true << true
                                  << "The first tag must end in a number so the range can count up.";
        QTest::newRow("no first tag") << "vegetative" << 20 << ""
                                      << "" << 20 << true << false
                                      << "Enter the first and last tag of the sticker run. Every tag in between is "
                                         "used, inclusive — plant count matches the range.";
        QTest::newRow("no first lot tag") << "seed" << 20 << "  "
                                          << "" << 20 << true << false
                                          << "Enter the first batch tag (and optionally the last); one tag covers up "
                                             "to 100 plants.";
        QTest::newRow("only a last tag") << "vegetative" << 20 << ""
                                         << "AB149" << 20 << true << true
                                         << "The last tag must share the first tag's format and come after it.";
        QTest::newRow("last before first")
            << "vegetative" << 20 << "AB100"
            << "AB099" << 20 << true << true << "The last tag must share the first tag's format and come after it.";
        QTest::newRow("another prefix") << "vegetative" << 20 << "AB100"
                                        << "CD149" << 20 << true << true
                                        << "The last tag must share the first tag's format and come after it.";
        QTest::newRow("10,001 tags") << "vegetative" << 20 << "AB00001"
                                     << "AB10001" << 20 << true << true
                                     << "That range is over 10,000 tags — add them in smaller batches.";
        QTest::newRow("past the count's cap")
            << "vegetative" << 20 << "AB00001"
            << "AB10003" << 20 << true << true << "The last tag must share the first tag's format and come after it.";
    }

    void tagSection()
    {
        QFETCH(QString, stage);
        QFETCH(int, quantity);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, effective);
        QFETCH(bool, blocks);
        QFETCH(bool, red);
        QFETCH(QString, footer);
        const AddPlantsSheetModel::TagInputs in{true, stage, quantity, first, last};
        const auto state = AddPlantsSheetModel::tagState(in);
        QCOMPARE(state.effectiveQuantity, qint64(effective));
        QCOMPARE(state.tagsBlockSubmit, blocks);
        const auto line = AddPlantsSheetModel::tagFooter(in, state, untranslated, QLocale(QLocale::English));
        QCOMPARE(line.text, footer);
        QCOMPARE(line.red, red);
    }

    void tagsOff()
    {
        const AddPlantsSheetModel::TagInputs in{false, QStringLiteral("vegetative"), 20, QStringLiteral("AB100"),
                                                QStringLiteral("AB149")};
        const auto state = AddPlantsSheetModel::tagState(in);
        QCOMPARE(state.effectiveQuantity, 20);
        QVERIFY(!state.tagsBlockSubmit);
        QVERIFY(!state.rangeTagCount);
        QCOMPARE(AddPlantsSheetModel::tagFooter(in, state, untranslated, QLocale(QLocale::English)).text,
                 QStringLiteral("Off: plants get internal codes only; official tags can be assigned later from tag "
                                "inventory."));
    }

    // A typed range sets the quantity on individually tagged stages (and its text
    // unless the field has focus); lot stages never take it; a stage change
    // empties both tags; the quantity stays when the range goes. A range that
    // changed the quantity says so beside it until the range or quantity changes.
    void rangeDrivesTheQuantity()
    {
        AddPlantsSheetModel form;
        form.setStage(QStringLiteral("vegetative"));
        form.setAssignTags(true);
        form.setStartTag(QStringLiteral("AB100"));
        form.setEndTag(QStringLiteral("AB149"));
        QCOMPARE(form.quantity(), 50);
        QCOMPARE(form.quantityText(), QStringLiteral("50"));
        QCOMPARE(form.addLabel(), QStringLiteral("Add 50"));
        QCOMPARE(form.quantityNote(), QString());
        // The stepper still moves the quantity; the plants created stay at the range.
        form.setQuantity(51);
        QCOMPARE(form.effectiveQuantity(), 50);
        form.setEndTag(QString());
        QCOMPARE(form.quantity(), 51);

        form.setQuantityFocused(true);
        form.setEndTag(QStringLiteral("AB129"));
        QCOMPARE(form.quantity(), 30);
        QCOMPARE(form.quantityText(), QStringLiteral("51"));
        form.setQuantityFocused(false);
        QCOMPARE(form.quantityText(), QStringLiteral("30"));
        QCOMPARE(form.quantityNote(), QStringLiteral("Changed from 51 to match the tag range."));
        form.setEndTag(QStringLiteral("AB128"));
        QCOMPARE(form.quantityNote(), QStringLiteral("Changed from 30 to match the tag range."));
        form.setQuantity(40);
        QCOMPARE(form.quantityNote(), QString());
        form.setEndTag(QStringLiteral("AB124"));
        QCOMPARE(form.quantityNote(), QStringLiteral("Changed from 40 to match the tag range."));
        form.setEndTag(QString());
        QCOMPARE(form.quantityNote(), QString());
        form.setEndTag(QStringLiteral("AB129"));
        QCOMPARE(form.quantity(), 30);

        form.setStage(QStringLiteral("immature"));
        QCOMPARE(form.startTag(), QString());
        QCOMPARE(form.endTag(), QString());
        form.setStartTag(QStringLiteral("AB100"));
        form.setEndTag(QStringLiteral("AB101"));
        QCOMPARE(form.quantity(), 30);
        QVERIFY(!form.canSubmit());
    }

    void quantityText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<bool>("message");
        QTest::newRow("0") << "0" << 50 << true;
        QTest::newRow("10001") << "10001" << 50 << true;
        QTest::newRow("12a") << "12a" << 50 << true;
        QTest::newRow("1.5") << "1.5" << 50 << true;
        QTest::newRow("+40") << "+40" << 40 << false;
        QTest::newRow("250") << " 250 " << 250 << false;
        QTest::newRow("empty") << "" << 50 << false;
    }

    void quantityText()
    {
        QFETCH(QString, typed);
        QFETCH(int, quantity);
        QFETCH(bool, message);
        AddPlantsSheetModel form;
        form.setInputs({farm("f")}, {space("room", "f")}, {});
        form.appear();
        form.setLocationId(QStringLiteral("room"));
        form.setStage(QStringLiteral("vegetative"));
        QVERIFY(form.canSubmit());
        form.setQuantityFocused(true);
        form.setQuantityText(typed);
        QCOMPARE(form.quantity(), quantity);
        QCOMPARE(!form.quantityMessage().isEmpty(), message);
        // An invalid or empty text disables Add until the field is left.
        QCOMPARE(form.canSubmit(), !message && !typed.isEmpty());
        form.setQuantityFocused(false);
        QCOMPARE(form.quantityText(), QString::number(quantity));
        QVERIFY(form.quantityMessage().isEmpty());
        QVERIFY(form.canSubmit());
    }

    void quickQuantityTakesTheField()
    {
        AddPlantsSheetModel form;
        form.setQuantityFocused(true);
        form.setQuantityText(QStringLiteral("7"));
        form.chooseQuantity(250);
        QCOMPARE(form.quantity(), 250);
        QCOMPARE(form.quantityText(), QStringLiteral("250"));
        QVERIFY(!form.quantityFocused());
    }

    // Changing the farm clears the place and a cultivar of another farm; an
    // organization-wide cultivar, a new one and none survive.
    void farmChange_data()
    {
        QTest::addColumn<QString>("cultivar");
        QTest::addColumn<QString>("after");
        QTest::newRow("farm's own") << "north-only"
                                    << "";
        QTest::newRow("organization-wide") << "everywhere"
                                           << "everywhere";
        QTest::newRow("new") << "__new__"
                             << "__new__";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("unknown") << "gone"
                                 << "";
    }

    void farmChange()
    {
        QFETCH(QString, cultivar);
        QFETCH(QString, after);
        AddPlantsSheetModel form;
        form.setInputs({farm("north"), farm("south")}, {space("room", "north"), space("barn", "south")},
                       {::cultivar("north-only", QStringLiteral("north")), ::cultivar("everywhere", std::nullopt)});
        form.appear();
        QCOMPARE(form.premisesId(), QStringLiteral("north"));
        QCOMPARE(form.visibleCultivarRows().size(), 2);
        form.setLocationId(QStringLiteral("room"));
        form.setCultivarId(cultivar);
        QSignalSpy reset(&form, &AddPlantsSheetModel::placeReset);
        form.setPremisesId(QStringLiteral("south"));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(form.locationId(), QString());
        QCOMPARE(form.cultivarId(), after);
        QCOMPARE(form.visibleLocationRows().size(), 1);
        QCOMPARE(form.visibleCultivarRows().size(), 1);
    }

    void placeFooter_data()
    {
        QTest::addColumn<bool>("noFarm");
        QTest::addColumn<QList<Location>>("spaces");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("footer");
        const QStringList drying{QStringLiteral("drying")};
        // The paths named are the app's own: the Spaces tab lists the farms, with Add farm,
        // and a farm's page has Add space.
        QTest::newRow("no farm yet") << true << QList<Location>{} << ""
                                     << "There is no farm yet. Add one with Spaces → Add farm, give it a building "
                                        "for growing, then add plants.";
        QTest::newRow("no growing building") << false << QList<Location>{space("dry", "f", {}, drying)} << ""
                                             << "This farm has no building set up for growing yet. Add one in Spaces "
                                                "→ this farm → Add space, then add plants.";
        QTest::newRow("building by its child")
            << false << QList<Location>{space("dry", "f", {}, drying), space("bay", "f", "dry", std::nullopt)} << ""
            << "Choose a building — plants must be placed in a building, "
               "not left unassigned.";
        QTest::newRow("chosen") << false << QList<Location>{space("room", "f")} << "room"
                                << "Plants go in this building. Pick a spot inside it to be more specific.";
    }

    void placeFooter()
    {
        QFETCH(bool, noFarm);
        QFETCH(QList<Location>, spaces);
        QFETCH(QString, location);
        QFETCH(QString, footer);
        AddPlantsSheetModel form;
        form.setInputs(noFarm ? QList<Premises>{} : QList<Premises>{farm("f")}, spaces, {});
        form.appear();
        form.setLocationId(location);
        QCOMPARE(form.placeFooter(), footer);
        form.setStage(QStringLiteral("seed"));
        QCOMPARE(form.canSubmit(), !location.isEmpty());
    }

    // A building still to choose is said in red from the start; an error line
    // stays while the person edits, until a submission passes the checks.
    void errorsFollowTheUser()
    {
        AddPlantsSheetModel form;
        form.setInputs({farm("f")}, {space("room", "f")}, {});
        form.appear();
        QVERIFY(form.placeFooter().startsWith(QStringLiteral("Choose a building")));
        QVERIFY(form.placeFooterRed());

        form.setLocationId(QStringLiteral("room"));
        QVERIFY(!form.placeFooterRed());
        form.submit(); // no stage chosen yet
        QTRY_VERIFY(!form.errorText().isEmpty());
        const QString line = form.errorText();
        form.setStage(QStringLiteral("seed"));
        QCOMPARE(form.errorText(), line);
        form.setQuantityText(QStringLiteral("0"));
        form.submit(); // the stage passes now, the quantity does not
        QTRY_VERIFY(form.errorText() != line);
        QVERIFY(!form.errorText().isEmpty());
    }

    void noFarmsAtAll()
    {
        AddPlantsSheetModel form;
        form.appear();
        form.setStage(QStringLiteral("seed"));
        QCOMPARE(form.premisesId(), QString());
        QVERIFY(!form.canSubmit());
        QVERIFY(form.placeFooterRed());
    }

    void fixedPlace()
    {
        AddPlantsSheetModel form;
        form.setInputs({}, {}, {::cultivar("c", std::nullopt)}, QStringLiteral("f"), QStringLiteral("room"),
                       QStringLiteral("Room"));
        form.appear();
        QCOMPARE(form.premisesId(), QStringLiteral("f"));
        QCOMPARE(form.locationId(), QStringLiteral("room"));
        QVERIFY(form.placeFixed());
        QVERIFY(!form.canSubmit());
        form.setStage(QStringLiteral("mother"));
        QVERIFY(form.canSubmit());
    }

    // The request: a plain day, the first tag of the run upper-cased, and only
    // the optional parameters that are set.
    void createParams()
    {
        const QJsonObject sent = AddPlantsSheetModel::createParams(QStringLiteral("f"), QStringLiteral("room"), 50,
                                                                   QStringLiteral("vegetative"), QDate(2026, 3, 4),
                                                                   QStringLiteral("c"), QStringLiteral("ab100"));
        QCOMPARE(sent, (QJsonObject{{"p_premises", "f"},
                                    {"p_quantity", 50},
                                    {"p_stage", "vegetative"},
                                    {"p_planting_date", "2026-03-04"},
                                    {"p_location", "room"},
                                    {"p_cultivar", "c"},
                                    {"p_start_tag", "AB100"}}));
        const QJsonObject bare = AddPlantsSheetModel::createParams(
            QStringLiteral("f"), QString(), 1, QStringLiteral("seed"), QDate(2026, 12, 31), std::nullopt, std::nullopt);
        QCOMPARE(bare.keys(), (QStringList{"p_planting_date", "p_premises", "p_quantity", "p_stage"}));
    }

    void floweringWarningText_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<std::optional<qint64>>("capacity");
        QTest::addColumn<qint64>("adding");
        QTest::addColumn<QString>("warning");
        QTest::newRow("over") << qint64(90) << std::optional<qint64>(100) << qint64(20)
                              << "This would put 110 flowering plants in this space (capacity 100). Immature plants "
                                 "are not limited by this cap — you can continue if you need to.";
        QTest::newRow("exactly full") << qint64(90) << std::optional<qint64>(100) << qint64(10) << "";
        QTest::newRow("no capacity") << qint64(90) << std::optional<qint64>() << qint64(20) << "";
        QTest::newRow("capacity 0") << qint64(0) << std::optional<qint64>(0) << qint64(1)
                                    << "This would put 1 flowering plants in this space (capacity 0). Immature plants "
                                       "are not limited by this cap — you can continue if you need to.";
        QTest::newRow("grouped") << qint64(9000) << std::optional<qint64>(1000) << qint64(2500)
                                 << "This would put 11,500 flowering plants in this space (capacity 1,000). Immature "
                                    "plants are not limited by this cap — you can continue if you need to.";
    }

    void floweringWarningText()
    {
        QFETCH(qint64, existing);
        QFETCH(std::optional<qint64>, capacity);
        QFETCH(qint64, adding);
        QFETCH(QString, warning);
        QCOMPARE(
            FloweringCapacity::warningFor(existing, capacity, adding, QLocale(QLocale::English)).value_or(QString()),
            warning);
    }
};

TL_TEST_MAIN(TestAddPlantsForm)
#include "tst_addplantsform.moc"
