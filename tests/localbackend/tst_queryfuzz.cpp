#include "ApiError.h"
#include "EngineFixture.h"
#include "Rest.h"
#include "Schema.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Fixture;

// Seeded random requests against the REST engine, in process and under the
// sanitizers: every answer is a success or a clear client error, never a crash,
// a server error or a statement that runs away.
class TestQueryFuzz : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend; // only its database: the engine runs here, in process
    std::unique_ptr<Database> m_db;
    Schema m_schema;

    static QString pick(QRandomGenerator &random, const QStringList &from)
    {
        return from.at(int(random.bounded(quint32(from.size()))));
    }

    // A fragment of query syntax, nested to a random depth.
    static QString fragment(QRandomGenerator &random, int depth)
    {
        static const QStringList columns{"id", "name", "purposes", "capacity", "notes", "parent_id", "x", "*", ""};
        static const QStringList operators{"eq", "neq", "gt", "lte",    "like", "ilike", "in",
                                           "is", "cs",  "cd", "not.eq", "sql",  ""};
        static const QStringList values{"1",          "a*b*c*", "(1,2)", "{a,b}",    "[1]", "null", "true",
                                        "\"q\\\"x\"", "%",      "*",     "",         "(",   ")",    ",",
                                        ".",          "'",      "\\",    "\xc3\xa9", "--",  "a\nb"};
        switch (depth > 6 ? 0 : random.bounded(6)) {
        case 0:
            return pick(random, columns) + QLatin1Char('.') + pick(random, operators) + QLatin1Char('.') +
                   pick(random, values);
        case 1:
            return pick(random, {"or(", "and(", "not.or(", "("}) + fragment(random, depth + 1) + QLatin1Char(',') +
                   fragment(random, depth + 1) + pick(random, {")", "", "))"});
        case 2:
            return pick(random, {"location:locations(", "plants(", "lot:plant_lots!inner(", "premises("}) +
                   fragment(random, depth + 1) + QLatin1Char(')');
        case 3:
            return QStringList(int(random.bounded(90u)), pick(random, columns)).join(QLatin1Char(','));
        case 4:
            return pick(random, values).repeated(int(random.bounded(40u)));
        default:
            return pick(random, columns) + pick(random, {",", ":", "!", ".", "->", ""}) + pick(random, columns);
        }
    }

    HttpRequest randomRequest(QRandomGenerator &random)
    {
        HttpRequest r;
        r.method = pick(random, {"GET", "GET", "GET", "HEAD", "PATCH", "DELETE", "POST"});
        const int items = int(random.bounded(4u));
        for (int i = 0; i < items; ++i) {
            const QString key = pick(random, {"select", "order", "or", "and", "not.or", "offset", "name", "capacity",
                                              "purposes", "location.name", "on_conflict", "notes"});
            r.query.append({key, fragment(random, 0)});
        }
        // Parsing is under test, not reading every one of the fixture's plants.
        r.query.append({QStringLiteral("limit"), QStringLiteral("20")});
        if (random.bounded(4u) == 0)
            r.headers.insert(QStringLiteral("prefer"),
                             pick(random, {"return=representation", "count=exact", "resolution=merge-duplicates"}));
        if (r.method == QLatin1String("PATCH") || r.method == QLatin1String("POST"))
            r.body =
                pick(random, {"{\"name\":\"f\"}", "[{\"name\":1}]", "{", "[]", "{\"parent_id\":\"x\"}", ""}).toUtf8();
        return r;
    }

private slots:
    void initTestCase()
    {
        m_db = admin(m_backend);
        prepare(*m_db);
        m_db->setTimeBudget(2000);
        m_schema = Schema::load(*m_db);
    }

    void randomRequestsAnswerCleanly()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TL_FUZZ_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("TL_FUZZ_SEED"))
                                 : 20261213u;
        const qint64 budgetMs =
            qEnvironmentVariableIsSet("TL_FUZZ_MS") ? qEnvironmentVariableIntValue("TL_FUZZ_MS") : 3000;
        QRandomGenerator random(seed);
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (; timer.elapsed() < budgetMs; ++runs) {
            const HttpRequest request = randomRequest(random);
            const QString table = pick(random, {"locations", "plants", "membership_roles", "nope"});
            const Caller caller{pick(random, {kAlice, kBob, kCarol, kDave}), {}, {}};
            QElapsedTimer one;
            one.start();
            try {
                // As the server runs a request: one transaction as the caller, here always rolled back.
                Database::Transaction tx(*m_db);
                m_db->actAs(QStringLiteral("authenticated"), Database::userClaims(caller.userId));
                Rest rest(*m_db, m_schema, caller);
                const HttpResponse response = rest.handle(request, table);
                QVERIFY(response.status < 500);
            } catch (const ApiError &e) {
                QVERIFY2(e.status() < 500 || e.status() == 503, qPrintable(QStringLiteral("%1 %2 on %3: %4")
                                                                               .arg(request.method, table)
                                                                               .arg(e.status())
                                                                               .arg(QString::fromUtf8(e.what()))));
                // The answer has the error shape, and no statement text reaches the client.
                const QJsonObject body = e.body();
                for (const char *key : {"code", "message", "details", "hint"})
                    QVERIFY2(body.contains(QLatin1String(key)), e.what());
                const QString text = QString::fromUtf8(QJsonDocument(body).toJson());
                for (const char *sql : {"SELECT ", "pgrst_", "json_agg", "LATERAL"})
                    QVERIFY2(!text.contains(QLatin1String(sql)), qPrintable(text));
            }
            if (one.elapsed() >= 3000) {
                QStringList items;
                for (const auto &[k, v] : request.query)
                    items.append(k + QLatin1Char('=') + v.left(300));
                QFAIL(qPrintable(QStringLiteral("%1 ms: %2 %3 as %4 ?%5")
                                     .arg(one.elapsed())
                                     .arg(request.method, table, caller.userId, items.join(QLatin1Char('&')))));
            }
            QVERIFY(!m_db->inTransaction());
        }
        qInfo("%d requests from seed %u", runs, seed);
        QVERIFY(runs > 50);
    }
};

TL_TEST_GUILESS_MAIN(TestQueryFuzz)
#include "tst_queryfuzz.moc"
