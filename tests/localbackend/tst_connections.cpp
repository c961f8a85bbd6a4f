#include "Connections.h"
#include "EngineFixture.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUrl>

using namespace Fixture;

// How the backend treats connections: prompt keep-alive answers, slow clients
// that cannot starve everyone else, clear answers to malformed requests, and a
// prompt stop.
class TestConnections : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

    std::unique_ptr<QTcpSocket> connectTo(const LocalBackend &backend)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(backend.url()).port()));
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    }

    // Reads one whole answer (headers and a Content-Length body); empty when none came in time.
    static QByteArray readAnswer(QTcpSocket &socket, int timeoutMs)
    {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end >= 0) {
                qsizetype length = 0;
                for (const QByteArray &line : data.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (data.size() >= end + 4 + length)
                    return data.left(end + 4 + length);
            }
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            data += socket.readAll();
        }
        return {};
    }

    QByteArray request(const QByteArray &target) const
    {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.publishableKey().toUtf8() +
               "\r\n\r\n";
    }

    // The middle of `times`, sorted.
    static qint64 median(QList<qint64> times)
    {
        std::sort(times.begin(), times.end());
        return times.at(times.size() / 2);
    }

    // A delayed acknowledgement holds an answer or a request's body at least
    // 40 ms. Each case times the exchange that could meet one against the same
    // exchange that cannot, taken in turns in the same run, so a loaded machine
    // slows both alike; the margin is below the delay it looks for.
    static constexpr qint64 kDelayedAckMarginMs = 25;

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--request-timeout"), QStringLiteral("2")}));
    }

    void keepAliveAnswersComeWithoutDelay()
    {
        auto socket = connectTo(m_backend);
        QVERIFY(socket);
        // Warm up, then time answers on the same connection, each beside one on a
        // new connection (whose first answer no delayed acknowledgement holds).
        socket->write(request("/no-such-path"));
        QVERIFY(!readAnswer(*socket, 5000).isEmpty());
        QList<qint64> kept;
        QList<qint64> fresh;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer timer;
            timer.start();
            socket->write(request("/no-such-path"));
            QVERIFY(!readAnswer(*socket, 5000).isEmpty());
            kept.append(timer.restart());
            auto once = connectTo(m_backend);
            QVERIFY(once);
            once->write(request("/no-such-path"));
            QVERIFY(!readAnswer(*once, 5000).isEmpty());
            fresh.append(timer.elapsed());
        }
        QVERIFY2(
            median(kept) < median(fresh) + kDelayedAckMarginMs,
            qPrintable(QStringLiteral("kept-alive %1 ms, new connection %2 ms").arg(median(kept)).arg(median(fresh))));
    }

    void bodiesAfterTheHeadComeWithoutDelay()
    {
        // A client with Nagle's algorithm on (a QTcpSocket's default) that writes a head, then
        // its body, holds the body until the head is acknowledged: the backend acknowledges a
        // partly arrived request at once instead of after the kernel's delayed acknowledgement.
        auto socket = connectTo(m_backend);
        QVERIFY(socket);
        // A first exchange, after which the kernel delays its acknowledgements.
        socket->write(request("/no-such-path"));
        QVERIFY(!readAnswer(*socket, 5000).isEmpty());
        const QByteArray head =
            "POST /no-such-path HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + m_backend.publishableKey().toUtf8() +
            "\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n";
        const QByteArray body = R"({"n":"body"})"
                                "\n";
        // Each beside the same request written in one piece, which waits for no acknowledgement.
        QList<qint64> split;
        QList<qint64> whole;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer timer;
            timer.start();
            socket->write(head);
            socket->flush();
            socket->write(body);
            QByteArray answer = readAnswer(*socket, 5000);
            QVERIFY2(answer.startsWith("HTTP/1.1 404"), answer.left(200).constData());
            split.append(timer.restart());
            socket->write(head + body);
            answer = readAnswer(*socket, 5000);
            QVERIFY2(answer.startsWith("HTTP/1.1 404"), answer.left(200).constData());
            whole.append(timer.elapsed());
        }
        QVERIFY2(
            median(split) < median(whole) + kDelayedAckMarginMs,
            qPrintable(
                QStringLiteral("head and body apart %1 ms, together %2 ms").arg(median(split)).arg(median(whole))));
    }

    void warmedSessionsAreReadyAndServeEachCallerAlone()
    {
        LocalBackend backend;
        {
            // A row policy whose helper fails for everyone: the warm-up calls each policy helper,
            // and one that fails must not keep it from warming the rest or the session from serving.
            Database db(backend.databaseUrl());
            db.execScript(QStringLiteral(
                "CREATE FUNCTION public.tst_warm_refuses(p_id uuid) RETURNS boolean LANGUAGE plpgsql STABLE "
                "AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
                "CREATE TABLE public.tst_warm_guarded (id uuid PRIMARY KEY);"
                "ALTER TABLE public.tst_warm_guarded ENABLE ROW LEVEL SECURITY;"
                "CREATE POLICY tst_warm_guarded_read ON public.tst_warm_guarded FOR SELECT TO authenticated "
                "USING (public.tst_warm_refuses(id));"
                "GRANT SELECT ON public.tst_warm_guarded TO authenticated;"));
        }
        QVERIFY(Fixture::start(backend, {QStringLiteral("--session-warmup"), QStringLiteral("on")}));

        // Every request connection opened and warmed, none left inside a transaction.
        const int expected = std::clamp(2 * QThread::idealThreadCount(), 4, 64);
        Database db(backend.databaseUrl());
        auto sessions = [&](const QString &state) {
            return db
                .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND usename = 'authenticator' AND ($1 = '' OR state = $1)"),
                        {state})
                .toInt();
        };
        // Against the clock, not a count of polls: on a machine busy with other tests the
        // warm-up can take a while, and what is checked is where it ends, not how fast.
        QVERIFY2(QTest::qWaitFor([&] { return sessions(QStringLiteral("idle")) == expected; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 sessions idle, %3 open, %4 idle in a transaction")
                                .arg(sessions(QStringLiteral("idle")))
                                .arg(expected)
                                .arg(sessions(QString()))
                                .arg(sessions(QStringLiteral("idle in transaction")))));
        QCOMPARE(sessions(QString()), expected);

        // Two callers of different organizations at once, over many sessions: each sees its own
        // farms only, so nothing of the warm-up (no role, no claims) stands in for a caller.
        QHash<QString, QByteArray> tokens;
        for (const QString &name : {QStringLiteral("alice"), QStringLiteral("carol")}) {
            HttpClient client(backend.url(), backend.publishableKey());
            tokens.insert(name, client.signIn(Fixture::email(name), kPassword)
                                    .toObject()
                                    .value(QStringLiteral("access_token"))
                                    .toString()
                                    .toUtf8());
            QVERIFY(!tokens.value(name).isEmpty());
        }
        QNetworkAccessManager manager;
        QList<QPair<QNetworkReply *, QString>> replies;
        for (int i = 0; i < 24; ++i) {
            const QString name = i % 2 == 0 ? QStringLiteral("alice") : QStringLiteral("carol");
            QNetworkRequest request(QUrl(backend.url() + QStringLiteral("/rest/v1/premises?select=id&order=id")));
            request.setRawHeader("apikey", backend.publishableKey().toUtf8());
            request.setRawHeader("Authorization", "Bearer " + tokens.value(name));
            replies.append({manager.get(request), name});
        }
        const QJsonArray farmsA{QJsonObject{{"id", kFarmA1}}, QJsonObject{{"id", kFarmA2}}};
        const QJsonArray farmsB{QJsonObject{{"id", kFarmB1}}};
        for (const auto &[reply, name] : replies) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QCOMPARE(QJsonDocument::fromJson(reply->readAll()).array(),
                     name == QLatin1String("alice") ? farmsA : farmsB);
            reply->deleteLater();
        }
        // The table whose policy helper fails still answers (it holds no row to ask it about).
        HttpClient alice(backend.url(), backend.publishableKey());
        alice.signIn(Fixture::email(QStringLiteral("alice")), kPassword);
        const HttpReply guarded = alice.get(QStringLiteral("/rest/v1/tst_warm_guarded?select=id"));
        QCOMPARE(guarded.status, 200);
        QCOMPARE(guarded.json(), QJsonValue(QJsonArray()));
        QCOMPARE(sessions(QString()), expected);
    }

    void malformedRequestsAreNamed_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("long target") << request("/rest/v1/plants?select=" + QByteArray(20000, 'a')) << 414
                                     << "URI too long";
        QTest::newRow("bad request line") << QByteArray("GARBAGE\r\n\r\n") << 400 << "Bad request";
        QTest::newRow("unknown path") << request("/no-such-path") << 404 << "Not found";
    }

    void malformedRequestsAreNamed()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(QString, message);
        auto socket = connectTo(m_backend);
        QVERIFY(socket);
        socket->write(raw);
        const QByteArray answer = readAnswer(*socket, 5000);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.left(200).constData());
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY2(QJsonDocument::fromJson(body).object().value("message").toString() == message, answer.constData());
    }

    void slowClientsDoNotStarveOthers_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("heads") << QByteArray("GET /rest/v1/premises HTTP/1.1\r\n");
        // Whole heads whose bodies, past what comes with a head, trickle after them.
        QTest::newRow("bodies") << "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                       m_backend.publishableKey().toUtf8() +
                                       "\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n{";
    }
    void slowClientsDoNotStarveOthers()
    {
        QFETCH(QByteArray, start);
        // More trickling clients than there are workers, each sending a byte at a time.
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 80; ++i) {
            auto socket = connectTo(m_backend);
            QVERIFY(socket);
            socket->write(start);
            socket->flush();
            slow.push_back(std::move(socket));
        }
        auto normal = connectTo(m_backend);
        QVERIFY(normal);
        normal->write(request("/no-such-path"));
        QElapsedTimer timer;
        timer.start();
        QByteArray answer;
        while (answer.isEmpty() && timer.elapsed() < 10000) {
            for (auto &s : slow)
                if (s->state() == QAbstractSocket::ConnectedState) {
                    s->write("X");
                    s->flush();
                }
            answer = readAnswer(*normal, 300);
        }
        QVERIFY2(answer.startsWith("HTTP/1.1 404"), qPrintable(QString::number(timer.elapsed())));
        // Answered before the trickling clients' read deadline (2 s): no worker waited for one.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // The trickling clients were cut off after their read deadline.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(slow.begin(), slow.end(),
                                             [](const auto &s) {
                                                 if (s->state() != QAbstractSocket::ConnectedState)
                                                     return true;
                                                 s->waitForReadyRead(10);
                                                 return s->state() != QAbstractSocket::ConnectedState;
                                             }),
                                 8000);
    }

    // With the usual 15 s to send a request, clients trickling a byte every 2 s
    // and clients idling between keep-alive requests hold no worker a normal
    // request needs.
    void normalRequestsAnswerWhileClientsTrickle()
    {
        LocalBackend backend;
        QVERIFY(Fixture::start(backend));
        const QByteArray normal = "GET /lookup?bundleId=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> trickling;
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 70; ++i) {
            auto socket = connectTo(backend);
            QVERIFY(socket);
            socket->write("GET /rest/v1/premises HTTP/1.1\r\n");
            socket->flush();
            trickling.push_back(std::move(socket));
            auto kept = connectTo(backend);
            QVERIFY(kept);
            kept->write(normal);
            QVERIFY(readAnswer(*kept, 5000).startsWith("HTTP/1.1 200"));
            idle.push_back(std::move(kept));
        }
        QElapsedTimer trickle;
        trickle.start();
        for (int round = 0; round < 3; ++round) {
            for (auto &s : trickling) {
                s->write("X");
                s->flush();
            }
            QElapsedTimer timer;
            timer.start();
            auto socket = connectTo(backend);
            QVERIFY(socket);
            socket->write(normal);
            const QByteArray answer = readAnswer(*socket, 10000);
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(100).constData());
            // Answered before any idle client's keep-alive ends (and any trickling
            // client's deadline, later still): no worker waited for one to let go.
            QVERIFY2(timer.elapsed() < HttpServer::kKeepAliveSeconds * 1000,
                     qPrintable(QString::number(timer.elapsed())));
            QTest::qWait(int(qMax<qint64>(0, (round + 1) * 2000 - trickle.elapsed())));
        }
        // Every trickling client is still being listened to (none was dropped early).
        QVERIFY(std::all_of(trickling.begin(), trickling.end(),
                            [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
    }

    // Stopping does not wait for the clients: the trickling one would hold a
    // stop that waited for its request's deadline ten minutes.
    void stopsPromptlyWithClientsConnected()
    {
        LocalBackend backend;
        QVERIFY(Fixture::start(backend, {QStringLiteral("--request-timeout"), QStringLiteral("600")}));
        auto idle = connectTo(backend);
        auto trickling = connectTo(backend);
        QVERIFY(idle && trickling);
        trickling->write("GET /rest/v1/premises HTTP/1.1\r\nHost: x\r\n");
        trickling->flush();
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        backend.stop();
        QVERIFY2(timer.elapsed() < 120'000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!backend.isRunning());
    }
};

TL_TEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
