#include "History/HistoryText.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "i18n/Translator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

std::optional<AnyJSONObject> auditSnapshotOf(const char *json)
{
    if (!json)
        return std::nullopt;
    return AnyJSON::objectFromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

} // namespace

// The history feed's sentences, count labels, reasons and undo control, the
// undo's success sentence, and the audit trail's headlines and change lines.
class TestHistoryText : public QObject
{
    Q_OBJECT

private slots:
    void summaries_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("count");
        const auto row = [](const char *name, const char *fields, const char *sentence, const char *count) {
            QTest::newRow(name)
                << QStringLiteral(R"({"id":"1","kind":"plant","occurred_at":"x",%1})").arg(QString::fromUtf8(fields))
                << QString::fromUtf8(sentence) << QString::fromUtf8(count);
        };
        row("moved", R"("type":"moved","plant_count":3,"from_locations":["Bed 1","Bed 2"],"to_location":"Dry room")",
            "Moved 3 plants from Bed 1, Bed 2 to Dry room", "3 plants");
        row("moved bare", R"("type":"moved")", "Moved plants", "");
        // Farm access: for whom, which role, on which farm.
        row("farm access granted",
            R"("type":"farm_access.granted","farm":"North","detail":{"member_name":"Maria Alvarez","role_name":"Cultivator","user_id":"u1"})",
            "Gave Maria Alvarez the Cultivator role on North", "");
        row("farm access revoked",
            R"("type":"farm_access.revoked","farm":"North","detail":{"member_name":"Maria Alvarez","role_names":["Cultivator","Viewer"]})",
            "Took away Maria Alvarez's access on North (Cultivator, Viewer)", "");
        row("farm access, no name known", R"("type":"farm_access.granted","detail":{"role_name":"Viewer"})",
            "Gave a team member the Viewer role", "");
        row("planted", R"("type":"planted","plant_count":1,"to_location":"Nursery","to_stage":"clone")",
            "Created 1 plant in Nursery (Clone)", "1 plant");
        row("replanted", R"("type":"replanted","lot_count":2,"to_location":"Bed 9")",
            "Replanted 2 immature lots in Bed 9", "2 immature lots");
        row("stage change", R"("type":"stage_change","from_stages":["vegetative","flowering"],"to_stage":"harvested")",
            "Changed plants from Vegetative/Flowering to Harvested", "");
        row("stage change no from", R"("type":"stage_change","from_stages":[],"to_stage":"mature","plant_count":2)",
            "Changed 2 plants to Mature", "2 plants");
        row("tagged", R"("type":"tagged","plant_count":1,"lot_count":1)", "Assigned tags to 1 plant + 1 immature lot",
            "1 plant + 1 immature lot");
        row("harvested", R"("type":"harvested","plant_count":12,"from_locations":["Bed 4"])",
            "Started a harvest of 12 plants from Bed 4", "12 plants");
        row("destroyed", R"("type":"destroyed","lot_count":1,"from_locations":["Bed 1"])",
            "Marked 1 immature lot destroyed in Bed 1", "1 immature lot");
        row("health", R"("type":"health_flagged","plant_count":2)", "Flagged 2 plants for a health issue", "2 plants");
        row("merged", R"("type":"batch_merged","plant_count":40,"to_location":"Bed 2")",
            "Merged batches (40 plants) in Bed 2", "40 plants");
        row("split",
            R"("type":"plants.batch_split","detail":{"moved":12,"from_location":"Bed 1","to_location":"Bed 4"})",
            "Split 12 plants out of Bed 1 into Bed 4", "");
        row("split one", R"("type":"plants.batch_split","detail":{"moved":1})", "Split 1 plant", "");
        row("split text count", R"("type":"plants.batch_split","detail":{"moved":"12","to_location":" Bed 4 "})",
            "Split part of a batch into Bed 4", "");
        row("split no detail", R"("type":"plants.batch_split","plant_count":5)", "Split part of a batch", "5 plants");
        row("structure archived", R"("type":"locations.archived","detail":{"name":"Hoop 7"})", "Archived Hoop 7", "");
        row("structure deleted blank", R"("type":"locations.deleted","detail":{"name":"   "})", "Deleted a structure",
            "");
        row("farm", R"("type":"farms.archived")", "Archived a farm", "");
        row("finished", R"("type":"harvest.finished","plant_count":3)", "Finished a harvest", "3 plants");
        // A packing counts its boxes, not the plants its harvest came from.
        row("packed", R"("type":"harvest_packed","plant_count":11,"detail":{"box_count":2,"batch_name":"HB-7"})",
            "Packed 2 boxes of harvest HB-7", "11 plants");
        row("packed one", R"("type":"harvest_packed","detail":{"box_count":1})", "Packed 1 box", "");
        row("site plan", R"("type":"site_plan_published")", "Published a site plan version", "");
        row("undo", R"("type":"history.undo","reason":"Undid a move of 3 plants")", "Undid a move of 3 plants", "");
        row("undo bare", R"("type":"history.undo")", "Undid an action", "");
        row("unknown", R"("type":"tags.requested","lot_count":2)", "tags requested — 2 immature lots",
            "2 immature lots");
        row("unknown bare", R"("type":"foo_bar.baz")", "foo bar baz", "");
    }
    void summaries()
    {
        QFETCH(QString, json);
        QFETCH(QString, sentence);
        QFETCH(QString, count);
        const HistoryEntry e = HistoryEntry::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(HistoryText::summarize(e), sentence);
        QCOMPARE(HistoryText::countLabel(e), count);
    }

    // In Spanish each row is one reviewed sentence with the names and places as
    // typed (never "del Vivero al Lecho A"), and the undo sheet's title and
    // success line read in Spanish too.
    void summariesInSpanish_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("sentence");
        const auto row = [](const char *name, const char *fields, const char *sentence) {
            QTest::newRow(name)
                << QStringLiteral(R"({"id":"1","kind":"plant","occurred_at":"x",%1})").arg(QString::fromUtf8(fields))
                << QString::fromUtf8(sentence);
        };
        row("moved", R"("type":"moved","plant_count":3,"from_locations":["Nursery"],"to_location":"Bed A")",
            "Movió 3 plantas de Nursery a Bed A");
        row("split",
            R"("type":"plants.batch_split","detail":{"moved":2,"from_location":"Bed A","to_location":"Bed C"})",
            "Separó 2 plantas de Bed A a Bed C");
        row("tagged", R"("type":"tagged","plant_count":1)", "Asignó etiquetas a 1 planta");
        row("stage change", R"("type":"stage_change","plant_count":2,"to_stage":"flowering")",
            "Cambió 2 plantas a Floración");
        row("packed", R"("type":"harvest_packed","detail":{"box_count":2,"batch_name":"HB-7"})",
            "Empacó 2 cajas de la cosecha HB-7");
        row("farm access", R"("type":"farm_access.granted","farm":"North","detail":{"member_name":"Maria Alvarez"})",
            "Dio acceso a Maria Alvarez en North");
    }
    void summariesInSpanish()
    {
        QFETCH(QString, json);
        QFETCH(QString, sentence);
        const QString before = Translator::shared().locale();
        const auto restore = qScopeGuard([&] { Translator::shared().selectLocale(before); });
        Translator::shared().selectLocale(QStringLiteral("es"));
        const HistoryEntry e = HistoryEntry::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(HistoryText::summarize(e), sentence);
        QCOMPARE(HistoryText::undoTitle(QStringLiteral("plants.batch_split")),
                 QStringLiteral("¿Deshacer esta división?"));
        QCOMPARE(HistoryText::undoSuccessFlash(QStringLiteral("moved"), 1, 0, std::nullopt),
                 QStringLiteral("Traslado deshecho: 1 planta de vuelta en la ubicación anterior."));
    }

    // One malformed entry fails its page: missing keys and wrong JSON types alike.
    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("good") << QByteArray(R"({"entries":[{"id":"1","kind":"plant","type":"moved","occurred_at":"t",
            "detail":{"moved":2},"undoable":null}],"has_more":false})")
                              << true;
        QTest::newRow("no kind") << QByteArray(
                                        R"({"entries":[{"id":"1","type":"moved","occurred_at":"t"}],"has_more":false})")
                                 << false;
        QTest::newRow("detail not object")
            << QByteArray(
                   R"({"entries":[{"id":"1","kind":"plant","type":"moved","occurred_at":"t","detail":[1]}],"has_more":true})")
            << false;
        QTest::newRow("count fraction")
            << QByteArray(
                   R"({"entries":[{"id":"1","kind":"plant","type":"moved","occurred_at":"t","plant_count":1.5}],"has_more":true})")
            << false;
        QTest::newRow("no has_more") << QByteArray(R"({"entries":[]})") << false;
    }
    void strictDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        bool decoded = true;
        try {
            HistoryPage::fromJson(body);
        } catch (const DecodingError &) {
            decoded = false;
        }
        QCOMPARE(decoded, ok);
    }

    void symbolsAndReasons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("reason");
        QTest::newRow("moved") << "moved"
                               << "arrow.right"
                               << "";
        QTest::newRow("harvested") << "harvested"
                                   << "scalemass"
                                   << "";
        QTest::newRow("stage") << "stage_change"
                               << "waveform.path.ecg"
                               << "";
        QTest::newRow("tagged") << "tagged"
                                << "tag"
                                << "";
        QTest::newRow("planted") << "planted"
                                 << "leaf"
                                 << "Plants can't be silently deleted — use the plant delete flow instead";
        QTest::newRow("replanted") << "replanted"
                                   << "leaf"
                                   << "Plants can't be silently deleted — use the plant delete flow instead";
        QTest::newRow("destroyed") << "destroyed"
                                   << "xmark.bin"
                                   << "Destruction is reported to Metrc and can't be reversed";
        QTest::newRow("health") << "health_flagged"
                                << "heart.text.square"
                                << "Clear the flag from the plant itself";
        QTest::newRow("merged") << "batch_merged"
                                << "arrow.triangle.merge"
                                << "Merged batches can be split again with Split batch";
        QTest::newRow("split") << "plants.batch_split"
                               << "scissors"
                               << "";
        QTest::newRow("archived") << "locations.archived"
                                  << "archivebox"
                                  << "Restore the structure from the farm's archived structures list";
        QTest::newRow("deleted") << "locations.deleted"
                                 << "trash"
                                 << "The structure was permanently deleted";
        QTest::newRow("farm") << "farms.archived"
                              << "archivebox"
                              << "Restore the farm from Settings";
        QTest::newRow("finished") << "harvest.finished"
                                  << "checkmark.circle"
                                  << "Finished harvests are locked for compliance";
        QTest::newRow("packed") << "harvest_packed"
                                << "shippingbox"
                                << "";
        QTest::newRow("site plan") << "site_plan_published"
                                   << "map"
                                   << "Publish a corrected site plan version instead";
        QTest::newRow("undo") << "history.undo"
                              << "arrow.uturn.backward"
                              << "An undo can't be undone — redo the original action instead";
        QTest::newRow("unknown") << "foo_bar.baz"
                                 << "clock.arrow.circlepath"
                                 << "";
    }
    void symbolsAndReasons()
    {
        QFETCH(QString, type);
        QFETCH(QString, symbol);
        QFETCH(QString, reason);
        QCOMPARE(HistoryText::typeSymbol(type), symbol);
        QCOMPARE(HistoryText::notUndoableReason(type), reason);
    }

    // Undone, then Undo, then Can't undo, then nothing.
    void undoControl_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("canUpdate");
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("reason");
        using C = HistoryText::UndoControl;
        const QString base = QStringLiteral(R"({"id":"1","occurred_at":"t",%1})");
        QTest::newRow("undone wins") << base.arg(R"("kind":"plant","type":"moved","undoable":true,"undone":true)")
                                     << true << int(C::Undone) << "";
        QTest::newRow("undo") << base.arg(R"("kind":"plant","type":"moved","undoable":true)") << true << int(C::Undo)
                              << "";
        QTest::newRow("split undo") << base.arg(R"("kind":"plant","type":"plants.batch_split","undoable":true)") << true
                                    << int(C::Undo) << "";
        QTest::newRow("split blocked by the server")
            << base.arg(R"("kind":"plant","type":"plants.batch_split","undoable":false,"undo_blocked":"Moved on")")
            << true << int(C::CantUndo) << "Moved on";
        QTest::newRow("no right, nothing")
            << base.arg(R"("kind":"plant","type":"moved","undoable":true)") << false << int(C::None) << "";
        QTest::newRow("no right, blocked")
            << base.arg(R"("kind":"plant","type":"moved","undoable":true,"undo_blocked":"Changed since")") << false
            << int(C::CantUndo) << "Changed since";
        QTest::newRow("not undoable, blocked")
            << base.arg(R"("kind":"plant","type":"tagged","undoable":false,"undo_blocked":"Changed since")") << true
            << int(C::CantUndo) << "Changed since";
        QTest::newRow("not undoable, silent")
            << base.arg(R"("kind":"plant","type":"harvested","undoable":false)") << true << int(C::None) << "";
        QTest::newRow("other kind") << base.arg(R"("kind":"harvest","type":"harvested","undoable":true)") << true
                                    << int(C::None) << "";
        QTest::newRow("fixed reason") << base.arg(R"("kind":"plant","type":"destroyed","undoable":true)") << true
                                      << int(C::CantUndo) << "Destruction is reported to Metrc and can't be reversed";
        QTest::newRow("fixed, undone") << base.arg(R"("kind":"plant","type":"destroyed","undone":true)") << true
                                       << int(C::Undone) << "Destruction is reported to Metrc and can't be reversed";
        QTest::newRow("unknown") << base.arg(R"("kind":"plant","type":"foo")") << true << int(C::None) << "";
    }
    void undoControl()
    {
        QFETCH(QString, json);
        QFETCH(bool, canUpdate);
        QFETCH(int, control);
        QFETCH(QString, reason);
        const HistoryEntry e = HistoryEntry::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(int(HistoryText::undoControl(e, canUpdate)), control);
        QCOMPARE(HistoryText::blockedReason(e).value_or(QString()), reason);
    }

    void successSentence_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("plants");
        QTest::addColumn<qint64>("lots");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("move") << "moved" << 3LL << 0LL << ""
                              << "Move undone — 3 plants restored to the previous location.";
        QTest::newRow("move none") << "moved" << 0LL << 0LL << ""
                                   << "Move undone.";
        QTest::newRow("harvest") << "harvested" << 12LL << 0LL << "B-7"
                                 << "Harvest undone — 12 plants restored; batch \"B-7\" deleted.";
        QTest::newRow("harvest none") << "harvested" << 0LL << 0LL << "B-7"
                                      << "Harvest undone — batch \"B-7\" deleted.";
        QTest::newRow("harvest nameless")
            << "harvested" << 0LL << 0LL << QString() << "Harvest undone — its batch deleted.";
        QTest::newRow("stage") << "stage_change" << 1LL << 1LL << ""
                               << "Stage change undone — 1 plant + 1 lot restored.";
        QTest::newRow("stage lots only") << "stage_change" << 0LL << 2LL << ""
                                         << "Stage change undone — 0 plants + 2 lots restored.";
        QTest::newRow("tagged") << "tagged" << 4LL << 0LL << ""
                                << "Tag assignment undone — tags returned to available inventory.";
        QTest::newRow("other") << "planted" << 4LL << 0LL << ""
                               << "Action undone.";
    }
    void successSentence()
    {
        QFETCH(QString, type);
        QFETCH(qint64, plants);
        QFETCH(qint64, lots);
        QFETCH(QString, batch);
        QFETCH(QString, sentence);
        QCOMPARE(HistoryText::undoSuccessFlash(type, plants, lots,
                                               batch.isNull() ? std::nullopt : std::optional<QString>(batch)),
                 sentence);
    }

    void undoTexts()
    {
        QCOMPARE(HistoryText::undoTitle(QStringLiteral("moved")), QStringLiteral("Undo this move?"));
        QCOMPARE(HistoryText::undoTitle(QStringLiteral("plants.batch_split")), QStringLiteral("Undo this split?"));
        QCOMPARE(HistoryText::undoConfirmLabel(QStringLiteral("plants.batch_split")), QStringLiteral("Undo split"));
        QCOMPARE(HistoryText::undoSuccessFlash(QStringLiteral("plants.batch_split"), 12, 0, std::nullopt),
                 QStringLiteral("Split undone — 12 plants back in their space and lot."));
        QCOMPARE(HistoryText::undoConfirmLabel(QStringLiteral("tagged")), QStringLiteral("Undo tag assignment"));
        QCOMPARE(HistoryText::undoTitle(QStringLiteral("planted")), QStringLiteral("Undo this action?"));
        QCOMPARE(HistoryText::undoConfirmLabel(QStringLiteral("planted")), QStringLiteral("Undo"));
        // An unreadable undo reply counts as one without values.
        QVERIFY(!UndoResult::fromJson("not json").type);
        bool failed = false;
        try {
            UndoPreview::fromJson(R"({"type":"moved"})");
        } catch (const DecodingError &) {
            failed = true;
        }
        QVERIFY2(failed, "a preview without undoable does not decode");
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("six digits") << "2026-12-10T10:00:04.500000+00:00" << true;
        QTest::newRow("none") << "2026-12-10T10:00:04-05:00" << true;
        QTest::newRow("three digits") << "2026-12-10T10:00:04.500+00:00" << false;
        QTest::newRow("plain date") << "2026-12-10" << false;
        QTest::newRow("zulu") << "2026-12-10T10:00:04Z" << false;
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QCOMPARE(HistoryText::parseTimestamp(text).has_value(), parses);
    }

    void actionLabels_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<bool>("person");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("insert") << "plants.insert"
                                << "plants" << false << "Created"
                                << "plus.circle";
        QTest::newRow("delete") << "plants.delete"
                                << "plants" << false << "Deleted"
                                << "trash";
        QTest::newRow("update in person mode") << "plant_batches.update"
                                               << "plant_batches" << true << "Updated plant batches"
                                               << "pencil";
        QTest::newRow("an action in person mode") << "plants.health_flagged"
                                                  << "history_operations" << true << "Flagged a plant's health"
                                                  << "pencil";
        QTest::newRow("an override") << "metrc_submission_queue.sod_override"
                                     << "metrc_submission_queue" << false << "Overrode a Metrc entry"
                                     << "pencil";
        QTest::newRow("a range of tags") << "tag_inventory.delete_range"
                                         << "premises" << true << "Removed a range of tags"
                                         << "pencil";
        QTest::newRow("an invitation changed") << "organization_invites.update"
                                               << "organization_invites" << true << "Updated organization invites"
                                               << "pencil";
        QTest::newRow("bare insert") << "insert"
                                     << "" << false << "Created"
                                     << "pencil";
        QTest::newRow("other") << "premises.archive"
                               << "premises" << false << "Archived a farm"
                               << "pencil";
        QTest::newRow("unknown shows its own name") << "premises.recount"
                                                    << "premises" << false << "premises.recount"
                                                    << "pencil";
        QTest::newRow("nothing") << "..."
                                 << "" << false << "..."
                                 << "pencil";
    }
    void actionLabels()
    {
        QFETCH(QString, action);
        QFETCH(QString, entityType);
        QFETCH(bool, person);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QCOMPARE(AuditText::actionLabel(
                     action, entityType.isEmpty() ? std::nullopt : std::optional<QString>(entityType), person),
                 label);
        QCOMPARE(AuditText::symbol(action), symbol);
    }

    void diffLines_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("insert") << QString() << R"({"name":"A"})" << QStringList();
        QTest::newRow("only updated_at") << R"({"updated_at":"1"})"
                                         << R"({"updated_at":"2"})" << QStringList();
        QTest::newRow("numbers and texts equal") << R"({"a":5,"b":5})"
                                                 << R"({"a":5.0,"b":"5"})" << QStringList();
        QTest::newRow("sorted, at most four") << R"({"f":1,"e":1,"d":1,"c":1,"b":1,"a":1})"
                                              << R"({"f":2,"e":2,"d":2,"c":2,"b":2,"a":2})"
                                              << QStringList{"a: 1 → 2", "b: 1 → 2", "c: 1 → 2", "d: 1 → 2"};
        QTest::newRow("added and nulled") << R"({"notes":"x"})"
                                          << R"({"notes":null,"lifecycle_stage":"flowering"})"
                                          << QStringList{"lifecycle stage: — → flowering", "notes: x → — missing —"};
        QTest::newRow("secrets and ids hidden")
            << R"({"token":"a","pin_hash":"b","id":"1","name":"A"})"
            << R"({"token":"c","pin_hash":"d","id":"2","name":"B"})" << QStringList{"name: A → B"};
    }
    void diffLines()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, lines);
        QCOMPARE(AuditText::diffLines(auditSnapshotOf(before.isNull() ? nullptr : before.toUtf8().constData()),
                                      auditSnapshotOf(after.toUtf8().constData())),
                 lines);
    }
};

TL_TEST_GUILESS_MAIN(TestHistoryText)
#include "tst_historytext.moc"
