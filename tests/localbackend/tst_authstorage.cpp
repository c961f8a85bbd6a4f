#include "ApiError.h"
#include "EngineFixture.h"
#include "Storage.h"
#include "TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

using namespace Fixture;

// Sign-in, tokens and file storage.
class TestAuthStorage : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

    static QString scalarText(Database &db, const QString &sql) { return db.scalar(sql).toVariant().toString(); }

    // The CPU time a process has used so far (user and system, every thread), in clock ticks.
    static qint64 processCpuTicks(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // The fields after the program's name, which ends with the last ')': state is the
        // first of them, utime the 12th and stime the 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
    }

    QJsonObject refresh(HttpClient &client, const QString &token, int *status = nullptr)
    {
        client.setBearer({});
        const HttpReply reply = client.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                                QJsonObject{{"refresh_token", token}});
        if (status)
            *status = reply.status;
        return reply.json().toObject();
    }

    // A password sign-in sent from a chosen loopback address (the whole of
    // 127.0.0.0/8 is this machine), as a client elsewhere would; its status.
    int signInFrom(const char *source, const QString &who, const QString &password, int *retryAfter = nullptr)
    {
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(QLatin1String(source))))
            return -1;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(m_backend.url()).port()));
        if (!socket.waitForConnected(5000))
            return -1;
        const QByteArray body = QJsonDocument(QJsonObject{{"email", who}, {"password", password}}).toJson();
        socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "apikey: " +
                     m_backend.publishableKey().toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        for (const QByteArray &line : answer.left(answer.indexOf("\r\n\r\n")).split('\n'))
            if (retryAfter && line.toLower().startsWith("retry-after:"))
                *retryAfter = line.mid(12).trimmed().toInt();
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
    }

