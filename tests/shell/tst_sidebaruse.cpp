#include "TestMain.h"
#include "UseSession.h"
#include "UseSessionItems.h"
#include "shell/Router.h"

#include <QQuickItem>
#include <QtTest>

// The sidebar as people use it right after something that covered the window
// went away: a sheet closed with Escape or its Cancel, the welcome slides
// skipped. The first click on a row opens its tab; nobody has to click twice.
class TestSidebarUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The shown sidebar row that selects `tab`.
    QQuickItem *sidebarRow(const QString &tab) const
    {
        for (QQuickItem *item : useitems::shownItems(use.window()->contentItem()))
            if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("SidebarRow")) &&
                item->property("tab").toString() == tab)
                return item;
        return nullptr;
    }

    // One click on the row of `tab`: the tab is selected by it.
    bool oneClickOpens(const QString &tab)
    {
        QQuickItem *row = sidebarRow(tab);
        if (!row) {
            use.fail(QStringLiteral("No sidebar row for ") + tab);
            return false;
        }
        if (!use.click(row))
            return false;
        return use.waitFor([&] { return Router::shared().tab() == tab; },
                           QStringLiteral("the tab ") + tab + QStringLiteral(" selected by one click"), 3000);
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void firstClickAfterASheetCloses_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("closed with Escape") << true;
        QTest::newRow("closed with Cancel") << false;
    }
    void firstClickAfterASheetCloses()
    {
        QFETCH(bool, escape);
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Add plants")));
        QVERIFY(use.waitForText(QStringLiteral("Cancel")));
        if (escape)
            QVERIFY(use.press(Qt::Key_Escape));
        else
            QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitFor([this] { return !use.modalPopupOpen(); }, QStringLiteral("the sheet closed")));
        QVERIFY(oneClickOpens(QStringLiteral("spaces")));
        QVERIFY(oneClickOpens(QStringLiteral("plants")));
    }

    void firstClickAfterTheWelcomeIsSkipped()
    {
        use.showWelcome();
        QVERIFY(use.signInAs(DemoUser::Manager));
        QVERIFY(use.click(QStringLiteral("Skip")));
        QVERIFY(use.waitFor([this] { return !use.modalPopupOpen(); }, QStringLiteral("the welcome gone")));
        QVERIFY(oneClickOpens(QStringLiteral("spaces")));
    }
};

TL_TEST_MAIN(TestSidebarUse)
#include "tst_sidebaruse.moc"
