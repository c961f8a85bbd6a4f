#include "TestMain.h"
#include "i18n/Translator.h"
#include "models/AnyJSON.h"
#include "models/QueueItem.h"
#include "models/ReadableLabel.h"
#include "shell/Formatting.h"

#include <QtTest>

namespace {

QueueItem item(const QString &eventType, const char *payload)
{
    QJsonObject row{{QStringLiteral("id"), QStringLiteral("q")},
                    {QStringLiteral("event_type"), eventType},
                    {QStringLiteral("status"), QStringLiteral("ready_for_entry")}};
    if (payload)
        row.insert(QStringLiteral("payload"), QJsonDocument::fromJson(payload).object());
    return QueueItem::fromJson(row);
}

AnyJSON any(const char *json)
{
    return AnyJSON::fromJson(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

} // namespace

class TestQueueTexts : public QObject
{
    Q_OBJECT
private slots:
    void readableLabels_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("status") << "ready_for_entry"
                                << "Ready For Entry";
        QTest::newRow("with space") << "late flower"
                                    << "Late flower";
        QTest::newRow("space and underscore") << "blue dream_x"
                                              << "Blue dream x";
        QTest::newRow("upper word") << "ABC123"
                                    << "Abc123";
        QTest::newRow("kept words") << "Blue Dream"
                                    << "Blue Dream";
        QTest::newRow("empty") << ""
                               << "";
    }
    void readableLabels()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(readableLabel(in), out);
        QCOMPARE(AnyJSON::fromJson(in).displayValue(), out);
    }

