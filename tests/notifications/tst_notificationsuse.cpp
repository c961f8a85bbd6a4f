#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "shell/AppModel.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

// The notification inbox as the demo owner uses it: opened from the bell on the
// overview, filtered to unread notices, one marked unread and all marked read,
// the preferences sheet opened and a switch moved, a device below its fold
// removed, a notice opened on its queue
// entry, and the inbox and the sheet read at a narrow and a wide window.
class TestNotificationsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openInbox()
    {
        if (use.findNow(QStringLiteral("Team meeting on Friday")))
            return true;
        return use.openTab(QStringLiteral("overview")) && use.click(QStringLiteral("Notifications")) &&
               use.waitForText(QStringLiteral("Team meeting on Friday"));
    }
    // The notice row showing `title` now, or null.
    QQuickItem *noticeRow(const QString &title)
    {
        QQuickItem *item = use.findNow(title);
        while (item && !QString::fromLatin1(item->metaObject()->className()).contains(u"NoticeRow"))
            item = item->parentItem();
        return item;
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // The unread filter, chosen while the notices below the last one shown
    // are still being made (the inbox opened in a tall window, then made
    // shorter), warns nothing: "All" then "Unread" at several heights, the
    // filter coming at one moment after another of that background work.
    void filtersWhileRowsAreMade()
    {
        const auto restore = qScopeGuard([this] {
            use.click(QStringLiteral("All"));
            use.resize(QSize(1100, 760));
        });
        QVERIFY(use.resize(QSize(1100, 1400)));
        QVERIFY(openInbox());
        for (int height : {560, 640, 760}) {
            QVERIFY(use.resize(QSize(1100, height)));
            for (int wait = 0; wait <= 40; wait += 4) {
                QVERIFY(use.click(QStringLiteral("All")));
                QTest::qWait(wait);
                QVERIFY(use.click(QRegularExpression(QStringLiteral("^Unread \\(\\d+\\)$"))));
            }
        }
        QVERIFY(use.waitForGone(QStringLiteral("Team meeting on Friday")));
        QVERIFY(use.find(QStringLiteral("An entry is waiting for verification")));
    }

    void filtersAndMarks()
    {
        QVERIFY(openInbox());
        QVERIFY(use.waitForText(QStringLiteral("An entry is waiting for verification")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Unread \\(\\d+\\)$"))));
        QVERIFY(use.waitForGone(QStringLiteral("Team meeting on Friday")));
        QVERIFY(use.find(QStringLiteral("An entry is waiting for verification")));
        QVERIFY(use.click(QStringLiteral("All")));
        QVERIFY(use.waitForText(QStringLiteral("Team meeting on Friday")));

        // The read notice back to unread: its button then offers "Read".
        QVERIFY(use.click(QStringLiteral("Unread"), noticeRow(QStringLiteral("Team meeting on Friday"))));
        QVERIFY(use.waitFor(
            [&] {
                QQuickItem *row = noticeRow(QStringLiteral("Team meeting on Friday"));
                return row && use.findNow(QStringLiteral("Read"), row);
            },
            QStringLiteral("the meeting notice is unread again")));

        QVERIFY(use.click(QStringLiteral("Mark all read")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark all read")));
        QVERIFY(use.find(QStringLiteral("Unread"))); // the segment without a count
    }

    void preferencesSheet()
    {
        QVERIFY(openInbox());
        QVERIFY(use.click(QStringLiteral("Notification preferences")));
        QVERIFY(use.waitForText(QStringLiteral("Notify me about")));
        QVERIFY(use.waitForText(QStringLiteral("Certificate & license expirations")));
        QVERIFY(use.click(QStringLiteral("In-app")));
        use.settle();
        QVERIFY(use.waitFor([&] { return !use.findNow(QStringLiteral("Couldn't save that change — reverted.")); },
                            QStringLiteral("the change saved")));
        use.grab(QStringLiteral("preferences"));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Notify me about")));
    }

    // The devices sit below the fold of the sheet: scrolled to, one is removed
    // and stops being listed; the other stays.
    void preferencesDeviceList()
    {
        Database db(use.backend().databaseUrl());
        for (const auto &[identifier, name, hoursAgo] :
             {std::tuple{"use-tablet", "Greenhouse tablet", 2}, std::tuple{"use-laptop", "Office laptop", 30}})
            db.exec(QStringLiteral("INSERT INTO public.devices (user_id, device_identifier, platform, display_name, "
                                   "last_seen_at, organization_id) SELECT id, $1, 'linux', $2, "
                                   "now() - make_interval(hours => $3::int), $4::uuid FROM auth.users "
                                   "WHERE email = $5 ON CONFLICT DO NOTHING"),
                    {QString::fromLatin1(identifier), QString::fromLatin1(name), hoursAgo, use.app()->orgId(),
                     use.email(DemoUser::Owner)});
        QVERIFY(openInbox());
        QVERIFY(use.click(QStringLiteral("Notification preferences")));
        QVERIFY(use.waitForText(QStringLiteral("Notify me about")));
        QVERIFY(use.waitForText(QStringLiteral("Office laptop")));
        QQuickItem *tablet = use.find(QStringLiteral("Greenhouse tablet"));
        QVERIFY(tablet);
        QVERIFY(use.click(QStringLiteral("Remove"), tablet->parentItem()->parentItem()));
        QVERIFY(use.waitForGone(QStringLiteral("Greenhouse tablet")));
        QVERIFY(use.find(QStringLiteral("Office laptop")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Notify me about")));
    }

    // A notice that came while the inbox was out of view shows when it comes
    // back; one that came while it shows appears with F5 (or Ctrl+R), also
    // with pages of other tabs alive; a device added elsewhere appears in the
    // preferences sheet with Ctrl+R.
    void reloadsWhenShownAgainAndOnRefreshKeys()
    {
        Database db(use.backend().databaseUrl());
        const auto notice = [&](const QString &title) {
            db.exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title) SELECT $1::uuid, "
                                   "id, 'org_notice', $2 FROM auth.users WHERE email = $3"),
                    {use.app()->orgId(), title, use.email(DemoUser::Owner)});
        };
        QVERIFY(openInbox());
        notice(QStringLiteral("Water meter read due"));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForText(QStringLiteral("Water meter read due")));

        notice(QStringLiteral("Dry room check at noon"));
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(QStringLiteral("Dry room check at noon")));

        QVERIFY(use.click(QStringLiteral("Notification preferences")));
        QVERIFY(use.waitForText(QStringLiteral("Notify me about")));
        db.exec(QStringLiteral("INSERT INTO public.devices (user_id, device_identifier, platform, display_name, "
                               "last_seen_at, organization_id) SELECT id, 'use-refresh', 'linux', 'Shed kiosk', now(), "
                               "$1::uuid FROM auth.users WHERE email = $2 ON CONFLICT DO NOTHING"),
                {use.app()->orgId(), use.email(DemoUser::Owner)});
        QVERIFY(use.press(Qt::Key_R, Qt::ControlModifier));
        QVERIFY(use.waitForText(QStringLiteral("Shed kiosk")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Notify me about")));
    }

    // A queue notice opens the queue on its entry.
    void opensTheNoticeRecord()
    {
        QVERIFY(openInbox());
        QVERIFY(use.click(QStringLiteral("An entry is waiting for verification")));
        QVERIFY(use.waitForText(QStringLiteral("Verification Required")));
    }

    // A notice whose farm was deleted elsewhere: tapped, it closes the inbox (Back
    // no longer returns to it) and the dashboard says what became of the farm.
    void aNoticeOfAFarmGoneClosesTheInboxAndSaysSo()
    {
        Database db(use.backend().databaseUrl());
        const QString title = QStringLiteral("Water report due at a farm since deleted");
        db.exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, "
                               "entity_id) SELECT organization_id, user_id, 'water_report_due', $1, 'Due this week.', "
                               "'premises', gen_random_uuid()::text FROM notifications WHERE kind = "
                               "'water_report_due' LIMIT 1"),
                {title});
        const auto putBack =
            qScopeGuard([&] { db.exec(QStringLiteral("DELETE FROM notifications WHERE title = $1"), {title}); });
        QVERIFY(openInbox());
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.click(title));
        QVERIFY(use.waitForText(QStringLiteral("That farm from your notification is no longer available.")));
        QVERIFY(use.waitForGone(QStringLiteral("Team meeting on Friday")));
        QCOMPARE(use.count(QStringLiteral("Back")), 0);
    }

    void fitsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1000);
    }
    void fitsTheWindow()
    {
        QFETCH(QSize, size);
        QVERIFY(openInbox());
        QVERIFY(use.resize(size));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 760)); });
        QVERIFY(use.waitForText(QStringLiteral("Team meeting on Friday")));
        QVERIFY(use.fits());
        use.grab(QStringLiteral("inbox"));
        QVERIFY(use.click(QStringLiteral("Notification preferences")));
        QVERIFY(use.waitForText(QStringLiteral("Notify me about")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Notify me about")));
    }
};

TL_TEST_MAIN(TestNotificationsUse)
#include "tst_notificationsuse.moc"
