#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// The history as people use it (its undo is driven with the counts): opened
// from the person menu, filtered by action, why an entry cannot be undone
// asked, and the page fits a narrow and a wide window.
class TestHistoryUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openHistory()
    {
        return use.openTab(QStringLiteral("overview")) && use.waitForLoads() && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("History & undo")) && use.waitForText(QStringLiteral("Undo"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1000))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void filterByAction()
    {
        QVERIFY(openHistory());
        QVERIFY(use.click(QStringLiteral("Action")));
        QVERIFY(use.click(QStringLiteral("Plant moves")));
        QVERIFY(use.waitForText(QStringLiteral("Undo")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    // An action chosen while the entries below the last one shown are still
    // being made (the history opened in a tall window, then made shorter)
    // warns nothing: all actions then plant moves at several heights, the
    // filter coming at one moment after another of that background work.
    void filtersWhileRowsAreMade()
    {
        const auto restore = qScopeGuard([this] {
            use.resize(QSize(1100, 1000));
            use.click(QStringLiteral("Back"));
        });
        QVERIFY(use.resize(QSize(1100, 1400)));
        QVERIFY(openHistory());
        QVERIFY(use.waitForLoads());
        for (int height : {560, 640, 760}) {
            QVERIFY(use.resize(QSize(1100, height)));
            for (int wait = 0; wait <= 40; wait += 8) {
                QVERIFY(use.click(QStringLiteral("Action")));
                QVERIFY(use.click(QStringLiteral("All actions")));
                QVERIFY(use.waitForLoads());
                QTest::qWait(wait);
                QVERIFY(use.click(QStringLiteral("Action")));
                QVERIFY(use.click(QStringLiteral("Plant moves")));
            }
        }
        QVERIFY(use.waitForLoads());
        QVERIFY(use.waitForText(QStringLiteral("Undo")));
        QVERIFY(use.click(QStringLiteral("Action")));
        QVERIFY(use.click(QStringLiteral("All actions")));
        QVERIFY(use.waitForLoads());
    }

    // An entry that cannot be undone says why.
    void whyAnEntryCannotBeUndone()
    {
        QVERIFY(openHistory());
        if (!use.findNow(QStringLiteral("Can't undo")))
            QSKIP("the demo history holds no entry that cannot be undone");
        QVERIFY(use.click(QStringLiteral("Can't undo")));
        QVERIFY(use.waitForText(QStringLiteral("Why can't this be undone?")));
        QVERIFY(use.click(QStringLiteral("OK")));
        QVERIFY(use.waitForGone(QStringLiteral("Why can't this be undone?")));
        QVERIFY(use.click(QStringLiteral("Back")));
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
        QVERIFY(openHistory());
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Back")));
    }
};

TL_TEST_MAIN(TestHistoryUse)
#include "tst_historyuse.moc"
