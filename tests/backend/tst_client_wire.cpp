// What the backend client puts on the wire and how it reads the replies, against a
// recording loopback server.
#include "AwaitTask.h"
#include "ClientErrorStatus.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "backend/TransportError.h"

#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <vector>

#include <qcorotask.h>

using namespace std::chrono_literals;
using Query = SupabaseClient::Query;

namespace {

struct NumberRow
{
    int n = 0;
    static NumberRow fromJson(const QJsonObject &o) { return {Decode::integer(o, QStringLiteral("n"))}; }
};

QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}
QJsonArray jsonArray(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).array();
}

// The page a paged read asks for (its limit and offset) of `total` rows numbered from 0.
// The page of rows numbered 0 to total - 1 that a read's limit and offset ask
// for, no more than `cap` of them when the server caps its answers, with the
// Content-Range of what it holds: the total in it (`reported`, when not the
// real one) when the read asked for a count.
RecordingServer::Response numberedPage(const RecordingServer::Request &r, int total, int cap = 0, int reported = -1)
{
    int limit = total, offset = 0;
    for (const auto &[k, v] : r.queryItems()) {
        if (k == QLatin1String("limit"))
            limit = v.toInt();
        if (k == QLatin1String("offset"))
            offset = v.toInt();
    }
    if (cap > 0)
        limit = std::min(limit, cap);
    const int end = std::min(total, offset + limit);
    QJsonArray rows;
    for (int i = offset; i < end; ++i)
        rows.append(QJsonObject{{QStringLiteral("n"), i}});
    auto response = RecordingServer::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    const QByteArray range = end > offset ? QByteArray::number(offset) + '-' + QByteArray::number(end - 1) : "*";
    const QByteArray counted =
        r.header("Prefer") == "count=exact" ? QByteArray::number(reported < 0 ? total : reported) : QByteArray("*");
    response.headers.append(qMakePair(QByteArray("Content-Range"), range + '/' + counted));
    return response;
}

QByteArray authAnswer(const QString &access, const QString &refresh, int expiresIn, const QString &userId,
                      const QString &email = QStringLiteral("grower@example.com"))
{
    QJsonObject user{{QStringLiteral("id"), userId}};
    if (!email.isEmpty())
        user.insert(QStringLiteral("email"), email);
    return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), access},
                                     {QStringLiteral("refresh_token"), refresh},
                                     {QStringLiteral("expires_in"), expiresIn},
                                     {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                     {QStringLiteral("user"), user}})
        .toJson(QJsonDocument::Compact);
}

template <typename E> bool failsWith(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

class ClientWireTest : public QObject
{
    Q_OBJECT

private:
    RecordingServer *m_server = nullptr;
    std::shared_ptr<MemorySecretStore> m_store;
    SupabaseClient &client() { return SupabaseClient::shared(); }

    void plantMaster(const QString &access, const QString &refresh, qint64 secondsLeft)
    {
        Session s{access, refresh, QDateTime::currentDateTimeUtc().addSecs(secondsLeft), QStringLiteral("user-master"),
                  QStringLiteral("master@example.com")};
        m_store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(client().restore()));
    }

    // Unlocks an operator through a canned answer.
    void unlockOperator(const QString &access, const QString &refresh, qint64 secondsLeft)
    {
        const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + secondsLeft;
        const QByteArray answer =
            QJsonDocument(
                QJsonObject{{QStringLiteral("access_token"), access},
                            {QStringLiteral("refresh_token"), refresh},
                            {QStringLiteral("expires_at"), expiresAt},
                            {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("user-op")}}}})
                .toJson(QJsonDocument::Compact);
        m_server->reply(200, answer);
        awaitTask(client().crewPinUnlock(QStringLiteral("op-1"), QStringLiteral("1234")));
        QVERIFY(client().operatorSession());
        m_server->clear();
        m_server->reply(200, "[]");
    }

