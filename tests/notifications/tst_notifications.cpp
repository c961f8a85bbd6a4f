#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Notifications/NotificationPreferencesViewModel.h"
#include "Notifications/NotificationsInboxViewModel.h"
#include "OrgFixture.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "push/DesktopNotices.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

#include <memory>

// The inbox, the preferences and the push registration against the local
// backend: a person sees and marks only their own notices, a failed preference
// save puts the switch back, device rows are written only under the signed-in
// person, and a certificate reminder that falls due reaches the inbox with the
// link that opens the certificate.
class TestNotifications : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_me;
    OrgFixture::Member m_other;
    QString m_farm;

    QJsonValue scalar(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        return db.scalar(sql, params);
    }
    void exec(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        db.exec(sql, params);
    }
    // `count` notices for `user`, the newest `unread` of them unread, a minute apart.
    void addNotices(const QString &user, int count, int unread, const QString &title)
    {
        exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body, read_at, "
                            "created_at) SELECT $1, $2, 'org_notice', $3 || ' ' || n, NULL, "
                            "CASE WHEN n > $5 THEN now() END, now() - n * interval '1 minute' "
                            "FROM generate_series(1, $4) n"),
             {m_me.orgId, user, title, count, unread});
    }
    std::unique_ptr<NotificationsInboxViewModel> loadedInbox()
    {
        auto inbox = std::make_unique<NotificationsInboxViewModel>();
        inbox->load();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!inbox->loading() && !inbox->busy(), 20000); }();
        return inbox;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Database &db = m_backend.database();
            m_me = OrgFixture::addOrganization(
                db, QStringLiteral("Noor"),
                {QStringLiteral("notifications.read"), QStringLiteral("certificates.read")});
            m_other = OrgFixture::addMember(db, m_me.orgId, QStringLiteral("Otto"),
                                            {QStringLiteral("notifications.read")}, QStringLiteral("Crew"));
            m_farm = OrgFixture::addFarm(db, m_me.orgId, QStringLiteral("Hillside"));
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_me.email, m_me.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        DesktopNotices::shared().stop();
        m_app.reset();
        m_backend.stop();
    }

    void init() { exec(QStringLiteral("DELETE FROM notifications")); }

    // Pages of 100, newest first; the unread count is that of the loaded pages
    // (it grows with the next page); another member's notices never show.
    void listsOwnNoticesPageByPage()
    {
        addNotices(m_me.userId, 130, 120, QStringLiteral("Mine"));
        addNotices(m_other.userId, 3, 3, QStringLiteral("Theirs"));
        const auto inbox = loadedInbox();
        QCOMPARE(inbox->errorText(), QString());
        QCOMPARE(inbox->notices()->count(), 100);
        QCOMPARE(inbox->items().first().title, QStringLiteral("Mine 1"));
        QCOMPARE(inbox->unreadCount(), 100);
        QCOMPARE(inbox->unreadLabel(), QStringLiteral("Unread (100)"));
        QVERIFY(inbox->hasMore());
        inbox->loadMore();
        QTRY_COMPARE_WITH_TIMEOUT(inbox->notices()->count(), 130, 20000);
        QVERIFY(!inbox->hasMore());
        QCOMPARE(inbox->unreadCount(), 120);
        for (const Notice &n : inbox->items())
            QVERIFY(n.title.startsWith(QLatin1String("Mine")));
        inbox->setFilter(QStringLiteral("unread"));
        QCOMPARE(inbox->notices()->count(), 120);
    }

    // Marking: in place, only after the backend accepted it, and only the caller's rows.
    void marksOneAndAll()
    {
        addNotices(m_me.userId, 3, 3, QStringLiteral("Mine"));
        addNotices(m_other.userId, 2, 2, QStringLiteral("Theirs"));
        const auto inbox = loadedInbox();
        QSignalSpy changed(inbox.get(), &NotificationsInboxViewModel::changed);
        QSignalSpy navigate(inbox.get(), &NotificationsInboxViewModel::navigate);
        inbox->setFilter(QStringLiteral("unread"));
        inbox->tap(0);
        QCOMPARE(navigate.count(), 1); // before the write is answered
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 20000);
        QCOMPARE(inbox->unreadCount(), 2);
        QCOMPARE(inbox->notices()->count(), 2); // the read one left the unread list
        QVERIFY(inbox->busyIds().isEmpty());

        inbox->setFilter(QStringLiteral("all"));
        const QString first = inbox->items().first().id;
        inbox->markRead(first, false); // back to unread: JSON null, not an empty text
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 20000);
        QCOMPARE(scalar(QStringLiteral("SELECT read_at IS NULL FROM notifications WHERE id = $1"), {first}).toBool(),
                 true);
        QCOMPARE(inbox->unreadCount(), 3);

        inbox->markAllRead();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 20000);
        QCOMPARE(inbox->unreadCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL AND user_id = $1"),
                        {m_me.userId})
                     .toInt(),
                 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL AND user_id = $1"),
                        {m_other.userId})
                     .toInt(),
                 2);

        // Another member's notice cannot be marked by id: nothing changes for them.
        const QString theirs =
            scalar(QStringLiteral("SELECT id FROM notifications WHERE user_id = $1 LIMIT 1"), {m_other.userId})
                .toString();
        inbox->markRead(theirs, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, 20000);
        QCOMPARE(scalar(QStringLiteral("SELECT read_at IS NULL FROM notifications WHERE id = $1"), {theirs}).toBool(),
                 true);
    }

    // More unread notices than the backend changes in one table write are all
    // marked, by one call.
    void marksAThousandsDeepInbox()
    {
        addNotices(m_me.userId, 5200, 5200, QStringLiteral("Mine"));
        addNotices(m_other.userId, 2, 2, QStringLiteral("Theirs"));
        const auto inbox = loadedInbox();
        QSignalSpy changed(inbox.get(), &NotificationsInboxViewModel::changed);
        inbox->markAllRead();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 60000);
        QCOMPARE(inbox->unreadCount(), 0);
        QCOMPARE(inbox->errorText(), QString());
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL AND user_id = $1"),
                        {m_me.userId})
                     .toInt(),
                 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL AND user_id = $1"),
                        {m_other.userId})
                     .toInt(),
                 2);
    }

    // A backend whose policies keep the notices unread (the hosted service
    // answers an update its policy hides with no rows and no error): the
    // marking says so after its one call, and the inbox shows what the backend
    // holds.
    void markAllStopsWhenAWriteChangesNothing()
    {
        addNotices(m_me.userId, 3, 3, QStringLiteral("Mine"));
        const auto inbox = loadedInbox();
        QJsonArray held;
        for (const Notice &n : inbox->items()) {
            QJsonObject row;
            row.insert(QStringLiteral("id"), n.id);
            row.insert(QStringLiteral("kind"), QStringLiteral("org_notice"));
            row.insert(QStringLiteral("title"), n.title);
            row.insert(QStringLiteral("read_at"), QJsonValue::Null);
            row.insert(QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00.000000+00:00"));
            held.append(row);
        }
        int writes = 0;
        RecordingServer server;
        server.setHandler([&](const RecordingServer::Request &r) {
            if (r.method == "POST" && r.path.endsWith("/rpc/mark_notifications_read")) {
                ++writes;
                return RecordingServer::json(200, R"({"marked":0,"left":3})");
            }
            if (r.method == "PATCH") {
                ++writes;
                return RecordingServer::json(200, "[]");
            }
            return RecordingServer::json(200, QJsonDocument(held).toJson(QJsonDocument::Compact));
        });
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        inbox->markAllRead();
        const bool ended =
            QTest::qWaitFor([&] { return (!inbox->markingAll() && !inbox->busy()) || writes > 3; }, 20000);
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        QVERIFY2(ended, "the marking never ended");
        QCOMPARE(writes, 1);
        QCOMPARE(inbox->errorText(), QStringLiteral("Some notifications could not be marked read. You may no longer "
                                                    "have access to them."));
        QCOMPARE(inbox->unreadCount(), 3);
        QVERIFY(!inbox->markingAll());
    }

    // Against the local backend, a rule that keeps some notices unread: the
    // others are marked, and the inbox says the rest stayed unread.
    void markAllEndsOnARefusedWrite()
    {
        addNotices(m_me.userId, 3, 3, QStringLiteral("Open"));
        addNotices(m_me.userId, 2, 2, QStringLiteral("Locked"));
        exec(QStringLiteral("CREATE FUNCTION public.test_keep_locked() RETURNS trigger LANGUAGE plpgsql AS $$ "
                            "BEGIN IF OLD.title LIKE 'Locked%' THEN RETURN NULL; END IF; RETURN NEW; END $$"));
        exec(QStringLiteral("CREATE TRIGGER test_keep_locked BEFORE UPDATE ON notifications FOR EACH ROW "
                            "EXECUTE FUNCTION public.test_keep_locked()"));
        const auto inbox = loadedInbox();
        inbox->markAllRead();
        const bool ended = QTest::qWaitFor([&] { return !inbox->markingAll() && !inbox->busy(); }, 20000);
        exec(QStringLiteral("DROP TRIGGER test_keep_locked ON notifications"));
        exec(QStringLiteral("DROP FUNCTION public.test_keep_locked()"));
        QVERIFY(ended);
        QVERIFY(!inbox->errorText().isEmpty());
        QCOMPARE(inbox->unreadCount(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL")).toInt(), 2);
    }

    // A notice read elsewhere (another device, the overview) while "Mark all
    // read" writes is no refusal: every notice ends read and no error shows.
    void markAllMeetsANoticeReadElsewhere()
    {
        addNotices(m_me.userId, 3, 3, QStringLiteral("Mine"));
        const auto inbox = loadedInbox();
        QSignalSpy changed(inbox.get(), &NotificationsInboxViewModel::changed);
        const QString elsewhere =
            scalar(QStringLiteral("SELECT id FROM notifications WHERE user_id = $1 ORDER BY id LIMIT 1"), {m_me.userId})
                .toString();
        Database other(m_backend.databaseUrl());
        auto reading = std::make_unique<Database::Transaction>(other);
        QCOMPARE(other.exec(QStringLiteral("UPDATE notifications SET read_at = now() WHERE id = $1"), {elsewhere}), 1);
        inbox->markAllRead();
        // The marking's write waits for that reading to end.
        QTRY_VERIFY_WITH_TIMEOUT(scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                       "current_database() AND wait_event_type = 'Lock'"))
                                         .toInteger() > 0,
                                 20000);
        reading->commit();
        QVERIFY(QTest::qWaitFor([&] { return !inbox->markingAll() && !inbox->busy(); }, 20000));
        QCOMPARE(inbox->errorText(), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inbox->unreadCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM notifications WHERE read_at IS NULL AND user_id = $1"),
                        {m_me.userId})
                     .toInt(),
                 0);
    }

    // A failed reload keeps the rows and shows the line; the next good load clears it.
    void failedLoadKeepsRows()
    {
        addNotices(m_me.userId, 2, 1, QStringLiteral("Mine"));
        const auto inbox = loadedInbox();
        QCOMPARE(inbox->notices()->count(), 2);
        exec(QStringLiteral("REVOKE SELECT ON notifications FROM authenticated"));
        inbox->load();
        QTRY_VERIFY_WITH_TIMEOUT(!inbox->loading() && !inbox->busy(), 20000);
        exec(QStringLiteral("GRANT SELECT ON notifications TO authenticated"));
        QVERIFY(!inbox->errorText().isEmpty());
        QCOMPARE(inbox->notices()->count(), 2);
        inbox->load();
        QTRY_VERIFY_WITH_TIMEOUT(!inbox->loading() && !inbox->busy(), 20000);
        QCOMPARE(inbox->errorText(), QString());
    }

    // No row means every channel on; a switch saves the whole row; a refused save
    // puts the switch back and says so; only the caller's own rows are read.
    void preferencesSaveAndRevert()
    {
        exec(QStringLiteral("INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email, "
                            "push) VALUES ($1, $2, 'org_notice', false, false, false)"),
             {m_me.orgId, m_other.userId});
        NotificationPreferencesViewModel prefs;
        prefs.load();
        QTRY_VERIFY_WITH_TIMEOUT(!prefs.loading() && !prefs.busy(), 20000);
        QCOMPARE(prefs.errorText(), QString());
        QVERIFY(prefs.state(QStringLiteral("org_notice")).email); // another member's row is not taken for mine

        prefs.setChannel(QStringLiteral("certificate_expiration"), QStringLiteral("push"), false);
        QVERIFY(!prefs.state(QStringLiteral("certificate_expiration")).push); // at once
        QCOMPARE(prefs.busyKey(), QStringLiteral("certificate_expiration"));
        QTRY_VERIFY_WITH_TIMEOUT(prefs.busyKey().isEmpty() && !prefs.busy(), 20000);
        QCOMPARE(scalar(QStringLiteral("SELECT format('%s/%s/%s', in_app, email, push) FROM notification_preferences "
                                       "WHERE user_id = $1 AND kind = 'certificate_expiration'"),
                        {m_me.userId})
                     .toString(),
                 QStringLiteral("t/t/f"));

        exec(QStringLiteral("ALTER TABLE notification_preferences ADD CONSTRAINT refuse_for_test "
                            "CHECK (kind <> 'water_report_due' OR email)"));
        prefs.setChannel(QStringLiteral("water_report_due"), QStringLiteral("email"), false);
        QTRY_VERIFY_WITH_TIMEOUT(prefs.busyKey().isEmpty() && !prefs.busy(), 20000);
        exec(QStringLiteral("ALTER TABLE notification_preferences DROP CONSTRAINT refuse_for_test"));
        QVERIFY(prefs.state(QStringLiteral("water_report_due")).email);
        QVERIFY(prefs.errorText().startsWith(QStringLiteral("Couldn't save that change — reverted. (")));
    }

    // The device row: under the signed-in person, once per device, token as hex;
    // nothing without a session. Revoking hides it from the list.
    void deviceRowsAndRevoke()
    {
        PushManager::shared().setOrgId(m_me.orgId);
        awaitTask(PushManager::shared().upsertDevice(
            {{QStringLiteral("apns_token"), PushManager::tokenHex(QByteArray::fromHex("0aff00"))}}));
        awaitTask(PushManager::shared().upsertDevice({{QStringLiteral("apns_token"), QStringLiteral("beef")}}));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM devices WHERE user_id = $1"), {m_me.userId}).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT apns_token || '/' || platform || '/' || organization_id FROM devices "
                                       "WHERE user_id = $1"),
                        {m_me.userId})
                     .toString(),
                 QStringLiteral("beef/") + PushManager::platformTag() + u'/' + m_me.orgId);

        NotificationPreferencesViewModel prefs;
        prefs.load();
        QTRY_VERIFY_WITH_TIMEOUT(!prefs.loading() && !prefs.busy(), 20000);
        QVERIFY(prefs.showDevices());
        QCOMPARE(prefs.devices()->count(), 1);
        prefs.revoke(prefs.devices()->get(0).value(QStringLiteral("id")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(prefs.devices()->count(), 0, 20000);
        QCOMPARE(scalar(QStringLiteral("SELECT revoked_at IS NOT NULL FROM devices WHERE user_id = $1"), {m_me.userId})
                     .toBool(),
                 true);
    }

    // A certificate reminder falls due: it reaches the inbox with its link, the
    // desktop watcher announces it, and its payload routes to the certificate.
    void dueCertificateReachesTheInbox()
    {
        DesktopNotices::shared().start(m_me.orgId);
        awaitTask(DesktopNotices::shared().poll()); // primes: what exists now is not announced
        QSignalSpy arrived(&DesktopNotices::shared(), &DesktopNotices::arrived);

        const QString cert = Database::newId();
        exec(QStringLiteral("INSERT INTO certificates (id, organization_id, premises_id, kind, title, expiration_date, "
                            "reminder_intervals_days) VALUES ($1, $2, $3, 'license', 'Cultivation license', "
                            "current_date + 3, '{7}')"),
             {cert, m_me.orgId, m_farm});
        // The gateway's own timer may have been first; either way the reminder exists once.
        scalar(QStringLiteral("SELECT public.send_due_reminders()"));

        const auto inbox = loadedInbox();
        QCOMPARE(inbox->items().size(), 1); // the other member lacks certificates.read
        const Notice notice = inbox->items().first();
        QCOMPARE(notice.kind, QStringLiteral("certificate_expiration"));
        QCOMPARE(notice.title, QStringLiteral("Cultivation license expires in 3 days"));
        QCOMPARE(notice.entity_id.value_or(QString()), cert);

        awaitTask(DesktopNotices::shared().poll());
        QCOMPARE(arrived.count(), 1);
        const QJsonObject payload = arrived.first().at(3).toJsonObject();
        PushManager::shared().clearPendingDeepLinks();
        PushManager::shared().handlePayload(payload);
        QCOMPARE(PushManager::shared().pendingCertificateId(), cert);
        PushManager::shared().clearPendingDeepLinks();
        DesktopNotices::shared().stop();
    }
};

TL_TEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
