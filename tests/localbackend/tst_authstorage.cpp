#include "EngineFixture.h"
#include "TestMain.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <limits>

using namespace Fixture;

// Sign-in, tokens and file storage.
class TestAuthStorage : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

    QJsonObject refresh(HttpClient &client, const QString &token, int *status = nullptr)
    {
        client.setBearer({});
        const HttpReply reply = client.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                                QJsonObject{{"refresh_token", token}});
        if (status)
            *status = reply.status;
        return reply.json().toObject();
    }

private slots:
    void initTestCase() { QVERIFY(Fixture::start(m_backend)); }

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
        QVERIFY(Fixture::start(shortLived, {QStringLiteral("--token-ttl"), QStringLiteral("2")}));
        auto client = signedIn(shortLived, QStringLiteral("alice"));
        QCOMPARE(client->get(QStringLiteral("/rest/v1/premises")).status, 200);
        QThread::sleep(3);
        const HttpReply reply = client->get(QStringLiteral("/rest/v1/premises"));
        QCOMPARE(reply.status, 401);
        QVERIFY(reply.json().toObject().value("message").toString().contains("JWT"));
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
        {
            Database db(m_backend.databaseFile());
            db.exec(QStringLiteral("UPDATE refresh_tokens SET replaced_at = '2000-01-01T00:00:00.000000+00:00' "
                                   "WHERE replaced_at IS NOT NULL"));
        }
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
        // An unknown e-mail takes as long to refuse as a wrong password. The
        // fastest of a few tries each, so a busy machine's pauses don't count.
        QElapsedTimer timer;
        qint64 unknown = std::numeric_limits<qint64>::max();
        qint64 known = std::numeric_limits<qint64>::max();
        for (int i = 1; i <= 2; ++i) {
            timer.start();
            QCOMPARE(attempt(QStringLiteral("nobody%1@example.test").arg(i), QStringLiteral("guess")).status, 400);
            unknown = std::min(unknown, timer.elapsed());
            timer.start();
            QCOMPARE(attempt(email("dave"), QStringLiteral("guess %1").arg(i)).status, 400);
            known = std::min(known, timer.elapsed());
        }
        QVERIFY2(unknown * 3 > known, qPrintable(QStringLiteral("%1 ms vs %2 ms").arg(unknown).arg(known)));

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
        {
            // An object someone else placed there.
            Database db(m_backend.databaseFile());
            db.exec(QStringLiteral("INSERT OR IGNORE INTO storage_objects (bucket, path, content_type, size_bytes, "
                                   "created_at) VALUES ('documents', ?, 'text/plain', 1, ?)"),
                    {path, Database::now()});
        }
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
        Database db(m_backend.databaseFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM storage_objects WHERE path = ?"), {path}).toInteger(),
                 1);
    }

    void uploadWhoseRowFailsLeavesNoFile()
    {
        {
            Database db(m_backend.databaseFile());
            db.execScript(QStringLiteral("CREATE TRIGGER refuse_object BEFORE INSERT ON storage_objects "
                                         "WHEN NEW.path LIKE '%refused%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/refused.txt").arg(kOrgA);
        const HttpReply reply = alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, "data",
                                            {{"Content-Type", "text/plain"}});
        QVERIFY(reply.status >= 400);
        QVERIFY(!QFile::exists(m_backend.dataDir() + QStringLiteral("/storage/documents/") + path));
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
        {
            Database db(m_backend.databaseFile());
            db.execScript(
                QStringLiteral("CREATE TRIGGER refuse_second BEFORE DELETE ON storage_objects "
                               "WHEN old.path LIKE '%/second.jpg' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        const QByteArray body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{first, second}}}).toJson();
        const int status = alice
                               ->send("DELETE", QStringLiteral("/storage/v1/object/photos"), body,
                                      {{"Content-Type", "application/json"}})
                               .status;
        {
            Database db(m_backend.databaseFile());
            db.execScript(QStringLiteral("DROP TRIGGER refuse_second"));
        }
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
        Database db(m_backend.databaseFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM storage_objects WHERE path LIKE '%.txt'")).toInteger(),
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
