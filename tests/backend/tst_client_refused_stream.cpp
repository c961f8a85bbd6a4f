// A request an HTTP/2 server refuses unprocessed, as when it ends an idle
// connection with GOAWAY just as the request arrives, is sent once more on a new
// connection, body and all, whatever its method; other failures are not repeated.
#include "AwaitTask.h"
#include "GoawayServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "backend/TransportError.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <functional>

#include <qcorotask.h>

using namespace std::chrono_literals;

using Call = std::function<QCoro::Task<>(SupabaseClient &)>;
Q_DECLARE_METATYPE(Call)

class ClientRefusedStreamTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<MemorySecretStore> m_store;
    SupabaseClient &client() { return SupabaseClient::shared(); }

    void useServer(const GoawayServer &server)
    {
        SupabaseClient::configureShared(server.url(), QStringLiteral("sb_publishable_test"));
        m_store = std::make_shared<MemorySecretStore>();
        client().setSecretStore(m_store);
        client().signOut();
        const Session s{QStringLiteral("tok-A"), QStringLiteral("ref-A"), QDateTime::currentDateTimeUtc().addSecs(3600),
                        QStringLiteral("user-master"), QStringLiteral("master@example.com")};
        m_store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(client().restore()));
    }

private slots:
    void refusedRequestIsSentOnceMoreWithItsBody_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        // Arguments are made here: a braced list inside a coroutine lambda trips the compiler.
        const SupabaseClient::Query select{{QStringLiteral("select"), QStringLiteral("id")}};
        const SupabaseClient::Query plant{{QStringLiteral("id"), QStringLiteral("eq.p1")}};
        const QJsonObject draft{{QStringLiteral("draft"), 7}};
        const QJsonObject name{{QStringLiteral("name"), QStringLiteral("Mother 2")}};
        const QJsonObject diagnose{{QStringLiteral("photo"), 1}};

        QTest::newRow("read") << Call([select](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.selectJson(QString::fromUtf8("plants"), select);
        }) << QByteArray("[]") << QByteArray("GET")
                              << QByteArray("/rest/v1/plants?select=id") << QByteArray();
        QTest::newRow("function of the database") << Call([draft](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.rpc(QString::fromUtf8("finish_draft"), draft);
        }) << QByteArray("{}") << QByteArray("POST")
                                                  << QByteArray("/rest/v1/rpc/finish_draft")
                                                  << QByteArray(R"({"draft":7})");
        QTest::newRow("change") << Call([plant, name](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.patch(QString::fromUtf8("plants"), plant, name);
        }) << QByteArray("") << QByteArray("PATCH")
                                << QByteArray("/rest/v1/plants?id=eq.p1") << QByteArray(R"({"name":"Mother 2"})");
        QTest::newRow("removal") << Call([plant](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.remove(QString::fromUtf8("plants"), plant);
        }) << QByteArray("") << QByteArray("DELETE")
                                 << QByteArray("/rest/v1/plants?id=eq.p1") << QByteArray();
        const QByteArray photo("\xff\xd8\x00jpeg\x00", 8);
        QTest::newRow("upload") << Call([photo](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.uploadStorage(QString::fromUtf8("photos"), QString::fromUtf8("o1/p.jpg"), photo,
                                     QString::fromUtf8("image/jpeg"));
        }) << QByteArray(R"({"Key":"x"})")
                                << QByteArray("POST") << QByteArray("/storage/v1/object/photos/o1/p.jpg") << photo;
        QTest::newRow("edge function") << Call([diagnose](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.invokeFunction(QString::fromUtf8("diagnose"), diagnose, 30s);
        }) << QByteArray("{}") << QByteArray("POST")
                                       << QByteArray("/functions/v1/diagnose") << QByteArray(R"({"photo":1})");
        QTest::newRow("sign-in") << Call([](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.signIn(QString::fromUtf8("grower@example.com"), QString::fromUtf8("pw"));
        })
                                 << QByteArray(R"({"access_token":"tok-S","refresh_token":"ref-S","expires_in":3600,)"
                                               R"("token_type":"bearer","user":{"id":"u1"}})")
                                 << QByteArray("POST") << QByteArray("/auth/v1/token?grant_type=password")
                                 << QByteArray(R"({"email":"grower@example.com","password":"pw"})");
    }

    void refusedRequestIsSentOnceMoreWithItsBody()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);

        GoawayServer server(1);
        server.setAnswer(answer);
        useServer(server);
        awaitTask(call(client()));

        QCOMPARE(server.refused().size(), 1);
        QCOMPARE(server.refused().first().method, method);
        QCOMPARE(server.refused().first().path, path);
        QCOMPARE(server.served().size(), 1);
        const GoawayServer::Request &again = server.served().first();
        QCOMPARE(again.connection, 2);
        QCOMPARE(again.method, method);
        QCOMPARE(again.path, path);
        QCOMPARE(again.body, body);
    }

    void aSecondRefusalFailsTheRequest()
    {
        GoawayServer server(2);
        useServer(server);
        bool failed = false;
        try {
            awaitTask(client().rpc(QStringLiteral("finish_draft"), {{QStringLiteral("draft"), 7}}));
        } catch (const TransportError &) {
            failed = true;
        }
        QVERIFY(failed);
        // Sent twice in all: once refused on each connection, never a third time.
        QCOMPARE(server.refused().size(), 2);
        QCOMPARE(server.served().size(), 0);
        QCOMPARE(server.connections(), 2);
    }

    // The server drops the connection under an open request, without a word (as a
    // restarted server or a dropped network does). Qt leaves the open request
    // waiting for its time-out and fails every later one at once on the dead
    // connection; the client leaves that connection for a new one at the next
    // request, sends that request there, and sends the open one again if it is a read.
    void aConnectionDroppedUnderAnOpenRequestIsLeft_data()
    {
        QTest::addColumn<Call>("open");
        QTest::addColumn<bool>("sentAgain");
        const SupabaseClient::Query select{{QStringLiteral("select"), QStringLiteral("id")}};
        const QJsonObject draft{{QStringLiteral("draft"), 7}};
        QTest::newRow("a read is sent again") << Call([select](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.selectJson(QString::fromUtf8("plants"), select);
        }) << true;
        QTest::newRow("a change is not: it may have been made") << Call([draft](SupabaseClient &c) -> QCoro::Task<> {
            co_await c.rpc(QString::fromUtf8("finish_draft"), draft);
        }) << false;
    }

    void aConnectionDroppedUnderAnOpenRequestIsLeft()
    {
        QFETCH(Call, open);
        QFETCH(bool, sentAgain);

        GoawayServer server(1);
        server.setEnding(GoawayServer::Ending::Drop, 1);
        server.setAnswer("[]");
        useServer(server);
        QElapsedTimer clock;
        clock.start();

        // Held apart from the test's frame: a request still open when a check fails ends later.
        enum class Outcome { Running, Answered, Failed };
        const auto first = std::make_shared<Outcome>(Outcome::Running);
        const auto next = std::make_shared<Outcome>(Outcome::Running);
        const auto run = [](Call call, SupabaseClient *c, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
            try {
                co_await call(*c);
                *outcome = Outcome::Answered;
            } catch (const TransportError &) {
                *outcome = Outcome::Failed;
            }
        };
        run(open, &client(), first);
        QTRY_COMPARE(server.refused().size(), 1);
        // Qt has seen the connection close before the next request is made (a
        // request written before that would go to the closed socket).
        QTest::qWait(1000);
        const SupabaseClient::Query select{{QStringLiteral("select"), QStringLiteral("id")}};
        run([select](SupabaseClient &c) -> QCoro::Task<> { co_await c.selectJson(QString::fromUtf8("farms"), select); },
            &client(), next);

        QTRY_COMPARE_WITH_TIMEOUT(*next, Outcome::Answered, 12000);
        QTRY_VERIFY_WITH_TIMEOUT(*first != Outcome::Running, 12000);
        // Well within the requests' time-out, which is what they waited for before.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(*first, sentAgain ? Outcome::Answered : Outcome::Failed);
        QStringList servedPaths;
        for (const GoawayServer::Request &r : server.served()) {
            QCOMPARE(r.connection, 2);
            servedPaths << QString::fromUtf8(r.path);
        }
        servedPaths.sort();
        QStringList expected{QStringLiteral("/rest/v1/farms?select=id")};
        if (sentAgain)
            expected << QStringLiteral("/rest/v1/plants?select=id");
        QCOMPARE(servedPaths, expected);
    }
};

TL_TEST_GUILESS_MAIN(ClientRefusedStreamTest)
#include "tst_client_refused_stream.moc"
