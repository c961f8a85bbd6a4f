#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

// The overview as people use it: the search, a quick action's sheet, the
// notifications, the More menu's screens, one farm's Metrc prep progress, the
// tab chosen again and a notice opened on its own tab; the overview fits a
// narrow and a wide window (the unread badge beside its bell, not over it).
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

    // One farm's day: its Metrc prep card shows how far the checklist is as a
    // filled bar, not an empty box.
    void todaysPrepShowsItsProgress()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        const auto allFarms = qScopeGuard([&] {
            use.click(QStringLiteral("North Field Farm"));
            use.click(QStringLiteral("All farms"));
        });
        QVERIFY(use.waitForText(QStringLiteral("Today's Metrc prep")));
        QQuickItem *fill = use.find(QStringLiteral("progressFill"));
        QVERIFY(fill);
        QVERIFY(fill->width() > 0);
        QVERIFY(fill->width() < fill->parentItem()->width());
        QVERIFY(fill->height() <= 8);
    }

    // Choosing the tab shown goes back to its first page.
    void theShownTabGoesBackToItsFirstPage()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Notifications")));
        QVERIFY(use.waitForText(QStringLiteral("Mark all read")));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark all read")));
        QVERIFY(use.find(QStringLiteral("Add plants")));
    }

    // A notice opens its record on the queue's tab alone, and closes the inbox
    // it was tapped in: back on the overview, the dashboard shows.
    void aNoticeOpensItsRecordOnItsOwnTabOnly()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Notifications")));
        QVERIFY(use.click(QStringLiteral("An entry is waiting for verification")));
        QVERIFY(use.waitForText(QStringLiteral("Verification Required")));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.find(QStringLiteral("Add plants")));
        QCOMPARE(use.count(QStringLiteral("Mark all read")), 0);
        QCOMPARE(use.count(QStringLiteral("Verification Required")), 0);
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForText(QStringLiteral("Verification Required")));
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
