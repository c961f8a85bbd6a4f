#include "ApiError.h"
#include "EngineFixture.h"
#include "Rpc.h"
#include "Schema.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace Fixture;

namespace {

ArgType scalar(ArgKind kind, const QString &sqlType, qint64 min = 0, qint64 max = 0)
{
    ArgType t;
    t.sqlType = sqlType;
    t.kind = kind;
    t.min = min;
    t.max = max;
    return t;
}

ArgType arrayOf(ArgKind kind, const QString &sqlType, qint64 min = 0, qint64 max = 0)
{
    ArgType t;
    t.sqlType = sqlType;
    t.isArray = true;
    t.elementKind = kind;
    t.elementMin = min;
    t.elementMax = max;
    return t;
}

const ArgType kBoolean = scalar(ArgKind::Boolean, QStringLiteral("boolean"));
const ArgType kInt4 = scalar(ArgKind::Integer, QStringLiteral("integer"), std::numeric_limits<qint32>::min(),
                             std::numeric_limits<qint32>::max());
const ArgType kInt8 = scalar(ArgKind::Integer, QStringLiteral("bigint"), std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::max());
const ArgType kNumeric = scalar(ArgKind::Number, QStringLiteral("numeric"));
const ArgType kUuid = scalar(ArgKind::Uuid, QStringLiteral("uuid"));
const ArgType kText = scalar(ArgKind::Text, QStringLiteral("text"));
const ArgType kJsonb = scalar(ArgKind::Json, QStringLiteral("jsonb"));
const ArgType kTextArray = arrayOf(ArgKind::Text, QStringLiteral("text[]"));
const ArgType kUuidArray = arrayOf(ArgKind::Uuid, QStringLiteral("uuid[]"));
const ArgType kInt4Array = arrayOf(ArgKind::Integer, QStringLiteral("integer[]"), std::numeric_limits<qint32>::min(),
                                   std::numeric_limits<qint32>::max());

QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

Q_DECLARE_METATYPE(ArgType)

// Procedure calls: each JSON argument is taken only in the JSON type that means
// the argument's SQL type, so a wrong-typed value is refused with 400 before
// anything runs, never read as absent, as true or as a cast number.
class TestRpc : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::unique_ptr<HttpClient> m_alice;

private slots:
    void argumentTyping_data()
    {
        QTest::addColumn<ArgType>("type");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected"); // the text bound, "NULL" for SQL NULL, or the refusal's code

        const QString uuid = QStringLiteral("aaaaaaaa-0000-4000-8000-0000000000aa");
        QTest::newRow("boolean true") << kBoolean << json("true") << "true";
        QTest::newRow("boolean false") << kBoolean << json("false") << "false";
        QTest::newRow("boolean from the string true") << kBoolean << json("\"true\"") << "22P02";
        QTest::newRow("boolean from 1") << kBoolean << json("1") << "22P02";
        QTest::newRow("null is NULL") << kBoolean << json("null") << "NULL";
        QTest::newRow("integer") << kInt4 << json("42") << "42";
        QTest::newRow("integer written with a zero fraction") << kInt4 << json("42.0") << "42";
        QTest::newRow("integer with a fraction") << kInt4 << json("2.5") << "22P02";
        QTest::newRow("integer from a string") << kInt4 << json("\"42\"") << "22P02";
        QTest::newRow("integer past int4") << kInt4 << json("2147483648") << "22003";
        QTest::newRow("bigint 1e19") << kInt8 << json("1e19") << "22003";
        QTest::newRow("bigint -1e19") << kInt8 << json("-1e19") << "22003";
        QTest::newRow("bigint 1e300") << kInt8 << json("1e300") << "22003";
        QTest::newRow("bigint largest") << kInt8 << json("9223372036854775807") << "9223372036854775807";
        QTest::newRow("numeric") << kNumeric << json("0.1") << "0.1";
        QTest::newRow("numeric whole") << kNumeric << json("12") << "12";
        QTest::newRow("numeric from a string") << kNumeric << json("\"0.1\"") << "22P02";
        QTest::newRow("uuid") << kUuid << QJsonValue(uuid) << uuid;
        QTest::newRow("uuid from a number") << kUuid << json("5") << "22P02";
        QTest::newRow("uuid malformed") << kUuid << json("\"x' or '1'='1\"") << "22P02";
        QTest::newRow("text") << kText << json("\"a\\\"b\"") << "a\"b";
        QTest::newRow("text from a number") << kText << json("5") << "22P02";
        QTest::newRow("text from true") << kText << json("true") << "22P02";
        QTest::newRow("text from an object") << kText << json("{}") << "22P02";
        QTest::newRow("text holding a NUL") << kText << json("\"before\\u0000after\"") << "22P05";
        QTest::newRow("text array holding a NUL") << kTextArray << json("[\"a\\u0000\"]") << "22P05";
        QTest::newRow("jsonb object") << kJsonb << json("{\"a\":[1,true]}") << "{\"a\":[1,true]}";
        QTest::newRow("jsonb scalar") << kJsonb << json("5") << "5";
        QTest::newRow("text array") << kTextArray << json("[\"a\",\"b,c\",\"d\\\"e\",null]")
                                    << "{\"a\",\"b,c\",\"d\\\"e\",NULL}";
        QTest::newRow("empty array") << kTextArray << json("[]") << "{}";
        QTest::newRow("array from a number") << kTextArray << json("5") << "22P02";
        QTest::newRow("array from a string") << kTextArray << json("\"{a}\"") << "22P02";
        QTest::newRow("array of wrong elements") << kTextArray << json("[1]") << "22P02";
        QTest::newRow("nested array") << kTextArray << json("[[\"a\"]]") << "22P02";
        QTest::newRow("uuid array") << kUuidArray << QJsonValue(QJsonArray{uuid}) << "{\"" + uuid + "\"}";
        QTest::newRow("uuid array with a bad id") << kUuidArray << json("[\"nope\"]") << "22P02";
        QTest::newRow("integer array") << kInt4Array << json("[1,-2]") << "{\"1\",\"-2\"}";
        QTest::newRow("integer array past int4") << kInt4Array << json("[1e10]") << "22003";

        QJsonArray many;
        for (int i = 0; i <= Rpc::kMaxArrayLength; ++i)
            many.append(uuid);
        QTest::newRow("array past the limit") << kUuidArray << QJsonValue(many) << "22023";
        many.removeLast();
        QTest::newRow("array at the limit") << kUuidArray << QJsonValue(many) << "";
    }

