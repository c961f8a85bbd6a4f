// "Crew & devices" as an owner opens it from the overview's menu: an operator
// with a picture shows it in their row, one without shows their initials.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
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

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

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
