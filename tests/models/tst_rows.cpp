#include "TestMain.h"
#include "backend/Decoding.h"
#include "models/Certificate.h"
#include "models/Cultivar.h"
#include "models/HarvestBatch.h"
#include "models/Location.h"
#include "models/LocationLiveStatus.h"
#include "models/Plant.h"
#include "models/PlantBatch.h"
#include "models/Premises.h"
#include "models/QueueItem.h"
#include "models/SitePlan.h"
#include "models/TagPool.h"

#include <QtTest>

#include <functional>

using Kind = DecodingError::Kind;
Q_DECLARE_METATYPE(DecodingError::Kind)

namespace {

QJsonObject rowJson(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

struct Family
{
    QJsonObject good;
    QStringList required;
    QStringList optional;
    // Decodes a reply of a good row followed by the given one.
    std::function<void(const QJsonObject &)> decode;
};

template <typename T> std::function<void(const QJsonObject &)> reply(QJsonObject good)
{
    return [good](const QJsonObject &row) { Decode::rows<T>(QJsonArray{good, row}); };
}

const char *kPlan = R"({"areas": [{"key": "a1", "name": "House", "location_type": "greenhouse",
    "shape": {"type": "polygon", "points": [[0.1, 0.2], [0.3, 0.4], [0.5, 0.1]]}}]})";

