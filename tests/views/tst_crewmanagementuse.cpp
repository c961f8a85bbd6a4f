// "Crew & devices" as an owner opens it from the overview's menu: an operator
// with a picture shows it in their row, one without shows their initials.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

class TestCrewManagementUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The row of the operator named `name`: the nearest list row around the name.
    QQuickItem *rowOf(const QString &name)
    {
        QQuickItem *item = use.findNow(name);
        while (item && !QString::fromLatin1(item->metaObject()->className()).contains(u"ListRow"))
            item = item->parentItem();
        return item;
    }
    // Whether a picture of `row` has loaded and is shown.
    static bool showsPicture(QQuickItem *item)
    {
        if (!item || !item->isVisible())
            return false;
        if (item->objectName() == QLatin1String("operatorPicture"))
            return true;
        for (QQuickItem *child : item->childItems())
            if (showsPicture(child))
                return true;
        return false;
    }

    bool openCrew()
    {
        return use.openTab(QStringLiteral("overview")) && use.waitForLoads() && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("Crew & devices")) && use.waitForText(QStringLiteral("Rosa"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // With pages of other tabs alive (each with its own refresh binding), F5
    // and Ctrl+R reload the page shown: a name changed elsewhere appears.
    void refreshKeysReloadTheShownPage_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier);
    }
    void refreshKeysReloadTheShownPage()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        for (const QString &tab : {QStringLiteral("plants"), QStringLiteral("queue"), QStringLiteral("spaces")}) {
            QVERIFY(use.openTab(tab));
            QVERIFY(use.waitForLoads());
        }
        QVERIFY(openCrew());
        const QString renamed = QStringLiteral("Rosa ") + QString::fromLatin1(QTest::currentDataTag());
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("UPDATE crew_operators SET display_name = $1 WHERE display_name = 'Rosa'"), {renamed});
        const auto putBack = qScopeGuard([&] {
            db.exec(QStringLiteral("UPDATE crew_operators SET display_name = 'Rosa' WHERE display_name = $1"),
                    {renamed});
        });
        QVERIFY(use.press(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));
        QVERIFY(use.waitForText(renamed));
    }

    // An operator added: the form gives way to the success line with its
    // check mark, and "Done" alone closes the sheet.
    void addedOperatorShowsTheSuccessView()
    {
        QVERIFY(openCrew());
        QVERIFY(use.click(QStringLiteral("Add operator")));
        QVERIFY(use.type(QStringLiteral("Display name"), QStringLiteral("Tess Trim")));
        QVERIFY(use.type(QStringLiteral("4-digit PIN"), QStringLiteral("1593")));
        QVERIFY(use.type(QStringLiteral("Confirm PIN"), QStringLiteral("1593")));
        QVERIFY(use.click(QStringLiteral("Employee")));
        QVERIFY(use.click(QStringLiteral("Add")));
        QVERIFY(use.waitForText(QStringLiteral("Tess Trim can now unlock a shared device with the PIN you set.")));
        QCOMPARE(use.count(QStringLiteral("Add")), 0);
        QCOMPARE(use.count(QStringLiteral("Cancel")), 0);
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Tess Trim can now unlock a shared device with the PIN you set.")));
        QVERIFY(use.waitForText(QStringLiteral("Tess Trim")));
    }

    void operatorRowsShowTheirPicture()
    {
        // A picture the backend itself serves: one of its map tiles.
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("UPDATE crew_operators SET avatar_url = $1 WHERE display_name = 'Rosa'"),
                {use.backend().url() + QStringLiteral("/tiles/3/2/3.png")});
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Crew & devices")));
        QVERIFY(use.waitForText(QStringLiteral("Rosa")));
        QVERIFY(use.waitFor([&] { return showsPicture(rowOf(QStringLiteral("Rosa"))); },
                            QStringLiteral("Rosa's picture in her row")));
        use.grab(QStringLiteral("crew"));
    }
};

TL_TEST_MAIN(TestCrewManagementUse)
#include "tst_crewmanagementuse.moc"