private slots:
    void init()
    {
        delete m_server;
        m_server = new RecordingServer(this);
        SupabaseClient::configureShared(m_server->url(), QStringLiteral("sb_publishable_test"));
        m_store = std::make_shared<MemorySecretStore>();
        client().setSecretStore(m_store);
        client().signOut();
        client().onSessionExpired = nullptr;
        client().onOperatorSessionExpired = nullptr;
    }

    void selectSendsTheCallersQueryAndTheTwoCommonHeaders()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(200, R"([{"n":1},{"n":2}])");
        const auto rows = awaitTask(client().select<NumberRow>(
            QStringLiteral("premises"), {{QStringLiteral("select"), QStringLiteral("id,name,city")},
                                         {QStringLiteral("organization_id"), QStringLiteral("eq.org-1")},
                                         {QStringLiteral("is_active"), QStringLiteral("eq.true")},
                                         {QStringLiteral("order"), QStringLiteral("name")}}));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).n, 2);
        QCOMPARE(m_server->requests().size(), 1);
        const auto &r = m_server->requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QByteArray("/rest/v1/premises"));
        QCOMPARE(r.rawQuery, QByteArray("select=id,name,city&organization_id=eq.org-1&is_active=eq.true&order=name"));
        QCOMPARE(r.header("apikey"), QByteArray("sb_publishable_test"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-A"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(!r.hasHeader("Prefer"));
        QCOMPARE(r.headerOrder({"apikey", "Authorization"}), (QList<QByteArray>{"apikey", "Authorization"}));
    }

    void queryValuesReachTheServerAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("onTheWire");
        QTest::newRow("timestamp offset") << "created_at"
                                          << "gte.2024-06-01T08:30:00.123456+00:00"
                                          << QByteArray("created_at=gte.2024-06-01T08:30:00.123456%2B00:00");
        QTest::newRow("ilike pattern") << "name"
                                       << "ilike.*blue dream*" << QByteArray("name=ilike.*blue%20dream*");
        QTest::newRow("in list") << "id"
                                 << "in.(a1,b2,c3)" << QByteArray("id=in.(a1,b2,c3)");
        QTest::newRow("not in") << "status"
                                << "not.in.(verified,superseded)" << QByteArray("status=not.in.(verified,superseded)");
        QTest::newRow("or filter") << "or"
                                   << "(name.ilike.*x*,city.eq.Salem)"
                                   << QByteArray("or=(name.ilike.*x*,city.eq.Salem)");
        QTest::newRow("embedded select") << "select"
                                         << "id,lot:plant_lots!inner(official_uid)"
                                         << QByteArray("select=id,lot:plant_lots!inner(official_uid)");
        QTest::newRow("user text") << "notes"
                                   << "ilike.*A&B #1 50% +x=y*"
                                   << QByteArray("notes=ilike.*A%26B%20%231%2050%25%20%2Bx%3Dy*");
        QTest::newRow("quotes and unicode") << "name"
                                            << "eq.\"Größe\"" << QByteArray("name=eq.%22Gr%C3%B6%C3%9Fe%22");
        QTest::newRow("quoted in list") << "uid"
                                        << "in.(\"A\\\"),x\",\"B,C\")"
                                        << QByteArray("uid=in.(%22A%5C%22%29%2Cx%22,%22B%2CC%22)");
        QTest::newRow("is null") << "parent_id"
                                 << "is.null" << QByteArray("parent_id=is.null");
    }
    void queryValuesReachTheServerAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, onTheWire);
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        awaitTask(client().selectJson(QStringLiteral("plants"), {{name, value}}));
        QCOMPARE(m_server->requests().size(), 1);
        const auto &r = m_server->requests().first();
        QCOMPARE(r.rawQuery, onTheWire);
        // Decoded as PostgREST does (percent escapes only), the item is the caller's.
        QCOMPARE(r.queryItems(), (QList<QPair<QString, QString>>{{name, value}}));
    }

    void selectAllReplacesTheCallersPaging()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        awaitTask(client().selectAll<NumberRow>(QStringLiteral("locations"),
                                                {{QStringLiteral("limit"), QStringLiteral("10")},
                                                 {QStringLiteral("select"), QStringLiteral("id")},
                                                 {QStringLiteral("offset"), QStringLiteral("20")},
                                                 {QStringLiteral("Limit"), QStringLiteral("5")},
                                                 {QStringLiteral("order"), QStringLiteral("name,id")}},
                                                1000));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().rawQuery,
                 QByteArray("select=id&Limit=5&order=name,id&limit=1000&offset=0"));
    }

    void selectAllReadsPageAfterPage_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<QByteArray>>("offsets");
        QTest::newRow("2500 rows") << 2500 << QList<QByteArray>{"0", "1000", "2000"};
        QTest::newRow("exactly 2000 rows") << 2000 << QList<QByteArray>{"0", "1000", "2000"};
        QTest::newRow("no rows") << 0 << QList<QByteArray>{"0"};
    }
    void selectAllReadsPageAfterPage()
    {
        QFETCH(int, total);
        QFETCH(QList<QByteArray>, offsets);
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->setHandler([total](const RecordingServer::Request &r) { return numberedPage(r, total); });
        const auto rows = awaitTask(client().selectAll<NumberRow>(QStringLiteral("plant_batches"), {}, 1000));
        QCOMPARE(rows.size(), total);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).n, i);
        QList<QByteArray> sent;
        for (const auto &r : m_server->requests())
            sent.append(r.rawQuery.mid(r.rawQuery.indexOf("offset=") + 7));
        QCOMPARE(sent, offsets);
    }

    // No read asks for more rows than a hosted project answers, and a server that
    // answers fewer than asked (a lower cap of its own) is read in pages of its
    // size: where a page ended is the range the server reports, and every row
    // comes once and in order.
    void selectAllFollowsTheServersRowCap_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QList<QByteArray>>("pages");
        QTest::newRow("a page past the hosted cap")
            << 2500 << 2000 << 1000
            << QList<QByteArray>{"limit=1000&offset=0", "limit=1000&offset=1000", "limit=1000&offset=2000"};
        QTest::newRow("a server's lower cap")
            << 700 << 1000 << 300
            << QList<QByteArray>{"limit=1000&offset=0", "limit=300&offset=300", "limit=300&offset=600"};
        QTest::newRow("a lower cap, rows in whole pages")
            << 600 << 1000 << 300
            << QList<QByteArray>{"limit=1000&offset=0", "limit=300&offset=300", "limit=300&offset=600"};
    }
    void selectAllFollowsTheServersRowCap()
    {
        QFETCH(int, total);
        QFETCH(int, pageSize);
        QFETCH(int, cap);
        QFETCH(QList<QByteArray>, pages);
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->setHandler([total, cap](const RecordingServer::Request &r) { return numberedPage(r, total, cap); });
        const auto rows = awaitTask(client().selectAll<NumberRow>(QStringLiteral("plants"), {}, pageSize));
        QCOMPARE(rows.size(), total);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).n, i);
        QList<QByteArray> sent;
        for (const auto &r : m_server->requests())
            sent.append(r.rawQuery);
        std::sort(sent.begin(), sent.end(), [](const QByteArray &a, const QByteArray &b) {
            return a.mid(a.indexOf("offset=") + 7).toInt() < b.mid(b.indexOf("offset=") + 7).toInt();
        });
        QCOMPARE(sent, pages);
    }

    void selectAllFailsWholeWhenAPageFails()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->setHandler([](const RecordingServer::Request &r) {
            if (r.rawQuery.contains("offset=0")) {
                QJsonArray rows;
                for (int i = 0; i < 2; ++i)
                    rows.append(QJsonObject{{QStringLiteral("n"), i}});
                return RecordingServer::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
            }
            return RecordingServer::json(500, R"({"message":"boom"})");
        });
        const auto e = failureOf(client().selectAll<NumberRow>(QStringLiteral("tag_inventory"), {}, 2));
        QCOMPARE(statusOf(e), 500);
        QCOMPARE(m_server->requests().size(), 2);
    }

    // Given the total with the first page, the pages after it go out side by side
    // (six at a time) and are joined in order. A total that is short (rows added
    // since) still reads on while the last page comes back full; one that is too
    // large costs empty pages, never rows.
    void selectAllReadsPagesSideBySide_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("requests");
        QTest::newRow("one page") << 3 << 3 << 1;
        QTest::newRow("two rounds") << 95 << 95 << 10;
        QTest::newRow("a round and the page at the total") << 70 << 70 << 8;
        QTest::newRow("rows added after the count") << 95 << 40 << 10;
        QTest::newRow("rows removed after the count") << 12 << 40 << 5;
    }
    void selectAllReadsPagesSideBySide()
    {
        QFETCH(int, rows);
        QFETCH(int, reported);
        QFETCH(int, requests);
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->setHandler(
            [rows, reported](const RecordingServer::Request &r) { return numberedPage(r, rows, 0, reported); });
        const auto read = awaitTask(client().selectAll<NumberRow>(QStringLiteral("tag_inventory"), {}, 10));
        QCOMPARE(read.size(), rows);
        for (int i = 0; i < read.size(); ++i)
            QCOMPARE(read.at(i).n, i);
        const auto &sent = m_server->requests();
        QCOMPARE(sent.size(), requests);
        // Only the first page asks for the total.
        for (qsizetype i = 1; i < sent.size(); ++i)
            QVERIFY(!sent.at(i).hasHeader("Prefer"));
        QSet<QByteArray> offsets;
        for (const auto &r : sent)
            offsets.insert(r.rawQuery.mid(r.rawQuery.indexOf("offset=") + 7));
        QCOMPARE(offsets.size(), sent.size());
    }

    // A page failing in the middle of a round fails the read once every page of
    // the round has answered, and no page after that round is asked.
    void selectAllFailsWholeWhenAPageOfARoundFails()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->setHandler([](const RecordingServer::Request &r) {
            if (r.rawQuery.endsWith("offset=30"))
                return RecordingServer::json(500, R"({"message":"boom"})");
            return numberedPage(r, 200);
        });
        const auto e = failureOf(client().selectAll<NumberRow>(QStringLiteral("tag_inventory"), {}, 10));
        QCOMPARE(statusOf(e), 500);
        QCOMPARE(m_server->requests().size(), 1 + SupabaseClient::kPagesInFlight);
    }

    void badRowFailsTheWholeReplyWithADecodingError()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(200, R"([{"n":1},{"n":"2"}])");
        QVERIFY(failsWith<DecodingError>(failureOf(client().select<NumberRow>(QStringLiteral("plants"), {}))));
        m_server->reply(200, R"([{"n":1e300}])");
        QVERIFY(failsWith<DecodingError>(failureOf(client().select<NumberRow>(QStringLiteral("plants"), {}))));
        // Decoded on a worker, the same reply fails the same way on the caller's thread.
        QVERIFY(failsWith<DecodingError>(failureOf(client().selectOffThread<NumberRow>(QStringLiteral("plants"), {}))));
        m_server->reply(200, R"([{"n":1},{"n":2}])");
        const auto rows = awaitTask(client().selectOffThread<NumberRow>(QStringLiteral("plants"), {}));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).n, 2);
    }

    void countReadsTheTotalOfContentRange_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("range and total") << QByteArray("0-24/573") << qint64(573);
        QTest::newRow("nothing matched") << QByteArray("*/0") << qint64(0);
        QTest::newRow("unknown total") << QByteArray("0-24/*") << qint64(0);
        QTest::newRow("bare number") << QByteArray("573") << qint64(573);
        QTest::newRow("missing") << QByteArray() << qint64(0);
    }
    void countReadsTheTotalOfContentRange()
    {
        QFETCH(QByteArray, range);
        QFETCH(qint64, expected);
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        RecordingServer::Response response;
        if (!range.isEmpty())
            response.headers = {{"Content-Range", range}};
        m_server->setHandler([response](const RecordingServer::Request &) { return response; });
        const qint64 n = awaitTask(
            client().count(QStringLiteral("plants"), {{QStringLiteral("premises_id"), QStringLiteral("eq.f1")}}));
        QCOMPARE(n, expected);
        const auto &r = m_server->requests().first();
        QCOMPARE(r.method, QByteArray("HEAD"));
        QCOMPARE(r.path, QByteArray("/rest/v1/plants"));
        QCOMPARE(r.rawQuery, QByteArray("premises_id=eq.f1"));
        QCOMPARE(r.headerOrder({"apikey", "Authorization", "Prefer"}),
                 (QList<QByteArray>{"apikey", "Authorization", "Prefer"}));
        QCOMPARE(r.header("Prefer"), QByteArray("count=exact"));
    }

    void writesFillTheFrameAsEachOperationSays()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        const QList<QByteArray> frame{"apikey", "Authorization", "Content-Type", "Prefer"};

        m_server->reply(200, "42");
        QCOMPARE(awaitTask(client().rpc(QStringLiteral("get_portal_context"))), QByteArray("42"));
        auto r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/rest/v1/rpc/get_portal_context"));
        QCOMPARE(r.body, QByteArray("{}"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.headerOrder(frame), (QList<QByteArray>{"apikey", "Authorization", "Content-Type"}));

        const QJsonArray rows{QJsonObject{{QStringLiteral("name"), QStringLiteral("Row A")}}};
        m_server->reply(201, "");
        QCOMPARE(awaitTask(client().insert(QStringLiteral("cultivars"), rows, false)), QByteArray());
        r = m_server->requests().last();
        QCOMPARE(r.header("Prefer"), QByteArray("return=minimal"));
        QCOMPARE(jsonArray(r.body), rows);
        QCOMPARE(r.headerOrder(frame), frame);

        m_server->reply(201, R"([{"id":"c1","name":"Row A"}])");
        QCOMPARE(awaitTask(client().insert(QStringLiteral("cultivars"), rows, true)),
                 QByteArray(R"([{"id":"c1","name":"Row A"}])"));
        QCOMPARE(m_server->requests().last().header("Prefer"), QByteArray("return=representation"));

        m_server->reply(204, "");
        awaitTask(client().patch(QStringLiteral("metrc_submission_queue"),
                                 {{QStringLiteral("id"), QStringLiteral("eq.q1")}},
                                 QJsonObject{{QStringLiteral("status"), QStringLiteral("verified")}}));
        r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("PATCH"));
        QCOMPARE(r.rawQuery, QByteArray("id=eq.q1"));
        QCOMPARE(r.header("Prefer"), QByteArray("return=minimal"));
        QCOMPARE(jsonObject(r.body).value(QStringLiteral("status")).toString(), QStringLiteral("verified"));
        QCOMPARE(r.headerOrder(frame), frame);

        awaitTask(client().upsert(QStringLiteral("devices"), rows, QStringLiteral("user_id,device_identifier")));
        r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/rest/v1/devices"));
        QCOMPARE(r.rawQuery, QByteArray("on_conflict=user_id,device_identifier"));
        QCOMPARE(r.header("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
        QCOMPARE(r.headerOrder(frame), frame);

        awaitTask(client().remove(QStringLiteral("tasks"), {{QStringLiteral("id"), QStringLiteral("eq.t1")}}));
        r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.rawQuery, QByteArray("id=eq.t1"));
        QCOMPARE(r.header("Prefer"), QByteArray("return=minimal"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QCOMPARE(m_server->requests().size(), 6);
    }

    void deleteWithoutFilterSendsNothingAndAsksNoToken()
    {
        // No session at all: the refusal comes before the token step.
        const auto e = failureOf(client().remove(QStringLiteral("plants"), {}));
        QVERIFY(failsWith<std::invalid_argument>(e));
        QVERIFY(m_server->requests().isEmpty());
    }

    void readsWithoutASessionSendNothing()
    {
        const auto e = failureOf(client().selectJson(QStringLiteral("plants"), {}));
        QVERIFY(failsWith<ClientError>(e));
        try {
            std::rethrow_exception(e);
        } catch (const ClientError &c) {
            QCOMPARE(c.kind(), ClientError::Kind::NotSignedIn);
        }
        QVERIFY(m_server->requests().isEmpty());
    }

    void storageOperations()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(200, R"({"Key":"x"})");
        awaitTask(client().uploadStorage(QStringLiteral("photos"), QStringLiteral("org 1/plant/ab+c.jpg"),
                                         QByteArray("\xff\xd8jpeg", 6), QStringLiteral("image/jpeg")));
        auto r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/storage/v1/object/photos/org%201/plant/ab%2Bc.jpg"));
        QCOMPARE(r.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(r.body, QByteArray("\xff\xd8jpeg", 6));
        QVERIFY(!r.hasHeader("Prefer"));

        m_server->reply(200, R"({"signedURL":"/object/sign/photos/p/1.jpg?token=abc"})");
        const QUrl url = awaitTask(client().signedURL(QStringLiteral("photos"), QStringLiteral("p/1.jpg"), 3600));
        r = m_server->requests().last();
        QCOMPARE(r.path, QByteArray("/storage/v1/object/sign/photos/p/1.jpg"));
        QCOMPARE(jsonObject(r.body), (QJsonObject{{QStringLiteral("expiresIn"), 3600}}));
        QCOMPARE(url.toString(),
                 m_server->url().toString() + QStringLiteral("/storage/v1/object/sign/photos/p/1.jpg?token=abc"));

        m_server->reply(200, R"({"url":"/x"})");
        QVERIFY(failsWith<DecodingError>(
            failureOf(client().signedURL(QStringLiteral("photos"), QStringLiteral("p/1.jpg"), 3600))));

        m_server->clear();
        awaitTask(client().deleteStorageObjects(QStringLiteral("documents"), {}));
        QVERIFY(m_server->requests().isEmpty());
        m_server->reply(200, "[]");
        awaitTask(client().deleteStorageObjects(QStringLiteral("documents"),
                                                {QStringLiteral("a/1.pdf"), QStringLiteral("b/2.pdf")}));
        r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.path, QByteArray("/storage/v1/object/documents"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(jsonObject(r.body).value(QStringLiteral("prefixes")).toArray(),
                 (QJsonArray{QStringLiteral("a/1.pdf"), QStringLiteral("b/2.pdf")}));
    }

    void emptyStorageDeleteNeedsNoSession()
    {
        awaitTask(client().deleteStorageObjects(QStringLiteral("documents"), {}));
        QVERIFY(m_server->requests().isEmpty());
    }

    void invokeFunctionUsesTheCallersTimeout()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(200, R"({"ok":true})");
        QCOMPARE(awaitTask(client().invokeFunction(QStringLiteral("help-guide"),
                                                   {{QStringLiteral("q"), QStringLiteral("hi")}}, 120s)),
                 QByteArray(R"({"ok":true})"));
        const auto r = m_server->requests().last();
        QCOMPARE(r.path, QByteArray("/functions/v1/help-guide"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));

        m_server->setHandler([](const RecordingServer::Request &) {
            RecordingServer::Response hold;
            hold.hold = true;
            return hold;
        });
        QElapsedTimer timer;
        timer.start();
        const auto e = failureOf(client().invokeFunction(QStringLiteral("translate"), {}, 300ms));
        QVERIFY(timer.elapsed() >= 250);
        QVERIFY(failsWith<TransportError>(e));
        try {
            std::rethrow_exception(e);
        } catch (const TransportError &t) {
            QCOMPARE(t.code(), QNetworkReply::TimeoutError);
        }
    }

    void errorRepliesBecomeServerErrors()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(409, R"({"code":"23505","message":"duplicate","details":"Key exists","hint":null})");
        const auto e = failureOf(client().rpc(QStringLiteral("create_plants")));
        try {
            std::rethrow_exception(e);
        } catch (const ClientError &c) {
            QCOMPARE(c.kind(), ClientError::Kind::Server);
            QCOMPARE(c.info().status, 409);
            QCOMPARE(c.info().code, std::optional<QString>(QStringLiteral("23505")));
            QCOMPARE(c.info().message, QStringLiteral("duplicate"));
            QCOMPARE(c.info().details, std::optional<QString>(QStringLiteral("Key exists")));
            QVERIFY(!c.info().hint);
        }
        QVERIFY(client().masterSession());
    }

    void errorBodiesAreReadInKeyOrder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("technical");
        QTest::newRow("empty body") << 400 << QByteArray() << QString() << QString() << "HTTP 400 | message=";
        QTest::newRow("numeric code ends the code search")
            << 400 << QByteArray(R"({"code":400,"error_code":"bad_grant","msg":"Bad grant"})") << QString()
            << "Bad grant"
            << "HTTP 400 | message=Bad grant";
        QTest::newRow("error_description before error")
            << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})")
            << QString() << "Invalid login credentials"
            << "HTTP 400 | message=Invalid login credentials";
        QTest::newRow("non-text message ends the search")
            << 400 << QByteArray(R"({"message":5,"msg":"hidden"})") << QString() << QString() << "HTTP 400 | message=";
        QTest::newRow("html page") << 502 << QByteArray("<html>Bad gateway</html>") << QString() << QString()
                                   << "HTTP 502 | message=";
        QTest::newRow("array body") << 400 << QByteArray("[1]") << QString() << QString() << "HTTP 400 | message=";
        QTest::newRow("not found") << 404 << QByteArray(R"({"code":"PGRST116","message":"Not found"})") << "PGRST116"
                                   << "Not found"
                                   << "HTTP 404 | code=PGRST116 | message=Not found";
        QTest::newRow("all fields") << 400 << QByteArray(R"({"code":"P0001","message":"m","details":"d","hint":"h"})")
                                    << "P0001"
                                    << "m"
                                    << "HTTP 400 | code=P0001 | message=m | details=d | hint=h";
    }
    void errorBodiesAreReadInKeyOrder()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, technical);
        const ServerErrorInfo info = SupabaseClient::serverErrorInfo(body, status);
        QCOMPARE(info.status, status);
        QCOMPARE(info.code.value_or(QString()), code);
        QCOMPARE(info.code.has_value(), !code.isEmpty());
        QCOMPARE(info.message, message);
        QCOMPARE(ClientError::server(info).technicalDescription(), technical);
    }

    void statusesBelow400AreNoFailure()
    {
        plantMaster(QStringLiteral("tok-A"), QStringLiteral("ref-A"), 3600);
        m_server->reply(399, "not json");
        QCOMPARE(awaitTask(client().rpc(QStringLiteral("x"))), QByteArray("not json"));
    }

    void unauthorizedEndsOnlyTheActingRole()
    {
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        unlockOperator(QStringLiteral("tok-O"), QStringLiteral("ref-O"), 3600);
        QVERIFY(m_store->contains(SupabaseClient::kOperatorKey));
        int masterExpired = 0, operatorExpired = 0;
        client().onSessionExpired = [&] { ++masterExpired; };
        client().onOperatorSessionExpired = [&] { ++operatorExpired; };

        m_server->reply(403, R"({"code":"42501","message":"permission denied"})");
        QCOMPARE(statusOf(failureOf(client().selectJson(QStringLiteral("plants"), {}))), 403);
        QVERIFY(client().operatorSession());

        m_server->reply(401, R"({"message":"JWT expired"})");
        QCOMPARE(statusOf(failureOf(client().selectJson(QStringLiteral("plants"), {}))), 401);
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-O"));
        QVERIFY(!client().operatorSession());
        QVERIFY(client().masterSession());
        QCOMPARE(operatorExpired, 1);
        QCOMPARE(masterExpired, 0);
        QTRY_VERIFY(!m_store->contains(SupabaseClient::kOperatorKey));
        QVERIFY(m_store->contains(SupabaseClient::kMasterKey));

        QCOMPARE(statusOf(failureOf(client().uploadStorage(QStringLiteral("photos"), QStringLiteral("a.jpg"), "x",
                                                           QStringLiteral("image/jpeg")))),
                 401);
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-M"));
        QVERIFY(!client().masterSession());
        QCOMPARE(masterExpired, 1);
        QTRY_VERIFY(!m_store->contains(SupabaseClient::kMasterKey));
    }

    void tokensAreRefreshedAtSixtySecondsOrLess_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("61 s left") << 62 << false;
        QTest::newRow("60 s left") << 60 << true;
        QTest::newRow("expired") << -500 << true;
    }
    void tokensAreRefreshedAtSixtySecondsOrLess()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshes);
        plantMaster(QStringLiteral("tok-old"), QStringLiteral("ref-old"), secondsLeft);
        m_server->setHandler([](const RecordingServer::Request &r) {
            if (r.path == "/auth/v1/token")
                return RecordingServer::json(200, authAnswer(QStringLiteral("tok-new"), QStringLiteral("ref-new"), 3600,
                                                             QStringLiteral("user-master")));
            return RecordingServer::json(200, "[]");
        });
        awaitTask(client().selectJson(QStringLiteral("plants"), {}));
        const auto &sent = m_server->requests();
        QCOMPARE(sent.size(), refreshes ? 2 : 1);
        if (refreshes) {
            const auto &refresh = sent.first();
            QCOMPARE(refresh.method, QByteArray("POST"));
            QCOMPARE(refresh.rawQuery, QByteArray("grant_type=refresh_token"));
            QVERIFY(!refresh.hasHeader("Authorization"));
            QCOMPARE(refresh.headerOrder({"apikey", "Content-Type"}), (QList<QByteArray>{"apikey", "Content-Type"}));
            QCOMPARE(jsonObject(refresh.body),
                     (QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("ref-old")}}));
            QCOMPARE(sent.last().header("Authorization"), QByteArray("Bearer tok-new"));
            QTRY_COMPARE(Session::fromStoredJson(m_store->value(SupabaseClient::kMasterKey))->refreshToken,
                         QStringLiteral("ref-new"));
        } else {
            QCOMPARE(sent.last().header("Authorization"), QByteArray("Bearer tok-old"));
        }
    }

    void parallelReadsShareOneRefresh()
    {
        plantMaster(QStringLiteral("tok-old"), QStringLiteral("ref-old"), 10);
        int refreshes = 0;
        m_server->setHandler([&refreshes](const RecordingServer::Request &r) {
            if (r.path == "/auth/v1/token") {
                ++refreshes;
                // A rotating refresh token: only the first use is accepted.
                if (refreshes > 1)
                    return RecordingServer::json(400,
                                                 R"({"error":"invalid_grant","error_description":"Already used"})");
                return RecordingServer::json(200, authAnswer(QStringLiteral("tok-new"), QStringLiteral("ref-new"), 3600,
                                                             QStringLiteral("user-master")));
            }
            if (r.header("Authorization") != "Bearer tok-new")
                return RecordingServer::json(401, R"({"message":"JWT expired"})");
            return RecordingServer::json(200, R"([{"n":1}])");
        });
        int expired = 0;
        client().onSessionExpired = [&] { ++expired; };
        std::vector<QCoro::Task<QJsonArray>> reads;
        for (int i = 0; i < 13; ++i)
            reads.push_back(client().selectJson(QStringLiteral("plants"), {}));
        for (auto &read : reads)
            QCOMPARE(awaitTask(std::move(read)).size(), 1);
        QCOMPARE(refreshes, 1);
        QCOMPARE(expired, 0);
        QVERIFY(client().masterSession());
        QCOMPARE(m_server->requests().size(), 14);
    }

    void aRefreshAnsweredAfterSignOutIsDiscarded()
    {
        plantMaster(QStringLiteral("tok-old"), QStringLiteral("ref-old"), 10);
        m_server->setHandler([](const RecordingServer::Request &r) {
            if (r.path == "/auth/v1/token")
                return RecordingServer::json(200, authAnswer(QStringLiteral("tok-new"), QStringLiteral("ref-new"), 3600,
                                                             QStringLiteral("user-master")));
            return RecordingServer::json(200, "[]");
        });
        auto read = client().selectJson(QStringLiteral("plants"), {});
        client().signOut();
        QVERIFY(failsWith<ClientError>(failureOf(std::move(read))));
        QVERIFY(!client().masterSession());
        QTest::qWait(50);
        QVERIFY(!m_store->contains(SupabaseClient::kMasterKey));
        QCOMPARE(m_server->requests().size(), 1); // the refresh only
    }

    // A write that waits on a slow refresh goes out with the session it began
    // with: when the operator's session ends meanwhile it fails, and is never
    // sent as the administrator.
    void aWriteWaitingOnARefreshKeepsItsSession()
    {
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        unlockOperator(QStringLiteral("tok-O"), QStringLiteral("ref-O"), 5);
        m_server->setHandler([](const RecordingServer::Request &r) {
            RecordingServer::Response answer;
            if (r.path == "/auth/v1/token") {
                answer = RecordingServer::json(200, authAnswer(QStringLiteral("tok-O2"), QStringLiteral("ref-O2"), 3600,
                                                               QStringLiteral("user-op")));
                answer.delayMs = 300;
                return answer;
            }
            return RecordingServer::json(204, "");
        });
        auto write = client().patch(QStringLiteral("plants"), {{QStringLiteral("id"), QStringLiteral("eq.p1")}},
                                    QJsonObject{{QStringLiteral("notes"), QStringLiteral("watered")}});
        QTRY_COMPARE(m_server->requests().size(), 1); // the refresh is on its way
        client().dropOperatorSession();               // the operator's session ends: back to the administrator
        QVERIFY(failsWith<ClientError>(failureOf(std::move(write))));
        QTest::qWait(50);
        for (const auto &r : m_server->requests())
            QVERIFY2(r.path == "/auth/v1/token", r.path.constData());

        // The administrator's own write, its token refreshed slowly, stays the administrator's.
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 5);
        m_server->clear();
        m_server->setHandler([](const RecordingServer::Request &r) {
            RecordingServer::Response answer;
            if (r.path == "/auth/v1/token") {
                answer = RecordingServer::json(200, authAnswer(QStringLiteral("tok-M2"), QStringLiteral("ref-M2"), 3600,
                                                               QStringLiteral("user-master")));
                answer.delayMs = 200;
                return answer;
            }
            return RecordingServer::json(204, "");
        });
        awaitTask(client().patch(QStringLiteral("plants"), {{QStringLiteral("id"), QStringLiteral("eq.p1")}},
                                 QJsonObject{{QStringLiteral("notes"), QStringLiteral("watered")}}));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-M2"));
    }

    void refreshFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withOperator");
        QTest::addColumn<bool>("masterRemains");
        QTest::addColumn<bool>("operatorRemains");
        QTest::newRow("master refused 400") << 400 << false << false << false;
        QTest::newRow("master refused 401") << 401 << false << false << false;
        QTest::newRow("master 500") << 500 << false << true << false;
        QTest::newRow("operator refused 401") << 401 << true << true << false;
        QTest::newRow("operator 503") << 503 << true << true << true;
    }
    void refreshFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, withOperator);
        QFETCH(bool, masterRemains);
        QFETCH(bool, operatorRemains);
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), withOperator ? 3600 : 5);
        if (withOperator)
            unlockOperator(QStringLiteral("tok-O"), QStringLiteral("ref-O"), 5);
        int masterExpired = 0, operatorExpired = 0;
        client().onSessionExpired = [&] { ++masterExpired; };
        client().onOperatorSessionExpired = [&] { ++operatorExpired; };
        m_server->reply(status, R"({"error":"invalid_grant","error_description":"Refresh token revoked"})");
        QCOMPARE(statusOf(failureOf(client().selectJson(QStringLiteral("plants"), {}))), status);
        QCOMPARE(m_server->requests().size(), 1); // the refresh; the read was never sent
        QCOMPARE(bool(client().masterSession()), masterRemains);
        QCOMPARE(bool(client().operatorSession()), operatorRemains);
        QCOMPARE(masterExpired, masterRemains ? 0 : 1);
        QCOMPARE(operatorExpired, withOperator && !operatorRemains ? 1 : 0);
    }

    void transportFailureLeavesSessionsAlone()
    {
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 5);
        SupabaseClient::configureShared(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("k"));
        const auto e = failureOf(client().selectJson(QStringLiteral("plants"), {}));
        QVERIFY(failsWith<TransportError>(e));
        QVERIFY(client().masterSession());
    }

    void signInAdoptsTheMasterSession()
    {
        m_server->reply(
            200, authAnswer(QStringLiteral("tok-S"), QStringLiteral("ref-S"), 3600, QStringLiteral("u1"), QString()));
        awaitTask(client().signIn(QStringLiteral("grower@example.com"), QStringLiteral("pa ss+&")));
        const auto &r = m_server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/auth/v1/token"));
        QCOMPARE(r.rawQuery, QByteArray("grant_type=password"));
        QVERIFY(!r.hasHeader("Authorization"));
        QCOMPARE(r.headerOrder({"apikey", "Content-Type"}), (QList<QByteArray>{"apikey", "Content-Type"}));
        QCOMPARE(jsonObject(r.body), (QJsonObject{{QStringLiteral("email"), QStringLiteral("grower@example.com")},
                                                  {QStringLiteral("password"), QStringLiteral("pa ss+&")}}));
        QCOMPARE(client().masterSession()->userId, QStringLiteral("u1"));
        QCOMPARE(client().masterSession()->email, QString());
        QCOMPARE(client().actingUserId(), QStringLiteral("u1"));
        QTRY_VERIFY(m_store->contains(SupabaseClient::kMasterKey));
        const QJsonObject stored = jsonObject(m_store->value(SupabaseClient::kMasterKey));
        QCOMPARE(stored.keys(), (QStringList{"access_token", "email", "expires_at", "refresh_token", "user_id"}));
        // Seconds since 2001-01-01 UTC.
        const double expected = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                                    .secsTo(QDateTime::currentDateTimeUtc().addSecs(3600));
        QVERIFY(std::abs(stored.value(QStringLiteral("expires_at")).toDouble() - expected) < 5);
    }

    void signInRefusedKeepsNoSession()
    {
        m_server->reply(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
        const auto e = failureOf(client().signIn(QStringLiteral("a@b.c"), QStringLiteral("wrong")));
        QCOMPARE(statusOf(e), 400);
        QVERIFY(!client().masterSession());
        m_server->reply(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
        QVERIFY(failsWith<DecodingError>(failureOf(client().signIn(QStringLiteral("a@b.c"), QStringLiteral("x")))));
        QVERIFY(!client().masterSession());
    }

    void restoreReadsTheStoredMasterSession()
    {
        m_store->set(SupabaseClient::kOperatorKey, "left over");
        QVERIFY(!awaitTask(client().restore()));
        QVERIFY(!m_store->contains(SupabaseClient::kOperatorKey));

        m_store->set(SupabaseClient::kMasterKey, "not a session");
        QVERIFY(!awaitTask(client().restore()));
        QVERIFY(m_store->contains(SupabaseClient::kMasterKey));

        plantMaster(QStringLiteral("tok-x"), QStringLiteral("ref-x"), -86400); // expired: still restored
        QCOMPARE(client().masterSession()->accessToken, QStringLiteral("tok-x"));
        QVERIFY(m_server->requests().isEmpty());
    }

    void crewCallsAlwaysCarryTheMasterToken()
    {
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        unlockOperator(QStringLiteral("tok-O"), QStringLiteral("ref-O"), 3600);
        QCOMPARE(client().actingUserId(), QStringLiteral("user-op"));
        m_server->reply(401, R"({"message":"JWT expired"})");
        QCOMPARE(statusOf(failureOf(client().listCrewOperators(QStringLiteral("org-1")))), 401);
        const auto &r = m_server->requests().last();
        QCOMPARE(r.path, QByteArray("/rest/v1/rpc/list_crew_operators"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-M"));
        QCOMPARE(jsonObject(r.body), (QJsonObject{{QStringLiteral("p_organization_id"), QStringLiteral("org-1")}}));
        // A 401 to a crew call signs no one out.
        QVERIFY(client().operatorSession());
        QVERIFY(client().masterSession());
    }

    void pinStatusAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("json true") << QByteArray("true") << true;
        QTest::newRow("json false") << QByteArray("false") << false;
        QTest::newRow("text with blanks") << QByteArray("  TRUE\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("object") << QByteArray(R"({"has_pin":true})") << false;
    }
    void pinStatusAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        m_server->reply(200, body);
        QCOMPARE(awaitTask(client().masterHasCrewPin()), expected);
        QCOMPARE(m_server->requests().last().body, QByteArray("{}"));
    }

    void unlockRefusalsAreRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QDateTime>("lockedUntil");
        QTest::addColumn<qint64>("attempts");
        const QDateTime noTime;
        QTest::newRow("not json") << QByteArray("nope") << "That PIN didn't match. Try again." << noTime << qint64(-1);
        QTest::newRow("snake case")
            << QByteArray(
                   R"({"error":"Too many attempts.","locked_until":"2024-06-01T08:30:00Z","attempts_remaining":0})")
            << "Too many attempts." << QDateTime(QDate(2024, 6, 1), QTime(8, 30), QTimeZone::utc()) << qint64(0);
        QTest::newRow("camel case")
            << QByteArray(R"({"message":"Wrong PIN.","lockedUntil":"2024-06-01T08:30:00.000Z","attemptsRemaining":3})")
            << "Wrong PIN." << QDateTime(QDate(2024, 6, 1), QTime(8, 30), QTimeZone::utc()) << qint64(3);
        QTest::newRow("non-text error") << QByteArray(R"({"error":{"x":1},"message":"hidden"})")
                                        << "That PIN didn't match. Try again." << noTime << qint64(-1);
        QTest::newRow("unreadable lock-out")
            << QByteArray(R"({"error":"Locked.","locked_until":"soon","attempts_remaining":2.5})") << "Locked."
            << noTime << qint64(-1);
        QTest::newRow("huge attempts") << QByteArray(R"({"msg":"x","attempts_remaining":1e300})") << "x" << noTime
                                       << qint64(-1);
    }
    void unlockRefusalsAreRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QDateTime, lockedUntil);
        QFETCH(qint64, attempts);
        const CrewUnlockFailure f = SupabaseClient::crewFailure(body, 423);
        QCOMPARE(f.status, 423);
        QCOMPARE(f.message, message);
        QCOMPARE(f.lockedUntil.has_value(), lockedUntil.isValid());
        if (lockedUntil.isValid())
            QCOMPARE(*f.lockedUntil, lockedUntil);
        QCOMPARE(f.attemptsRemaining.value_or(-1), attempts);
    }

    void refusedUnlockThrowsAndChangesNothing()
    {
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        m_server->reply(403, "{\"error\":\"That PIN did not match.\",\"attempts_remaining\":4}");
        const auto e = failureOf(client().crewPinUnlock(QStringLiteral("op-1"), QStringLiteral("0000")));
        QVERIFY(failsWith<CrewUnlockFailure>(e));
        QVERIFY(!client().operatorSession());
        const auto &r = m_server->requests().last();
        QCOMPARE(r.path, QByteArray("/functions/v1/crew-pin-unlock"));
        QCOMPARE(jsonObject(r.body), (QJsonObject{{QStringLiteral("operator_id"), QStringLiteral("op-1")},
                                                  {QStringLiteral("pin"), QStringLiteral("0000")}}));

        m_server->reply(200, R"({"access_token":"a"})");
        const auto missing = failureOf(client().crewPinUnlock(QStringLiteral("op-1"), QStringLiteral("1111")));
        QCOMPARE(statusOf(missing), 500);
        QVERIFY(!client().operatorSession());
        QTest::qWait(10);
        QVERIFY(!m_store->contains(SupabaseClient::kOperatorKey));
    }

    void unlockAnswersAreReadLeniently_data()
    {
        // A token whose payload is {"sub":"sub-1","email":"c@x","exp":2000000000}.
        const QString claims =
            QString::fromLatin1(QByteArray(R"({"sub":"sub-1","email":"c@x","exp":2000000000})")
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString jwt = QStringLiteral("h.") + claims + QStringLiteral(".s");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("email");
        QTest::addColumn<qint64>("expiresInSeconds"); // from now; -1 = the claim's 2000000000
        QTest::newRow("nested only")
            << QByteArray(
                   R"({"session":{"access_token":"a2","refresh_token":"r2","expires_in":120,"user":{"id":"u2"}}})")
            << "a2"
            << "u2"
            << "" << qint64(120);
        QTest::newRow("top level wins")
            << QByteArray(
                   R"({"access_token":"a1","refresh_token":"r1","expires_in":60,"session":{"access_token":"a2","refresh_token":"r2","expires_in":120}})")
            << "a1"
            << ""
            << "" << qint64(60);
        QTest::newRow("no expiry, no claims") << QByteArray(R"({"access_token":"a1","refresh_token":"r1"})") << "a1"
                                              << ""
                                              << "" << qint64(3600);
        QTest::newRow("claims fill user and expiry")
            << QStringLiteral(R"({"access_token":"%1","refresh_token":"r1","expires_in":60})").arg(jwt).toUtf8() << jwt
            << "sub-1"
            << "c@x" << qint64(-1);
        QTest::newRow("top user without id falls to the claim")
            << QStringLiteral(
                   R"({"access_token":"%1","refresh_token":"r1","user":{"email":"top@x"},"session":{"user":{"id":"nested"}}})")
                   .arg(jwt)
                   .toUtf8()
            << jwt << "sub-1"
            << "top@x" << qint64(-1);
        QTest::newRow("nulls count as absent")
            << QByteArray(R"({"access_token":"a1","refresh_token":"r1","user":null,"expires_in":null,"session":null})")
            << "a1"
            << ""
            << "" << qint64(3600);
    }
    void unlockAnswersAreReadLeniently()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, access);
        QFETCH(QString, userId);
        QFETCH(QString, email);
        QFETCH(qint64, expiresInSeconds);
        const Session s = SupabaseClient::sessionFromUnlockAnswer(body);
        QCOMPARE(s.accessToken, access);
        QCOMPARE(s.userId, userId);
        QCOMPARE(s.email, email);
        if (expiresInSeconds < 0)
            QCOMPARE(s.expiresAt.toSecsSinceEpoch(), qint64(2000000000));
        else
            QVERIFY(std::abs(QDateTime::currentDateTimeUtc().secsTo(s.expiresAt) - expiresInSeconds) <= 2);
    }

    void unlockAnswerWithUnixExpiresAt()
    {
        const Session s = SupabaseClient::sessionFromUnlockAnswer(
            R"({"access_token":"a","refresh_token":"r","expires_at":1717230600,"expires_in":5})");
        QCOMPARE(s.expiresAt, QDateTime(QDate(2024, 6, 1), QTime(8, 30), QTimeZone::utc()));
        bool threw = false;
        try {
            SupabaseClient::sessionFromUnlockAnswer(R"({"access_token":"a","refresh_token":5})");
        } catch (const DecodingError &) {
            threw = true;
        }
        QVERIFY(threw);
    }

    void jwtClaims_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("readable");
        const QString payload = QString::fromLatin1(
            QByteArray(R"({"sub":"x?"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("three pieces") << QStringLiteral("h.%1.s").arg(payload) << true;
        QTest::newRow("trailing dot ignored") << QStringLiteral("h.%1.s.").arg(payload) << true;
        QTest::newRow("two pieces") << QStringLiteral("h.%1").arg(payload) << false;
        QTest::newRow("empty payload") << QStringLiteral("h..s") << false;
        QTest::newRow("not json") << QStringLiteral("h.bm90IGpzb24.s") << false;
        QTest::newRow("not base64") << QStringLiteral("h.@@@.s") << false;
    }
    void jwtClaims()
    {
        QFETCH(QString, token);
        QFETCH(bool, readable);
        const auto claims = SupabaseClient::decodeJWTClaims(token);
        QCOMPARE(claims.has_value(), readable);
        if (readable)
            QCOMPARE(claims->value(QStringLiteral("sub")).toString(), QStringLiteral("x?"));
    }

    void crewManageFailureConvention_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true})") << false << QString();
        QTest::newRow("ok false at 200") << 200 << QByteArray(R"({"ok":false,"error":"conflict"})") << true
                                         << "An operator with that name already exists. Pick a different name.";
        QTest::newRow("403 not json") << 403 << QByteArray("nope") << true << "Something went wrong. Please try again.";
        QTest::newRow("invalid request, no detail") << 400 << QByteArray(R"({"ok":false,"error":"invalid_request"})")
                                                    << true << "Please check the details and try again.";
        QTest::newRow("invalid request with detail")
            << 400 << QByteArray(R"({"error":"invalid_request","detail":"PIN must be 4 digits."})") << true
            << "PIN must be 4 digits.";
        QTest::newRow("forbidden ignores detail") << 403 << QByteArray(R"({"error":"forbidden","detail":"x"})") << true
                                                  << "You don't have permission to manage crew operators.";
        QTest::newRow("unauthorized") << 401 << QByteArray(R"({"error":"unauthorized"})") << true
                                      << "Your session has expired. Please sign in again.";
        QTest::newRow("not found") << 404 << QByteArray(R"({"error":"not_found"})") << true
                                   << "That operator no longer exists. Refresh and try again.";
        QTest::newRow("other code with detail")
            << 500 << QByteArray(R"({"error":"server_error","detail":"Try later."})") << true << "Try later.";
        QTest::newRow("no code, detail") << 500 << QByteArray(R"({"detail":"Just this."})") << true << "Just this.";
    }
    void crewManageFailureConvention()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        plantMaster(QStringLiteral("tok-M"), QStringLiteral("ref-M"), 3600);
        m_server->reply(status, body);
        const auto e =
            failureOf(client().crewSetOwnPin(QStringLiteral("org-1"), QStringLiteral("Ana"), QStringLiteral("1234")));
        QCOMPARE(bool(e), fails);
        if (fails) {
            try {
                std::rethrow_exception(e);
            } catch (const CrewManageFailure &f) {
                QCOMPARE(f.status, status);
                QCOMPARE(f.message(), message);
            }
        }
        const auto &r = m_server->requests().last();
        QCOMPARE(r.path, QByteArray("/functions/v1/crew-set-own-pin"));
        QCOMPARE(jsonObject(r.body), (QJsonObject{{QStringLiteral("organization_id"), QStringLiteral("org-1")},
                                                  {QStringLiteral("display_name"), QStringLiteral("Ana")},
                                                  {QStringLiteral("pin"), QStringLiteral("1234")}}));
        QVERIFY(client().masterSession());
    }
};

TL_TEST_GUILESS_MAIN(ClientWireTest)
#include "tst_client_wire.moc"
