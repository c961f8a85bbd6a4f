#include "TestMain.h"
#include "push/PushManager.h"
#include "shell/Navigation.h"
#include "shell/Router.h"

#include <QSignalSpy>
#include <QtTest>

// Which tabs and deep links a permission set opens: one table for the
// sidebar, tab switches and push deep links.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void gating_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("sidebar");
        QTest::addColumn<QStringList>("deepLinkTabs"); // certificate, queue_item, premises, task ("-": refused)

        QTest::newRow("none") << QStringList{} << QStringList{"overview"} << QStringList{"-", "-", "-", "-"};
        QTest::newRow("plants and certificates")
            << QStringList{"plants.read", "certificates.read"} << QStringList{"overview", "plants", "certificates"}
            << QStringList{"certificates", "-", "-", "-"};
        QTest::newRow("all five") << QStringList{"locations.read", "harvests.read", "compliance.read", "plants.read",
                                                 "certificates.read"}
                                  << QStringList{"overview", "spaces", "harvests", "queue", "plants", "certificates"}
                                  << QStringList{"certificates", "queue", "overview", "-"};
        QTest::newRow("queue and tasks") << QStringList{"compliance.read", "tasks.read"}
                                         << QStringList{"overview", "queue"}
                                         << QStringList{"-", "queue", "-", "overview"};
    }

    void gating()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, sidebar);
        QFETCH(QStringList, deepLinkTabs);
        const QSet<QString> set = Navigation::permissionSet(permissions);

        QStringList shown;
        for (AppTab tab : Navigation::visibleTabs(set))
            shown.append(Navigation::keyFor(tab));
        QCOMPARE(shown, sidebar);
        QVERIFY(!shown.contains(QStringLiteral("settings")));
        QVERIFY(Navigation::canOpen(AppTab::Settings, set));

        QStringList links;
        for (const char *kind : {"certificate", "queue_item", "premises", "task"}) {
            const auto target = Navigation::deepLinkTarget(*Navigation::deepLinkForKey(QLatin1String(kind)), set);
            links.append(target ? Navigation::keyFor(*target) : QStringLiteral("-"));
        }
        QCOMPARE(links, deepLinkTabs);
    }

    void routerRefusesTabsAndLinksThePermissionsDoNotOpen()
    {
        Router router;
        PushManager &push = PushManager::shared();
        router.setPermissions({QStringLiteral("plants.read")});
        router.rootWillShow();

        router.selectTab(QStringLiteral("queue"));
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        router.selectTab(QStringLiteral("plants"));
        QCOMPARE(router.tab(), QStringLiteral("plants"));
        router.selectTab(QString()); // a deselected sidebar row
        QCOMPARE(router.tab(), QStringLiteral("overview"));

        // A refused link is cleared unopened; an allowed one switches the tab.
        push.setPendingCertificateId(QStringLiteral("c1"));
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        QCOMPARE(push.pendingCertificateId(), QString());
        router.setPermissions({QStringLiteral("certificates.read")});
        push.setPendingCertificateId(QStringLiteral("c2"));
        QCOMPARE(router.tab(), QStringLiteral("certificates"));
        QCOMPARE(push.pendingCertificateId(), QStringLiteral("c2")); // the screen opens and clears it

        // Losing the permission of the shown tab leaves it.
        router.setPermissions({});
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        push.clearPendingDeepLinks();
        router.rootDidHide();
    }

    void coldLaunchRouting()
    {
        Router router;
        PushManager &push = PushManager::shared();
        router.setPermissions(
            {QStringLiteral("certificates.read"), QStringLiteral("compliance.read"), QStringLiteral("locations.read")});
        // Nothing pending: no link, the overview.
        QVERIFY(!router.rootWillShow());
        router.rootDidHide();

        // Both pending: the queue wins (selected last).
        push.setPendingCertificateId(QStringLiteral("c"));
        push.setPendingQueueItemId(QStringLiteral("q"));
        QVERIFY(router.rootWillShow());
        QCOMPARE(router.tab(), QStringLiteral("queue"));
        router.rootDidHide();
        push.clearPendingDeepLinks();

        // A farm link is left to the overview and stops the first-run covers.
        push.setPendingFarmId(QStringLiteral("f"));
        QVERIFY(router.rootWillShow());
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        QCOMPARE(push.pendingFarmId(), QStringLiteral("f"));
        router.rootDidHide();

        // A task link without tasks.read is dropped and counts as nothing.
        push.clearPendingDeepLinks();
        push.setPendingTaskId(QStringLiteral("t"));
        QVERIFY(!router.rootWillShow());
        QCOMPARE(push.pendingTaskId(), QString());
        router.rootDidHide();
    }

    // A click on a widget of the board opens the screen its figures come from,
    // at its root, when the permissions open it; one that arrives while signed
    // out waits for the signed-in root.
    void widgetClicksOpenTheirScreen()
    {
        Router router;
        QSignalSpy popped(&router, &Router::popToRootRequested);
        router.setPermissions({QStringLiteral("plants.read"), QStringLiteral("locations.read")});
        router.openWidgetRecord(QStringLiteral("PlantCensusWidget"));
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        QVERIFY(!router.rootWillShow());
        QCOMPARE(router.tab(), QStringLiteral("plants"));

        router.openWidgetRecord(QStringLiteral("DryingRoomWidget"));
        QCOMPARE(router.tab(), QStringLiteral("spaces"));
        QCOMPARE(popped.size(), 1);
        // Harvests are not this person's to see; an unknown kind is nothing.
        router.openWidgetRecord(QStringLiteral("HarvestSeasonWidget"));
        router.openWidgetRecord(QStringLiteral("NoSuchWidget"));
        QCOMPARE(router.tab(), QStringLiteral("spaces"));
        router.openWidgetRecord(QStringLiteral("FarmOverviewWidget"));
        QCOMPARE(router.tab(), QStringLiteral("overview"));

        // Shown once: the next time the root shows, the overview as always.
        router.rootDidHide();
        router.rootWillShow();
        QCOMPARE(router.tab(), QStringLiteral("overview"));
        router.rootDidHide();
    }

    void pushRequestsNameAModuleView()
    {
        Router router;
        QSignalSpy spy(&router, &Router::pushRequested);
        router.push(QStringLiteral("NoSuchView"));
        router.push(QStringLiteral("../etc/passwd"));
        QCOMPARE(spy.count(), 0);
    }
};

TL_TEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
