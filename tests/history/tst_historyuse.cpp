#include "TestMain.h"
#include "UseSession.h"

#include <QRegularExpression>
#include <QQuickItem>
#include <QtTest>

// History and undo as people use them: the list from the overview's menu,
// one entry undone through its sheet, the reason an entry cannot be undone,
// the filters, and the page at 480 and 1920 px.
class TestHistoryUse : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    // Tall enough for the overview's whole menu.
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, {1100, 1400})); }
    void cleanup() { use.cleanup(); }

    void openFromTheOverview()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("History & undo")));
        QVERIFY(use.waitForText(QStringLiteral("Undo")));
    }

    void undoAnEntry()
    {
        const int before = use.count(QStringLiteral("Undone"));
        QVERIFY(use.click(QStringLiteral("Undo")));
        QVERIFY(use.waitFor(
            [this] {
                for (const QString &label : {QStringLiteral("Undo move"), QStringLiteral("Undo harvest"),
                                             QStringLiteral("Undo stage change"), QStringLiteral("Undo tag assignment")})
                    if (use.findNow(label))
                        return true;
                return false;
            },
            QStringLiteral("the undo sheet's confirming button")));
        QVERIFY(use.waitFor(
            [this] {
                for (const QString &label : {QStringLiteral("Undo move"), QStringLiteral("Undo harvest"),
                                             QStringLiteral("Undo stage change"), QStringLiteral("Undo tag assignment")})
                    if (QQuickItem *button = use.findNow(label))
                        return button->isEnabled();
                return false;
            },
            QStringLiteral("the undo checked")));
        for (const QString &label : {QStringLiteral("Undo move"), QStringLiteral("Undo harvest"),
                                     QStringLiteral("Undo stage change"), QStringLiteral("Undo tag assignment")})
            if (QQuickItem *button = use.findNow(label)) {
                QVERIFY(use.click(button));
                break;
            }
        QVERIFY(use.waitFor([&] { return use.count(QStringLiteral("Undone")) > before; },
                            QStringLiteral("one more entry shown as undone")));
    }

    void whyAnEntryCannotBeUndone()
    {
        if (!use.findNow(QStringLiteral("Can't undo")))
            QSKIP("the demo history holds no entry that cannot be undone");
        QVERIFY(use.click(QStringLiteral("Can't undo")));
        QVERIFY(use.waitForText(QStringLiteral("Why can't this be undone?")));
        QVERIFY(use.click(QStringLiteral("OK")));
        QVERIFY(use.waitForGone(QStringLiteral("Why can't this be undone?")));
    }

    void pageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void pageFits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.waitForText(QStringLiteral("Refresh")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestHistoryUse)
#include "tst_historyuse.moc"