    void anyJsonTexts_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("displayValue");
        QTest::newRow("true") << "true"
                              << "yes"
                              << "Yes";
        QTest::newRow("false") << "false"
                               << "no"
                               << "No";
        QTest::newRow("one is a number") << "1"
                                         << "1"
                                         << "1";
        QTest::newRow("2.50") << "2.50"
                              << "2.5"
                              << "2.5";
        QTest::newRow("3.0") << "3.0"
                             << "3"
                             << "3";
        QTest::newRow("-7") << "-7"
                            << "-7"
                            << "-7";
        QTest::newRow("-0") << "-0.0"
                            << "0"
                            << "0";
        QTest::newRow("0.125") << "0.125"
                               << "0.125"
                               << "0.125";
        QTest::newRow("1e20") << "1e20"
                              << "1e+20"
                              << "1e+20";
        QTest::newRow("2^63") << "9223372036854775808"
                              << "9223372036854776000"
                              << "9223372036854776000";
        QTest::newRow("quoted true") << "\"true\""
                                     << "true"
                                     << "True";
        QTest::newRow("empty array") << "[]"
                                     << ""
                                     << "";
        QTest::newRow("nested array") << "[1,[2,3],\"x\"]"
                                      << "1, 2, 3, x"
                                      << "1, 2, 3, x";
        QTest::newRow("object") << "{\"a\":1}"
                                << "\u2026"
                                << "\u2026";
        QTest::newRow("empty object") << "{}"
                                      << "\u2026"
                                      << "\u2026";
        QTest::newRow("null") << "null"
                              << "\u2014 missing \u2014"
                              << "\u2014 missing \u2014";
    }
    void anyJsonTexts()
    {
        QFETCH(QString, json);
        QFETCH(QString, description);
        QFETCH(QString, displayValue);
        const AnyJSON v = any(json.toUtf8().constData());
        QCOMPARE(v.description(), description);
        QCOMPARE(v.displayValue(), displayValue);
        if (v.kind() == AnyJSON::Kind::Number) // the text reads back as the same double
            QCOMPARE(description.toDouble(), *v.numberValue());
    }

    void anyJsonViews()
    {
        QCOMPARE(any("true").kind(), AnyJSON::Kind::Bool);
        QCOMPARE(any("1").kind(), AnyJSON::Kind::Number);
        QCOMPARE(any(R"([" a ", "", 3, true, null])").stringArray(),
                 QStringList({"a", "3", "yes", "\u2014 missing \u2014"}));
        QCOMPARE(any(R"([[1, 2], "b"])").stringArray(), QStringList({"1, 2", "b"}));
        QVERIFY(any("[]").stringArray().isEmpty());
        QVERIFY(any("\"x\"").stringArray().isEmpty());
        QVERIFY(!any("\"  \"").stringValue());
        QCOMPARE(*any("\" x\\n\"").stringValue(), QStringLiteral("x"));
        QVERIFY(!any("5").stringValue());
        const AnyJSON obj = any(R"({"a": null, "b": [1, {"c": 2}]})");
        QCOMPARE(obj.members().size(), 2);
        QVERIFY(obj.members().value(QStringLiteral("a")).isNull());
        QCOMPARE(AnyJSON::fromJson(obj.toJson()), obj);
    }

    // "Assigned tags (n)" counts tags: a run of twelve is twelve.
    void assignedTagsAreCountedByTag()
    {
        QCOMPARE(assignedTagCount({QStringLiteral("1A4000000000000000001001 through 1A4000000000000000001012")}), 12);
        QCOMPARE(assignedTagCount(
                     {QStringLiteral("A0009 through A0011"), QStringLiteral("B7"), QStringLiteral("untagged (3)")}),
                 4);
        QCOMPARE(assignedTagCount({}), 0);
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QByteArray>("payload"); // empty: no payload
        QTest::addColumn<QString>("actor");      // "-": none
        QTest::addColumn<QString>("sentence");
        const QString none = QStringLiteral("-");
        QTest::newRow("moved")
            << "plant_moved"
            << QByteArray(R"({"plant_count":12,"from_locations":["Veg A","Veg B"],"to_location":"Bloom 2"})") << none
            << "Moved 12 plants from Veg A, Veg B to Bloom 2";
        QTest::newRow("moved with actor")
            << "plant_moved"
            << QByteArray(R"({"plant_count":12,"from_locations":["Veg A","Veg B"],"to_location":"Bloom 2"})")
            << " Crew Lead\t"
            << "Crew Lead moved 12 plants from Veg A, Veg B to Bloom 2";
        QTest::newRow("moved without payload") << "plant_moved" << QByteArray() << none << "Moved 0 plants";
        QTest::newRow("moved blank actor") << "plant_moved" << QByteArray() << "   "
                                           << "Moved 0 plants";
        QTest::newRow("created one") << "plant_created" << QByteArray(R"({"plant_count":1})") << none
                                     << "Created 1 plant";
        QTest::newRow("created full") << "plant_created"
                                      << QByteArray(
                                             R"({"plant_count":3,"cultivar":" Blue Dream ","location":"Clone Room"})")
                                      << none << "Created 3 plants of Blue Dream in Clone Room";
        QTest::newRow("count cut") << "plant_destroyed" << QByteArray(R"({"plant_count":2.7,"locations":["Veg A"]})")
                                   << none << "Destroyed 2 plants in Veg A";
        QTest::newRow("count as text counts tags")
            << "plant_destroyed" << QByteArray(R"({"plant_count":"12","plant_tags":["A1","A2","untagged"]})") << none
            << "Destroyed 3 plants";
        QTest::newRow("count beyond range counts tags")
            << "plant_destroyed" << QByteArray(R"({"plant_count":1e300,"plant_tags":["A1"]})") << none
            << "Destroyed 1 plant";
        QTest::newRow("thousands") << "plant_destroyed" << QByteArray(R"({"plant_count":1234})") << none
                                   << "Destroyed 1,234 plants";
        QTest::newRow("stage") << "plant_stage_changed"
                               << QByteArray(R"({"plant_count":4,"to_stage":"vegetative","locations":["A"]})") << none
                               << "Changed 4 plants to Vegetative in A";
        QTest::newRow("stage underscore") << "plant_stage_changed" << QByteArray(R"({"to_stage":"late_flower"})")
                                          << none << "Changed 0 plants to Late Flower";
        QTest::newRow("stage space") << "plant_stage_changed" << QByteArray(R"({"to_stage":"late flower"})") << none
                                     << "Changed 0 plants to Late flower";
        QTest::newRow("archived move out")
            << "location_archived" << QByteArray(R"({"location_name":"Dry Room","plant_disposition":"move"})") << none
            << "Archived Dry Room, moved plants out";
        QTest::newRow("archived move to")
            << "location_archived"
            << QByteArray(
                   R"({"location":"Veg","location_name":"X","plant_disposition":"move","destination_location":"Bloom"})")
            << none << "Archived Veg, moved plants to Bloom";
        QTest::newRow("archived destroy")
            << "location_archived" << QByteArray(R"({"location":"Veg","plant_disposition":"destroy"})") << none
            << "Archived Veg, destroyed plants";
        QTest::newRow("archived empty") << "location_archived" << QByteArray("{}") << none << "Archived a location";
        QTest::newRow("harvest from plants")
            << "harvest_created" << QByteArray(R"({"harvest_batch_name":"H-12","plant_count":30,"wet_weight_g":950})")
            << none << "Started harvest H-12 from 30 plants";
        QTest::newRow("harvest wet") << "harvest_created"
                                     << QByteArray(R"({"harvest_batch_name":"H-12","wet_weight_g":950})") << none
                                     << "Started harvest H-12 (950 g wet)";
        QTest::newRow("harvest finished") << "harvest_finished" << QByteArray(R"({"dry_weight_g":412.5})") << none
                                          << "Finished harvest batch (412.50 g dry)";
        QTest::newRow("package one box") << "package_created" << QByteArray(R"({"box_count":1})") << none
                                         << "Packaged harvest batch into 1 box";
        QTest::newRow("package boxes cut")
            << "package_created" << QByteArray(R"({"harvest_batch_name":"H","box_count":2.9})") << none
            << "Packaged harvest H into 2 boxes";
        QTest::newRow("package huge") << "package_created" << QByteArray(R"({"box_count":1e300})") << none
                                      << "Packaged harvest batch";
        QTest::newRow("waste") << "waste_recorded"
                               << QByteArray(R"({"quantity":3,"unit":"kg","waste_category":"plant_material"})") << none
                               << "Recorded 3 kg of Plant Material waste";
        QTest::newRow("waste no quantity") << "waste_recorded" << QByteArray(R"({"waste_category":"plant_material"})")
                                           << none << "Recorded Plant Material waste";
        QTest::newRow("waste nothing") << "waste_recorded" << QByteArray("{}") << none << "Recorded material waste";
        QTest::newRow("waste fraction no unit")
            << "waste_recorded" << QByteArray(R"({"quantity":0.5})") << none << "Recorded 0.50 of material waste";
        QTest::newRow("tags assigned")
            << "plant_tags_assigned"
            << QByteArray(R"({"plant_count":12,"plant_tags":["A0001 through A0012"],"source_batch":"L1000"})")
            << "Olivia Park"
            << "Olivia Park assigned tags to 12 plants from batch L1000";
        QTest::newRow("tags assigned, no lot")
            << "plant_tags_assigned" << QByteArray(R"({"plant_count":1})") << none << "Assigned tags to 1 plant";
        QTest::newRow("other") << "room_cleaned" << QByteArray() << none << "Room Cleaned";
        QTest::newRow("other with plants")
            << "room_cleaned" << QByteArray(R"({"plant_count":5})") << none << "Room Cleaned \u2014 5 plants";
        QTest::newRow("other with actor") << "room_cleaned" << QByteArray(R"({"plant_count":5})") << "Crew Lead"
                                          << "Crew Lead room Cleaned \u2014 5 plants";
        QTest::newRow("case sensitive") << "Plant_Moved" << QByteArray() << none << "Plant Moved";
    }
    void summaries()
    {
        QFETCH(QString, eventType);
        QFETCH(QByteArray, payload);
        QFETCH(QString, actor);
        QFETCH(QString, sentence);
        const QueueItem q = item(eventType, payload.isEmpty() ? nullptr : payload.constData());
        const std::optional<QString> who = actor == QLatin1String("-") ? std::nullopt : std::optional<QString>(actor);
        QCOMPARE(queueItemSummary(q, who), sentence);
    }

    // In Spanish the sentence is Spanish and every name stays as typed, whatever
    // it holds; a missing or payload field reads by its reviewed label.
    void summariesInSpanish_data()
    {
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("moved") << "plant_moved"
                               << QByteArray(R"({"plant_count":36,"from_locations":["Nursery"],"to_location":"Bed A"})")
                               << "Lucía Moreno"
                               << "Lucía Moreno movió 36 plantas desde Nursery a Bed A";
        QTest::newRow("one plant, odd names")
            << "plant_created" << QByteArray(R"({"plant_count":1,"cultivar":"Tom $& Co {1}","location":"Bed $$1"})")
            << "-"
            << "Creó 1 planta de Tom $& Co {1} en Bed $$1";
        QTest::newRow("harvest") << "harvest_created"
                                 << QByteArray(R"({"harvest_batch_name":"GV-2026-015","plant_count":12})") << "-"
                                 << "Inició la cosecha GV-2026-015 a partir de 12 plantas";
        QTest::newRow("thousands grouped as Spanish groups them")
            << "plant_destroyed" << QByteArray(R"({"plant_count":12345})") << "-"
            << "Destruyó 12.345 plantas";
        QTest::newRow("weight with the decimal comma")
            << "harvest_finished" << QByteArray(R"({"harvest_batch_name":"GV-2026-015","dry_weight_g":412.5})") << "-"
            << "Terminó la cosecha GV-2026-015 (412,50 g en seco)";
        QTest::newRow("archived") << "location_archived"
                                  << QByteArray(R"({"location":"Old Barn","plant_disposition":"destroy"})") << "-"
                                  << "Archivó Old Barn, destruyó las plantas";
    }
    void summariesInSpanish()
    {
        QFETCH(QString, eventType);
        QFETCH(QByteArray, payload);
        QFETCH(QString, actor);
        QFETCH(QString, sentence);
        Translator::shared().selectLocale(QStringLiteral("es"));
        const QueueItem q = item(eventType, payload.constData());
        const std::optional<QString> who = actor == QLatin1String("-") ? std::nullopt : std::optional<QString>(actor);
        const QString shown = queueItemSummary(q, who);
        Translator::shared().selectLocale(QStringLiteral("en"));
        QCOMPARE(shown, sentence);
    }
    // Dates and relative times follow the language chosen in the app, not the system's.
    void datesFollowTheChosenLanguage()
    {
        const QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
        Translator::shared().selectLocale(QStringLiteral("es"));
        const QString spanishDay = DateText::abbreviatedDay(QDate(2026, 12, 14));
        const QString spanishDue = DueFormat::relativePhrase(now.addDays(1), now);
        const QString eventTitle = translated(readableLabel(QStringLiteral("harvest_created")));
        Translator::shared().selectLocale(QStringLiteral("en"));
        QCOMPARE(spanishDay, QStringLiteral("14 dic 2026"));
        QCOMPARE(spanishDue, QStringLiteral("mañana"));
        QCOMPARE(eventTitle, QStringLiteral("Cosecha iniciada"));
        QCOMPARE(DateText::abbreviatedDay(QDate(2026, 12, 14)), QStringLiteral("Dec 14, 2026"));
        QCOMPARE(DueFormat::relativePhrase(now.addDays(1), now), QStringLiteral("tomorrow"));
    }
    void fieldLabelsInSpanish()
    {
        Translator::shared().selectLocale(QStringLiteral("es"));
        const QString wet = translated(queueFieldLabel(QStringLiteral("wet_weight_g")));
        const QString unknown = queueFieldLabel(QStringLiteral("trim_weight_g"));
        Translator::shared().selectLocale(QStringLiteral("en"));
        QCOMPARE(wet, QStringLiteral("Peso húmedo (g)"));
        QCOMPARE(unknown, QStringLiteral("Trim Weight (g)"));
    }

    void plantTagLines_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QStringList() << "";
        QTest::newRow("all pending") << QStringList{"untagged", "UNTAGGED 2"}
                                     << "2 plants \u00b7 tag assignment pending";
        QTest::newRow("one pending") << QStringList{"untagged"} << "1 plant \u00b7 tag assignment pending";
        QTest::newRow("a lot pending") << QStringList{"untagged (20)"} << "20 plants \u00b7 tag assignment pending";
        QTest::newRow("a lot partly tagged")
            << QStringList{"A1", "untagged (3)"} << "4 plants \u00b7 1 tagged, 3 pending";
        QTest::newRow("some pending") << QStringList{"A1", "untagged 2"} << "2 plants \u00b7 1 tagged, 1 pending";
        QTest::newRow("three") << QStringList{"A1", "A2", "A3"} << "A1, A2, A3";
        QTest::newRow("five") << QStringList{"A1", "A2", "A3", "A4", "A5"} << "5 tags \u00b7 A1, A2, A3\u2026";
        QTest::newRow("leading blank is tagged") << QStringList{" untagged"} << " untagged";
    }
    void plantTagLines()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, line);
        QCOMPARE(summarizePlantTags(tags), line);
    }

    // In Spanish the line is put together from reviewed pieces: a run of tags reads
    // "A a B", never the machine's "a través de", and the tags stay as they are.
    void plantTagLinesInSpanish_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("line");
        QTest::newRow("a run") << QStringList{"1A4FF0110 through 1A4FF0115"} << "1A4FF0110 a 1A4FF0115";
        QTest::newRow("all pending") << QStringList{"untagged (30)"}
                                     << QString::fromUtf8("30 plantas · asignación de etiquetas pendiente");
        QTest::newRow("some pending") << QStringList{"A1", "untagged 2", "untagged 3"}
                                      << QString::fromUtf8("3 plantas · 1 con etiqueta, 2 pendientes");
        QTest::newRow("many") << QStringList{"A1 through A4", "B1", "C1", "D1"}
                              << QString::fromUtf8("4 etiquetas · A1 a A4, B1, C1…");
    }
    void plantTagLinesInSpanish()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, line);
        Translator::shared().selectLocale(QStringLiteral("es"));
        const QString got = summarizePlantTags(tags);
        const QString entry = plantTagEntryText(QStringLiteral("X1 through X9"));
        Translator::shared().selectLocale(QStringLiteral("en"));
        QCOMPARE(got, line);
        QCOMPARE(entry, QStringLiteral("X1 a X9"));
    }

    void tagRanges_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("label"); // "-": none
        const QString a = QStringLiteral("1A4FF0100000022000001234");
        const QString b = QStringLiteral("1A4FF0100000022000009876");
        QTest::newRow("long run") << QByteArray("{\"plant_tags\":[\"" + a.toUtf8() + " through " + b.toUtf8() + "\"]}")
                                  << a + QStringLiteral(" \u2013 \u2026") + b.right(8);
        QTest::newRow("through any case") << QByteArray(R"({"plant_tags":["A1 THROUGH A9"]})") << "A1 \u2013 A9";
        QTest::newRow("mixed") << QByteArray(R"({"plant_tags":["B7","A3","untagged"]})") << "A3 \u2013 B7";
        QTest::newRow("single") << QByteArray(R"({"plant_tags":["X1"]})") << "X1";
        QTest::newRow("same twice") << QByteArray(R"({"plant_tags":["X1", " X1 "]})") << "X1";
        QTest::newRow("text order") << QByteArray(R"({"plant_tags":["T10","T9"]})") << "T10 \u2013 T9";
        QTest::newRow("only untagged") << QByteArray(R"({"plant_tags":["untagged","Untagged 3"]})") << "-";
        QTest::newRow("no tags key") << QByteArray(R"({"plant_count":3})") << "-";
        QTest::newRow("empty payload") << QByteArray("{}") << "-";
        QTest::newRow("no payload") << QByteArray() << "-";
        QTest::newRow("short shared prefix")
            << QByteArray(R"({"plant_tags":["ABCDEFGH1","ABCDEFGH2"]})") << "ABCDEFGH1 \u2013 ABCDEFGH2";
        QTest::newRow("tags not an array") << QByteArray(R"({"plant_tags":"A1"})") << "-";
    }
    void tagRanges()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, label);
        const auto got =
            queueTagRangeLabel(item(QStringLiteral("plant_moved"), payload.isEmpty() ? nullptr : payload.constData()));
        if (label == QLatin1String("-"))
            QVERIFY2(!got, qPrintable(got.value_or(QString())));
        else
            QCOMPARE(got.value_or(QStringLiteral("<none>")), label);
    }
};

TL_TEST_GUILESS_MAIN(TestQueueTexts)
#include "tst_queuetexts.moc"
