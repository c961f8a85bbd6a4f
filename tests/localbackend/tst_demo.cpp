#include "HttpClient.h"
#include "LocalBackend.h"
#include "Policies.h"

#include <QJsonArray>
#include <QJsonObject>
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
        for (const QString &table : Policies::tables()) {
            const HttpReply reply = owner->get(QStringLiteral("/rest/v1/%1?limit=3").arg(table));
            QVERIFY2(reply.status == 200, qPrintable(table + QLatin1Char(' ') + QString::fromUtf8(reply.body)));
            QVERIFY2(reply.json().isArray(), qPrintable(table));
            const HttpReply count =
                owner->send("HEAD", QStringLiteral("/rest/v1/%1").arg(table), {}, {{"Prefer", "count=exact"}});
            QVERIFY2(count.header("content-range").contains('/'), qPrintable(table));
        }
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

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
