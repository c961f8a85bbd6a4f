#include "TestMain.h"
#include "UseSession.h"

#include <QtTest>

// The overview as people use it: the search, a quick action's sheet, the
// notifications, the More menu's screens; the overview fits a narrow and a
// wide window (the unread badge beside its bell, not over it).
class TestOverviewUse : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void searchFindsAHarvest()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.type(QStringLiteral("Search plants, harvests, or spaces"), QStringLiteral("GV-2026-014")));
        // The field holds the same text: the result is clicked by its line.
        QVERIFY(use.click(QStringLiteral("Drying · Drying Room · North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Wet weights")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Clear")));
        QVERIFY(use.waitForText(QStringLiteral("Add plants")));
    }

    void quickActionAndNotifications()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Add plants")));
        QVERIFY(use.waitForText(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Notifications")));
        QVERIFY(use.waitForText(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void moreMenuScreens()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The menu holds entries the dashboard's read decides: opened once it landed.
        QVERIFY(use.waitForLoads());
        for (const char *screen : {"Tasks", "Physical counts", "Team & invites"}) {
            QVERIFY(use.click(QStringLiteral("More")));
            QVERIFY(use.click(QString::fromUtf8(screen)));
            QVERIFY(use.click(QStringLiteral("Back")));
        }
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForText(QStringLiteral("Notifications")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestOverviewUse)
#include "tst_overviewuse.moc"
