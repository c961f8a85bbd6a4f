#include "EngineFixture.h"
#include "TestMain.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace Fixture;

class TestPostgrest : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::unique_ptr<HttpClient> m_alice;
    std::unique_ptr<HttpClient> m_carol;

    QStringList names(const HttpReply &reply, const QString &key = QStringLiteral("name"))
    {
        QStringList out;
        for (const QJsonValue &v : reply.json().toArray())
            out.append(v.toObject().value(key).toString());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        m_alice = signedIn(m_backend, QStringLiteral("alice"));
        m_carol = signedIn(m_backend, QStringLiteral("carol"));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QString gh = QStringLiteral("Greenhouse 1"), dry = QStringLiteral("Dry Room"),
                      hoop = QStringLiteral("Hoop 7");
        QTest::newRow("eq") << "name=eq.Dry%20Room" << QStringList{dry};
        QTest::newRow("eq plus is space") << "name=eq.Dry+Room" << QStringList{dry};
        QTest::newRow("neq") << "name=neq.Dry%20Room" << QStringList{gh, hoop};
        QTest::newRow("gt") << "capacity=gt.10" << QStringList{gh};
        QTest::newRow("gte") << "capacity=gte.10" << QStringList{gh, hoop};
        QTest::newRow("lt") << "capacity=lt.100" << QStringList{hoop};
        QTest::newRow("lte") << "capacity=lte.100" << QStringList{gh, hoop};
        QTest::newRow("float gt") << "square_footage=gt.300.2" << QStringList{dry, gh};
        QTest::newRow("like is case sensitive") << "name=like.*room" << QStringList{};
        QTest::newRow("like") << "name=like.*Room" << QStringList{dry};
        QTest::newRow("ilike") << "name=ilike.*ROOM*" << QStringList{dry};
        QTest::newRow("ilike percent wildcard") << "name=ilike.%25oop%25" << QStringList{hoop};
        QTest::newRow("in quoted") << "name=in.(%22Dry%20Room%22,Hoop%207)" << QStringList{dry, hoop};
        QTest::newRow("not in") << "name=not.in.(Hoop%207)" << QStringList{dry, gh};
        QTest::newRow("is null") << "capacity=is.null" << QStringList{dry};
        QTest::newRow("not is null") << "capacity=not.is.null" << QStringList{gh, hoop};
        QTest::newRow("is true") << "water_reporting_enabled=is.true" << QStringList{gh};
        QTest::newRow("is false") << "water_reporting_enabled=is.false" << QStringList{dry};
        QTest::newRow("eq false") << "water_reporting_enabled=eq.false" << QStringList{dry};
        QTest::newRow("not eq") << "capacity=not.eq.100" << QStringList{hoop};
        QTest::newRow("array contains") << "purposes=cs.%7Bdrying%7D" << QStringList{dry};
        QTest::newRow("array contained by") << "purposes=cd.%7Bgrowing,drying,storage%7D" << QStringList{dry, gh};
        QTest::newRow("timestamp Z") << "created_at=gte.2025-03-02T09:30:00Z&created_at=lt.2025-03-03T00:00:00Z"
                                     << QStringList{dry};
        QTest::newRow("timestamp offset") << "created_at=lt.2025-03-02T10:30:00%2B01:00" << QStringList{gh};
        QTest::newRow("timestamp fraction")
            << "created_at=lte.2025-03-02T09:30:00.000001%2B00:00" << QStringList{dry, gh};
        QTest::newRow("uuid any case") << "id=eq." + kSpaceA2.toUpper() << QStringList{hoop};
        QTest::newRow("or nested") << "or=(capacity.is.null,and(capacity.gte.10,name.ilike.hoop*))"
                                   << QStringList{dry, hoop};
        QTest::newRow("or quoted value") << "or=(name.eq.%22Dry%20Room%22,capacity.eq.100)" << QStringList{dry, gh};
        QTest::newRow("not or") << "not.or=(capacity.is.null,capacity.eq.10)" << QStringList{gh};
        QTest::newRow("two filters on one column") << "capacity=gte.10&capacity=lt.100" << QStringList{hoop};
    }

    void filters()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const HttpReply reply = m_alice->get(QStringLiteral("/rest/v1/locations?select=name&order=name&") + query);
        QCOMPARE(reply.status, 200);
        QCOMPARE(names(reply), expected);
    }

    void typedValues()
    {
        const HttpReply reply = m_alice->get(QStringLiteral("/rest/v1/locations?id=eq.") + kSpaceA1b);
        QCOMPARE(reply.status, 200);
        const QJsonObject row = reply.json().toArray().at(0).toObject();
        QCOMPARE(row.value("purposes"), QJsonValue(QJsonArray{"drying", "storage"}));
        QCOMPARE(row.value("water_reporting_enabled"), QJsonValue(false));
        QCOMPARE(row.value("square_footage"), QJsonValue(300.25));
        QVERIFY(row.value("capacity").isNull());
        QCOMPARE(row.value("created_at").toString(), QStringLiteral("2025-03-02T09:30:00.000000+00:00"));
        const HttpReply plant =
            m_alice->get(QStringLiteral("/rest/v1/plants?select=planting_date,notes&internal_code=eq.p-001"));
        QCOMPARE(plant.json().toArray().at(0).toObject().value("planting_date").toString(),
                 QStringLiteral("2025-01-10"));
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("asc puts nulls last") << "capacity.asc" << QStringList{"Hoop 7", "Greenhouse 1", "Dry Room"};
        QTest::newRow("desc puts nulls first") << "capacity.desc" << QStringList{"Dry Room", "Greenhouse 1", "Hoop 7"};
        QTest::newRow("desc nullslast") << "capacity.desc.nullslast"
                                        << QStringList{"Greenhouse 1", "Hoop 7", "Dry Room"};
        QTest::newRow("asc nullsfirst") << "capacity.nullsfirst" << QStringList{"Dry Room", "Hoop 7", "Greenhouse 1"};
        QTest::newRow("list") << "location_type.desc,name" << QStringList{"Hoop 7", "Greenhouse 1", "Dry Room"};
    }

    void ordering()
    {
        QFETCH(QString, order);
        QFETCH(QStringList, expected);
        QCOMPARE(names(m_alice->get(QStringLiteral("/rest/v1/locations?select=name&order=") + order)), expected);
    }

    void embedding()
    {
        HttpReply reply = m_alice->get(
            QStringLiteral("/rest/v1/plants?select=internal_code,lot:plant_lots(official_uid),location:locations(name),"
                           "origin:locations!plants_origin_location_id_fkey(name)&order=internal_code"));
        QCOMPARE(reply.status, 200);
        const QJsonArray rows = reply.json().toArray();
        // The soft-deleted plant is hidden.
        QCOMPARE(rows.size(), 4);
        const QJsonObject first = rows.at(0).toObject();
        QVERIFY(first.value("lot").isNull());
        QCOMPARE(first.value("location").toObject().value("name").toString(), QStringLiteral("Greenhouse 1"));
        QCOMPARE(first.value("origin").toObject().value("name").toString(), QStringLiteral("Dry Room"));
        QCOMPARE(rows.at(1).toObject().value("lot").toObject().value("official_uid").toString(),
                 QStringLiteral("LOT-0001"));

        reply = m_alice->get(QStringLiteral("/rest/v1/plants?select=internal_code,lot:plant_lots!inner(official_uid)"
                                            "&lot.official_uid=eq.LOT-0001&order=internal_code"));
        QCOMPARE(names(reply, "internal_code"), (QStringList{"p-002", "p-003"}));
        // Without !inner an embedded filter only empties the embed.
        reply = m_alice->get(QStringLiteral("/rest/v1/plants?select=internal_code,lot:plant_lots(official_uid)"
                                            "&lot.official_uid=eq.NOPE&order=internal_code"));
        QCOMPARE(reply.json().toArray().size(), 4);
        QVERIFY(reply.json().toArray().at(1).toObject().value("lot").isNull());

        reply = m_alice->get(QStringLiteral("/rest/v1/locations?select=name,plants(internal_code)&id=eq.") + kSpaceA1);
        const QJsonArray plants = reply.json().toArray().at(0).toObject().value("plants").toArray();
        QCOMPARE(plants.size(), 2);
        QCOMPARE(plants.at(0).toObject().value("internal_code").toString(), QStringLiteral("p-001"));
    }

    void pagingWithoutOrderReturnsEveryRowOnce()
    {
        QSet<QString> seen;
        int pages = 0;
        for (int offset = 0;; offset += 1000, ++pages) {
            const HttpReply reply =
                m_carol->get(QStringLiteral("/rest/v1/plants?select=id&limit=1000&offset=%1").arg(offset));
            QCOMPARE(reply.status, 200);
            const QJsonArray rows = reply.json().toArray();
            for (const QJsonValue &v : rows)
                seen.insert(v.toObject().value("id").toString());
            if (rows.size() < 1000)
                break;
        }
        QCOMPARE(pages, 2);
        QCOMPARE(seen.size(), kPlantsB);
    }

    // A read answers at most the row cap (a thousand, as a hosted project's API),
    // whatever it asks for and without an error; its Content-Range says where it
    // ended, and an embedded list is cut the same way.
    void readsStopAtTheRowCap_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("rangeHeader");
        QTest::newRow("no limit") << QString() << QByteArray("0-999/2500") << QByteArray();
        QTest::newRow("limit past the cap")
            << QStringLiteral("&limit=1500") << QByteArray("0-999/2500") << QByteArray();
        QTest::newRow("offset, no limit")
            << QStringLiteral("&offset=2000") << QByteArray("2000-2499/2500") << QByteArray();
        QTest::newRow("offset past the cap")
            << QStringLiteral("&offset=1200&limit=1100") << QByteArray("1200-2199/2500") << QByteArray();
        QTest::newRow("limit under the cap")
            << QStringLiteral("&limit=10&offset=5") << QByteArray("5-14/2500") << QByteArray();
        QTest::newRow("range header past the cap")
            << QString() << QByteArray("100-1099/2500") << QByteArray("100-1999");
    }
    void readsStopAtTheRowCap()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, rangeHeader);
        HttpClient::Headers headers{{"Prefer", "count=exact"}};
        if (!rangeHeader.isEmpty())
            headers.append({"Range", rangeHeader});
        const HttpReply reply = m_carol->get(QStringLiteral("/rest/v1/plants?select=id&order=id") + query, headers);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("content-range"), range);
        const QList<QByteArray> bounds = range.split('/').first().split('-');
        QCOMPARE(reply.json().toArray().size(), bounds.at(1).toInt() - bounds.at(0).toInt() + 1);
    }
    void anEmbeddedListStopsAtTheRowCap()
    {
        const HttpReply reply = m_carol->get(QStringLiteral("/rest/v1/premises?select=id,plants(id)&id=eq.") + kFarmB1);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().at(0).toObject().value("plants").toArray().size(), 1000);
    }

    // A view with no key is read, paged and counted as it is, in no order of the server's choosing.
    void viewWithoutKey()
    {
        HttpReply reply = m_carol->get(QStringLiteral("/rest/v1/plant_batches?select=group_id,plant_count&limit=5"),
                                       {{"Prefer", "count=exact"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), 5);
        QVERIFY(reply.header("content-range").startsWith("0-4/"));
        reply =
            m_carol->get(QStringLiteral("/rest/v1/plant_batches?select=plant_count&order=plant_count.desc&limit=1"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().toArray().at(0).toObject().value("plant_count").toInt() > 0);
    }

    void headCount()
    {
        const HttpClient::Headers count{{"Prefer", "count=exact"}};
        HttpReply reply =
            m_carol->send("HEAD", QStringLiteral("/rest/v1/plants?lifecycle_stage=eq.vegetative"), {}, count);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.isEmpty());
        // The rows a read would answer: no more than the cap.
        QCOMPARE(reply.header("content-range"), QByteArray("0-999/2500"));
        reply = m_carol->send(
            "HEAD", QStringLiteral("/rest/v1/plants?lifecycle_stage=eq.vegetative&limit=25&offset=100"), {}, count);
        QCOMPARE(reply.header("content-range"), QByteArray("100-124/2500"));
        reply = m_carol->send("HEAD", QStringLiteral("/rest/v1/plants?lifecycle_stage=eq.flowering"), {}, count);
        QCOMPARE(reply.header("content-range"), QByteArray("*/0"));
    }

    void insertPatchDelete()
    {
        const QJsonObject space{
            {"organization_id", kOrgA},          {"premises_id", kFarmA2},          {"name", "Tank"},
            {"purposes", QJsonArray{"storage"}}, {"water_reporting_enabled", true}, {"capacity", 3}};
        HttpReply reply =
            m_alice->postJson(QStringLiteral("/rest/v1/locations?select=id,name,purposes,water_reporting_enabled"),
                              QJsonArray{space}, {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, 201);
        const QJsonObject created = reply.json().toArray().at(0).toObject();
        QCOMPARE(created.value("purposes"), QJsonValue(QJsonArray{"storage"}));
        QCOMPARE(created.value("water_reporting_enabled"), QJsonValue(true));
        const QString id = created.value("id").toString();
        QVERIFY(Values::isUuid(id));

        QJsonObject second = space;
        second.insert("name", "Tank 2");
        reply = m_alice->postJson(QStringLiteral("/rest/v1/locations"), second, {{"Prefer", "return=minimal"}});
        QCOMPARE(reply.status, 201);
        QVERIFY(reply.body.isEmpty());

        reply = m_alice->patchJson(QStringLiteral("/rest/v1/locations?id=eq.") + id, QJsonObject{{"name", "Tank 1"}},
                                   {{"Prefer", "return=minimal"}});
        QCOMPARE(reply.status, 204);
        reply = m_alice->patchJson(QStringLiteral("/rest/v1/locations?select=name,capacity&id=eq.") + id,
                                   QJsonObject{{"capacity", 4}}, {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json(), QJsonValue(QJsonArray{QJsonObject{{"name", "Tank 1"}, {"capacity", 4}}}));

        // Spaces are never deleted directly.
        reply = m_alice->send("DELETE", QStringLiteral("/rest/v1/locations?id=eq.") + id);
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("42501"));
        QCOMPARE(m_alice->get(QStringLiteral("/rest/v1/locations?name=like.Tank*")).json().toArray().size(), 2);
        // Leave the shared fixture as it was.
        Database db(m_backend.databaseUrl());
        db.exec(QStringLiteral("DELETE FROM locations WHERE name LIKE 'Tank%'"));
    }

    // A filter on an embedded resource only narrows the embedded output, so it
    // never counts as the filter a write needs, and a write refuses it.
    void writesRefuseEmbeddedFilters_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("query");
        QTest::newRow("patch, embedded filter only") << QByteArray("PATCH") << "locations"
                                                     << "select=id,premises(name)&premises.name=eq.no-such-farm";
        QTest::newRow("patch, embedded filter next to a root filter")
            << QByteArray("PATCH") << "locations"
            << "select=id,premises(name)&premises.name=eq.no-such-farm&name=eq.Hoop%207";
        QTest::newRow("patch, embedded or-group") << QByteArray("PATCH") << "locations"
                                                  << "select=id,premises(name)&premises.or=(name.eq.x,name.eq.y)";
        QTest::newRow("delete, embedded filter only") << QByteArray("DELETE") << "cultivars"
                                                      << "select=id,premises(name)&premises.name=eq.no-such-farm";
    }
    void writesRefuseEmbeddedFilters()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, table);
        QFETCH(QString, query);
        Database db(m_backend.databaseUrl());
        db.exec(QStringLiteral(
                    "INSERT INTO cultivars (id, organization_id, premises_id, name) VALUES ($1, $2, $3, 'Probe')"),
                {Database::newId(), kOrgA, kFarmA1});
        const QString everything = QStringLiteral("/rest/v1/") + table + QStringLiteral("?order=id");
        const QJsonValue before = m_alice->get(everything).json();
        QVERIFY(!before.toArray().isEmpty());
        const HttpReply reply = m_alice->send(method, QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + query,
                                              method == "PATCH" ? QByteArray(R"({"capacity": 7})") : QByteArray(),
                                              {{"Content-Type", "application/json"}});
        const QJsonValue after = m_alice->get(everything).json();
        db.exec(QStringLiteral("DELETE FROM cultivars WHERE name = 'Probe'"));
        QCOMPARE(reply.status, 400);
        QCOMPARE(after, before);
    }

    // JSON numbers past the column's integer range or with a fraction are refused
    // and change nothing, never cast or rounded.
    void numbersOutsideAnIntegerColumn_data()
    {
        QTest::addColumn<double>("number");
        QTest::newRow("2^63") << 9223372036854775808.0;
        QTest::newRow("-2^64") << -18446744073709551616.0;
        QTest::newRow("1e300") << 1e300;
        QTest::newRow("2^31") << 2147483648.0;
        QTest::newRow("fraction") << 2.5;
    }
    void numbersOutsideAnIntegerColumn()
    {
        QFETCH(double, number);
        const QString path = QStringLiteral("/rest/v1/locations?select=capacity&id=eq.") + kSpaceA2;
        const QJsonValue before = m_alice->get(path).json();
        const HttpReply reply = m_alice->patchJson(QStringLiteral("/rest/v1/locations?id=eq.") + kSpaceA2,
                                                   QJsonObject{{"capacity", number}});
        QCOMPARE(reply.status, 400);
        QVERIFY(reply.json().toObject().value("code").toString().startsWith(QLatin1String("22")));
        QCOMPARE(m_alice->get(path).json(), before);
    }

    void deleteNeedsFilterAndRemoves()
    {
        const QJsonArray cultivars{QJsonObject{{"organization_id", kOrgA}, {"name", "Haze"}},
                                   QJsonObject{{"organization_id", kOrgA}, {"premises_id", kFarmA1}, {"name", "Kush"}}};
        HttpReply reply = m_alice->postJson(QStringLiteral("/rest/v1/cultivars?select=name,is_active"), cultivars,
                                            {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, 201);
        QCOMPARE(reply.json().toArray().at(1).toObject().value("is_active"), QJsonValue(true));
        reply = m_alice->send("DELETE", QStringLiteral("/rest/v1/cultivars"));
        QCOMPARE(reply.status, 400);
        QCOMPARE(m_alice->get(QStringLiteral("/rest/v1/cultivars")).json().toArray().size(), 2);
        reply = m_alice->send("DELETE", QStringLiteral("/rest/v1/cultivars?select=name&name=eq.Haze"), {},
                              {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json(), QJsonValue(QJsonArray{QJsonObject{{"name", "Haze"}}}));
        reply = m_alice->send("DELETE", QStringLiteral("/rest/v1/cultivars?name=eq.Kush"), {},
                              {{"Prefer", "return=minimal"}});
        QCOMPARE(reply.status, 204);
        QCOMPARE(m_alice->get(QStringLiteral("/rest/v1/cultivars")).json().toArray().size(), 0);
    }

    void upsert()
    {
        const QString path = QStringLiteral("/rest/v1/devices?on_conflict=user_id,device_identifier");
        const HttpClient::Headers merge{{"Prefer", "resolution=merge-duplicates,return=minimal"}};
        QJsonObject device{
            {"user_id", kAlice}, {"device_identifier", "mac-1"}, {"platform", "mac"}, {"apns_token", "aa"}};
        QCOMPARE(m_alice->postJson(path, QJsonArray{device}, merge).status, 201);
        device.insert("apns_token", "bb");
        QCOMPARE(m_alice->postJson(path, QJsonArray{device}, merge).status, 201);
        const QJsonArray rows = m_alice->get(QStringLiteral("/rest/v1/devices?select=apns_token")).json().toArray();
        QCOMPARE(rows, (QJsonArray{QJsonObject{{"apns_token", "bb"}}}));
    }

    void singleObject()
    {
        const HttpClient::Headers object{{"Accept", "application/vnd.pgrst.object+json"}};
        HttpReply reply = m_alice->get(QStringLiteral("/rest/v1/locations?select=name&id=eq.") + kSpaceA1, object);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toObject().value("name").toString(), QStringLiteral("Greenhouse 1"));
        reply = m_alice->get(QStringLiteral("/rest/v1/locations?select=name"), object);
        QCOMPARE(reply.status, 406);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("PGRST116"));
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");
        const QByteArray dup = QStringLiteral(R"({"organization_id":"%1","premises_id":"%2","name":"Greenhouse 1"})")
                                   .arg(kOrgA, kFarmA1)
                                   .toUtf8();
        const QByteArray noName =
            QStringLiteral(R"({"organization_id":"%1","premises_id":"%2"})").arg(kOrgA, kFarmA1).toUtf8();
        const QByteArray badCheck =
            QStringLiteral(R"({"organization_id":"%1","premises_id":"%2","name":"   "})").arg(kOrgA, kFarmA1).toUtf8();
        const QByteArray badFk =
            QStringLiteral(R"({"organization_id":"%1","premises_id":"%2","name":"Y","parent_id":"%3"})")
                .arg(kOrgA, kFarmA1, kAlice)
                .toUtf8();
        QTest::newRow("unique") << QByteArray("POST") << "/rest/v1/locations" << dup << 409 << "23505"
                                << "unique constraint \"locations_premises_id_name_key\"";
        QTest::newRow("not null") << QByteArray("POST") << "/rest/v1/locations" << noName << 400 << "23502"
                                  << "null value in column \"name\"";
        QTest::newRow("check") << QByteArray("POST") << "/rest/v1/locations" << badCheck << 400 << "23514"
                               << "check";
        // A reference to no row the caller may use is a refusal, not a key conflict.
        QTest::newRow("foreign key") << QByteArray("POST") << "/rest/v1/locations" << badFk << 403 << "42501"
                                     << "permission denied to refer";
        QTest::newRow("unknown column") << QByteArray("GET") << "/rest/v1/locations?select=nope" << QByteArray() << 400
                                        << "42703"
                                        << "nope";
        QTest::newRow("unknown filter column")
            << QByteArray("GET") << "/rest/v1/locations?nope=eq.1" << QByteArray() << 400 << "42703"
            << "nope";
        QTest::newRow("unknown table") << QByteArray("GET") << "/rest/v1/nope" << QByteArray() << 404 << "PGRST205"
                                       << "nope";
        QTest::newRow("internal table") << QByteArray("GET") << "/rest/v1/users" << QByteArray() << 404 << "PGRST205"
                                        << "users";
        QTest::newRow("crafted select") << QByteArray("GET") << "/rest/v1/locations?select=id;drop%20table%20plants"
                                        << QByteArray() << 400 << "PGRST100"
                                        << "select";
        QTest::newRow("crafted order") << QByteArray("GET") << "/rest/v1/locations?order=name;drop" << QByteArray()
                                       << 400 << "PGRST100"
                                       << "order";
        QTest::newRow("bad operator") << QByteArray("GET") << "/rest/v1/locations?name=sql.1" << QByteArray() << 400
                                      << "PGRST100"
                                      << "filter";
        QTest::newRow("bad uuid") << QByteArray("GET") << "/rest/v1/locations?id=eq.1%27%20or%201=1" << QByteArray()
                                  << 400 << "22P02"
                                  << "uuid";
    }

    void errors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        const HttpReply reply = m_alice->send(method, path, body, {{"Content-Type", "application/json"}});
        QCOMPARE(reply.status, status);
        const QJsonObject error = reply.json().toObject();
        QCOMPARE(error.value("code").toString(), code);
        QVERIFY2(error.value("message").toString().contains(messagePart),
                 qPrintable(error.value("message").toString()));
        QVERIFY(error.contains("details") && error.contains("hint"));
        // Nothing changed.
        QCOMPARE(m_alice->get(QStringLiteral("/rest/v1/locations?select=id")).json().toArray().size(), 3);
        QCOMPARE(m_carol->send("HEAD", QStringLiteral("/rest/v1/plants"), {}, {{"Prefer", "count=exact"}})
                     .header("content-range"),
                 QByteArray("0-999/2500"));
    }

    // A write whose filter a row stops matching while the write waits for
    // another writer's lock (a notice read on one device while "Mark all read"
    // runs on another) leaves that row alone, as PostgreSQL does; it is no
    // refusal, and the write answers as one that found nothing left to change.
    void aRowChangedUnderAWriteIsNoRefusal()
    {
        std::unique_ptr<Database> db = admin(m_backend);
        const QString notice =
            db->scalar(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title) "
                                      "VALUES ($1, $2, 'org_notice', 'Read twice') RETURNING id"),
                       {kOrgA, kAlice})
                .toString();
        QVERIFY(Values::isUuid(notice));
        auto forget =
            qScopeGuard([&] { db->exec(QStringLiteral("DELETE FROM notifications WHERE id = $1"), {notice}); });

        Database other(m_backend.databaseUrl());
        auto holding = std::make_unique<Database::Transaction>(other);
        QCOMPARE(other.exec(QStringLiteral("UPDATE notifications SET read_at = now() WHERE id = $1"), {notice}), 1);

        QNetworkAccessManager manager;
        const QString token = m_alice->signIn(email("alice"), kPassword).toObject().value("access_token").toString();
        QNetworkRequest request(
            QUrl(m_backend.url() + QStringLiteral("/rest/v1/notifications?id=in.(%1)&read_at=is.null").arg(notice)));
        request.setRawHeader("apikey", m_backend.publishableKey().toUtf8());
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Prefer", "return=minimal");
        QNetworkReply *reply = manager.sendCustomRequest(request, "PATCH", R"({"read_at":"2030-01-01T00:00:00Z"})");
        // The write has found the row and waits for the other writer.
        QTRY_VERIFY_WITH_TIMEOUT(db->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                           "current_database() AND wait_event_type = 'Lock'"))
                                         .toInteger() > 0,
                                 15000);
        QVERIFY(!reply->isFinished());
        holding->commit();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
        reply->deleteLater();
        // The other writer's reading stands.
        QVERIFY(db->scalar(QStringLiteral("SELECT read_at < '2030-01-01' FROM notifications WHERE id = $1"), {notice})
                    .toBool());
    }

    void parallelReadsAreServedTogether()
    {
        // Thirteen reads at once, as the dashboard sends them.
        QNetworkAccessManager manager;
        QList<QNetworkReply *> replies;
        const QString token = m_carol->signIn(email("carol"), kPassword).toObject().value("access_token").toString();
        for (int i = 0; i < 13; ++i) {
            QNetworkRequest request(
                QUrl(m_backend.url() + QStringLiteral("/rest/v1/plants?select=id,official_uid&limit=200")));
            request.setRawHeader("apikey", m_backend.publishableKey().toUtf8());
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            replies.append(manager.get(request));
        }
        for (QNetworkReply *reply : replies) {
            if (!reply->isFinished())
                QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();
        }
    }
};

TL_TEST_GUILESS_MAIN(TestPostgrest)
#include "tst_postgrest.moc"
