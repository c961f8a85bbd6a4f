#include "TestMain.h"
#include "UseSession.h"

#include <QtTest>

// The tag inventory as people use it: opened from the overview's tile at its
// top, a range of tags issued and the same range removed again (through the
// removal's confirmation).
class TestTagsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openTags()
    {
        return use.openTab(QStringLiteral("overview")) && use.click(QStringLiteral("Plant tags")) &&
               use.waitForText(QStringLiteral("Remove unused range…"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void tagsOpenAtTheirTop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(480, 900);
        QTest::newRow("wide") << QSize(1920, 1080);
    }
    void tagsOpenAtTheirTop()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openTags());
        QVERIFY(use.resize(size));
        QVERIFY(use.listsAtTop());
    }

    // Opened from the overview for the farm in reach, the page offers the others.
    void tagsChangeFarm()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openTags());
        QVERIFY(use.click(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForGone(QStringLiteral("Hillside Greenhouses")));
    }

    // An available run removed through the removal's confirmation.
    void removeAnUnusedRange()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openTags());
        QVERIFY(use.click(QStringLiteral("Remove unused range…")));
        QVERIFY(use.type(QStringLiteral("First tag to remove"), QStringLiteral("1A4FF0100000023000000541")));
        QVERIFY(use.type(QStringLiteral("Last tag — full tag or last digits"), QStringLiteral("545")));
        QVERIFY(use.click(QStringLiteral("Remove")));
        QVERIFY(use.click(QStringLiteral("Remove unused tags")));
        QVERIFY(use.waitForGone(QStringLiteral("First tag to remove")));
    }
};

TL_TEST_MAIN(TestTagsUse)
#include "tst_tagsuse.moc"
