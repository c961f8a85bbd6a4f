// The tag lookup's reads as they reach the server: five steps in order, each
// one row at most, typed wildcards matched as text.
#include "AwaitTask.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/Session.h"
#include "backend/SupabaseClient.h"
#include "tags/TagLookup.h"

#include <QTest>

namespace {
const QString kPlantSelect = QStringLiteral(
    "id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,lot:plant_lots(official_uid)");
const QString kLotSelect = QStringLiteral(
    "id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,lot:plant_lots!inner(official_uid)");
const QByteArray kPlantRow =
    R"([{"id":"p-1","official_uid":"AB100","lifecycle_stage":"flowering","premises_id":"f-1","location_id":null,"planting_date":null,"lot":null}])";

using Items = QList<QPair<QString, QString>>;
Items step(const QString &select, const QString &column, const QString &value)
{
    return {{QStringLiteral("select"), select},
            {QStringLiteral("organization_id"), QStringLiteral("eq.org-1")},
            {column, value},
            {QStringLiteral("limit"), QStringLiteral("1")}};
}
} // namespace

class TestTagLookup : public QObject
{
    Q_OBJECT
    RecordingServer *m_server = nullptr;

    // Answers the n-th read (0-based) with a plant, the others with no rows;
    // `failAt` answers that read with a server error.
    void answer(int foundAt, int failAt = -1)
    {
        m_server->setHandler([this, foundAt, failAt](const RecordingServer::Request &) {
            const int n = int(m_server->requests().size()) - 1;
            if (n == failAt)
                return RecordingServer::json(500, R"({"message":"boom","code":"XX000"})");
            return RecordingServer::json(200, n == foundAt ? kPlantRow : QByteArray("[]"));
        });
    }
    QList<Items> reads() const
    {
        QList<Items> out;
        for (const auto &r : m_server->requests())
            out.append(r.queryItems());
        return out;
    }

private slots:
    void init()
    {
        delete m_server;
        m_server = new RecordingServer(this);
        SupabaseClient::configureShared(m_server->url(), QStringLiteral("sb_publishable_test"));
        auto store = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(store);
        const Session s{QStringLiteral("tok"), QStringLiteral("ref"), QDateTime::currentDateTimeUtc().addSecs(3600),
                        QStringLiteral("user-1"), QStringLiteral("grower@example.com")};
        store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(SupabaseClient::shared().restore()));
    }

    void fiveReadsInOrder()
    {
        answer(-1);
        const auto found = awaitTask(TagLookup::findPlant(QStringLiteral("AB01"), QStringLiteral("org-1")));
        QVERIFY(!found);
        const QList<Items> expected{
            step(kPlantSelect, "official_uid", "eq.AB01"),   step(kPlantSelect, "official_uid", "ilike.%AB01"),
            step(kLotSelect, "lot.official_uid", "eq.AB01"), step(kLotSelect, "lot.official_uid", "ilike.%AB01"),
            step(kPlantSelect, "internal_code", "eq.ab01"),
        };
        QCOMPARE(reads(), expected);
        for (const auto &r : m_server->requests())
            QCOMPARE(r.path, QByteArray("/rest/v1/plants"));
    }

    void shortCodesSkipTheEndsWithSteps()
    {
        answer(-1);
        QVERIFY(!awaitTask(TagLookup::findPlant(QStringLiteral("123"), QStringLiteral("org-1"))));
        QCOMPARE(reads(), (QList<Items>{step(kPlantSelect, "official_uid", "eq.123"),
                                        step(kLotSelect, "lot.official_uid", "eq.123"),
                                        step(kPlantSelect, "internal_code", "eq.123")}));
    }

    void theFirstStepWithARowWins()
    {
        answer(2);
        const auto found = awaitTask(TagLookup::findPlant(QStringLiteral("LOT7"), QStringLiteral("org-1")));
        QVERIFY(found);
        QCOMPARE(found->id, QStringLiteral("p-1"));
        QCOMPARE(m_server->requests().size(), 3);
    }

    void aFailedReadEndsTheLookup()
    {
        answer(-1, 1);
        QVERIFY(failureOf(TagLookup::findPlant(QStringLiteral("AB0123"), QStringLiteral("org-1"))));
        QCOMPARE(m_server->requests().size(), 2);
    }

    void wildcardsMatchOnlyThemselves_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("percent signs") << "%%%%"
                                       << R"(ilike.%\%\%\%\%)";
        QTest::newRow("underscores") << "AB__"
                                     << R"(ilike.%AB\_\_)";
        QTest::newRow("backslash") << R"(A\B1)"
                                   << R"(ilike.%A\\B1)";
        QTest::newRow("asterisks") << "**12"
                                   << "ilike.%__12";
        QTest::newRow("hex-looking digits") << "1234"
                                            << "ilike.%1234";
    }
    void wildcardsMatchOnlyThemselves()
    {
        QFETCH(QString, code);
        QFETCH(QString, pattern);
        answer(-1);
        awaitTask(TagLookup::findPlant(code, QStringLiteral("org-1")));
        QCOMPARE(m_server->requests().size(), 5);
        QCOMPARE(m_server->requests().at(1).queryItems().at(2).second, pattern);
        QCOMPARE(m_server->requests().at(3).queryItems().at(2).second, pattern);
        // The exact steps compare the text as typed.
        QCOMPARE(m_server->requests().at(0).queryItems().at(2).second, QStringLiteral("eq.") + code);
    }
};

TL_TEST_GUILESS_MAIN(TestTagLookup)
#include "tst_taglookup.moc"
