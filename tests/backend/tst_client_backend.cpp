// The backend client end to end against the local backend: sign-in, reads and
// writes, storage through a signed link, refreshes, the acting role's 401, and
// crew PIN unlocks with their lock-out.
#include "AwaitTask.h"
#include "ClientErrorStatus.h"
#include "LocalBackend.h"
#include "TestMain.h"
#include "backend/FilterText.h"
#include "backend/MemorySecretStore.h"
#include "backend/NetworkReply.h"
#include "backend/SupabaseClient.h"
#include "backend/TransportError.h"
#include "backend/UserFacingError.h"

#include "Database.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUuid>

#include <qcoronetworkreply.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

QCoro::Task<QByteArray> download(QUrl url)
{
    QNetworkAccessManager network;
    const NetworkReplyPtr reply(network.get(QNetworkRequest(url)));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        co_return QByteArray("ERROR ") +
            QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    co_return reply->readAll();
}

} // namespace

class ClientBackendTest : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_store;
    QString m_orgId;
    QString m_rosaId;
    QString m_rosaPin;

    SupabaseClient &client() { return SupabaseClient::shared(); }

    LocalBackend::Credential credential(const QString &email)
    {
        for (const auto &c : m_backend.credentials()) {
            if (c.email == email)
                return c;
        }
        return {};
    }
    void signInAs(const QString &email)
    {
        client().signOut();
        awaitTask(client().signIn(email, credential(email).password));
    }
    void sql(const QString &statement, const QVariantList &params)
    {
        Database &db = m_backend.database();
        db.exec(statement, params);
    }
    QJsonArray rows(const QString &table, SupabaseClient::Query query)
    {
        return awaitTask(client().selectJson(table, std::move(query)));
    }
    // Keeps the real tokens but tells the client they are about to run out.
    void makeMasterExpireSoon()
    {
        Session s = *client().masterSession();
        s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(30);
        m_store->set(SupabaseClient::kMasterKey, s.toStoredJson());
        QVERIFY(awaitTask(client().restore()));
    }
    qint64 refreshTokenCount()
    {
        Database &db = m_backend.database();
        return db.scalar(QStringLiteral("SELECT count(*) FROM auth.refresh_tokens")).toInteger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_store = std::make_shared<MemorySecretStore>();
        client().setSecretStore(m_store);

        m_rosaPin = m_backend.crewPin();
        QCOMPARE(m_rosaPin.size(), 4);

        signInAs(QStringLiteral("owner@greenvalley.example"));
        const QJsonArray orgs =
            rows(QStringLiteral("organizations"), {{QStringLiteral("select"), QStringLiteral("id,name")},
                                                   {QStringLiteral("name"), QStringLiteral("ilike.green valley*")}});
        QCOMPARE(orgs.size(), 1);
        m_orgId = orgs.first()[QStringLiteral("id")].toString();
    }
    void init()
    {
        client().onSessionExpired = nullptr;
        client().onOperatorSessionExpired = nullptr;
        signInAs(QStringLiteral("owner@greenvalley.example"));
    }
    void cleanupTestCase() { client().signOut(); }

    void signInWithGoodAndBadCredentials()
    {
        client().signOut();
        const auto refused =
            failureOf(client().signIn(QStringLiteral("owner@greenvalley.example"), QStringLiteral("wrong")));
        QCOMPARE(statusOf(refused), 400);
        QVERIFY(UserFacingError::message(refused).contains(QStringLiteral("Invalid login credentials")));
        QVERIFY(!client().masterSession());

        awaitTask(client().signIn(QStringLiteral("owner@greenvalley.example"),
                                  credential(QStringLiteral("owner@greenvalley.example")).password));
        QVERIFY(client().masterSession());
        QCOMPARE(client().actingEmail(), QStringLiteral("owner@greenvalley.example"));
        QVERIFY(!client().actingUserId().isEmpty());
        QTRY_VERIFY(m_store->contains(SupabaseClient::kMasterKey));
    }

    void tableRoundTrip()
    {
        const QString name = QStringLiteral("Round & Trip #1 +%");
        const QJsonArray inserted =
            QJsonDocument::fromJson(
                awaitTask(client().insert(QStringLiteral("certificates"),
                                          {QJsonObject{{QStringLiteral("organization_id"), m_orgId},
                                                       {QStringLiteral("kind"), QStringLiteral("permit")},
                                                       {QStringLiteral("title"), name}}},
                                          true)))
                .array();
        QCOMPARE(inserted.size(), 1);
        const QString id = inserted.first()[QStringLiteral("id")].toString();

        // User text with "&", "#", "+" and "%" reaches the filter unchanged.
        QCOMPARE(rows(QStringLiteral("certificates"), {{QStringLiteral("select"), QStringLiteral("id")},
                                                       {QStringLiteral("title"), QStringLiteral("eq.") + name}})
                     .size(),
                 1);
        QCOMPARE(awaitTask(client().count(QStringLiteral("certificates"),
                                          {{QStringLiteral("id"), QStringLiteral("eq.") + id}})),
                 qint64(1));

        awaitTask(client().patch(QStringLiteral("certificates"), {{QStringLiteral("id"), QStringLiteral("eq.") + id}},
                                 QJsonObject{{QStringLiteral("issuer"), QStringLiteral("State board")}}));
        QCOMPARE(rows(QStringLiteral("certificates"), {{QStringLiteral("select"), QStringLiteral("issuer")},
                                                       {QStringLiteral("id"), QStringLiteral("eq.") + id}})
                     .first()[QStringLiteral("issuer")]
                     .toString(),
                 QStringLiteral("State board"));

        const QJsonObject device{{QStringLiteral("user_id"), client().actingUserId()},
                                 {QStringLiteral("device_identifier"), QStringLiteral("desk-1")},
                                 {QStringLiteral("platform"), QStringLiteral("mac")}};
        awaitTask(client().upsert(QStringLiteral("devices"), {device}, QStringLiteral("user_id,device_identifier")));
        QJsonObject renamed = device;
        renamed.insert(QStringLiteral("display_name"), QStringLiteral("Front desk"));
        awaitTask(client().upsert(QStringLiteral("devices"), {renamed}, QStringLiteral("user_id,device_identifier")));
        const QJsonArray devices =
            rows(QStringLiteral("devices"), {{QStringLiteral("select"), QStringLiteral("display_name")},
                                             {QStringLiteral("device_identifier"), QStringLiteral("eq.desk-1")}});
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first()[QStringLiteral("display_name")].toString(), QStringLiteral("Front desk"));

        awaitTask(
            client().remove(QStringLiteral("certificates"), {{QStringLiteral("id"), QStringLiteral("eq.") + id}}));
        QCOMPARE(awaitTask(client().count(QStringLiteral("certificates"),
                                          {{QStringLiteral("id"), QStringLiteral("eq.") + id}})),
                 qint64(0));

        QCOMPARE(QJsonDocument::fromJson("[" + awaitTask(client().rpc(QStringLiteral("has_crew_pin"))) + "]")
                     .array()
                     .first()
                     .isBool(),
                 true);
        QCOMPARE(statusOf(failureOf(client().rpc(QStringLiteral("no_such_procedure")))), 404);
        QVERIFY(client().masterSession()); // a 404 ends nothing
    }

    // Typed text in a "contains" filter, alone and inside an or=(...) tree, is
    // matched as text: wildcards, backslashes, quotes, commas and parentheses.
    void typedTextInFiltersStaysText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("percent") << "50%" << QStringList{"zq 50% off"};
        QTest::newRow("underscore") << "a_b" << QStringList{"zq a_b"};
        QTest::newRow("backslash") << "k\\s" << QStringList{"zq back\\slash"};
        // PostgREST cannot match "*" literally; it stands for one character.
        QTest::newRow("star") << "a*b" << QStringList{"zq a*b", "zq a_b", "zq axb"};
        QTest::newRow("quotes, comma, parentheses") << "\"hi\", (now)" << QStringList{"zq say \"hi\", (now)"};
    }
    void typedTextInFiltersStaysText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        const QStringList titles{"zq 50% off",          "zq 500", "zq a_b", "zq axb", "zq a*b", "zq back\\slash",
                                 "zq say \"hi\", (now)"};
        if (rows(QStringLiteral("certificates"), {{QStringLiteral("title"), QStringLiteral("like.zq *")}}).isEmpty()) {
            for (const QString &title : titles)
                sql(QStringLiteral(
                        "INSERT INTO certificates (id, organization_id, kind, title) VALUES ($1, $2, 'permit', $3)"),
                    {Database::newId(), m_orgId, title});
        }
        const auto titlesOf = [](const QJsonArray &rows) {
            QStringList out;
            for (const QJsonValue &row : rows)
                out.append(row[QStringLiteral("title")].toString());
            out.sort();
            return out;
        };
        const SupabaseClient::Query head{{QStringLiteral("select"), QStringLiteral("title")},
                                         {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_orgId}};
        QCOMPARE(
            titlesOf(rows(QStringLiteral("certificates"),
                          head + SupabaseClient::Query{{QStringLiteral("title"), FilterText::ilikeContains(typed)}})),
            found);
        const QString pattern =
            FilterText::quoted(QLatin1Char('*') + FilterText::likeLiteral(typed) + QLatin1Char('*'));
        QCOMPARE(titlesOf(rows(
                     QStringLiteral("certificates"),
                     head + SupabaseClient::Query{{QStringLiteral("or"), QStringLiteral("(title.ilike.") + pattern +
                                                                             QStringLiteral(",issuer.ilike.") +
                                                                             pattern + QLatin1Char(')')}})),
                 found);
    }

    // Values in an in.(...) list built by FilterText::inList stay values: a quote,
    // backslash, comma or parenthesis can neither end the list early nor add to it.
    void hostileValuesInAnInListStayValues_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("quote") << QStringList{"zin a\"b"} << QStringList{"zin a\"b"};
        QTest::newRow("trailing backslash") << QStringList{"zin x\\"} << QStringList{"zin x\\"};
        QTest::newRow("comma and parentheses")
            << QStringList{"zin c,d)", "zin (e"} << QStringList{"zin (e", "zin c,d)"};
        QTest::newRow("a second value smuggled in") << QStringList{"zin plain\",\"zin other"} << QStringList{};
        QTest::newRow("a filter smuggled in") << QStringList{"zin x\\\"),title.neq.(\""} << QStringList{};
        QTest::newRow("url syntax") << QStringList{"zin +&#%= 1"} << QStringList{"zin +&#%= 1"};
        QTest::newRow("plain beside hostile")
            << QStringList{"zin plain", "zin a\"b"} << QStringList{"zin a\"b", "zin plain"};
    }
    void hostileValuesInAnInListStayValues()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, found);
        const QStringList titles{"zin a\"b", "zin x\\", "zin c,d)", "zin (e", "zin plain", "zin other", "zin +&#%= 1"};
        if (rows(QStringLiteral("certificates"), {{QStringLiteral("title"), QStringLiteral("like.zin *")}}).isEmpty()) {
            for (const QString &title : titles)
                sql(QStringLiteral(
                        "INSERT INTO certificates (id, organization_id, kind, title) VALUES ($1, $2, 'permit', $3)"),
                    {Database::newId(), m_orgId, title});
        }
        QStringList got;
        for (const QJsonValue &row :
             rows(QStringLiteral("certificates"), {{QStringLiteral("select"), QStringLiteral("title")},
                                                   {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_orgId},
                                                   {QStringLiteral("title"), FilterText::inList(asked)}}))
            got.append(row[QStringLiteral("title")].toString());
        got.sort();
        QCOMPARE(got, found);
    }

    // Every row once and in order, whatever the number of rows against the page:
    // the first page's total, the pages read side by side after it, and the page
    // at the total that confirms nothing follows.
    void selectAllReadsEveryRowOnceAcrossPageBoundaries_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pageSize");
        constexpr int page = 4;
        QTest::newRow("none") << 0 << page;
        QTest::newRow("one") << 1 << page;
        QTest::newRow("a page less one") << page - 1 << page;
        QTest::newRow("a page") << page << page;
        QTest::newRow("a page and one") << page + 1 << page;
        QTest::newRow("several pages") << 3 * page + 2 << page;
        QTest::newRow("more pages than a round") << (SupabaseClient::kPagesInFlight + 3) * page << page;
        // The server answers no read with more than its cap of a thousand rows.
        QTest::newRow("pages past the server's row cap") << 2300 << 2000;
    }
    void selectAllReadsEveryRowOnceAcrossPageBoundaries()
    {
        QFETCH(int, total);
        QFETCH(int, pageSize);
        const QString prefix = QStringLiteral("PAGED%1X").arg(total);
        sql(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1::uuid, (SELECT id FROM premises WHERE organization_id = $1::uuid ORDER BY id "
                           "LIMIT 1), $2 || lpad(g::text, 4, '0'), 'plant' FROM generate_series(1, $3::int) g"),
            {m_orgId, prefix, total});
        const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("id,uid")},
                                          {QStringLiteral("uid"), QStringLiteral("like.") + prefix + u'*'},
                                          {QStringLiteral("order"), QStringLiteral("uid.asc")}};
        const QList<IdRow> paged =
            awaitTask(client().selectAll<IdRow>(QStringLiteral("tag_inventory"), query, pageSize));
        const QList<QVariantList> whole = m_backend.database().queryRaw(
            QStringLiteral("SELECT id::text FROM tag_inventory WHERE uid LIKE $1 || '%' ORDER BY uid"), {prefix});
        QCOMPARE(whole.size(), total);
        QCOMPARE(paged.size(), total);
        for (int i = 0; i < total; ++i)
            QCOMPARE(paged.at(i).id, whole.at(i).value(0).toString());
    }

    // A range that holds more rows than the server answers one read with (one
    // added to a range of exactly the cap since its bounds were taken) is read
    // whole: nothing past the cap is lost.
    void selectRangesReadsARangePastTheRowCap()
    {
        const QString prefix = QStringLiteral("RANGECAPX");
        sql(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1::uuid, (SELECT id FROM premises WHERE organization_id = $1::uuid ORDER BY id "
                           "LIMIT 1), $2 || lpad(g::text, 5, '0'), 'plant' FROM generate_series(0, 1001) g"),
            {m_orgId, prefix});
        const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("id,uid")},
                                          {QStringLiteral("uid"), QStringLiteral("like.") + prefix + u'*'},
                                          {QStringLiteral("order"), QStringLiteral("uid.asc")}};
        // The first range holds a thousand and one rows, the second one.
        const QList<IdRow> ranged = awaitTask(client().selectRanges<IdRow>(
            QStringLiteral("tag_inventory"), query, QStringLiteral("uid"), {prefix + QStringLiteral("01001")}));
        QCOMPARE(ranged.size(), 1002);
        QSet<QString> ids;
        for (const IdRow &row : ranged)
            ids.insert(row.id);
        QCOMPARE(ids.size(), 1002);
    }

    // Every row once and in order when read in ranges of the key cut at the
    // given bounds: one range, two, more ranges than a round, a bound no row
    // holds, bounds past either end, and a bound whose text is filter syntax.
    void selectRangesReadsEveryRowOnce_data()
    {
        QTest::addColumn<QStringList>("bounds");
        QTest::newRow("no bound: one range") << QStringList();
        QTest::newRow("one bound") << QStringList{QStringLiteral("07")};
        QStringList many;
        for (int i = 1; i <= SupabaseClient::kPagesInFlight + 4; ++i)
            many << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("more ranges than a round") << many;
        QTest::newRow("a bound no row holds") << QStringList{QStringLiteral("05X")};
        QTest::newRow("past either end") << QStringList{QString(), QStringLiteral("99")};
        QTest::newRow("filter syntax in a bound") << QStringList{QStringLiteral("10,\"(.)"), QStringLiteral("11")};
    }
    void selectRangesReadsEveryRowOnce()
    {
        QFETCH(QStringList, bounds);
        static int run = 0; // each row its own rows
        const QString prefix = QStringLiteral("RANGE%1X").arg(++run);
        const QString special = prefix + QStringLiteral("10,\"(.)");
        sql(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1::uuid, (SELECT id FROM premises WHERE organization_id = $1::uuid ORDER BY id "
                           "LIMIT 1), u, 'plant' FROM (SELECT $2 || lpad(g::text, 2, '0') AS u "
                           "FROM generate_series(0, 14) g UNION ALL SELECT $3) s"),
            {m_orgId, prefix, special});
        const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("id,uid")},
                                          {QStringLiteral("uid"), QStringLiteral("like.") + prefix + u'*'},
                                          {QStringLiteral("order"), QStringLiteral("uid.asc")}};
        QStringList cut;
        for (const QString &bound : std::as_const(bounds))
            cut << prefix + bound;
        const QList<IdRow> ranged =
            awaitTask(client().selectRanges<IdRow>(QStringLiteral("tag_inventory"), query, QStringLiteral("uid"), cut));
        const QJsonArray whole = rows(QStringLiteral("tag_inventory"), query);
        QCOMPARE(whole.size(), 16);
        QCOMPARE(ranged.size(), whole.size());
        for (int i = 0; i < whole.size(); ++i)
            QCOMPARE(ranged.at(i).id, whole.at(i)[QStringLiteral("id")].toString());
    }

    // Rows by a list of ids longer than one address may carry (a large team's
    // members): every row once, whatever the list's length against a slice.
    void selectWhereInReadsEveryIdOfALongList_data()
    {
        QTest::addColumn<int>("total");
        QTest::newRow("none") << 0;
        QTest::newRow("a slice") << FilterText::kIdsPerRequest;
        QTest::newRow("more slices than a round")
            << (SupabaseClient::kPagesInFlight + 1) * FilterText::kIdsPerRequest + 7;
    }
    void selectWhereInReadsEveryIdOfALongList()
    {
        QFETCH(int, total);
        const QString prefix = QStringLiteral("INLIST%1X").arg(total);
        sql(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1::uuid, (SELECT id FROM premises WHERE organization_id = $1::uuid ORDER BY id "
                           "LIMIT 1), $2 || lpad(g::text, 5, '0'), 'plant' FROM generate_series(1, $3::int) g"),
            {m_orgId, prefix, total});
        QStringList ids;
        for (const QVariantList &row : m_backend.database().queryRaw(
                 QStringLiteral("SELECT id::text FROM tag_inventory WHERE uid LIKE $1 || '%'"), {prefix}))
            ids.append(row.value(0).toString());
        QCOMPARE(ids.size(), total);
        const QJsonArray found = awaitTask(
            client().selectJsonWhereIn(QStringLiteral("tag_inventory"),
                                       {{QStringLiteral("select"), QStringLiteral("id")}}, QStringLiteral("id"), ids));
        QStringList got;
        for (const QJsonValue &row : found)
            got.append(row[QStringLiteral("id")].toString());
        got.sort();
        ids.sort();
        QCOMPARE(got, ids);
    }

    void storageThroughASignedLink()
    {
        const QString path =
            QStringLiteral("org/%1/%2/notes 1.txt").arg(m_orgId, QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QByteArray bytes("crop notes \xe2\x9c\x93");
        awaitTask(client().uploadStorage(QStringLiteral("documents"), path, bytes, QStringLiteral("text/plain")));
        const QUrl link = awaitTask(client().signedURL(QStringLiteral("documents"), path, 3600));
        QVERIFY(link.toString().startsWith(m_backend.url() + QStringLiteral("/storage/v1/object/sign/documents/")));
        QCOMPARE(awaitTask(download(link)), bytes);

        awaitTask(client().deleteStorageObjects(QStringLiteral("documents"), {path}));
        QVERIFY(awaitTask(download(link)).startsWith("ERROR 4"));
    }

    void refreshesAnAboutToExpireToken()
    {
        makeMasterExpireSoon();
        const QString oldRefresh = client().masterSession()->refreshToken;
        QVERIFY(!rows(QStringLiteral("premises"), {{QStringLiteral("select"), QStringLiteral("id")}}).isEmpty());
        QVERIFY(client().masterSession()->refreshToken != oldRefresh);
        QVERIFY(client().masterSession()->expiresAt > QDateTime::currentDateTimeUtc().addSecs(3000));
        QTRY_COMPARE(Session::fromStoredJson(m_store->value(SupabaseClient::kMasterKey))->refreshToken,
                     client().masterSession()->refreshToken);
    }

    void thirteenParallelReadsShareOneRefresh()
    {
        int expired = 0;
        client().onSessionExpired = [&] { ++expired; };
        makeMasterExpireSoon();
        const qint64 tokensBefore = refreshTokenCount();
        std::vector<QCoro::Task<qint64>> reads;
        for (int i = 0; i < 13; ++i)
            reads.push_back(client().count(i % 2 ? QStringLiteral("plants") : QStringLiteral("locations"), {}));
        for (auto &read : reads)
            QVERIFY(awaitTask(std::move(read)) > 0);
        QCOMPARE(refreshTokenCount(), tokensBefore + 1);
        QCOMPARE(expired, 0);
        QVERIFY(client().masterSession());
    }

    void crewRosterAndOwnPin()
    {
        QCOMPARE(awaitTask(client().masterHasCrewPin()), false);
        const QJsonArray roster = QJsonDocument::fromJson(awaitTask(client().listCrewOperators(m_orgId))).array();
        for (const QJsonValue &op : roster) {
            if (op[QStringLiteral("display_name")].toString() == QLatin1String("Rosa")) {
                m_rosaId = op[QStringLiteral("id")].toString();
                QVERIFY(op[QStringLiteral("is_active")].toBool());
                QVERIFY(op[QStringLiteral("all_farms")].isBool());
                QCOMPARE(op[QStringLiteral("role_ids")].toArray().size(), 1);
            }
        }
        QVERIFY(!m_rosaId.isEmpty());

        bool refused = false;
        try {
            awaitTask(client().crewSetOwnPin(m_orgId, QStringLiteral("Olivia"), QStringLiteral("12a4")));
        } catch (const CrewManageFailure &f) {
            refused = true;
            QCOMPARE(f.code, std::optional<QString>(QStringLiteral("invalid_request")));
        }
        QVERIFY(refused);
        // The tile carries the caller's own profile name, whatever name is sent.
        awaitTask(client().crewSetOwnPin(m_orgId, QStringLiteral("Rosa"), QStringLiteral("2468")));
        QCOMPARE(awaitTask(client().masterHasCrewPin()), true);
        QCOMPARE(QJsonDocument::fromJson(awaitTask(client().listCrewOperators(m_orgId))).array().size(),
                 roster.size() + 1);

        // Another organization's administrator gets neither the roster nor the operator.
        signInAs(QStringLiteral("owner@riverbend.example"));
        QCOMPARE(statusOf(failureOf(client().listCrewOperators(m_orgId))), 403);
        QVERIFY(client().masterSession());
        const auto e = failureOf(client().crewPinUnlock(m_rosaId, m_rosaPin));
        try {
            std::rethrow_exception(e);
        } catch (const CrewUnlockFailure &f) {
            QCOMPARE(f.status, 404);
        }
        QVERIFY(!client().operatorSession());
    }

    void unlockedOperatorWorksUnderOwnSessionAndA401EndsOnlyIt()
    {
        QVERIFY(!m_rosaId.isEmpty());
        const QString masterId = client().actingUserId();
        awaitTask(client().crewPinUnlock(m_rosaId, m_rosaPin));
        QVERIFY(client().operatorSession());
        QVERIFY(client().actingUserId() != masterId);
        QCOMPARE(client().actingEmail(), QStringLiteral("rosa.crew@greenvalley.example"));
        QTRY_VERIFY(m_store->contains(SupabaseClient::kOperatorKey));

        // Rosa sees only her farm; the owner sees every farm of the organization.
        const qint64 rosaFarms = awaitTask(client().count(QStringLiteral("premises"), {}));
        QCOMPARE(rosaFarms, qint64(1));

        int masterExpired = 0, operatorExpired = 0;
        client().onSessionExpired = [&] { ++masterExpired; };
        client().onOperatorSessionExpired = [&] { ++operatorExpired; };
        sql(QStringLiteral("UPDATE auth.users SET disabled_at = $1 WHERE email = 'rosa.crew@greenvalley.example'"),
            {Database::now()});
        QCOMPARE(statusOf(failureOf(client().count(QStringLiteral("premises"), {}))), 401);
        sql(QStringLiteral("UPDATE auth.users SET disabled_at = NULL WHERE email = 'rosa.crew@greenvalley.example'"),
            {});
        QVERIFY(!client().operatorSession());
        QCOMPARE(client().actingUserId(), masterId);
        QCOMPARE(operatorExpired, 1);
        QCOMPARE(masterExpired, 0);
        QTRY_VERIFY(!m_store->contains(SupabaseClient::kOperatorKey));
        QVERIFY(m_store->contains(SupabaseClient::kMasterKey));
        QVERIFY(awaitTask(client().count(QStringLiteral("premises"), {})) > rosaFarms);
    }

    void wrongPinsLockTheOperatorOut()
    {
        QVERIFY(!m_rosaId.isEmpty());
        const QString wrong = m_rosaPin == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        std::optional<CrewUnlockFailure> last;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            try {
                awaitTask(client().crewPinUnlock(m_rosaId, wrong));
                QFAIL("a wrong PIN unlocked");
            } catch (const CrewUnlockFailure &f) {
                last = f;
            }
            QCOMPARE(last->attemptsRemaining.value_or(-1), qint64(5 - attempt));
            QCOMPARE(last->lockedUntil.has_value(), attempt == 5);
        }
        QVERIFY(*last->lockedUntil > QDateTime::currentDateTimeUtc().addSecs(200));

        // While locked out even the right PIN is refused, and nothing is adopted.
        try {
            awaitTask(client().crewPinUnlock(m_rosaId, m_rosaPin));
            QFAIL("unlocked while locked out");
        } catch (const CrewUnlockFailure &f) {
            QVERIFY(f.lockedUntil);
        }
        QVERIFY(!client().operatorSession());
        QVERIFY(client().masterSession());

        // An operator turned off cannot unlock, whatever the PIN.
        sql(QStringLiteral("UPDATE crew_operators SET locked_until = NULL, is_active = false WHERE id = $1"),
            {m_rosaId});
        try {
            awaitTask(client().crewPinUnlock(m_rosaId, m_rosaPin));
            QFAIL("an inactive operator unlocked");
        } catch (const CrewUnlockFailure &f) {
            QCOMPARE(f.status, 403);
        }
        sql(QStringLiteral("UPDATE crew_operators SET is_active = true WHERE id = $1"), {m_rosaId});
        awaitTask(client().crewPinUnlock(m_rosaId, m_rosaPin));
        QVERIFY(client().operatorSession());
    }
};

TL_TEST_GUILESS_MAIN(ClientBackendTest)
#include "tst_client_backend.moc"
