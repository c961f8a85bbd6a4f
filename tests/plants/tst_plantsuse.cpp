#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// Plants as people work them: the plant search in both views, the add-plants
// sheet, a batch opened with its stage and move sheets, a plant opened, its
// details edited and its move sheet opened; the tab at 480 and 1920 px.
class TestPlantsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // Opens a sheet by its button and closes it with Cancel, as a person looking and changing their mind.
    bool openAndCancel(const QString &button, const QString &shows)
    {
        return use.click(button) && use.waitForText(shows) && use.click(QStringLiteral("Cancel")) &&
               use.waitForGone(QStringLiteral("Cancel"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void addPlantsSheetOpens()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("a batch row")));
        QVERIFY(openAndCancel(QStringLiteral("Add plants"), QStringLiteral("Planting date")));
    }

    void aBatchAndItsSheets()
    {
        QVERIFY(use.click(use.findType(QStringLiteral("PlantBatchRow"))));
        QVERIFY(use.waitForText(QStringLiteral("Change stage…")));
        QVERIFY(use.fits());
        QVERIFY(openAndCancel(QStringLiteral("Change stage…"), QStringLiteral("Update")));
        QVERIFY(openAndCancel(QStringLiteral("Move / split…"), QStringLiteral("Move / split batch")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void aPlantEditedAndMoved()
    {
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantRegisterRow")) != nullptr; },
                            QStringLiteral("a plant row")));
        QVERIFY(use.click(use.findType(QStringLiteral("PlantRegisterRow"))));
        QVERIFY(use.waitForText(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit details…")));
        QVERIFY(use.waitForText(QStringLiteral("Edit plant")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Edit plant")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Move…")));
        QVERIFY(use.waitForText(QStringLiteral("Reason (optional)")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Reason (optional)")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void tabFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void tabFits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantRegisterRow")) != nullptr ||
                                            use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("a plant or batch row")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestPlantsUse)
#include "tst_plantsuse.moc"
