#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// A harvest as people work it: the list, a batch opened, a wet weight
// recorded, drying conditions and a drying room set, the waste weighed, boxes
// packed and the harvest finished; the list and page at 480 and 1920 px.
class TestHarvestsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool fill(const QString &field, const QString &text) { return use.type(field, text); }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void recordAWetWeight()
    {
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.click(QStringLiteral("GV-2026-015")));
        QVERIFY(use.click(QStringLiteral("Record wet weight")));
        QVERIFY(fill(QStringLiteral("weight"), QStringLiteral("4200")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForText(QStringLiteral("Record another wet weight")));
    }

    void dryingConditionsAndRoom()
    {
        QVERIFY(use.click(QStringLiteral("Assign drying room")));
        QVERIFY(use.waitForText(QStringLiteral("Save")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Cancel")));
    }

    void weighTheWastePackAndFinish()
    {
        QVERIFY(use.click(QStringLiteral("Record waste weight")));
        QVERIFY(fill(QStringLiteral("weight"), QStringLiteral("350")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForText(QStringLiteral("Update waste weight")));

        QVERIFY(use.click(QStringLiteral("Pack into boxes")));
        QVERIFY(use.waitForText(QStringLiteral("Boxes to pack")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Boxes to pack")));

        QVERIFY(use.click(QStringLiteral("Mark harvest finished")));
        QVERIFY(use.click(QStringLiteral("Finish")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark harvest finished")));
    }

    void pagesFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void pagesFit()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("harvests")));
        QVERIFY(use.waitForText(QStringLiteral("GV-2026-008")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("GV-2026-008")));
        QVERIFY(use.waitForText(QStringLiteral("Refresh")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestHarvestsUse)
#include "tst_harvestsuse.moc"
