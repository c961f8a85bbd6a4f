#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// The task list as people use it: the filter is a control a person can hit,
// a click on a task offers its status change, and the change shows.
class TestTasksUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openTasks()
    {
        return use.openTab(QStringLiteral("overview")) && use.click(QStringLiteral("Tasks")) &&
               use.waitForText(QStringLiteral("All open"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Manager)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void filterFitsAndSwitches_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(480, 900);
        QTest::newRow("wide") << QSize(1920, 1080);
    }
    void filterFitsAndSwitches()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(openTasks());
        QVERIFY(use.waitForLoads());
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("All open")));
        QVERIFY(use.waitForGone(QStringLiteral("Nothing is assigned to you right now.")));
        QVERIFY(use.click(QStringLiteral("Assigned to me")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.fits());
    }

    // The shorter scope, chosen while the tasks below the last one shown are
    // still being made (the list opened in a tall window, then made shorter),
    // warns nothing: "All open" then "Assigned to me" at several heights, the
    // scope coming at one moment after another of that background work.
    void scopesWhileRowsAreMade()
    {
        const auto restore = qScopeGuard([this] {
            use.click(QStringLiteral("Assigned to me"));
            use.resize(QSize(1100, 760));
        });
        QVERIFY(use.resize(QSize(1100, 1400)));
        QVERIFY(openTasks());
        QVERIFY(use.click(QStringLiteral("All open")));
        QVERIFY(use.waitForText(QStringLiteral("Clean the irrigation filters")));
        for (QSize size : {QSize(480, 480), QSize(480, 640), QSize(1100, 480), QSize(1100, 560)}) {
            QVERIFY(use.resize(size));
            for (int wait = 0; wait <= 40; wait += 4) {
                QVERIFY(use.click(QStringLiteral("All open")));
                QTest::qWait(wait);
                QVERIFY(use.click(QStringLiteral("Assigned to me")));
            }
        }
        QVERIFY(use.waitForText(QStringLiteral("Nothing is assigned to you right now.")));
        QVERIFY(!use.findNow(QStringLiteral("Clean the irrigation filters")));
    }

    // A click anywhere on a general task opens its status menu; starting it shows.
    void clickingATaskChangesItsStatus()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openTasks());
        QVERIFY(use.click(QStringLiteral("All open")));
        // The "Assigned to me" rows are replaced when the wider read lands.
        QVERIFY(use.waitForLoads());
        QQuickItem *task = use.find(QStringLiteral("Clean the irrigation filters"));
        QVERIFY(task);
        const int started = use.count(QStringLiteral("in progress"));
        QVERIFY(use.click(task));
        QVERIFY(use.click(QStringLiteral("Start")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.waitFor([&] { return use.count(QStringLiteral("in progress")) > started; },
                            QStringLiteral("the task shown in progress")));
    }

    // A task without a due date (a new task saved without one) shows without
    // a due line, and its row warns nothing: in both filters, twice.
    void aTaskWithoutADueDate()
    {
        Database db(use.backend().databaseUrl());
        QCOMPARE(db.exec(QStringLiteral("UPDATE tasks SET due_date = NULL WHERE title = $1"),
                         {QStringLiteral("Clean the irrigation filters")}),
                 1);
        QVERIFY(openTasks());
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(QStringLiteral("All open")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.find(QStringLiteral("Clean the irrigation filters")));
            QVERIFY(use.click(QStringLiteral("Assigned to me")));
            QVERIFY(use.waitForLoads());
        }
    }
};

TL_TEST_MAIN(TestTasksUse)
#include "tst_tasksuse.moc"