private slots:
    // At the standard cost the app's gateway hashes with: the refusals' timing and
    // the rehashing below are about it.
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--password-hashing"), QStringLiteral("standard")}));
    }

    void signIn()
    {
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        const QJsonObject session = client.signIn(QStringLiteral("  ALICE@example.test"), kPassword).toObject();
        QVERIFY(!session.value("access_token").toString().isEmpty());
        QVERIFY(!session.value("refresh_token").toString().isEmpty());
        QCOMPARE(session.value("expires_in").toInteger(), 3600);
        QCOMPARE(session.value("user").toObject().value("id").toString(), kAlice);
        // The token is a JWT whose payload names the user.
        const QByteArray payload =
            QByteArray::fromBase64(session.value("access_token").toString().toLatin1().split('.').value(1),
                                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonObject claims = QJsonDocument::fromJson(payload).object();
        QCOMPARE(claims.value("sub").toString(), kAlice);
        QCOMPARE(claims.value("email").toString(), email("alice"));
        QVERIFY(claims.value("exp").toDouble() > QDateTime::currentSecsSinceEpoch());
        QCOMPARE(client.get(QStringLiteral("/rest/v1/premises?select=name&order=name")).json().toArray().size(), 2);
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << email("alice") << "wrong";
        QTest::newRow("unknown e-mail") << "nobody@example.test" << kPassword;
        QTest::newRow("empty password") << email("alice") << "";
    }

    void refusedSignIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        const HttpReply reply = client.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                                QJsonObject{{"email", email}, {"password", password}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().toObject().value("error_description").toString(),
                 QStringLiteral("Invalid login credentials"));
    }

    void apiKeyIsRequired()
    {
        HttpClient client(m_backend.url(), QStringLiteral("wrong-key"));
        HttpReply reply = client.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                          QJsonObject{{"email", email("alice")}, {"password", kPassword}});
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.json().toObject().value("message").toString(), QStringLiteral("Invalid API key"));
        client.setApiKey({});
        QCOMPARE(client.get(QStringLiteral("/rest/v1/premises")).status, 401);
    }

    void badTokens_data()
    {
        QTest::addColumn<QString>("mangle");
        QTest::newRow("missing") << "missing";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("tampered payload") << "payload";
        QTest::newRow("tampered signature") << "signature";
        QTest::newRow("unsigned") << "none";
    }

    void badTokens()
    {
        QFETCH(QString, mangle);
        auto client = signedIn(m_backend, QStringLiteral("bob"));
        const QString token = client->signIn(email("bob"), kPassword).toObject().value("access_token").toString();
        QList<QByteArray> parts = token.toLatin1().split('.');
        const auto b64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        if (mangle == QLatin1String("missing")) {
            client->setBearer({});
        } else if (mangle == QLatin1String("garbage")) {
            client->setBearer(QStringLiteral("not-a-token"));
        } else if (mangle == QLatin1String("payload")) {
            QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], b64)).object();
            claims.insert("sub", kAlice);
            parts[1] = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(b64);
            client->setBearer(QString::fromLatin1(parts.join('.')));
        } else if (mangle == QLatin1String("signature")) {
            parts[2][3] = parts[2][3] == 'A' ? 'B' : 'A';
            client->setBearer(QString::fromLatin1(parts.join('.')));
        } else {
            parts[0] = QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(b64);
            client->setBearer(QString::fromLatin1(parts[0] + '.' + parts[1] + '.'));
        }
        for (const QString &path : {QStringLiteral("/rest/v1/plants"), QStringLiteral("/rest/v1/rpc/anything")}) {
            const HttpReply reply = path.contains("rpc") ? client->postJson(path, QJsonObject{}) : client->get(path);
            QCOMPARE(reply.status, 401);
        }
    }

    void expiredTokenIsRefused()
    {
        LocalBackend shortLived;
        QVERIFY(Fixture::start(shortLived, {QStringLiteral("--token-ttl"), QStringLiteral("3")}));
        auto client = signedIn(shortLived, QStringLiteral("alice"));
        QCOMPARE(client->get(QStringLiteral("/rest/v1/premises")).status, 200);
        // Many workers see the token while it is good, so they keep it as verified.
        const std::string bearer = "Bearer " + client->bearer().toStdString();
        const std::string key = shortLived.publishableKey().toStdString();
        const auto readAll = [&](int requests) {
            httplib::Client http(shortLived.url().toStdString());
            http.set_keep_alive(true); // one connection for every request
            QList<int> statuses;
            for (int i = 0; i < requests; ++i) {
                const auto answer =
                    http.Get("/rest/v1/premises?select=id", {{"apikey", key}, {"Authorization", bearer}});
                statuses.append(answer ? answer->status : -1);
            }
            return statuses;
        };
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&] { readAll(10); });
        for (std::thread &t : readers)
            t.join();
        QThread::sleep(3);
        // Past its expiry on every worker, whether or not the worker verified it before.
        QCOMPARE(readAll(40), QList<int>(40, 401));
        const HttpReply reply = client->get(QStringLiteral("/rest/v1/premises"));
        QCOMPARE(reply.status, 401);
        QVERIFY(reply.json().toObject().value("message").toString().contains("JWT"));
    }

    // The token check runs in each request's own transaction, ahead of its first
    // statement: a user switched off after signing in is refused on every path at
    // once, a refused write changes nothing, and the user is let in again when
    // switched back on.
    void switchedOffUsersAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("disabled") << "disabled_at = now()";
        QTest::newRow("banned") << "banned_until = now() + interval '1 hour'";
        QTest::newRow("deleted") << "deleted_at = now()";
    }

    void switchedOffUsersAreRefusedAtOnce()
    {
        QFETCH(QString, change);
        auto client = signedIn(m_backend, QStringLiteral("dave"));
        const QString plant = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f001");
        const QString patch = QStringLiteral("/rest/v1/plants?id=eq.") + plant;
        QCOMPARE(client->get(QStringLiteral("/rest/v1/plants?select=id")).status, 200);
        auto db = admin(m_backend);
        const QString notes = db->scalar(QStringLiteral("SELECT notes FROM plants WHERE id = $1"), {plant}).toString();
        db->exec(QStringLiteral("UPDATE auth.users SET %1 WHERE id = $1").arg(change), {kDave});
        for (int round = 0; round < 3; ++round) { // the same statements again, prepared by then
            QCOMPARE(client->get(QStringLiteral("/rest/v1/plants?select=id")).status, 401);
            const HttpReply written = client->patchJson(patch, QJsonObject{{"notes", "written while switched off"}});
            QCOMPARE(written.status, 401);
            QCOMPARE(written.json().toObject().value("code").toString(), QStringLiteral("PGRST301"));
            QCOMPARE(client->postJson(QStringLiteral("/rest/v1/rpc/get_overview_summary"), QJsonObject{}).status, 401);
            QCOMPARE(client
                         ->postJson(QStringLiteral("/storage/v1/object/sign/documents/org/x/y.pdf"),
                                    QJsonObject{{"expiresIn", 60}})
                         .status,
                     401);
            QCOMPARE(client->postJson(QStringLiteral("/functions/v1/translate"), QJsonObject{}).status, 401);
        }
        QCOMPARE(db->scalar(QStringLiteral("SELECT notes FROM plants WHERE id = $1"), {plant}).toString(), notes);
        db->exec(QStringLiteral("UPDATE auth.users SET disabled_at = NULL, banned_until = NULL, deleted_at = NULL "
                                "WHERE id = $1"),
                 {kDave});
        QCOMPARE(client->get(QStringLiteral("/rest/v1/plants?select=id")).status, 200);
    }

    // The check's function answers the gateway's logins only: a signed-in caller
    // cannot ask it about other users.
    void tokenCheckIsClosedToCallers()
    {
        auto db = admin(m_backend);
        Database::Transaction tx(*db);
        db->exec(QStringLiteral("SELECT set_config('role', 'authenticated', true)"));
        try {
            db->scalar(QStringLiteral("SELECT auth.caller_claims($1::uuid, NULL)"), {kAlice});
            QFAIL("a signed-in caller ran the token check");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 403);
        }
    }

    void refreshRotatesWithAShortReuseWindow()
    {
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        const QString first = client.signIn(email("carol"), kPassword).toObject().value("refresh_token").toString();
        int status = 0;
        const QJsonObject second = refresh(client, first, &status);
        QCOMPARE(status, 200);
        const QString secondToken = second.value("refresh_token").toString();
        QVERIFY(!secondToken.isEmpty() && secondToken != first);
        QCOMPARE(second.value("user").toObject().value("id").toString(), kCarol);
        client.setBearer(second.value("access_token").toString());
        QCOMPARE(client.get(QStringLiteral("/rest/v1/premises")).status, 200);

        // An overlapping refresh with the token just replaced answers the same successor,
        // never a second session...
        for (int i = 0; i < 3; ++i) {
            const QJsonObject again = refresh(client, first, &status);
            QCOMPARE(status, 200);
            QCOMPARE(again.value("refresh_token").toString(), secondToken);
        }
        // ...but not once the window has passed.
        admin(m_backend)->exec(QStringLiteral("UPDATE auth.refresh_tokens SET replaced_at = '2000-01-01T00:00:00Z' "
                                              "WHERE replaced_at IS NOT NULL"));
        const QJsonObject refused = refresh(client, first, &status);
        QCOMPARE(status, 400);
        QVERIFY(refused.value("error_description").toString().contains("Invalid Refresh Token"));
        refresh(client, QStringLiteral("never-issued"), &status);
        QCOMPARE(status, 400);
        // The newest token is still good.
        refresh(client, secondToken, &status);
        QCOMPARE(status, 200);
    }

    void logoutRevokesTheSession()
    {
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        const QString kept = client.signIn(email("carol"), kPassword).toObject().value("refresh_token").toString();
        const QJsonObject session = client.signIn(email("carol"), kPassword).toObject();
        const QString token = session.value("refresh_token").toString();
        int status = 0;
        const QJsonObject next = refresh(client, token, &status);
        QCOMPARE(status, 200);
        client.setBearer(next.value("access_token").toString());
        QCOMPARE(client.send("POST", QStringLiteral("/auth/v1/logout")).status, 204);
        // Every token of that sign-in is gone, the other sign-in stays.
        refresh(client, next.value("refresh_token").toString(), &status);
        QCOMPARE(status, 400);
        refresh(client, token, &status);
        QCOMPARE(status, 400);
        refresh(client, kept, &status);
        QCOMPARE(status, 200);
        client.setBearer({});
        QCOMPARE(client.send("POST", QStringLiteral("/auth/v1/logout")).status, 401);
    }

    void wrongPasswordsAreLimited()
    {
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        auto attempt = [&](const QString &who, const QString &password) {
            return client.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                   QJsonObject{{"email", who}, {"password", password}});
        };
        // An unknown e-mail costs the gateway as much work as a wrong password
        // (a password hash checked either way), so the time of a refusal tells
        // no one which addresses have accounts. Counted in the gateway's CPU
        // time, which a busy machine's waits do not add to.
        const auto gatewayCpu = [&] { return processCpuTicks(m_backend.processId()); };
        qint64 unknown = 0;
        qint64 known = 0;
        for (int i = 1; i <= 2; ++i) {
            qint64 before = gatewayCpu();
            QCOMPARE(attempt(QStringLiteral("nobody%1@example.test").arg(i), QStringLiteral("guess")).status, 400);
            unknown += gatewayCpu() - before;
            before = gatewayCpu();
            QCOMPARE(attempt(email("dave"), QStringLiteral("guess %1").arg(i)).status, 400);
            known += gatewayCpu() - before;
        }
        QVERIFY2(known > 0, "no CPU time counted for the gateway");
        QVERIFY2(unknown * 2 >= known,
                 qPrintable(QStringLiteral("%1 vs %2 clock ticks of CPU").arg(unknown).arg(known)));

        for (int i = 3; i <= 5; ++i)
            QCOMPARE(attempt(email("dave"), QStringLiteral("guess %1").arg(i)).status, 400);
        // Then even the right password waits.
        HttpReply reply = attempt(email("dave"), kPassword);
        QCOMPARE(reply.status, 429);
        QVERIFY(reply.header("retry-after").toInt() > 0);
        QCOMPARE(reply.json().toObject().value("error").toString(), QStringLiteral("over_request_rate_limit"));
        // Other accounts are not held up by it.
        QCOMPARE(attempt(email("bob"), kPassword).status, 200);
    }

    void wrongPasswordsAreLimitedPerAddress()
    {
        // Its own backend, so the address held up here does not hold up the
        // other tests' sign-ins.
        LocalBackend backend;
        QVERIFY(Fixture::start(backend));
        HttpClient client(backend.url(), backend.publishableKey());
        auto attempt = [&](const QString &who, const QString &password, const QByteArray &forged = {}) {
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!forged.isEmpty())
                headers = {{"REMOTE_ADDR", forged}, {"X-Forwarded-For", forged}};
            return client.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                   QJsonObject{{"email", who}, {"password", password}}, headers);
        };
        // Many accounts tried once each from one address: none reaches its own
        // limit, the address does.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(attempt(QStringLiteral("guess%1@example.test").arg(i), QStringLiteral("x"),
                             "10.0.0." + QByteArray::number(i))
                         .status,
                     400);
        HttpReply reply = attempt(email("bob"), kPassword, "10.9.9.9");
        QCOMPARE(reply.status, 429);
        QVERIFY(reply.header("retry-after").toInt() > 0);
    }

    void guessingNeverLocksOutTheRightPassword()
    {
        // An attacker keeps guessing Bob's password from one address (Bob signs in
        // nowhere after this, so the attack holds up no other test)...
        int refused = 0;
        int waited = 0;
        for (int i = 0; i < 8; ++i) {
            int retryAfter = 0;
            const int status = signInFrom("127.0.0.2", email("bob"), QStringLiteral("guess %1").arg(i), &retryAfter);
            QVERIFY2(status == 400 || status == 429, qPrintable(QString::number(status)));
            (status == 400 ? refused : waited) += 1;
            if (status == 429)
                QVERIFY(retryAfter > 0);
        }
        // ...and is slowed down: only the first few guesses were even tried.
        QCOMPARE(refused, 5);
        QCOMPARE(waited, 3);
        // Even the right password waits there.
        QCOMPARE(signInFrom("127.0.0.2", email("bob"), kPassword), 429);
        // Bob, at an address that has not been failing, signs in at once.
        QCOMPARE(signInFrom("127.0.0.3", email("bob"), kPassword), 200);
        // A second attacking address gets one guess while the account is under attack.
        QCOMPARE(signInFrom("127.0.0.4", email("bob"), QStringLiteral("another guess")), 400);
        QCOMPARE(signInFrom("127.0.0.4", email("bob"), QStringLiteral("and another")), 429);
        QCOMPARE(signInFrom("127.0.0.5", email("bob"), kPassword), 200);
    }

    void hugeEmailsAreRefusedPlainly()
    {
        // Megabyte e-mails neither fail the server nor stay in its memory: a
        // sign-in that large is refused before its body is read (413), and one
        // within the sign-in's body limit is refused as a wrong sign-in (the
        // limiter keeps a digest of each; see failureRecordsAreBounded).
        for (int i = 0; i < 3; ++i) {
            const QString huge = QString(2 * 1024 * 1024, QLatin1Char('a' + i)) + QStringLiteral("@example.test");
            QCOMPARE(signInFrom("127.0.0.6", huge, QStringLiteral("x")), 413);
            const QString longEmail = QString(40 * 1024, QLatin1Char('a' + i)) + QStringLiteral("@example.test");
            QCOMPARE(signInFrom("127.0.0.6", longEmail, QStringLiteral("x")), 400);
        }
    }

    void failureRecordsAreBounded()
    {
        qint64 now = 1'000'000;
        Auth::SignInLimiter limiter([&now] { return now; });
        // Keys are digests: a long e-mail takes no more room than a short one.
        const QString longEmail = QString(1024 * 1024, QLatin1Char('x'));
        limiter.failed(longEmail, QStringLiteral("10.0.0.1"));
        // The address with the account, the account, the address, the account's pace.
        QCOMPARE(limiter.entries(), 4);
        QVERIFY2(limiter.keyBytes() <= 4 * 32, qPrintable(QString::number(limiter.keyBytes())));

        // Many distinct accounts from many addresses: the records stay bounded.
        const qsizetype bound = Auth::SignInLimiter::kMaxEntries;
        for (qsizetype i = 0; i < bound + 5000; ++i)
            limiter.failed(QStringLiteral("user%1@example.test").arg(i), QStringLiteral("10.1.%1").arg(i));
        QVERIFY2(limiter.entries() <= 4 * bound, qPrintable(QString::number(limiter.entries())));
        // A new run of failures still counts after the trimming.
        for (int i = 0; i < Auth::SignInLimiter::kPairFailures; ++i)
            limiter.failed(QStringLiteral("kept@example.test"), QStringLiteral("10.2.0.1"));
        QVERIFY(limiter.retryAfter(QStringLiteral("kept@example.test"), QStringLiteral("10.2.0.1")) > 0);

        // Once their window has passed, old records are swept away by the next failure.
        now += Auth::SignInLimiter::kWindowSeconds + 60;
        QCOMPARE(limiter.retryAfter(QStringLiteral("kept@example.test"), QStringLiteral("10.2.0.1")), 0);
        // The accounts' paces last an hour; past it, the next failure sweeps them too.
        now += Auth::SignInLimiter::kPaceWindowSeconds;
        limiter.failed(QStringLiteral("late@example.test"), QStringLiteral("10.3.0.1"));
        QCOMPARE(limiter.entries(), 4);
    }

    void guessesAtOneAccountStayBoundedOverManyAddresses()
    {
        qint64 now = 7'000'000;
        Auth::SignInLimiter limiter([&now] { return now; });
        const QString account = QStringLiteral("owner@example.test");
        // An hour of guesses from ever new addresses, each as soon as the account's
        // pace lets it (a few waiting at once are refused and come back later).
        int guesses = 0;
        int longestWait = 0;
        for (int address = 0; now < 7'000'000 + 3600; ++address) {
            const QString from =
                QStringLiteral("10.%1.%2.%3").arg(address / 65536).arg(address / 256 % 256).arg(address % 256);
            const Auth::SignInLimiter::Turn turn = limiter.takeTurn(account, from);
            if (turn.refusedSeconds > 0) {
                now += 1;
                continue;
            }
            longestWait = std::max(longestWait, turn.waitSeconds);
            now += turn.waitSeconds;
            limiter.failed(account, from);
            ++guesses;
        }
        QVERIFY2(guesses <= 3600 / Auth::SignInLimiter::kPaceMaxSeconds + Auth::SignInLimiter::kPaceFreeFailures +
                                Auth::SignInLimiter::kPaceMaxSeconds,
                 qPrintable(QString::number(guesses)));
        QVERIFY(longestWait <= Auth::SignInLimiter::kPaceQueueSeconds);
        // The owner, from an address of their own, waits a few seconds at most and
        // may then try the right password.
        const QString owner = QStringLiteral("192.0.2.7");
        const Auth::SignInLimiter::Turn ownerTurn = limiter.takeTurn(account, owner);
        QCOMPARE(ownerTurn.refusedSeconds, 0);
        QVERIFY(ownerTurn.waitSeconds <= Auth::SignInLimiter::kPaceQueueSeconds);
        now += ownerTurn.waitSeconds;
        QCOMPARE(limiter.retryAfter(account, owner), 0);
        // Other accounts are not slowed by it; and an hour after the guesses stop the account is free again.
        QCOMPARE(limiter.takeTurn(QStringLiteral("someone.else@example.test"), owner).waitSeconds, 0);
        now += Auth::SignInLimiter::kPaceWindowSeconds + 60;
        for (int i = 0; i < 2; ++i) {
            const Auth::SignInLimiter::Turn turn = limiter.takeTurn(account, owner);
            QCOMPARE(turn.waitSeconds, 0);
            QCOMPARE(turn.refusedSeconds, 0);
        }
    }

    // One address that keeps failing at an account, several attempts a second,
    // after the account failed often within the hour: its attempts are refused
    // before they take a turn, so the owner, from an address of their own, waits
    // a few seconds at most whenever they try.
    void oneFailingAddressHoldsNoTurnsOfTheOwner()
    {
        qint64 now = 8'000'000;
        Auth::SignInLimiter limiter([&now] { return now; });
        const QString account = QStringLiteral("owner@example.test");
        const QString attacker = QStringLiteral("203.0.113.9");
        for (int i = 0; i < Auth::SignInLimiter::kPaceFreeFailures + Auth::SignInLimiter::kPaceMaxSeconds; ++i)
            limiter.failed(account, QStringLiteral("10.9.0.%1").arg(i));
        int attackerTurns = 0;
        for (int second = 0; second < 30; ++second, ++now) {
            // Three attempts at once: each asks for its turn before any has failed.
            int granted = 0;
            for (int attempt = 0; attempt < 3; ++attempt)
                granted += limiter.takeTurn(account, attacker).refusedSeconds == 0 ? 1 : 0;
            attackerTurns += granted;
            for (int i = 0; i < granted; ++i)
                limiter.failed(account, attacker);
            // The owner comes every few seconds, from another address each time.
            if (second % 5 == 4) {
                const Auth::SignInLimiter::Turn owner =
                    limiter.takeTurn(account, QStringLiteral("192.0.2.%1").arg(second));
                QCOMPARE(owner.refusedSeconds, 0);
                QVERIFY2(owner.waitSeconds <= Auth::SignInLimiter::kPaceMaxSeconds,
                         qPrintable(QString::number(owner.waitSeconds)));
                now += owner.waitSeconds;
                QCOMPARE(limiter.retryAfter(account, QStringLiteral("192.0.2.%1").arg(second)), 0);
                limiter.succeeded(account, QStringLiteral("192.0.2.%1").arg(second));
            }
        }
        QCOMPARE(attackerTurns, 1);
    }

    void limiterRules_data()
    {
        QTest::addColumn<int>("sameAddressFailures");
        QTest::addColumn<int>("otherAddressFailures");
        QTest::addColumn<bool>("sameAddressWaits");
        QTest::addColumn<bool>("freshAddressWaits");
        QTest::newRow("a few wrong guesses") << 4 << 0 << false << false;
        QTest::newRow("one address keeps failing") << 5 << 0 << true << false;
        QTest::newRow("many addresses, one guess each") << 1 << 6 << true << false;
        QTest::newRow("attack elsewhere, own first guess") << 0 << 6 << false << false;
    }

    void limiterRules()
    {
        QFETCH(int, sameAddressFailures);
        QFETCH(int, otherAddressFailures);
        QFETCH(bool, sameAddressWaits);
        QFETCH(bool, freshAddressWaits);
        qint64 now = 5'000'000;
        Auth::SignInLimiter limiter([&now] { return now; });
        const QString account = QStringLiteral("someone@example.test");
        for (int i = 0; i < otherAddressFailures; ++i)
            limiter.failed(account, QStringLiteral("10.9.0.%1").arg(i));
        for (int i = 0; i < sameAddressFailures; ++i)
            limiter.failed(account, QStringLiteral("10.0.0.1"));
        QCOMPARE(limiter.retryAfter(account, QStringLiteral("10.0.0.1")) > 0, sameAddressWaits);
        QCOMPARE(limiter.retryAfter(account, QStringLiteral("10.7.7.7")) > 0, freshAddressWaits);
        // The right password clears the address's failures for the account.
        limiter.succeeded(account, QStringLiteral("10.0.0.1"));
        QCOMPARE(limiter.retryAfter(account, QStringLiteral("10.0.0.1")), 0);
    }

    void storageOutsideTheOrganizationFolderIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("top level") << "shared.bin";
        QTest::newRow("other folder") << "public/shared.bin";
        QTest::newRow("organization folder itself") << "org/" + kOrgA;
        QTest::newRow("no organization") << "org/x.bin";
        QTest::newRow("other organization") << "org/" + kOrgB + "/x.bin";
    }

    void storageOutsideTheOrganizationFolderIsRefused()
    {
        QFETCH(QString, path);
        // An object someone else placed there.
        admin(m_backend)->exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, metadata) VALUES "
                                              "('documents', $1, '{\"mimetype\": \"text/plain\", \"size\": 1}') "
                                              "ON CONFLICT DO NOTHING"),
                               {path});
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, "x",
                            {{"Content-Type", "text/plain"}})
                     .status,
                 403);
        QCOMPARE(
            alice->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}})
                .status,
            403);
        QCOMPARE(alice
                     ->send("DELETE", QStringLiteral("/storage/v1/object/documents"),
                            QJsonDocument(QJsonObject{{"prefixes", QJsonArray{path}}}).toJson(),
                            {{"Content-Type", "application/json"}})
                     .status,
                 403);
        QCOMPARE(admin(m_backend)
                     ->scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE name = $1"), {path})
                     .toInteger(),
                 1);
    }

    void uploadWhoseRowFailsLeavesNoFile()
    {
        admin(m_backend)->execScript(
            QStringLiteral("CREATE FUNCTION public.refuse_object() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.name LIKE '%refused%' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; "
                           "CREATE TRIGGER refuse_object BEFORE INSERT ON storage.objects FOR EACH ROW "
                           "EXECUTE FUNCTION public.refuse_object();"));
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/refused.txt").arg(kOrgA);
        const HttpReply reply = alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, "data",
                                            {{"Content-Type", "text/plain"}});
        QVERIFY(reply.status >= 400);
        QVERIFY(!QFile::exists(m_backend.dataDir() + QStringLiteral("/storage/documents/") + path));
    }

    // Parts of uploads cut short when a gateway was killed are removed by the
    // next start; those of a gateway still running on the same folder are not.
    void partialUploadsGoAtStart()
    {
        QTemporaryDir data;
        const QString incoming = data.filePath(QStringLiteral("storage/.incoming"));
        const auto leave = [](const QString &path) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile part(path);
            QVERIFY(part.open(QIODevice::WriteOnly) && part.write("half an upload") > 0);
        };
        leave(incoming + QStringLiteral("/loose-part"));
        leave(incoming + QStringLiteral("/ended-run/part"));
        std::optional<Storage> running;
        running.emplace(data.path(), QByteArray(32, 's'));
        auto staged = running->stage();
        QVERIFY(staged->write("x", 1));
        const Storage storage(data.path(), QByteArray(32, 's'));
        QVERIFY(!QFile::exists(incoming + QStringLiteral("/loose-part")));
        QVERIFY(!QFile::exists(incoming + QStringLiteral("/ended-run")));
        QVERIFY(staged->finish());
        // The other run's upload goes on; once that run has ended, its folder goes at the next start.
        QVERIFY(staged->placeAt(data.filePath(QStringLiteral("storage/documents/placed"))));
        staged.reset();
        running.reset();
        QCOMPARE(QDir(incoming).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    void storageRoundTrip()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/documents/0A1B-permit%20scan.pdf").arg(kOrgA);
        const QByteArray bytes("%PDF-1.4 fake document\n\x01\x02", 26);
        HttpReply reply = alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, bytes,
                                      {{"Content-Type", "application/pdf"}});
        QCOMPARE(reply.status, 200);
        reply = alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, bytes,
                            {{"Content-Type", "application/pdf"}});
        QCOMPARE(reply.status, 409);

        reply = alice->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path,
                                QJsonObject{{"expiresIn", 3600}});
        QCOMPARE(reply.status, 200);
        const QString signedUrl = reply.json().toObject().value("signedURL").toString();
        QVERIFY(signedUrl.startsWith(QStringLiteral("/object/sign/documents/org/")));
        HttpClient anonymous(m_backend.url());
        reply = anonymous.get(QStringLiteral("/storage/v1") + signedUrl);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, bytes);
        QCOMPARE(reply.header("content-type"), QByteArray("application/pdf"));

        // A token for one object opens no other.
        QString other = signedUrl;
        other.replace(QStringLiteral("permit"), QStringLiteral("permjt"));
        QCOMPARE(anonymous.get(QStringLiteral("/storage/v1") + other).status, 400);

        // Another organization can neither sign nor delete it.
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(
            carol->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}})
                .status,
            403);
        QCOMPARE(
            carol
                ->send("DELETE", QStringLiteral("/storage/v1/object/documents"),
                       QJsonDocument(QJsonObject{{"prefixes", QJsonArray{QUrl::fromPercentEncoding(path.toUtf8())}}})
                           .toJson(),
                       {{"Content-Type", "application/json"}})
                .status,
            403);

        reply = alice->send(
            "DELETE", QStringLiteral("/storage/v1/object/documents"),
            QJsonDocument(QJsonObject{{"prefixes", QJsonArray{QUrl::fromPercentEncoding(path.toUtf8())}}}).toJson(),
            {{"Content-Type", "application/json"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(anonymous.get(QStringLiteral("/storage/v1") + signedUrl).status, 404);
    }

    void signedLinkExpires()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/plants/p1/AB12.jpg").arg(kOrgA);
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/photos/") + path, "jpeg",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const QString signedUrl =
            alice->postJson(QStringLiteral("/storage/v1/object/sign/photos/") + path, QJsonObject{{"expiresIn", 2}})
                .json()
                .toObject()
                .value("signedURL")
                .toString();
        HttpClient anonymous(m_backend.url());
        QCOMPARE(anonymous.get(QStringLiteral("/storage/v1") + signedUrl).status, 200);
        QThread::sleep(3);
        QCOMPARE(anonymous.get(QStringLiteral("/storage/v1") + signedUrl).status, 400);
    }

    // A lifetime past what an expiry second can hold still gives a working link.
    void hugeLifetimesAreCut_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::newRow("just below 2^63") << 9.2e18;
        QTest::newRow("1e300") << 1e300;
    }
    void hugeLifetimesAreCut()
    {
        QFETCH(double, expiresIn);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/plants/p1/long-%2.jpg").arg(kOrgA, Database::newId());
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/photos/") + path, "jpeg",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const HttpReply sign = alice->postJson(QStringLiteral("/storage/v1/object/sign/photos/") + path,
                                               QJsonObject{{"expiresIn", expiresIn}});
        QCOMPARE(sign.status, 200);
        HttpClient anonymous(m_backend.url());
        const HttpReply download =
            anonymous.get(QStringLiteral("/storage/v1") + sign.json().toObject().value("signedURL").toString());
        QCOMPARE(download.status, 200);
        QCOMPARE(download.body, QByteArray("jpeg"));
    }

    // A removal that fails part-way keeps every file its rows still point to.
    void failedRemovalKeepsTheFiles()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString first = QStringLiteral("org/%1/plants/p2/first.jpg").arg(kOrgA);
        const QString second = QStringLiteral("org/%1/plants/p2/second.jpg").arg(kOrgA);
        for (const QString &path : {first, second})
            QCOMPARE(alice
                         ->send("POST", QStringLiteral("/storage/v1/object/photos/") + path, "jpeg",
                                {{"Content-Type", "image/jpeg"}})
                         .status,
                     200);
        admin(m_backend)->execScript(QStringLiteral(
            "CREATE FUNCTION public.refuse_second() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF OLD.name LIKE '%/second.jpg' THEN RAISE EXCEPTION 'refused'; END IF; RETURN OLD; END $$; "
            "CREATE TRIGGER refuse_second BEFORE DELETE ON storage.objects FOR EACH ROW "
            "EXECUTE FUNCTION public.refuse_second();"));
        const QByteArray body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{first, second}}}).toJson();
        const int status = alice
                               ->send("DELETE", QStringLiteral("/storage/v1/object/photos"), body,
                                      {{"Content-Type", "application/json"}})
                               .status;
        admin(m_backend)->execScript(QStringLiteral("DROP TRIGGER refuse_second ON storage.objects"));
        QVERIFY(status >= 400);
        const QString signedUrl =
            alice->postJson(QStringLiteral("/storage/v1/object/sign/photos/") + first, QJsonObject{{"expiresIn", 60}})
                .json()
                .toObject()
                .value("signedURL")
                .toString();
        HttpClient anonymous(m_backend.url());
        const HttpReply download = anonymous.get(QStringLiteral("/storage/v1") + signedUrl);
        QCOMPARE(download.status, 200);
        QCOMPARE(download.body, QByteArray("jpeg"));
    }

    // A removal that lists a name with no file removes the others and says
    // which went; one that lists a file the caller may not remove removes none.
    void aRemovalSkipsNamesWithNoFile()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString kept = QStringLiteral("org/%1/plants/p3/kept.jpg").arg(kOrgA);
        const QString missing = QStringLiteral("org/%1/plants/p3/gone-already.jpg").arg(kOrgA);
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/photos/") + kept, "jpeg",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const QByteArray body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{missing, kept}}}).toJson();
        const HttpReply removal = alice->send("DELETE", QStringLiteral("/storage/v1/object/photos"), body,
                                              {{"Content-Type", "application/json"}});
        QCOMPARE(removal.status, 200);
        const QJsonArray removed = removal.json().toArray();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).toObject().value("name").toString(), kept);
        QVERIFY(!QFile::exists(m_backend.dataDir() + QStringLiteral("/storage/photos/") + kept));
        // Another organization's file is there, and not hers to remove: nothing goes.
        const QString theirs = QStringLiteral("org/%1/plants/p3/theirs.jpg").arg(kOrgB);
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(carol
                     ->send("POST", QStringLiteral("/storage/v1/object/photos/") + theirs, "jpeg",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const QByteArray both = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{missing, theirs}}}).toJson();
        QCOMPARE(alice
                     ->send("DELETE", QStringLiteral("/storage/v1/object/photos"), both,
                            {{"Content-Type", "application/json"}})
                     .status,
                 403);
        QVERIFY(QFile::exists(m_backend.dataDir() + QStringLiteral("/storage/photos/") + theirs));
    }

    void unsafePathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dot dot") << "org/" + kOrgA + "/../../../escape.txt";
        QTest::newRow("dot dot encoded") << "org/" + kOrgA + "/%2E%2E/%2E%2E/%2E%2E/escape.txt";
        QTest::newRow("dot dot slash encoded") << "org/" + kOrgA + "/x/..%2F..%2F..%2F..%2Fescape.txt";
        QTest::newRow("backslash") << "org/" + kOrgA + "/a%5C..%5Cb.txt";
        QTest::newRow("empty segment") << "org/" + kOrgA + "//b.txt";
        QTest::newRow("nul") << "org/" + kOrgA + "/a%00b.txt";
        QTest::newRow("other org") << "org/" + kOrgB + "/a.txt";
        QTest::newRow("unknown bucket") << "../x.txt";
    }

    void unsafePathsAreRefused()
    {
        QFETCH(QString, path);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const HttpReply reply = alice->sendRaw("POST", "/storage/v1/object/photos/" + path.toUtf8(), "data",
                                               {{"Content-Type", "text/plain"}});
        QVERIFY2(reply.status >= 400 && reply.status < 500, qPrintable(QString::number(reply.status)));
        QVERIFY(!QFile::exists(m_backend.dataDir() + QStringLiteral("/escape.txt")));
        QVERIFY(!QFile::exists(m_backend.dataDir() + QStringLiteral("/storage/escape.txt")));
        QCOMPARE(admin(m_backend)
                     ->scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE name LIKE '%.txt'"))
                     .toInteger(),
                 0);
    }

    void unknownProceduresAndFunctions()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        HttpReply reply = alice->postJson(QStringLiteral("/rest/v1/rpc/no_such_thing"), QJsonObject{});
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("PGRST202"));
        reply = alice->postJson(QStringLiteral("/functions/v1/no-such-thing"), QJsonObject{});
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().toObject().value("error").toString(), QStringLiteral("Function not found"));
    }

    void storedFilesNeverRunAsPages_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("inlined");
        QTest::newRow("photo") << QByteArray("image/jpeg") << true;
        QTest::newRow("png") << QByteArray("image/png") << true;
        QTest::newRow("pdf") << QByteArray("application/pdf") << true;
        QTest::newRow("plain text") << QByteArray("text/plain; charset=utf-8") << true;
        QTest::newRow("html") << QByteArray("text/html") << false;
        QTest::newRow("svg") << QByteArray("image/svg+xml") << false;
        QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << false;
        QTest::newRow("none") << QByteArray() << false;
    }

    void storedFilesNeverRunAsPages()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, inlined);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/documents/%2-page").arg(kOrgA, Database::newId());
        HttpClient::Headers headers;
        if (!type.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Type"), type));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + path,
                            "<html><script>alert(1)</script></html>", headers)
                     .status,
                 200);
        const QString signedUrl =
            alice->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}})
                .json()
                .toObject()
                .value("signedURL")
                .toString();
        HttpClient anonymous(m_backend.url());
        const HttpReply reply = anonymous.get(QStringLiteral("/storage/v1") + signedUrl);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(reply.header("content-security-policy"), QByteArray("sandbox"));
        QCOMPARE(reply.header("content-disposition").startsWith("attachment"), !inlined);
        if (inlined)
            QCOMPARE(reply.header("content-type"), type);
        else
            QCOMPARE(reply.header("content-type"), QByteArray("application/octet-stream"));
    }

    void longFileNamesArePlainRefusals()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/documents/%2.pdf").arg(kOrgA, QString(300, QLatin1Char('n')));
        const HttpReply reply = alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, "%PDF",
                                            {{"Content-Type", "application/pdf"}});
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.json().toObject().value("message").toString().startsWith(
                     QStringLiteral("The file name is too long.")),
                 reply.body.constData());
        QCOMPARE(admin(m_backend)
                     ->scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE length(name) > 300"))
                     .toInteger(),
                 0);
    }

    // An upload replaces an object only when it asks to and may write the file
    // there: a member without the document keys on the file's farm can neither
    // overwrite, sign nor delete it.
    void uploadsReplaceOnlyWhatTheCallerMayWrite()
    {
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        auto bob = signedIn(m_backend, QStringLiteral("bob"));
        const QString path = QStringLiteral("org/%1/documents/%2-licence.pdf").arg(kOrgA, Database::newId());
        const QString upload = QStringLiteral("/storage/v1/object/documents/") + path;
        const HttpClient::Headers pdf{{"Content-Type", "application/pdf"}};
        HttpClient::Headers upsert = pdf;
        upsert.append(qMakePair(QByteArray("x-upsert"), QByteArray("true")));
        QCOMPARE(alice->send("POST", upload, "first", pdf).status, 200);
        admin(m_backend)->exec(
            QStringLiteral("INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, "
                           "premises_id, uploaded_by) VALUES ($1, 'document', 'E1', $2, 'licence.pdf', $3, $4)"),
            {kOrgA, path, kFarmA2, kAlice});
        QCOMPARE(alice->send("POST", upload, "second", pdf).status, 409);
        QCOMPARE(bob->send("POST", upload, "forged", upsert).status, 403);
        QCOMPARE(
            bob->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}})
                .status,
            403);
        QCOMPARE(bob->send("DELETE", QStringLiteral("/storage/v1/object/documents"),
                           QJsonDocument(QJsonObject{{"prefixes", QJsonArray{path}}}).toJson(),
                           {{"Content-Type", "application/json"}})
                     .status,
                 403);
        QCOMPARE(alice->send("POST", upload, "second", upsert).status, 200);
        const QString signedUrl =
            alice->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}})
                .json()
                .toObject()
                .value("signedURL")
                .toString();
        QCOMPARE(HttpClient(m_backend.url()).get(QStringLiteral("/storage/v1") + signedUrl).body, QByteArray("second"));
    }

    void oneHashingServesEveryone()
    {
        const QString current = Auth::hashPassword(QStringLiteral("1234"));
        QVERIFY(!Auth::needsRehash(current));
        QVERIFY(Auth::verifyPassword(current, QStringLiteral("1234")));
        // A hash of other settings (as demo data held before) is replaced at the next sign-in.
        char old[crypto_pwhash_STRBYTES];
        const QByteArray password = kPassword.toUtf8();
        QCOMPARE(crypto_pwhash_str(old, password.constData(), quint64(password.size()),
                                   crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE),
                 0);
        QVERIFY(Auth::needsRehash(QString::fromLatin1(old)));
        auto db = admin(m_backend);
        db->exec(QStringLiteral("UPDATE auth.users SET encrypted_password = $2 WHERE id = $1"),
                 {kCarol, QString::fromLatin1(old)});
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        QVERIFY(client.signIn(email("carol"), kPassword).isObject());
        const QString stored =
            db->scalar(QStringLiteral("SELECT encrypted_password FROM auth.users WHERE id = $1"), {kCarol}).toString();
        QVERIFY(stored != QString::fromLatin1(old));
        QVERIFY(!Auth::needsRehash(stored));
        QVERIFY(Auth::verifyPassword(stored, kPassword));
    }

    // Signing out, an operator turned off and a member removed end the access
    // tokens already handed out, at once.
    void endedAccessEndsEveryToken()
    {
        auto db = admin(m_backend);
        const QString plants = QStringLiteral("/rest/v1/plants?select=id&limit=1");

        HttpClient signedOut(m_backend.url(), m_backend.publishableKey());
        signedOut.signIn(email("bob"), kPassword);
        QCOMPARE(signedOut.get(plants).status, 200);
        QCOMPARE(signedOut.send("POST", QStringLiteral("/auth/v1/logout")).status, 204);
        QCOMPARE(signedOut.get(plants).status, 401);

        // Carol's sign-in, made an operator's unlock.
        HttpClient operatorDevice(m_backend.url(), m_backend.publishableKey());
        operatorDevice.signIn(email("carol"), kPassword);
        const QString operatorId = Database::newId();
        db->exec(QStringLiteral("INSERT INTO crew_operators (id, organization_id, user_id, display_name, pin_hash, "
                                "sort_order, is_active) VALUES ($1, $2, $3, 'Carol', 'x', 1, true)"),
                 {operatorId, kOrgB, kCarol});
        db->exec(QStringLiteral("UPDATE auth.refresh_tokens SET operator_id = $1 WHERE user_id = $2"),
                 {operatorId, kCarol});
        QCOMPARE(operatorDevice.get(plants).status, 200);
        db->exec(QStringLiteral("UPDATE crew_operators SET is_active = false WHERE id = $1"), {operatorId});
        QCOMPARE(operatorDevice.get(plants).status, 401);
        db->exec(QStringLiteral("DELETE FROM auth.refresh_tokens WHERE user_id = $1"), {kCarol});
        db->exec(QStringLiteral("DELETE FROM crew_operators WHERE id = $1"), {operatorId});

        HttpClient removed(m_backend.url(), m_backend.publishableKey());
        removed.signIn(email("carol"), kPassword);
        QCOMPARE(removed
                     .patchJson(QStringLiteral("/rest/v1/plants?id=eq.bbbbbbbb-0000-4000-8000-000000000001"),
                                QJsonObject{{"notes", "before"}})
                     .status,
                 204);
        db->exec(QStringLiteral("UPDATE organization_memberships SET status = 'removed' WHERE user_id = $1"), {kCarol});
        QCOMPARE(removed
                     .patchJson(QStringLiteral("/rest/v1/plants?id=eq.bbbbbbbb-0000-4000-8000-000000000001"),
                                QJsonObject{{"notes", "after"}})
                     .status,
                 401);
        QCOMPARE(scalarText(*db, QStringLiteral("SELECT notes FROM plants WHERE id = "
                                                "'bbbbbbbb-0000-4000-8000-000000000001'")),
                 QStringLiteral("before"));
        db->exec(QStringLiteral("UPDATE organization_memberships SET status = 'active' WHERE user_id = $1"), {kCarol});
    }

    // One's own crew tile carries one's own profile name, whatever the request says.
    void ownPinKeepsOwnName()
    {
        auto bob = signedIn(m_backend, QStringLiteral("bob"));
        const HttpReply reply =
            bob->postJson(QStringLiteral("/functions/v1/crew-set-own-pin"),
                          QJsonObject{{"organization_id", kOrgA}, {"display_name", "alice"}, {"pin", "4821"}});
        QCOMPARE(reply.status, 200);
        auto db = admin(m_backend);
        QCOMPARE(scalarText(*db, QStringLiteral("SELECT display_name || '/' || (pin_set_by = user_id)::text FROM "
                                                "crew_operators WHERE user_id = '%1'")
                                     .arg(kBob)),
                 QStringLiteral("bob/true"));
        db->exec(QStringLiteral("DELETE FROM crew_operators WHERE user_id = $1"), {kBob});
    }

    void secretsAreNotWorldReadable()
    {
        for (const char *name : {"jwt.secret", "storage.secret"}) {
            const QFileInfo info(m_backend.dataDir() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(info.exists());
            QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        }
    }
};

TL_TEST_GUILESS_MAIN(TestAuthStorage)
#include "tst_authstorage.moc"
