#include "AwaitTask.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "WidgetSnapshotStore.h"
#include "WidgetSnapshotTypes.h"
#include "backend/MemorySecretStore.h"
#include "backend/Session.h"
#include "backend/SupabaseClient.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

// The widget store keeps only answers of the refresh that is still current:
// nothing after a sign-out cleared it, and the last farm asked for when answers
// arrive out of order.
class TestWidgetSnapshots : public QObject
{
    Q_OBJECT

    RecordingServer *m_server = nullptr;
    std::shared_ptr<MemorySecretStore> m_store = std::make_shared<MemorySecretStore>();

    void signInAs(const QString &userId)
    {
        const Session s{QStringLiteral("token-") + userId, QStringLiteral("refresh-") + userId,
                        QDateTime::currentDateTimeUtc().addSecs(3600), userId, userId + QStringLiteral("@example.com")};
        m_store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(SupabaseClient::shared().restore()));
    }
    static WidgetSnapshotService &service() { return WidgetSnapshotService::shared(); }

    // Answers for farm "slow" after 300 ms, for any other farm at once; the
    // answer's tag count names the farm it was asked for.
    static qint64 farmNumber(const QString &farm)
    {
        return farm == QLatin1String("north") ? 1 : farm == QLatin1String("south") ? 2 : 3;
    }
    void answerPerFarm()
    {
        m_server->setHandler([](const RecordingServer::Request &r) {
            const QJsonObject params = QJsonDocument::fromJson(r.body).object();
            const QString farm = params.value(QStringLiteral("p_premises")).toString();
            // A farm whose tags this person may not read: the answer leaves them out.
            if (farm == QLatin1String("untagged"))
                return RecordingServer::json(200, "{}");
            const QJsonObject tags{{QStringLiteral("available"), farmNumber(farm)},
                                   {QStringLiteral("assigned"), 0},
                                   {QStringLiteral("damaged"), 0},
                                   {QStringLiteral("missing"), 0},
                                   {QStringLiteral("low_stock_threshold"), 0},
                                   {QStringLiteral("updated_at"), QStringLiteral("2026-12-01T10:00:00.000000+00:00")}};
            RecordingServer::Response response = RecordingServer::json(
                200,
                QJsonDocument(QJsonObject{{QStringLiteral("tag_inventory"), tags}}).toJson(QJsonDocument::Compact));
            if (farm == QLatin1String("slow"))
                response.delayMs = 300;
            return response;
        });
    }
    static QString storedFarm()
    {
        const auto stored = WidgetSnapshotStore::load<TagInventorySnapshot>();
        if (!stored)
            return {};
        return stored->available == 1   ? QStringLiteral("north")
               : stored->available == 2 ? QStringLiteral("south")
                                        : QStringLiteral("slow");
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_server = new RecordingServer(this);
        SupabaseClient::configureShared(m_server->url(), QStringLiteral("sb_publishable_test"));
        SupabaseClient::shared().setSecretStore(m_store);
        answerPerFarm();
    }
    void init()
    {
        signInAs(QStringLiteral("user-a"));
        service().clearAll();
        m_server->clear();
    }

    void stores()
    {
        awaitTask(service().refresh(QStringLiteral("org"), QStringLiteral("north")));
        QCOMPARE(storedFarm(), QStringLiteral("north"));
    }

    // A farm whose answer leaves the tags out shows none, not the earlier farm's.
    void anAnswerWithoutAMemberRemovesTheStoredOne()
    {
        awaitTask(service().refresh(QStringLiteral("org"), QStringLiteral("north")));
        QCOMPARE(storedFarm(), QStringLiteral("north"));
        awaitTask(service().refresh(QStringLiteral("org"), QStringLiteral("untagged")));
        QCOMPARE(storedFarm(), QString());
    }

    void clearedDuringTheRequest()
    {
        auto pending = service().refresh(QStringLiteral("org"), QStringLiteral("slow"));
        QTRY_COMPARE(m_server->requests().size(), 1);
        service().clearAll();
        awaitTask(std::move(pending));
        QCOMPARE(storedFarm(), QString());
    }

    void anotherUserSignedInDuringTheRequest()
    {
        auto pending = service().refresh(QStringLiteral("org"), QStringLiteral("slow"));
        QTRY_COMPARE(m_server->requests().size(), 1);
        signInAs(QStringLiteral("user-b"));
        awaitTask(std::move(pending));
        QCOMPARE(storedFarm(), QString());
    }

    void overtakenByAnotherFarm()
    {
        auto first = service().refresh(QStringLiteral("org"), QStringLiteral("slow"));
        auto second = service().refresh(QStringLiteral("org"), QStringLiteral("south"));
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(storedFarm(), QStringLiteral("south"));
    }
};

TL_TEST_GUILESS_MAIN(TestWidgetSnapshots)
#include "tst_widgetsnapshots.moc"