QMap<QString, Family> families()
{
    QMap<QString, Family> f;
    const auto add = [&f]<typename T>(const char *name, const char *json, QStringList required, QStringList optional,
                                      T *) {
        const QJsonObject good = rowJson(json);
        Q_ASSERT(!good.isEmpty());
        f.insert(QString::fromLatin1(name), Family{good, required, optional, reply<T>(good)});
    };
    add("premises",
        R"({"id":"p1","name":"North","city":"Eugene","state":"OR","jurisdiction":"OR","address_line1":"1 Main",
            "postal_code":"97401","is_active":true})",
        {"id", "name"}, {"city", "state", "jurisdiction", "address_line1", "postal_code", "is_active"},
        static_cast<Premises *>(nullptr));
    add("location",
        R"({"id":"l1","name":"Veg A","premises_id":"p1","location_type":"greenhouse","parent_id":"l0",
            "purposes":["growing"],"tag_pool_id":"t1"})",
        {"id", "name", "premises_id"}, {"location_type", "parent_id", "purposes", "tag_pool_id"},
        static_cast<Location *>(nullptr));
    add("plant",
        R"({"id":"x","official_uid":"1A4","lifecycle_stage":"vegetative","premises_id":"p1","location_id":"l1",
            "planting_date":"2024-01-06","flowering_date":"2024-03-01T10:00:00+00:00","lot":{"official_uid":"L1"}})",
        {"id", "lifecycle_stage", "premises_id"},
        {"official_uid", "location_id", "planting_date", "flowering_date", "lot"}, static_cast<Plant *>(nullptr));
    add("plant_batch",
        R"({"group_id":"g","batch_id":"b","premises_id":"p1","location_id":"l1","cultivar_id":"c",
            "lifecycle_stage":"clone","planting_date":"2024-01-06","plant_count":12,"untagged_count":2,
            "first_tag":"A1","last_tag":"A9","created_at":"2024-01-06T10:00:00.123456+00:00"})",
        {"group_id", "premises_id", "lifecycle_stage", "plant_count", "untagged_count"},
        {"batch_id", "location_id", "cultivar_id", "planting_date", "first_tag", "last_tag", "created_at"},
        static_cast<PlantBatch *>(nullptr));
    add("tag_pool",
        R"({"id":"t","premises_id":"p1","license_id":"lic","name":"Main","is_default":false,
            "license":{"license_number":"123","license_type":"grow"}})",
        {"id", "premises_id", "name", "is_default"}, {"license_id", "license"}, static_cast<TagPool *>(nullptr));
    add("cultivar", R"({"id":"c","name":"Blue Dream","category":"hybrid","is_active":true,"premises_id":"p1"})",
        {"id", "name"}, {"category", "is_active", "premises_id"}, static_cast<Cultivar *>(nullptr));
    add("harvest",
        R"({"id":"h","batch_name":"H-12","status":"drying","premises_id":"p1",
            "initiated_at":"2024-05-01T08:00:00+00:00","source_plant_count":30,"selected_wet_weight_g":950.5,
            "harvest_location_id":"l2"})",
        {"id", "batch_name", "status", "premises_id"},
        {"initiated_at", "source_plant_count", "selected_wet_weight_g", "harvest_location_id"},
        static_cast<HarvestBatch *>(nullptr));
    add("queue_item",
        R"({"id":"q","event_type":"plant_moved","status":"ready_for_entry","premises_id":"p1",
            "metrc_due_at":"2024-05-01T08:00:00+00:00","manually_entered_at":"2024-05-01T08:00:00+00:00",
            "verified_at":"2024-05-01T08:00:00+00:00","missing_fields":["tag"],"payload":{"plant_count":3},
            "entered_by":"u","verified_by":"v","performed_by":"w","ignored_by":"i",
            "ignored_at":"2024-05-01T08:00:00+00:00","license_id":"lic","occurred_at":"2024-05-01T08:00:00+00:00",
            "recorded_in_tilmora_at":"2024-05-01T08:00:00+00:00","instructions":"do","notes":"n",
            "created_at":"2024-05-01T08:00:00+00:00","sod_override_reason":"r"})",
        {"id", "event_type", "status"},
        {"premises_id", "metrc_due_at", "manually_entered_at", "verified_at", "missing_fields", "payload", "entered_by",
         "verified_by", "performed_by", "ignored_by", "ignored_at", "license_id", "occurred_at",
         "recorded_in_tilmora_at", "instructions", "notes", "created_at", "sod_override_reason"},
        static_cast<QueueItem *>(nullptr));
    add("certificate",
        R"({"id":"c","kind":"license","title":"Grow licence","issuer":"State","certificate_number":"N1",
            "issue_date":"2024-01-01","expiration_date":"2025-01-01","status":"active","premises_id":"p1",
            "location_id":"l1","attachment_id":"a1","reminder_intervals_days":[90,30,7],"notes":"n"})",
        {"id", "kind", "title", "status", "reminder_intervals_days"},
        {"issuer", "certificate_number", "issue_date", "expiration_date", "premises_id", "location_id", "attachment_id",
         "notes"},
        static_cast<Certificate *>(nullptr));
    add("site_plan_version",
        (QByteArray(R"({"id":"v","version_number":3,"published_at":"2024-05-01T08:00:00+00:00","plan_data":)") + kPlan +
         "}")
            .constData(),
        {"id", "version_number", "plan_data"}, {"published_at"}, static_cast<SitePlanVersion *>(nullptr));
    add("site_plan_draft",
        (QByteArray(R"({"id":"d","title":"Scan","status":"in_review","revision":3,"draft_data":)") + kPlan + "}")
            .constData(),
        {"id", "title", "status", "draft_data", "revision"}, {}, static_cast<SitePlanDraft *>(nullptr));
    add("processing_job",
        R"({"id":"j","stage":"extract","status":"processing","error_message":"e",
            "created_at":"2024-05-01T08:00:00+00:00"})",
        {"id", "stage", "status", "created_at"}, {"error_message"},
        static_cast<SitePlanProcessingJobStatus *>(nullptr));
    add("scan_status", R"({"scan_count":2,"rescan_limit":3,"rescans_used":1,"rescans_remaining":2,"can_rescan":true})",
        {"scan_count", "rescan_limit", "rescans_used", "rescans_remaining", "can_rescan"}, {},
        static_cast<SitePlanScanStatus *>(nullptr));
    add("plan_area",
        R"({"key":"a1","name":"House","location_type":"greenhouse","parent_key":"a0","confidence":0.8,
            "location_id":"l1","tap_pin_id":"pin","shape":{"type":"polygon","points":[[0.1,0.2]]},
            "scene3d":{"height_ft":12,"floors":2}})",
        {"key", "name", "location_type", "shape"}, {"parent_key", "confidence", "location_id", "tap_pin_id", "scene3d"},
        static_cast<PlanArea *>(nullptr));
    add("plan_key_entry",
        R"({"name":"Hoop","location_type":"hoophouse","length_ft":96,"width_ft":30,"count":3,"notes":"n",
            "area_keys":["a1"]})",
        {"name", "location_type"}, {"length_ft", "width_ft", "count", "notes", "area_keys"},
        static_cast<PlanKeyEntry *>(nullptr));
    return f;
}

