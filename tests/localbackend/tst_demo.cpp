#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

// The engine over the app's own schema and demo data.
class TestDemo : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

    std::unique_ptr<HttpClient> signedIn(int index)
    {
        const auto credentials = m_backend.credentials();
        auto client = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        if (index < credentials.size())
            client->signIn(credentials.at(index).email, credentials.at(index).password);
        return client;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY(m_backend.credentials().size() >= 2);
    }

    void everyExposedTableAnswers()
    {
        auto owner = signedIn(0);
        // Every table and view a signed-in user may read.
        QStringList tables;
        for (const QJsonValue &v : m_backend.database().query(
                 QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v') "
                                "AND has_table_privilege('authenticated', c.oid, 'SELECT') ORDER BY 1")))
            tables.append(v.toObject().value("relname").toString());
        QVERIFY(tables.contains("plants") && tables.contains("plant_batches"));
        for (const QString &table : std::as_const(tables)) {
            const HttpReply reply = owner->get(QStringLiteral("/rest/v1/%1?limit=3").arg(table));
            QVERIFY2(reply.status == 200, qPrintable(table + QLatin1Char(' ') + QString::fromUtf8(reply.body)));
            QVERIFY2(reply.json().isArray(), qPrintable(table));
            const HttpReply count =
                owner->send("HEAD", QStringLiteral("/rest/v1/%1").arg(table), {}, {{"Prefer", "count=exact"}});
            QVERIFY2(count.header("content-range").contains('/'), qPrintable(table));
        }
    }

    // Each certificate reminds once per interval: the demo's history does not
    // repeat what the certificate's own trigger arms.
    void certificateRemindersOncePerInterval()
    {
        Database &db = m_backend.database();
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM certificate_reminders "
                                          "GROUP BY certificate_id, days_before HAVING count(*) > 1) d"))
                     .toInt(),
                 0);
        QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM certificate_reminders WHERE sent_at IS NULL")).toInt() >
                0);
    }

    void organizationsStayApart()
    {
        const auto credentials = m_backend.credentials();
        int other = -1;
        for (int i = 1; i < credentials.size(); ++i)
            if (credentials.at(i).email.section(QLatin1Char('@'), 1) !=
                credentials.at(0).email.section(QLatin1Char('@'), 1))
                other = i;
        QVERIFY(other > 0);
        auto first = signedIn(0);
        auto second = signedIn(other);
        const QJsonArray farms =
            first->get(QStringLiteral("/rest/v1/premises?select=id,organization_id")).json().toArray();
        QVERIFY(!farms.isEmpty());
        const QString farm = farms.at(0).toObject().value("id").toString();
        QCOMPARE(second->get(QStringLiteral("/rest/v1/premises?id=eq.") + farm).json().toArray().size(), 0);
        QCOMPARE(second->get(QStringLiteral("/rest/v1/plants?premises_id=eq.") + farm).json().toArray().size(), 0);
        QCOMPARE(second->get(QStringLiteral("/rest/v1/plant_batches?premises_id=eq.") + farm).json().toArray().size(),
                 0);
    }

    void refreshKeepsTheLineageAndEndsWithTheOperator()
    {
        const auto credentials = m_backend.credentials();
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        const QString first = client.signIn(credentials.at(0).email, credentials.at(0).password)
                                  .toObject()
                                  .value("refresh_token")
                                  .toString();
        client.setBearer({});
        auto refresh = [&](const QString &token) {
            return client.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                   QJsonObject{{"refresh_token", token}});
        };
        HttpReply reply = refresh(first);
        QCOMPARE(reply.status, 200);
        const QString second = reply.json().toObject().value("refresh_token").toString();
        {
            Database &db = m_backend.database();
            const auto newest = db.queryOne(QStringLiteral(
                "SELECT session_id, parent_id FROM auth.refresh_tokens ORDER BY created_at DESC LIMIT 1"));
            QVERIFY(newest && !newest->value("parent_id").toString().isEmpty());
            const QString session = newest->value("session_id").toString();
            QCOMPARE(
                db.scalar(QStringLiteral("SELECT count(*) FROM auth.refresh_tokens WHERE session_id = $1"), {session})
                    .toInteger(),
                2);
            // Pretend the session belongs to a crew operator who is then deactivated.
            const QString operatorId = db.scalar(QStringLiteral("SELECT id FROM crew_operators LIMIT 1")).toString();
            QVERIFY(!operatorId.isEmpty());
            db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET operator_id = $1 WHERE session_id = $2"),
                    {operatorId, session});
            db.exec(QStringLiteral("UPDATE crew_operators SET is_active = false WHERE id = $1"), {operatorId});
        }
        reply = refresh(second);
        QCOMPARE(reply.status, 400);
    }

    void proceduresRunSideBySide()
    {
        // The dashboard's burst of reads, procedures included, all answer.
        const auto credentials = m_backend.credentials();
        HttpClient login(m_backend.url(), m_backend.publishableKey());
        const QString token = login.signIn(credentials.at(0).email, credentials.at(0).password)
                                  .toObject()
                                  .value("access_token")
                                  .toString();
        QNetworkAccessManager manager;
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 13; ++i) {
            QNetworkRequest request(
                QUrl(m_backend.url() + (i % 2 ? QStringLiteral("/rest/v1/rpc/get_portal_context")
                                              : QStringLiteral("/rest/v1/plant_batches?limit=50"))));
            request.setRawHeader("apikey", m_backend.publishableKey().toUtf8());
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            replies.append(i % 2 ? manager.post(request, QByteArray("{}")) : manager.get(request));
        }
        for (QNetworkReply *reply : replies) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();
        }
    }

    void publicFunctionNeedsNoKey()
    {
        HttpClient anonymous(m_backend.url());
        QCOMPARE(anonymous.get(QStringLiteral("/functions/v1/app-version?bundleId=x")).status, 200);
        QCOMPARE(anonymous.get(QStringLiteral("/lookup?bundleId=x")).status, 200);
        QCOMPARE(anonymous.postJson(QStringLiteral("/functions/v1/translate"), QJsonObject{}).status, 401);
    }

    void plantBatchesPageWithTypedCounts()
    {
        auto owner = signedIn(0);
        const QJsonArray rows =
            owner->get(QStringLiteral("/rest/v1/plant_batches?limit=1000&offset=0")).json().toArray();
        QVERIFY(!rows.isEmpty());
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            QVERIFY(row.value("plant_count").isDouble());
            QVERIFY(row.value("untagged_count").isDouble());
            QVERIFY(row.value("group_id").isString());
        }
    }
};

TL_TEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
