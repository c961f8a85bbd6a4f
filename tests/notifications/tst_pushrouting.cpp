#include "Notifications/NoticeListModel.h"
#include "Notifications/NotificationRules.h"
#include "TestMain.h"
#include "push/DesktopNotices.h"
#include "push/PushManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

// A tapped notification's payload becomes exactly one pending link, in the
// order queue item, certificate, task, farm; tokens and device identifiers
// have their one written form; the inbox's kinds and the unread label.
class TestPushRouting : public QObject
{
    Q_OBJECT

    static QString pending()
    {
        const PushManager &p = PushManager::shared();
        return QStringLiteral("q=%1 c=%2 t=%3 f=%4")
            .arg(p.pendingQueueItemId(), p.pendingCertificateId(), p.pendingTaskId(), p.pendingFarmId());
    }

private slots:
    void init() { PushManager::shared().clearPendingDeepLinks(); }

    void payloadRoutes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("after");
        QTest::newRow("queue wins over certificate") << ""
                                                     << R"({"certificate_id":"C","queue_item_id":"Q"})"
                                                     << "q=Q c= t= f=";
        QTest::newRow("farm alone") << ""
                                    << R"({"premises_id":"F"})"
                                    << "q= c= t= f=F";
        QTest::newRow("task wins over farm") << ""
                                             << R"({"task_id":"T","premises_id":"F"})"
                                             << "q= c= t=T f=";
        QTest::newRow("certificate wins over task") << ""
                                                    << R"({"task_id":"T","certificate_id":"C"})"
                                                    << "q= c=C t= f=";
        QTest::newRow("a number is no id") << ""
                                           << R"({"certificate_id":42})"
                                           << "q= c= t= f=";
        QTest::newRow("a number yields to a later key") << ""
                                                        << R"({"queue_item_id":7,"task_id":"T"})"
                                                        << "q= c= t=T f=";
        QTest::newRow("an object is no id") << ""
                                            << R"({"premises_id":{"id":"F"}})"
                                            << "q= c= t= f=";
        QTest::newRow("a second push replaces the first") << R"({"certificate_id":"C"})"
                                                          << R"({"premises_id":"F"})"
                                                          << "q= c= t= f=F";
        QTest::newRow("no known key keeps the first") << R"({"certificate_id":"C"})"
                                                      << R"({"plant_id":"P"})"
                                                      << "q= c=C t= f=";
        QTest::newRow("null keeps the first") << R"({"task_id":"T"})"
                                              << R"({"queue_item_id":null})"
                                              << "q= c= t=T f=";
    }
    void payloadRoutes()
    {
        QFETCH(QString, before);
        QFETCH(QString, payload);
        QFETCH(QString, after);
        if (!before.isEmpty())
            PushManager::shared().handlePayload(QJsonDocument::fromJson(before.toUtf8()).object());
        PushManager::shared().handlePayload(QJsonDocument::fromJson(payload.toUtf8()).object());
        QCOMPARE(pending(), after);
    }

    // Sign-out and session expiry clear every pending link.
    void clearingEmptiesAll()
    {
        PushManager::shared().handlePayload({{QStringLiteral("queue_item_id"), QStringLiteral("Q")}});
        QSignalSpy spy(&PushManager::shared(), &PushManager::pendingQueueItemIdChanged);
        PushManager::shared().clearPendingDeepLinks();
        QCOMPARE(pending(), QStringLiteral("q= c= t= f="));
        QCOMPARE(spy.count(), 1);
    }

    void tokenAndDevice()
    {
        QCOMPARE(PushManager::tokenHex(QByteArray::fromHex("0aff00")), QStringLiteral("0aff00"));
        QCOMPARE(PushManager::tokenHex(QByteArray::fromHex("DEADBEEF")), QStringLiteral("deadbeef"));
        const QString id = PushManager::deviceIdentifier("4c4c4544004d3510");
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch());
        QCOMPARE(PushManager::deviceIdentifier("4c4c4544004d3510"), id); // stable
        QVERIFY(!id.contains(QStringLiteral("4C4C4544004D3510")));       // the machine id itself never leaves
        QVERIFY(PushManager::deviceIdentifier("another machine") != id);
        QCOMPARE(PushManager::deviceIdentifier(QByteArray()), QStringLiteral("unknown-device"));
    }

    // With no session bus (offscreen tests) there is nothing to show on, quietly.
    void noNotificationServiceIsQuiet()
    {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("a session bus is present here");
        QVERIFY(!DesktopNotices::serviceAvailable());
    }

    void kindsAndLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tint");
        QTest::newRow("notice") << "org_notice"
                                << "megaphone.fill"
                                << "mora";
        QTest::newRow("certificate") << "certificate_expiration"
                                     << "checkmark.seal.fill"
                                     << "amber";
        QTest::newRow("water") << "water_report_due"
                               << "drop.fill"
                               << "water";
        QTest::newRow("queue") << "metrc_queue"
                               << "checklist"
                               << "amber";
        QTest::newRow("nudge") << "tag_request_nudge"
                               << "tag.fill"
                               << "mora";
        QTest::newRow("unknown") << "harvest_ready"
                                 << "bell"
                                 << "mora";
    }
    void kindsAndLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, symbol);
        QFETCH(QString, tint);
        QCOMPARE(NotificationRules::symbol(kind), symbol);
        QCOMPARE(NotificationRules::tint(kind), tint);
    }

    void unreadLabelAndDevices()
    {
        QCOMPARE(NotificationRules::unreadLabel(QStringLiteral("Unread"), 0), QStringLiteral("Unread"));
        QCOMPARE(NotificationRules::unreadLabel(QStringLiteral("No leídas"), 3), QStringLiteral("No leídas (3)"));
        QCOMPARE(NotificationRules::deviceName(std::nullopt, QStringLiteral("web")), QStringLiteral("Web browser"));
        QCOMPARE(NotificationRules::deviceSymbol(QStringLiteral("web")), QStringLiteral("globe"));
        QCOMPARE(NotificationRules::deviceName(std::nullopt, QStringLiteral("android")), QStringLiteral("iPhone"));
        QCOMPARE(NotificationRules::deviceSymbol(QStringLiteral("linux")), QStringLiteral("desktopcomputer"));
        QCOMPARE(NotificationRules::deviceName(QStringLiteral("Barn laptop"), QStringLiteral("mac")),
                 QStringLiteral("Barn laptop"));
    }

    // The inbox's time line, in English and Spanish, as the row shows it.
    void relativeTimes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        const qint64 day = 86400;
        QTest::newRow("en now") << "en" << qint64(0) << "now";
        QTest::newRow("en seconds") << "en" << qint64(42) << "42 seconds ago";
        QTest::newRow("en minute") << "en" << qint64(60) << "1 minute ago";
        QTest::newRow("en hours") << "en" << qint64(3 * 3600 + 5) << "3 hours ago";
        QTest::newRow("en yesterday") << "en" << day + 10 << "yesterday";
        QTest::newRow("en days") << "en" << 4 * day << "4 days ago";
        QTest::newRow("en last week") << "en" << 8 * day << "last week";
        QTest::newRow("en weeks") << "en" << 20 * day << "2 weeks ago";
        QTest::newRow("en months") << "en" << 70 * day << "2 months ago";
        QTest::newRow("en last year") << "en" << 400 * day << "last year";
        QTest::newRow("es now") << "es" << qint64(0) << "ahora";
        QTest::newRow("es minutes") << "es" << qint64(300) << "hace 5 minutos";
        QTest::newRow("es hour") << "es" << qint64(3600) << "hace 1 hora";
        QTest::newRow("es yesterday") << "es" << day << "ayer";
        QTest::newRow("es days") << "es" << 3 * day << "hace 3 días";
        QTest::newRow("es last week") << "es" << 7 * day << "la semana pasada";
        QTest::newRow("es last month") << "es" << 31 * day << "el mes pasado";
        QTest::newRow("es years") << "es" << 800 * day << "hace 2 años";
    }
    void relativeTimes()
    {
        QFETCH(QString, language);
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 12, 14), QTime(20, 0), Qt::UTC);
        Notice n;
        n.id = QStringLiteral("1");
        n.kind = QStringLiteral("org_notice");
        n.title = QStringLiteral("T");
        n.created_at = now.addSecs(-secondsAgo);
        NoticeListModel list;
        list.setRows({n});
        list.setNow(now, language);
        QCOMPARE(list.data(list.index(0), NoticeListModel::TimeRole).toString(), text);
    }

    // A notice that lacks created_at or carries a date in no backend form is refused.
    void noticeDecoding()
    {
        const auto decodes = [](const char *json) {
            try {
                Notice::fromJson(QJsonDocument::fromJson(json).object());
                return true;
            } catch (const std::exception &) {
                return false;
            }
        };
        QVERIFY(
            decodes(R"({"id":"1","kind":"org_notice","title":"T","created_at":"2026-12-01T10:00:00.000000+00:00"})"));
        QVERIFY(!decodes(R"({"id":"1","kind":"org_notice","title":"T"})"));
        QVERIFY(!decodes(R"({"id":"1","kind":"org_notice","title":"T","created_at":"yesterday"})"));
    }
};

TL_TEST_GUILESS_MAIN(TestPushRouting)
#include "tst_pushrouting.moc"