    void argumentTyping()
    {
        QFETCH(ArgType, type);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        const bool refusal = expected.size() == 5 && expected.at(0).isDigit() && expected.at(1).isDigit();
        try {
            const QString text = Rpc::argumentText(QStringLiteral("p_arg"), type, value);
            QVERIFY2(!refusal, qPrintable(QStringLiteral("taken as ") + text.left(80)));
            if (expected == QLatin1String("NULL"))
                QVERIFY(text.isNull());
            else if (!expected.isEmpty())
                QCOMPARE(text, expected);
        } catch (const ApiError &e) {
            QVERIFY2(refusal, e.what());
            QCOMPARE(e.status(), 400);
            QCOMPARE(e.body().value(QStringLiteral("code")).toString(), expected);
            QVERIFY(e.body().value(QStringLiteral("message")).toString().contains(QLatin1String("p_arg")));
        }
    }

    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        // Alice may create plants, so a call is refused for its arguments, not for her rights.
        admin(m_backend)->exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                                              "SELECT r.id, p.id FROM roles r, permissions p WHERE r.organization_id = "
                                              "$1 AND r.name = 'Manager' AND p.key = 'plants.create'"),
                               {kOrgA});
        m_alice = signedIn(m_backend, QStringLiteral("alice"));
    }

    // Through the server: a wrong-typed argument is a 400 that leaves every row as it was.
    void wrongTypesChangeNothing_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("watched"); // a read whose answer must not change
        const QString plant = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f001");
        const QString plantTag = QStringLiteral("/rest/v1/plants?select=official_uid&id=eq.") + plant;
        QTest::newRow("dry run given as a string")
            << "unassign_plant_tags" << QJsonObject{{"p_plant_ids", QJsonArray{plant}}, {"p_dry_run", "true"}}
            << plantTag;
        QTest::newRow("ids given as one string")
            << "unassign_plant_tags" << QJsonObject{{"p_plant_ids", plant}, {"p_dry_run", false}} << plantTag;
        QTest::newRow("tag set given as a number")
            << "set_location_tag_pool" << QJsonObject{{"p_location", kSpaceA1}, {"p_tag_pool", 5}}
            << QStringLiteral("/rest/v1/locations?select=tag_pool_id&id=eq.") + kSpaceA1;
        QTest::newRow("quantity 1e19") << "create_plants"
                                       << QJsonObject{{"p_premises", kFarmA1},
                                                      {"p_quantity", 1e19},
                                                      {"p_stage", "immature"},
                                                      {"p_location", kSpaceA1},
                                                      {"p_planting_date", "2026-01-01"}}
                                       << QStringLiteral("/rest/v1/plants?select=id&premises_id=eq.") + kFarmA1;
    }

    void wrongTypesChangeNothing()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        QFETCH(QString, watched);
        const HttpReply before = m_alice->get(watched);
        QCOMPARE(before.status, 200);
        const HttpReply reply = m_alice->postJson(QStringLiteral("/rest/v1/rpc/") + procedure, params);
        QCOMPARE(reply.status, 400);
        const QJsonObject error = reply.json().toObject();
        for (const char *key : {"code", "message", "details", "hint"})
            QVERIFY2(error.contains(QLatin1String(key)), reply.body.constData());
        QCOMPARE(m_alice->get(watched).json(), before.json());
    }

    // A number past what a 64-bit whole number holds would be stored rounded:
    // refused in words, by procedures and row writes alike, before anything runs.
    void wholeNumbersPast64BitsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QByteArray huge = "123456789012345678901234567890";
        const QByteArray cultivar = "\"organization_id\":\"" + kOrgA.toUtf8() + "\",\"name\":\"Huge\",\"category\":";
        QTest::newRow("a procedure's number") << "/rest/v1/rpc/create_plants"
                                              << "{\"p_premises\":\"" + kFarmA1.toUtf8() + "\",\"p_quantity\":" + huge +
                                                     ",\"p_stage\":\"immature\",\"p_location\":\"" + kSpaceA1.toUtf8() +
                                                     "\",\"p_planting_date\":\"2026-01-01\"}";
        QTest::newRow("a row's number") << "/rest/v1/cultivars"
                                        << "{" + cultivar + huge + "}";
        QTest::newRow("below zero, among rows") << "/rest/v1/cultivars"
                                                << "[{" + cultivar + "-" + huge + "}]";
    }
    void wholeNumbersPast64BitsAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const HttpReply reply = m_alice->send("POST", path, body, {{"Content-Type", "application/json"}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("22003"));
        QVERIFY2(reply.json().toObject().value("message").toString().contains(QLatin1String("64-bit")),
                 reply.body.constData());
    }

    void unknownProceduresAndArgumentsAreNotFound_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::newRow("no such procedure") << "no_such_procedure" << QJsonObject{};
        QTest::newRow("unknown argument")
            << "set_location_tag_pool" << QJsonObject{{"p_location", kSpaceA1}, {"p_pool", QJsonValue::Null}};
        // Helpers the procedures share are not callable by clients.
        QTest::newRow("internal helper") << "tl_audit" << QJsonObject{};
    }

    void unknownProceduresAndArgumentsAreNotFound()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        const HttpReply reply = m_alice->postJson(QStringLiteral("/rest/v1/rpc/") + procedure, params);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("PGRST202"));
    }

    void voidProcedureAnswersEmpty()
    {
        const HttpReply reply =
            m_alice->postJson(QStringLiteral("/rest/v1/rpc/set_location_tag_pool"),
                              QJsonObject{{"p_location", kSpaceA1}, {"p_tag_pool", QJsonValue::Null}});
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.isEmpty());
    }
};

TL_TEST_GUILESS_MAIN(TestRpc)
#include "tst_rpc.moc"
