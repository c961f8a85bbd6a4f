// The help centre as people use it: opened from the More menu, searched,
// and the guide asked from the hero, from an empty search and from a guide's
// card, each chat answered and closed.
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

class TestHelpUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool answered(const QString &part)
    {
        return use.waitFor(
            [&] {
                for (const QString &t : use.shownTexts())
                    if (t.contains(part))
                        return true;
                return false;
            },
            QStringLiteral("an answer holding \"%1\"").arg(part), 30000);
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1000))); }
    void cleanup() { use.cleanup(); }

    void openFromTheMenuAndSearch()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The menu holds entries the dashboard's read decides: opened once it landed.
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Help & how-to")));
        QVERIFY(use.waitForText(QStringLiteral("How can we help?")));
        QVERIFY(use.waitForText(QStringLiteral("The basics")));
        QVERIFY(use.type(QStringLiteral("Search the guides…"), QStringLiteral("wet weight")));
        QVERIFY(use.waitForGone(QStringLiteral("The basics")));
        QVERIFY(use.waitForText(QStringLiteral("Harvests")));
        QVERIFY(!use.grab(QStringLiteral("help")).isEmpty());
    }

    void theHeroAsksWithTheSearch()
    {
        QVERIFY(use.click(QStringLiteral("Ask the Help Guide")));
        QVERIFY(use.waitForText(QStringLiteral("wet weight")));
        QVERIFY(answered(QStringLiteral("A search of the help guides")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Help Guide")));
    }

    void noMatchAsksTheGuideInstead()
    {
        QVERIFY(use.type(QStringLiteral("Search the guides…"), QStringLiteral("zebra")));
        QVERIFY(use.waitForText(QStringLiteral("No guides match that search.")));
        QVERIFY(use.click(QStringLiteral("Ask the Help Guide instead")));
        // The search ran and found nothing: the answer says so, not that it could not be reached.
        QVERIFY(answered(QStringLiteral("The help search found no guide about that.")));
        for (const QString &t : use.shownTexts())
            QVERIFY2(!t.contains(QStringLiteral("couldn't reach")), qPrintable(t));
        QVERIFY(use.click(QStringLiteral("Done")));
    }

    void aSuggestionAndACardAsk()
    {
        QVERIFY(use.type(QStringLiteral("Search the guides…"), QStringLiteral("basics")));
        QVERIFY(use.waitForText(QStringLiteral("The basics")));
        QVERIFY(use.click(QStringLiteral("Ask about this")));
        QVERIFY(use.waitForText(QStringLiteral("How do I use The basics in the Tilmora app?")));
        QVERIFY(answered(QStringLiteral("The basics")));
        QVERIFY(use.click(QStringLiteral("Done")));
        // A blank search opens the chat without a question: the suggestions show.
        QVERIFY(use.type(QStringLiteral("Search the guides…"), QStringLiteral(" ")));
        QVERIFY(use.click(QStringLiteral("Ask the Help Guide")));
        QVERIFY(use.click(QStringLiteral("How do I scan a plant tag?")));
        QVERIFY(answered(QStringLiteral("Scan a tag")));
        QVERIFY(use.type(QStringLiteral("Ask how something works…"), QStringLiteral("Who verifies an entry?")));
        QVERIFY(use.click(QStringLiteral("Send")));
        QVERIFY(answered(QStringLiteral("Metrc Queue")));
        QVERIFY(use.click(QStringLiteral("Done")));
    }

    // A suggestion clicked hides with its question sent: the keyboard is the
    // composer's, so typing fills it; Return starts a new line there and sends
    // nothing; Send sends it, never the suggestion again.
    void aSuggestionLeavesTheKeyboardToTheComposer()
    {
        QVERIFY(use.type(QStringLiteral("Search the guides…"), QStringLiteral(" ")));
        QVERIFY(use.click(QStringLiteral("Ask the Help Guide")));
        const QString suggestion = QStringLiteral("How do I add plants in bulk?");
        QVERIFY(use.click(suggestion));
        QVERIFY(use.waitForGone(QStringLiteral("Searching the guides…"), 30000));
        QVERIFY(use.typeText(QStringLiteral("abc")));
        QVERIFY(use.find(QStringLiteral("Ask how something works…")));
        QCOMPARE(use.findNow(QStringLiteral("Ask how something works…"))->property("text").toString(),
                 QStringLiteral("abc"));
        QVERIFY(use.press(Qt::Key_Return));
        QCOMPARE(use.findNow(QStringLiteral("Ask how something works…"))->property("text").toString(),
                 QStringLiteral("abc\n"));
        QVERIFY(use.typeText(QStringLiteral("def")));
        QVERIFY(use.click(QStringLiteral("Send")));
        QVERIFY(use.waitForText(QStringLiteral("abc\ndef")));
        QVERIFY(use.waitForGone(QStringLiteral("Searching the guides…"), 30000));
        QVERIFY(use.press(Qt::Key_Space));
        use.settle();
        QCOMPARE(use.count(suggestion), 1);
        QCOMPARE(use.count(QStringLiteral("abc\ndef")), 1);
        QVERIFY(use.click(QStringLiteral("Done")));
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestHelpUse)
#include "tst_helpuse.moc"