QJsonValue wrongType(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return 5;
    case QJsonValue::Double:
        return QStringLiteral("5");
    case QJsonValue::Bool:
        return QStringLiteral("true");
    case QJsonValue::Array:
        return QJsonObject();
    default:
        return QJsonArray();
    }
}

} // namespace

class TestRows : public QObject
{
    Q_OBJECT
private slots:
    void strictDecoding_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<DecodingError::Kind>("kind");
        QTest::addColumn<QString>("keyPath");

        const auto all = families();
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            const QString &name = it.key();
            const Family &f = it.value();
            const QByteArray n = name.toUtf8();
            QTest::addRow("%s good", n.constData()) << name << f.good << false << Kind::KeyNotFound << QString();
            QJsonObject sparse = f.good;
            for (const QString &key : f.optional)
                sparse.remove(key);
            QTest::addRow("%s optionals missing", n.constData())
                << name << sparse << false << Kind::KeyNotFound << QString();
            QJsonObject nulls = f.good;
            for (const QString &key : f.optional)
                nulls.insert(key, QJsonValue::Null);
            QTest::addRow("%s optionals null", n.constData())
                << name << nulls << false << Kind::KeyNotFound << QString();
            QJsonObject extra = f.good;
            extra.insert(QStringLiteral("unknown_column"), QJsonArray{1});
            QTest::addRow("%s extra key", n.constData()) << name << extra << false << Kind::KeyNotFound << QString();

