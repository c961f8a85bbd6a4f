#include "Queue/QueueItemDetailViewModel.h"
#include "Queue/QueueItemExporter.h"
#include "Queue/QueueViewModel.h"
#include "TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStandardPaths>
#include <QTimeZone>
#include <QtTest>

#include <cmath>

namespace {

QueueItem queueRulesItem(const QJsonObject &fields)
{
    QJsonObject o{{QStringLiteral("id"), QStringLiteral("3f2a9c1e-0000-4000-8000-000000000001")},
                  {QStringLiteral("event_type"), QStringLiteral("plant_created")},
                  {QStringLiteral("status"), QStringLiteral("ready_for_entry")}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        o.insert(it.key(), it.value());
    return QueueItem::fromJson(o);
}

QJsonObject queueRulesJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QStringList queueCsvLines(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
}

} // namespace

// The queue's rules that need no backend: which actions a row offers, the
// values to type into Metrc, the override reason, the banner sentences, and the
// worksheet in its three forms with its file names.
class TestQueueRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void rowActions_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("expected"); // ignore,enter,verify,override,any as 0/1

        const QStringList e{QStringLiteral("compliance.queue.enter")};
        const QStringList v{QStringLiteral("compliance.queue.verify")};
        const QStringList vo{QStringLiteral("compliance.queue.verify"), QStringLiteral("compliance.sod.override")};
        const QString fresh = QStringLiteral("{}");
        const QString missing = QStringLiteral(R"({"missing_fields":["license_number"]})");
        const QString mine = QStringLiteral(R"({"manually_entered_at":"2026-12-14T08:00:00+00:00","entered_by":"me"})");
        const QString theirs =
            QStringLiteral(R"({"manually_entered_at":"2026-12-14T08:00:00+00:00","entered_by":"them"})");
        const QString nobody = QStringLiteral(R"({"manually_entered_at":"2026-12-14T08:00:00+00:00"})");
        const QString done = QStringLiteral(
            R"({"manually_entered_at":"2026-12-14T08:00:00+00:00","verified_at":"2026-12-14T09:00:00+00:00","entered_by":"them"})");
        QTest::newRow("enter right, fresh task") << e << fresh << "open"
                                                 << "11001";
        QTest::newRow("missing fields: ignore only") << e << missing << "open"
                                                     << "10001";
        QTest::newRow("verified tab offers no entry") << e << fresh << "verified"
                                                      << "00000";
        QTest::newRow("own entry without override") << v << mine << "open"
                                                    << "00000";
        QTest::newRow("own entry with override") << vo << mine << "open"
                                                 << "00011";
        QTest::newRow("someone else's entry") << v << theirs << "open"
                                              << "00101";
        QTest::newRow("entry without entrant is not own") << v << nobody << "open"
                                                          << "00101";
        QTest::newRow("verify on the verified tab too") << v << theirs << "verified"
                                                        << "00101";
        QTest::newRow("verified task") << (e + vo) << done << "open"
                                       << "00000";
        QTest::newRow("verify right alone on a fresh task") << v << fresh << "open"
                                                            << "00000";
    }
    void rowActions()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, row);
        QFETCH(QString, tab);
        QFETCH(QString, expected);
        const QueueItem item = queueRulesItem(QJsonDocument::fromJson(row.toUtf8()).object());
        const auto a = QueueViewModel::rowActions(item, QSet<QString>(permissions.begin(), permissions.end()),
                                                  QStringLiteral("me"), tab);
        const QString got = QString::number(int(a.ignore)) + QString::number(int(a.enter)) +
                            QString::number(int(a.verify)) + QString::number(int(a.verifyOverride)) +
                            QString::number(int(a.any));
        QCOMPARE(got, expected);
    }

    // The detail's gates agree with the row: own entries need the override right.
    void detailGates()
    {
        const QueueItem mine =
            queueRulesItem(queueRulesJson(R"({"manually_entered_at":"2026-12-14T08:00:00+00:00","entered_by":"me"})"));
        const QSet<QString> v{QStringLiteral("compliance.queue.verify")};
        auto g = QueueItemDetailViewModel::gates(mine, v, QStringLiteral("me"));
        QVERIFY(g.canVerify && g.isOwnEntry && !g.canOverride && !g.canEnter && !g.canIgnore);
        g = QueueItemDetailViewModel::gates(mine, v + QSet<QString>{QStringLiteral("compliance.sod.override")},
                                            QStringLiteral("me"));
        QVERIFY(g.canOverride);
        // A crew operator acting: the administrator's entry is not the operator's own.
        g = QueueItemDetailViewModel::gates(mine, v, QStringLiteral("operator"));
        QVERIFY(!g.isOwnEntry);
        // A task an undo withdrew, or one not required, offers nothing to do.
        const QSet<QString> all{QStringLiteral("compliance.queue.enter"), QStringLiteral("compliance.queue.verify"),
                                QStringLiteral("compliance.sod.override")};
        for (const char *fresh : {R"({"status":"superseded"})", R"({"status":"not_required"})"}) {
            g = QueueItemDetailViewModel::gates(queueRulesItem(queueRulesJson(fresh)), all, QStringLiteral("me"));
            QVERIFY2(!g.canEnter && !g.canIgnore && !g.canVerify, fresh);
        }
        g = QueueItemDetailViewModel::gates(
            queueRulesItem(
                queueRulesJson(R"({"status":"superseded","manually_entered_at":"2026-12-14T08:00:00+00:00"})")),
            all, QStringLiteral("other"));
        QVERIFY(!g.canVerify && !g.canOverride);
    }

    void payloadRows_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("expected"); // label=value

        QTest::newRow("types and skips")
            << R"({"plant_count":12,"location_id":"x","tag_ids":["a"],"cultivar":"blue_dream","notes":null,"extra":{"a":1},"is_mother":true})"
            << QStringList{QStringLiteral("Cultivar=blue_dream"), QStringLiteral("Is Mother=Yes"),
                           QStringLiteral("Plant count=12")};
        QTest::newRow("values stay verbatim")
            << R"({"package_tag":"1A4FF01","license":"CCL24-0001234 "})"
            << QStringList{QStringLiteral("License=CCL24-0001234 "), QStringLiteral("Package Tag=1A4FF01")};
        QTest::newRow("code-point order, labels with spaces kept")
            << R"({"area":1,"Zone":"B","Plant count":2.5,"weight":3.0})"
            << QStringList{QStringLiteral("Plant count=2.5"), QStringLiteral("Zone=B"), QStringLiteral("Area=1"),
                           QStringLiteral("Weight=3")};
        // The package tags a person keys in, box by box, numbered after the boxes packed before.
        QTest::newRow("a tag per box")
            << R"({"box_count":2,"first_box_number":3,"package_tags":["1A4PKG5000","1A4PKG5001"],"harvest_batch_name":"HB-7","plant_count":30,"plant_tags":[]})"
            << QStringList{QStringLiteral("Box count=2"),
                           QStringLiteral("First box number=3"),
                           QStringLiteral("Harvest batch=HB-7"),
                           QStringLiteral("Box 3 package tag=1A4PKG5000"),
                           QStringLiteral("Box 4 package tag=1A4PKG5001"),
                           QStringLiteral("Plant count=30")};
        QTest::newRow("one tag shared by the boxes")
            << R"({"box_count":2,"package_tags":["1A4PKG7"]})"
            << QStringList{QStringLiteral("Box count=2"), QStringLiteral("Box 1 package tag=1A4PKG7"),
                           QStringLiteral("Box 2 package tag=1A4PKG7")};
        QTest::newRow("a tag and a weight per box")
            << R"({"box_count":2,"package_tags":["P1","P2"],"box_weights_g":[1250.5,980]})"
            << QStringList{QStringLiteral("Box count=2"), QStringLiteral("Box 1 package tag=P1"),
                           QStringLiteral("Box 1 weight (g)=1,250.5"), QStringLiteral("Box 2 package tag=P2"),
                           QStringLiteral("Box 2 weight (g)=980")};
        // One package per package tag: two boxes on one tag are one package of their total weight.
        QTest::newRow("boxes on one tag are one package")
            << R"({"box_count":2,"first_box_number":3,"package_tags":["1A4PKG5002"],"packages":[{"tag":"1A4PKG5002","box_count":2,"weight_g":1100}]})"
            << QStringList{QStringLiteral("Box count=2"), QStringLiteral("First box number=3"),
                           QStringLiteral("Package tag=1A4PKG5002"), QStringLiteral("Boxes in package=2"),
                           QStringLiteral("Package weight (g)=1,100")};
        QTest::newRow("packages numbered, a weight once weighed")
            << R"({"box_count":2,"package_tags":["P1","P2"],"packages":[{"tag":"P1","box_count":1,"weight_g":250.5},{"tag":"P2","box_count":1}]})"
            << QStringList{QStringLiteral("Box count=2"),       QStringLiteral("Package 1 tag=P1"),
                           QStringLiteral("Package 1 boxes=1"), QStringLiteral("Package 1 weight (g)=250.5"),
                           QStringLiteral("Package 2 tag=P2"),  QStringLiteral("Package 2 boxes=1")};
        QTest::newRow("a correction names the entry it reverses by its reference")
            << R"({"plant_count":5,"reverses_entry":"3f2a9c1e-1234-4000-8000-000000000001"})"
            << QStringList{QStringLiteral("Plant count=5"), QStringLiteral("Reverses entry=3f2a9c1e")};
        QTest::newRow("tags that fit no box count are not guessed at")
            << R"({"box_count":3,"package_tags":["A1","A2"]})" << QStringList{QStringLiteral("Box count=3")};
        QTest::newRow("a destruction's reason, labelled")
            << R"({"plant_count":1,"destroy_reason":"Died - root rot","locations":["FLOWER ROOM"]})"
            << QStringList{QStringLiteral("Reason for destroying=Died - root rot"),
                           QStringLiteral("Location=FLOWER ROOM"), QStringLiteral("Plant count=1")};
        QTest::newRow("the spaces of a stage change")
            << R"({"plant_count":20,"to_stage":"vegetative","locations":["Bed A","Bed B"]})"
            << QStringList{QStringLiteral("Location=Bed A, Bed B"), QStringLiteral("Plant count=20"),
                           QStringLiteral("New stage=Vegetative")};
        QTest::newRow("the lot the plants came from")
            << R"({"plant_count":4,"plant_tags":["L1001"],"source_batch":"L1000"})"
            << QStringList{QStringLiteral("Plant count=4"), QStringLiteral("Source batch=L1000")};
        QTest::newRow("a planting, every label in the same case")
            << R"({"cultivar":"Blue Dream","lifecycle_stage":"immature","planting_date":"2026-01-05","plant_count":6})"
            << QStringList{QStringLiteral("Cultivar=Blue Dream"), QStringLiteral("Stage=Immature"),
                           QStringLiteral("Plant count=6"), QStringLiteral("Planting date=2026-01-05")};
        QTest::newRow("what archiving did with the plants")
            << R"({"plant_disposition":"destroy","location_name":"Bed A"})"
            << QStringList{QStringLiteral("Location=Bed A"), QStringLiteral("Plants in the space=All destroyed")};
    }
    void payloadRows()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, expected);
        const QueueItem item =
            queueRulesItem({{QStringLiteral("payload"), QJsonDocument::fromJson(payload.toUtf8()).object()}});
        QStringList got;
        for (const auto &row : QueueItemDetailViewModel::payloadRows(item))
            got.append(row.first + u'=' + row.second);
        QCOMPARE(got, expected);
    }

    void reasonRule_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nine letters in spaces") << "   abcdefghi   " << false;
        QTest::newRow("ten letters after trimming") << " \n abcdefghij \t" << true;
        QTest::newRow("inner spaces count") << "solo op  x" << true;
        QTest::newRow("ten emoji") << QString::fromUtf8("👍👍👍👍👍👍👍👍👍👍") << true;
        QTest::newRow("nine family emoji (many code points)")
            << QString::fromUtf8("👨‍👩‍👧").repeated(9) << false;
        QTest::newRow("accented letters count once")
            << QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") << false;
        QTest::newRow("five letters padded") << "abcde\n\n\n\n\n      " << false;
    }
    void reasonRule()
    {
        QFETCH(QString, reason);
        QFETCH(bool, accepted);
        QCOMPARE(QueueViewModel::reasonAcceptable(reason), accepted);
    }

    void bannerTexts_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two entered, one skipped")
            << true << 2 << 1
            << "Marked 2 entries entered — now waiting on a second person to verify them. 1 selected item was "
               "skipped (already entered or missing information).";
        QTest::newRow("one entered") << true << 1 << 0
                                     << "Marked 1 entry entered — now waiting on a second person to verify it.";
        QTest::newRow("four ignored, one skipped")
            << false << 4 << 1
            << "Marked 4 items as not needed for Metrc — they're still logged in Tilmora history. 1 selected item "
               "was skipped (already entered or verified).";
        QTest::newRow("one ignored, three skipped")
            << false << 1 << 3
            << "Marked 1 item as not needed for Metrc — it's still logged in Tilmora history. 3 selected items were "
               "skipped (already entered or verified).";
    }
    void bannerTexts()
    {
        QFETCH(bool, enter);
        QFETCH(int, count);
        QFETCH(int, skipped);
        QFETCH(QString, expected);
        QCOMPARE(enter ? QueueViewModel::bulkEnteredMessage(count, skipped)
                       : QueueViewModel::bulkIgnoredMessage(count, skipped),
                 expected);
        QCOMPARE(QueueViewModel::segmentLabel(QStringLiteral("For you"), 0), QStringLiteral("For you"));
        QCOMPARE(QueueViewModel::segmentLabel(QStringLiteral("For you"), 3), QStringLiteral("For you (3)"));
    }

    // The tab queries: "yours" by the rights, nothing without either; the farm last.
    void tabQueries()
    {
        const QSet<QString> both{QStringLiteral("compliance.queue.enter"), QStringLiteral("compliance.queue.verify")};
        const auto farm = std::make_optional(qMakePair(QStringLiteral("premises_id"), QStringLiteral("eq.F")));
        auto q =
            QueueViewModel::tabQuery(QStringLiteral("yours"), QStringLiteral("O"), both, QStringLiteral("U"), farm);
        QVERIFY(q);
        QCOMPARE(q->at(5).first, QStringLiteral("or"));
        QCOMPARE(q->at(5).second, QStringLiteral("(manually_entered_at.is.null,and(manually_entered_at.not.is.null,"
                                                 "verified_at.is.null,entered_by.neq.U))"));
        QCOMPARE(q->last(), qMakePair(QStringLiteral("premises_id"), QStringLiteral("eq.F")));
        QVERIFY(!QueueViewModel::tabQuery(QStringLiteral("yours"), QStringLiteral("O"), {}, QStringLiteral("U"), {}));
        q = QueueViewModel::tabQuery(QStringLiteral("verified"), QStringLiteral("O"), {}, QStringLiteral("U"), {});
        QCOMPARE(q->last(), qMakePair(QStringLiteral("status"), QStringLiteral("eq.verified")));
    }

    void csvCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Blue Dream"
                               << "Blue Dream";
        QTest::newRow("negative number") << "-5"
                                         << "'-5";
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus and at") << "+1"
                                     << "'+1";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab first") << "\tx"
                                   << "'\tx";
        QTest::newRow("comma quoted") << "a,b"
                                      << "\"a,b\"";
        QTest::newRow("line break quoted") << "a\r\nb"
                                           << "\"a\r\nb\"";
        QTest::newRow("empty stays bare") << ""
                                          << "";
        QTest::newRow("letters and digits unguarded") << "1A4FF01"
                                                      << "1A4FF01";
    }
    void csvCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, expected);
        QCOMPARE(QueueItemExporter::csvCell(cell), expected);
    }

    void csvDocument()
    {
        QueueExportData d;
        d.id = QStringLiteral("3f2a9c1e-x");
        d.eventType = QStringLiteral("plant_stage_changed");
        d.status = QStringLiteral("ready_for_entry");
        QByteArray bytes = QueueItemExporter::csv(d);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.endsWith("\n"));
        QStringList lines = queueCsvLines(bytes);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines.at(0), QStringLiteral("Section,Field,Value"));
        QCOMPARE(lines.at(1), QStringLiteral("Summary,Event,Plant Stage Changed"));
        QCOMPARE(lines.at(2), QStringLiteral("Summary,Status,ready for entry"));
        QCOMPARE(lines.at(3), QStringLiteral("Summary,Metrc due,"));
        QCOMPARE(lines.at(7), QStringLiteral("Dual control,Entered into Metrc by,pending"));

        d.eventType = QStringLiteral("plant_created");
        d.farmName = QString();
        d.performedByName = QStringLiteral("Gia");
        d.payloadRows = {{QStringLiteral("Package Tag"), QStringLiteral("1A4FF01")}};
        d.plantTags = {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")};
        d.missingFields = {QStringLiteral("a"), QStringLiteral("b")};
        lines = queueCsvLines(QueueItemExporter::csv(d));
        QVERIFY(lines.contains(QStringLiteral("Summary,Farm,")));
        QVERIFY(lines.contains(QStringLiteral("Summary,Created by,Gia")));
        QVERIFY(lines.contains(QStringLiteral("Values,Package Tag,1A4FF01")));
        QVERIFY(lines.contains(QStringLiteral("Values,Missing fields,a; b")));
        QCOMPARE(lines.filter(QStringLiteral("Plant tags,Tag,")).size(), 3);

        // Dates as programs read them, the same in every language.
        d.dueAt = QDateTime(QDate(2026, 12, 17), QTime(16, 30), QTimeZone(-8 * 3600));
        lines = queueCsvLines(QueueItemExporter::csv(d));
        QVERIFY(lines.contains(QStringLiteral("Summary,Metrc due,2026-12-18T00:30:00Z")));
    }

    // A Spanish session's PDF reads in Spanish, from the texts looked up for it;
    // the tags' runs read "A a B". The CSV stays in English for the programs that read it.
    void worksheetInTheSessionsLanguage()
    {
        QueueExportData d;
        d.id = QStringLiteral("3f2a9c1e-1234");
        d.eventType = QStringLiteral("package_created");
        d.status = QStringLiteral("ready_for_entry");
        d.payloadRows = {{QStringLiteral("Box 1 package tag"), QStringLiteral("1A4PKG5000")}};
        d.plantTags = {QStringLiteral("1A4FF0110 through 1A4FF0115")};
        d.texts = {{QStringLiteral("Summary"), QStringLiteral("Resumen")},
                   {QStringLiteral("Box 1 package tag"), QStringLiteral("Etiqueta de paquete de la caja 1")},
                   {QStringLiteral("Page {0}"), QStringLiteral("Página {0}")},
                   {QStringLiteral("{0} through {1}"), QStringLiteral("{0} a {1}")},
                   {QStringLiteral("Package Created"), QStringLiteral("Paquetes creados")}};
        QBuffer buffer;
        buffer.setData(QueueItemExporter::pdf(d, QLocale(QLocale::Spanish), QDateTime::currentDateTime()));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        const QString text = doc.getAllText(0).text().simplified();
        for (const char *expected : {"Resumen", "Etiqueta de paquete de la caja 1", "1A4PKG5000", "Página 1",
                                     "1A4FF0110 a 1A4FF0115", "Paquetes creados"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!text.contains(QStringLiteral("through")));
        QVERIFY(
            queueCsvLines(QueueItemExporter::csv(d)).contains(QStringLiteral("Values,Box 1 package tag,1A4PKG5000")));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "plant_created"
                               << "3f2a9c1e-1234"
                               << "pdf"
                               << "metrc-plant-created-3f2a9c1e.pdf";
        QTest::newRow("several underscores") << "plant_stage_changed"
                                             << "abc"
                                             << "csv"
                                             << "metrc-plant-stage-changed-abc.csv";
        QTest::newRow("jpeg") << "harvest"
                              << "12345678"
                              << "jpeg"
                              << "metrc-harvest-12345678.jpg";
        QTest::newRow("path in the type") << "../../etc/passwd"
                                          << "3f2a9c1e"
                                          << "pdf"
                                          << "metrc-etcpasswd-3f2a9c1e.pdf";
        QTest::newRow("path in the id") << "x"
                                        << "../a/b/cd"
                                        << "csv"
                                        << "metrc-x-abc.csv";
        QTest::newRow("spaces, dots and unicode") << QString::fromUtf8("pl ant.é/x") << "ID id"
                                                  << "pdf"
                                                  << "metrc-plantx-IDid.pdf";
    }
    void fileNames()
    {
        QFETCH(QString, eventType);
        QFETCH(QString, id);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QCOMPARE(QueueItemExporter::fileName(eventType, id, kind), expected);
    }

    // Worksheets go into an owner-only folder, themselves owner-only, replaced whole.
    void privateFiles()
    {
        const auto path = QueueItemExporter::writePrivate("one", QStringLiteral("metrc-x-1.csv"));
        QVERIFY(path);
        QVERIFY(QueueItemExporter::writePrivate("two", QStringLiteral("metrc-x-1.csv")));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("two"));
        QCOMPARE(QFileInfo(*path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QFileInfo folder(QFileInfo(*path).absolutePath());
        QCOMPARE(folder.permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QVERIFY(!QueueItemExporter::writePrivate("x", QStringLiteral("../escape.csv")));
    }

    // A long worksheet: every page has its header and footer, a value longer than
    // a page goes on over the next pages, and nothing is drawn in the footer band.
    void longWorksheetReadsBack()
    {
        QueueExportData d;
        d.id = QStringLiteral("3f2a9c1e-long");
        d.eventType = QStringLiteral("plant_created");
        d.status = QStringLiteral("verified");
        d.farmName = QStringLiteral("North Field Farm");
        QStringList words;
        for (int i = 0; i < 1500; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        d.instructions = words.join(u' ');
        for (int i = 0; i < 120; ++i)
            d.plantTags.append(QStringLiteral("1A4FF0100000%1").arg(i, 4, 10, QLatin1Char('0')));
        const QByteArray bytes = QueueItemExporter::pdf(d, QLocale::c(), QDateTime::currentDateTime());

        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        QVERIFY2(doc.pageCount() >= 3, qPrintable(QString::number(doc.pageCount())));
        QCOMPARE(doc.metaData(QPdfDocument::MetaDataField::Title).toString(),
                 QString::fromUtf8("Plant Created — Metrc Entry Worksheet"));
        QCOMPARE(doc.metaData(QPdfDocument::MetaDataField::Creator).toString(), QStringLiteral("Tilmora"));
        QString all;
        for (int page = 0; page < doc.pageCount(); ++page) {
            QCOMPARE(doc.pagePointSize(page), QSizeF(792, 612));
            const QString text = doc.getAllText(page).text();
            all += text + u' ';
            QVERIFY2(text.contains(QStringLiteral("Page %1").arg(page + 1)), qPrintable(text.left(200)));
            // Between the body's bottom and the footer line nothing is written.
            const QString band = doc.getSelection(page, QPointF(40, 545), QPointF(752, 578)).text().trimmed();
            QVERIFY2(band.isEmpty(), qPrintable(band));
        }
        QVERIFY(all.contains(QStringLiteral("word0 ")));
        QVERIFY(all.contains(QStringLiteral("word777")));
        QVERIFY(all.contains(QStringLiteral("word1499")));
        QVERIFY(all.contains(QStringLiteral("1A4FF01000000119")));
        QVERIFY(all.contains(QStringLiteral("VERIFIED BY (SECOND PERSON)")));
    }

    // The worksheet is measured at the page's own resolution: the wordmark is one
    // word, the status badge sits just after the title, a value that fits its
    // column stays on one line, and an ordinary entry fits one page.
    void worksheetIsLaidOutInPagePoints()
    {
        QueueExportData d;
        d.id = QStringLiteral("3f2a9c1e-5b7d-4c1a-9e2f-000000000001");
        d.eventType = QStringLiteral("plants_moved");
        d.status = QStringLiteral("ready_for_entry");
        d.farmName = QStringLiteral("North Field Farm");
        d.licenseNumber = QStringLiteral("CCL24-0001234");
        d.performedByName = QStringLiteral("Lucia Moreno");
        const QString oneLine = QStringLiteral("Moved from Nursery bench 2 to Flower room A, bed 3, north side");
        d.payloadRows = {{QStringLiteral("From"), QStringLiteral("Nursery")}, {QStringLiteral("Note"), oneLine}};
        const QByteArray bytes = QueueItemExporter::pdf(d, QLocale::c(), QDateTime::currentDateTime());

        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        QCOMPARE(doc.pageCount(), 1);
        const QString text = doc.getAllText(0).text();
        QVERIFY2(text.contains(QStringLiteral("VERIFIED BY (SECOND PERSON)")), qPrintable(text));

        const auto box = [&](const QString &what) {
            const qsizetype at = text.indexOf(what);
            return at < 0 ? QRectF() : doc.getSelectionAtIndex(0, int(at), int(what.size())).boundingRectangle();
        };
        const QRectF til = box(QStringLiteral("Til"));
        const QRectF mora = box(QStringLiteral("mora"));
        QVERIFY(til.isValid() && mora.isValid());
        // The glyph boxes leave out the letters' side bearings (about 3 pt at this
        // size); laid out with screen metrics the second half sat some 11 pt away.
        QVERIFY2(std::abs(mora.left() - til.right()) < 5.0,
                 qPrintable(QStringLiteral("Til ends at %1, mora starts at %2").arg(til.right()).arg(mora.left())));

        const QRectF title = box(QStringLiteral("Plants Moved"));
        const QRectF badge = box(QStringLiteral("READY FOR ENTRY"));
        QVERIFY(title.isValid() && badge.isValid());
        // 14 points after the title, then the badge's own 8 points of padding.
        QVERIFY2(std::abs(badge.left() - title.right() - 22) < 3,
                 qPrintable(QStringLiteral("title ends at %1, badge text at %2").arg(title.right()).arg(badge.left())));

        const QRectF note = box(oneLine);
        QVERIFY(note.isValid());
        QVERIFY2(note.height() < 16, qPrintable(QString::number(note.height())));
    }

    void jpegForm()
    {
        QueueExportData d;
        d.id = QStringLiteral("abc");
        d.eventType = QStringLiteral("plant_created");
        d.status = QStringLiteral("ready_for_entry");
        const QByteArray pdf = QueueItemExporter::pdf(d, QLocale::c(), QDateTime::currentDateTime());
        const auto jpeg = QueueItemExporter::jpeg(pdf);
        QVERIFY(jpeg);
        const QImage image = QImage::fromData(*jpeg, "JPEG");
        QCOMPARE(image.size(), QSize(1584, 1224));
        // Unreadable bytes, and a worksheet past the size limits, give no image.
        QVERIFY(!QueueItemExporter::jpeg(QByteArray("not a pdf")));
        QVERIFY(!QueueItemExporter::jpeg(QByteArray()));
        QVERIFY(!QueueItemExporter::jpeg(pdf, 1000));
        for (int i = 0; i < 6000; ++i)
            d.plantTags.append(QStringLiteral("1A4FF0100000%1").arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray tall = QueueItemExporter::pdf(d, QLocale::c(), QDateTime::currentDateTime());
        QVERIFY(!QueueItemExporter::jpeg(tall));
    }

    // The export record: entrant and verifier only once stamped, "Team member"
    // when the name is unknown, the creation time when nothing was recorded.
    void exportData()
    {
        QueueItem item = queueRulesItem(queueRulesJson(
            R"({"manually_entered_at":"2026-12-14T08:00:00+00:00","created_at":"2026-12-13T08:00:00+00:00"})"));
        QueueItemDetailViewModel::Names names;
        names.verifiedBy = QStringLiteral("Vera");
        const QueueExportData d = QueueItemDetailViewModel::exportData(item, names);
        QCOMPARE(d.enteredByName, std::optional<QString>(QStringLiteral("Team member")));
        QVERIFY(!d.verifiedByName);
        QCOMPARE(d.recordedAt, item.created_at);
    }
};

TL_TEST_MAIN(TestQueueRules)
#include "tst_queuerules.moc"