            for (const QString &key : f.required) {
                const QByteArray k = key.toUtf8();
                const QString path = QStringLiteral("[1].") + key;
                QJsonObject missing = f.good;
                missing.remove(key);
                QTest::addRow("%s %s missing", n.constData(), k.constData())
                    << name << missing << true << Kind::KeyNotFound << path;
                QJsonObject null = f.good;
                null.insert(key, QJsonValue::Null);
                QTest::addRow("%s %s null", n.constData(), k.constData())
                    << name << null << true << Kind::ValueNotFound << path;
                QJsonObject wrong = f.good;
                wrong.insert(key, wrongType(f.good.value(key)));
                QTest::addRow("%s %s wrong type", n.constData(), k.constData())
                    << name << wrong << true << Kind::TypeMismatch << path;
            }
            for (const QString &key : f.optional) {
                const QByteArray k = key.toUtf8();
                QJsonObject wrong = f.good;
                wrong.insert(key, wrongType(f.good.value(key)));
                QTest::addRow("%s optional %s wrong type", n.constData(), k.constData())
                    << name << wrong << true << Kind::TypeMismatch << QStringLiteral("[1].") + key;
            }
        }
    }

    void strictDecoding()
    {
        QFETCH(QString, family);
        QFETCH(QJsonObject, row);
        QFETCH(bool, fails);
        QFETCH(DecodingError::Kind, kind);
        QFETCH(QString, keyPath);
        const Family f = families().value(family);
        try {
            f.decode(row);
            QVERIFY2(!fails, "decoded a row that must fail");
        } catch (const DecodingError &e) {
            QVERIFY2(fails, qPrintable(e.description()));
            // Wrong types inside nested values may surface as a date or element error.
            if (kind != Kind::TypeMismatch || e.kind() == Kind::TypeMismatch)
                QCOMPARE(e.kind(), kind);
            QCOMPARE(e.keyPath(), keyPath);
        }
    }

    void nestedErrorsNameTheirPath_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("keyPath");
        QTest::newRow("no areas") << QByteArray(R"({"key":[]})") << QStringLiteral("areas");
        QTest::newRow("legend count fraction")
            << QByteArray(R"({"areas":[],"key":[{"name":"n","location_type":"shed","count":1.5}]})")
            << QStringLiteral("key[0].count");
        QTest::newRow("geo centre without lon")
            << QByteArray(R"({"areas":[],"geo":{"center":{"lat":1}}})") << QStringLiteral("geo.center.lon");
    }

    void nestedErrorsNameTheirPath()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, keyPath);
        try {
            PlanData::fromJson(QJsonDocument::fromJson(json).object());
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.keyPath(), keyPath);
        }
    }

    // An area that cannot be drawn is left out (and counted), so every other
    // area of the plan still shows.
    void unreadableAreasAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("area");
        const QByteArray square = R"("points":[[0.1,0.1],[0.3,0.1],[0.3,0.3],[0.1,0.3]])";
        QTest::newRow("without shape") << QByteArray(R"({"key":"b","name":"n","location_type":"shed"})");
        QTest::newRow("null shape") << QByteArray(R"({"key":"b","name":"n","location_type":"shed","shape":null})");
        QTest::newRow("shape without type")
            << QByteArray(R"({"key":"b","name":"n","location_type":"shed","shape":{)" + square + "}}");
        QTest::newRow("points not a list")
            << QByteArray(R"({"key":"b","name":"n","location_type":"shed","shape":{"type":"p","points":"no"}})");
        QTest::newRow("corner with text") << QByteArray(
            R"({"key":"b","name":"n","location_type":"shed","shape":{"type":"p","points":[[0.1,0.1],[0.2,"x"],[0.2,0.2]]}})");
        QTest::newRow("two points") << QByteArray(
            R"({"key":"b","name":"n","location_type":"shed","shape":{"type":"p","points":[[0.1,0.1],[0.2,0.2]]}})");
        QTest::newRow("huge coordinate") << QByteArray(
            R"({"key":"b","name":"n","location_type":"shed","shape":{"type":"p","points":[[0.1,0.1],[1e308,0.1],[0.2,0.2]]}})");
        QTest::newRow("floors fraction") << QByteArray(
            R"({"key":"b","name":"n","location_type":"shed","shape":{"type":"p",)" + square +
            R"(},"scene3d":{"floors":2.5}})");
        QTest::newRow("not an object") << QByteArray(R"("area")");
    }

    void unreadableAreasAreSkipped()
    {
        QFETCH(QByteArray, area);
        const QByteArray good =
            R"({"key":"a","name":"Barn","location_type":"shed","shape":{"type":"polygon","points":[[0.1,0.1],[0.3,0.1],[0.3,0.3]]}})";
        const QByteArray plan = R"({"areas":[)" + good + "," + area + "," + good + "]}";
        const PlanData p = PlanData::fromJson(rowJson(plan.constData()));
        QCOMPARE(p.areas.size(), 2);
        QCOMPARE(p.areas.first().name, QStringLiteral("Barn"));
        QCOMPARE(p.skipped_areas, 1);
    }

    void emptyAreasDecode()
    {
        const PlanData p = PlanData::fromJson(rowJson(R"({"areas":[]})"));
        QVERIFY(p.areas.isEmpty());
        QVERIFY(!p.key);
    }

    void wholeNumbersOutOfRange_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("12") << QJsonValue(12) << true;
        QTest::newRow("fraction") << QJsonValue(2.5) << false;
        QTest::newRow("1e300") << QJsonValue(1e300) << false;
        QTest::newRow("-1e300") << QJsonValue(-1e300) << false;
        QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << false;
        QTest::newRow("-2^63") << QJsonValue(-9223372036854775808.0) << true;
        QTest::newRow("numeric text") << QJsonValue(QStringLiteral("12")) << false;
    }

    void wholeNumbersOutOfRange()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject row = families().value(QStringLiteral("plant_batch")).good;
        row.insert(QStringLiteral("plant_count"), value);
        bool decoded = true;
        try {
            PlantBatch::fromJson(row);
        } catch (const DecodingError &e) {
            decoded = false;
            QCOMPARE(e.keyPath(), QStringLiteral("plant_count"));
        }
        QCOMPARE(decoded, ok);
    }

    void dateForms_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDateTime>("expected"); // invalid: must fail
        const QDateTime utc(QDate(2024, 1, 6), QTime(8, 20, 30, 123), Qt::UTC);
        QTest::newRow("six fraction digits") << QJsonValue("2024-01-06T10:20:30.123456+02:00") << utc;
        QTest::newRow("nine fraction digits") << QJsonValue("2024-01-06T10:20:30.123456789+02:00") << utc;
        QTest::newRow("no fraction") << QJsonValue("2024-01-06T08:20:30+00:00")
                                     << QDateTime(QDate(2024, 1, 6), QTime(8, 20, 30), Qt::UTC);
        QTest::newRow("negative offset") << QJsonValue("2024-01-06T03:20:30-05:00")
                                         << QDateTime(QDate(2024, 1, 6), QTime(8, 20, 30), Qt::UTC);
        QTest::newRow("calendar date") << QJsonValue("2024-01-06") << QDate(2024, 1, 6).startOfDay();
        QTest::newRow("zulu") << QJsonValue("2024-01-06T08:20:30Z") << QDateTime();
        QTest::newRow("three fraction digits") << QJsonValue("2024-01-06T08:20:30.123+00:00") << QDateTime();
        QTest::newRow("us form") << QJsonValue("01/06/2024") << QDateTime();
        QTest::newRow("no such day") << QJsonValue("2024-02-30") << QDateTime();
        QTest::newRow("number") << QJsonValue(20240106) << QDateTime();
    }

    void dateForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QDateTime, expected);
        QJsonObject row = families().value(QStringLiteral("plant")).good;
        row.insert(QStringLiteral("planting_date"), value);
        try {
            const Plant p = Plant::fromJson(row);
            QVERIFY2(expected.isValid(), "accepted a date form that must fail");
            // A calendar date: the day of the instant in local time.
            QCOMPARE(*p.planting_date, expected.toLocalTime().date());
        } catch (const DecodingError &e) {
            QVERIFY2(!expected.isValid(), qPrintable(e.description()));
            QCOMPARE(e.keyPath(), QStringLiteral("planting_date"));
        }
    }

    void flexibleInt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QJsonValue(42) << true << qint64(42);
        QTest::newRow("fraction cut") << QJsonValue(42.7) << true << qint64(42);
        QTest::newRow("negative fraction cut") << QJsonValue(-2.9) << true << qint64(-2);
        QTest::newRow("12.0") << QJsonValue(12.0) << true << qint64(12);
        QTest::newRow("text") << QJsonValue("42") << true << qint64(42);
        QTest::newRow("plus") << QJsonValue("+7") << true << qint64(7);
        QTest::newRow("minus") << QJsonValue("-3") << true << qint64(-3);
        QTest::newRow("int64 max text") << QJsonValue("9223372036854775807") << true
                                        << std::numeric_limits<qint64>::max();
        QTest::newRow("beyond int64 text") << QJsonValue("9223372036854775808") << false << qint64(0);
        QTest::newRow("beyond int64 number") << QJsonValue(1e19) << false << qint64(0);
        QTest::newRow("huge number") << QJsonValue(-1e300) << false << qint64(0);
        QTest::newRow("empty") << QJsonValue("") << false << qint64(0);
        QTest::newRow("sign alone") << QJsonValue("-") << false << qint64(0);
        QTest::newRow("leading space") << QJsonValue(" 4") << false << qint64(0);
        QTest::newRow("trailing space") << QJsonValue("4 ") << false << qint64(0);
        QTest::newRow("trailing newline") << QJsonValue("4\n") << false << qint64(0);
        QTest::newRow("decimal text") << QJsonValue("3.5") << false << qint64(0);
        QTest::newRow("exponent") << QJsonValue("1e3") << false << qint64(0);
        QTest::newRow("separator") << QJsonValue("1,000") << false << qint64(0);
        QTest::newRow("words") << QJsonValue("12 plants") << false << qint64(0);
        QTest::newRow("arabic digits") << QJsonValue(QStringLiteral("\u0664\u0662")) << false << qint64(0);
        QTest::newRow("true") << QJsonValue(true) << false << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false << qint64(0);
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << false << qint64(0);
    }

    void flexibleInt()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QFETCH(qint64, expected);
        QJsonObject o;
        if (!value.isUndefined())
            o.insert(QStringLiteral("n"), value);
        try {
            QCOMPARE(Decode::flexibleInt(o, QStringLiteral("n")), expected);
            QVERIFY(ok);
        } catch (const DecodingError &e) {
            QVERIFY2(!ok, qPrintable(e.description()));
            QCOMPARE(e.kind(), Kind::DataCorrupted);
            QCOMPARE(e.keyPath(), QStringLiteral("n"));
            QCOMPARE(e.reason(), QStringLiteral("Expected Int-compatible value"));
        }
    }

    void liveStatus_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failsAt"); // empty: decodes
        const QByteArray base = R"("location_id":"l","location_name":"Veg","drying_count":0,"open_queue_items":"1")";
        QTest::newRow("text count") << "{" + base + R"(,"plant_count":"12"})" << QString();
        QTest::newRow("plant count words")
            << "{" + base + R"(,"plant_count":"12 plants"})" << QStringLiteral("plant_count");
        QTest::newRow("plant count null") << "{" + base + R"(,"plant_count":null})" << QStringLiteral("plant_count");
        QTest::newRow("plant count missing") << "{" + base + "}" << QStringLiteral("plant_count");
        QTest::newRow("active harvests words")
            << "{" + base + R"(,"plant_count":1,"active_harvests":"two"})" << QStringLiteral("active_harvests");
        QTest::newRow("stage map array") << "{" + base + R"(,"plant_count":1,"lifecycle_stages":[]})"
                                         << QStringLiteral("lifecycle_stages");
        QTest::newRow("stage many") << "{" + base + R"(,"plant_count":1,"lifecycle_stages":{"clone":"many"}})"
                                    << QStringLiteral("lifecycle_stages.clone");
        QTest::newRow("cultivar number") << "{" + base + R"(,"plant_count":1,"cultivars":["a",3]})"
                                         << QStringLiteral("cultivars[1]");
        QTest::newRow("name missing")
            << QByteArray(R"({"location_id":"l","plant_count":1,"drying_count":0,"open_queue_items":0})")
            << QStringLiteral("location_name");
    }

    void liveStatus()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failsAt);
        try {
            LocationLiveStatus::fromJson(QJsonDocument::fromJson(json).object());
            QVERIFY2(failsAt.isEmpty(), "decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.keyPath(), failsAt);
        }
    }

    void liveStatusValues()
    {
        const auto s =
            LocationLiveStatus::fromJson(rowJson(R"({"location_id":"l","location_name":"Veg","plant_count":3.7,
            "drying_count":"-4","open_queue_items":"+5","active_harvests":null,"flowering_capacity":"2",
            "lifecycle_stages":{"vegetative":10,"flowering":"4","clone":null},"cultivars":["A",null,"B"],"extra":1})"));
        QCOMPARE(s.plant_count, 3);
        QCOMPARE(s.drying_count, -4);
        QCOMPARE(s.open_queue_items, 5);
        QVERIFY(!s.active_harvests);
        QCOMPARE(s.flowering_capacity, 2);
        QVERIFY(!s.flowering_count);
        const QMap<QString, qint64> stages{{QStringLiteral("vegetative"), 10}, {QStringLiteral("flowering"), 4}};
        QCOMPARE(*s.lifecycle_stages, stages);
        QCOMPARE(*s.cultivars, QStringList({QStringLiteral("A"), QStringLiteral("B")}));

        const auto empty =
            LocationLiveStatus::fromJson(rowJson(R"({"location_id":"l","location_name":"V","plant_count":0,
            "drying_count":0,"open_queue_items":0,"lifecycle_stages":{},"cultivars":[null]})"));
        QVERIFY(empty.lifecycle_stages && empty.lifecycle_stages->isEmpty());
        QVERIFY(empty.cultivars && empty.cultivars->isEmpty());
        QCOMPARE(Decode::rows<LocationLiveStatus>(QByteArray("[]")).size(), 0);
    }

    void encodingRoundTrips()
    {
        const auto all = families();
        const auto check = [&all]<typename T>(const char *name, T *) {
            const T a = T::fromJson(all.value(QString::fromLatin1(name)).good);
            const QJsonObject written = a.toJson();
            QCOMPARE(T::fromJson(written), a);
            for (auto it = written.constBegin(); it != written.constEnd(); ++it)
                QVERIFY2(!it.value().isNull(), qPrintable(it.key()));
        };
        check("premises", static_cast<Premises *>(nullptr));
        check("plant", static_cast<Plant *>(nullptr));
        check("plant_batch", static_cast<PlantBatch *>(nullptr));
        check("certificate", static_cast<Certificate *>(nullptr));

        Premises p{QStringLiteral("p"), QStringLiteral("North"), {}, QStringLiteral("OR"), {}, {}, {}, {}};
        const QJsonObject o = p.toJson();
        QVERIFY(!o.contains(QStringLiteral("city")));
        QVERIFY(!o.contains(QStringLiteral("is_active")));
        QCOMPARE(Premises::fromJson(o), p);

        const QueueItem q = QueueItem::fromJson(all.value(QStringLiteral("queue_item")).good);
        const QueueItem back = QueueItem::fromJson(q.toJson());
        QCOMPARE(back.toJson(), q.toJson());
        QCOMPARE(*back.verified_at, *q.verified_at);
    }

    void absentOptionalsStayAbsent()
    {
        const Premises p = Premises::fromJson(rowJson(R"({"id":"p","name":"n","is_active":null})"));
        QVERIFY(!p.is_active);
        QCOMPARE(p.cityState(), QString());
        QCOMPARE(p.fullAddress(), QString());
        const Location l = Location::fromJson(
            rowJson(R"({"id":"l","name":"n","premises_id":"p","location_type":"shed","parent_id":null})"));
        QVERIFY(!l.purposes && !l.tag_pool_id && !l.parent_id);
        const Plant lotNull =
            Plant::fromJson(rowJson(R"({"id":"x","lifecycle_stage":"seed","premises_id":"p","lot":null})"));
        QVERIFY(!lotNull.lot);
        const Plant lotEmpty =
            Plant::fromJson(rowJson(R"({"id":"x","lifecycle_stage":"seed","premises_id":"p","lot":{}})"));
        QVERIFY(lotEmpty.lot && !lotEmpty.lot->official_uid);
        const Certificate c = Certificate::fromJson(
            rowJson(R"({"id":"c","kind":"k","title":"t","status":"s","reminder_intervals_days":[]})"));
        QVERIFY(c.reminder_intervals_days.isEmpty());
    }

    void certificateRemindersMustBeWhole()
    {
        try {
            Certificate::fromJson(
                rowJson(R"({"id":"c","kind":"k","title":"t","status":"s","reminder_intervals_days":[30,"7"]})"));
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.keyPath(), QStringLiteral("reminder_intervals_days[1]"));
        }
    }
};

TL_TEST_GUILESS_MAIN(TestRows)
#include "tst_rows.moc"
