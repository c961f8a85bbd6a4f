#include "EngineFixture.h"
#include "PlanDrawings.h"
#include "TestMain.h"
#include "analysis/ImageIntake.h"
#include "handlers/PlanReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace Fixture;

namespace {

struct ReaderDrawnArea
{
    QString label; // empty: an outline without a label
    QRect rect;
};

// A plan as a drafting program exports it: closed outlines with printed labels
// inside, and a 100 ft scale bar 400 px long.
QImage readerDrawnPlan(const QList<ReaderDrawnArea> &areas, QSize size = {1600, 1200}, bool scaleBar = true)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    for (const ReaderDrawnArea &a : areas) {
        p.drawRect(a.rect);
        if (!a.label.isEmpty())
            p.drawText(QRect(a.rect.left() + 10, a.rect.top() + 12, a.rect.width() - 20, 44), Qt::AlignHCenter,
                       a.label);
    }
    if (scaleBar) {
        p.fillRect(QRect(100, size.height() - 160, 400, 6), Qt::black);
        p.drawText(QRect(100, size.height() - 140, 400, 44), Qt::AlignHCenter, QStringLiteral("100 ft"));
    }
    p.end();
    return image;
}

QByteArray readerEncoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

const QList<ReaderDrawnArea> kReaderFarmPlan{
    {QStringLiteral("GREENHOUSE 1"), QRect(100, 100, 600, 400)},
    {QStringLiteral("BED 1"), QRect(150, 250, 220, 200)},
    {QStringLiteral("BED 2"), QRect(430, 250, 220, 200)},
    {QStringLiteral("DRYING ROOM"), QRect(800, 100, 400, 300)},
    {QStringLiteral("STORAGE"), QRect(800, 500, 300, 200)},
    {QString(), QRect(1250, 100, 250, 200)},
};

const PlanReader::Area *readerNamed(const PlanReader::Result &r, const QString &name)
{
    for (const auto &a : r.areas)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

} // namespace

class TestPlanReader : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        // The fixture's roles hold no site plan keys: managers get all three, viewers may read.
        Fixture::admin(m_backend)->exec(QStringLiteral(
            "INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, "
            "permissions p WHERE (r.name = 'Manager' AND p.key IN ('siteplans.read', 'siteplans.create', "
            "'siteplans.update')) OR (r.name = 'Viewer' AND p.key = 'siteplans.read') "
            "ON CONFLICT DO NOTHING"));
    }

    void readsOutlinesLabelsNestingAndScale()
    {
        const PlanReader::Result r = PlanReader::read(readerEncoded(readerDrawnPlan(kReaderFarmPlan)));
        QCOMPARE(r.areas.size(), kReaderFarmPlan.size());
        const auto *house = readerNamed(r, "GREENHOUSE 1");
        const auto *bed1 = readerNamed(r, "BED 1");
        const auto *bed2 = readerNamed(r, "BED 2");
        const auto *drying = readerNamed(r, "DRYING ROOM");
        const auto *storage = readerNamed(r, "STORAGE");
        QStringList names;
        for (const auto &a : r.areas)
            names.append(a.name + u'/' + a.locationType + u'/' + a.parentKey);
        QVERIFY2(house && bed1 && bed2 && drying && storage, qPrintable(names.join(QStringLiteral(", "))));
        QCOMPARE(house->locationType, QStringLiteral("greenhouse"));
        QCOMPARE(house->parentKey, QString());
        QCOMPARE(bed1->parentKey, house->key);
        QCOMPARE(bed2->parentKey, house->key);
        QCOMPARE(bed1->locationType, QStringLiteral("indoor_canopy"));
        QCOMPARE(drying->locationType, QStringLiteral("drying_room"));
        QCOMPARE(storage->locationType, QStringLiteral("storage_area"));
        QVERIFY(house->confidence > 0.6);
        const auto *blank = readerNamed(r, "Area 1");
        QVERIFY(blank);
        QCOMPARE(blank->locationType, QStringLiteral("other"));
        QVERIFY(blank->confidence < 0.3);

        // Outlines in image fractions: the greenhouse's corners within a few pixels.
        double minX = 1, maxX = 0;
        for (const QPointF &p : house->polygon) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
        QVERIFY2(std::abs(minX - 100.0 / 1600) < 0.006 && std::abs(maxX - 700.0 / 1600) < 0.006,
                 qPrintable(QStringLiteral("%1 to %2").arg(minX).arg(maxX)));
        // The 400 px bar says 100 ft: the 600 × 400 px greenhouse is about 150 × 100 ft.
        QVERIFY(r.feetPerPixel);
        QVERIFY(house->lengthFt && std::abs(*house->lengthFt - 150) < 6);
        QVERIFY(house->widthFt && std::abs(*house->widthFt - 100) < 6);
    }

    // Clean printed plans: every label read exactly, each type right, and
    // nothing of the sheet's furniture proposed as a space or used as a name.
    void readsPrintedPlans_data()
    {
        using PlanDrawings::Label;
        QTest::addColumn<PlanDrawings::Sheet>("sheet");
        QTest::addColumn<QString>("format");
        const QList<Label> farm{{QStringLiteral("Greenhouse 1"), QStringLiteral("greenhouse")},
                                {QStringLiteral("Drying Room"), QStringLiteral("drying_room")},
                                {QStringLiteral("Storage"), QStringLiteral("storage_area")},
                                {QStringLiteral("Nursery"), QStringLiteral("nursery")}};
        const QList<Label> more{{QStringLiteral("Flower Room A"), QStringLiteral("indoor_canopy")},
                                {QStringLiteral("Mother Room"), QStringLiteral("mother_room")},
                                {QStringLiteral("Hoop House 3"), QStringLiteral("hoophouse")},
                                {QStringLiteral("Processing"), QStringLiteral("processing_area")},
                                {QStringLiteral("Tool Shed"), QStringLiteral("shed")},
                                {QStringLiteral("Break Room"), QStringLiteral("other")}};
        auto sheet = [](const char *family, bool bold, int pixels, QSize size) {
            PlanDrawings::Sheet s;
            s.family = QString::fromLatin1(family);
            s.bold = bold;
            s.textPixels = pixels;
            s.size = size;
            return s;
        };
        auto furnished = [](PlanDrawings::Sheet s, bool table) {
            s.border = s.titleBlock = s.scaleBar = s.northArrow = s.legend = true;
            s.titleTable = table;
            return s;
        };
        // The drawing people tried first: four boxed rooms, bold sans capitals.
        QTest::newRow("sans bold capitals, 1200 px")
            << PlanDrawings::laidOut(sheet("Nimbus Sans", true, 45, {1200, 800}), farm, true) << "PNG";
        QTest::newRow("sans capitals 20 px, title block, scale bar")
            << PlanDrawings::laidOut(furnished(sheet("DejaVu Sans", false, 20, {1200, 800}), false), farm, true)
            << "PNG";
        QTest::newRow("serif mixed case 20 px, furniture, jpeg")
            << PlanDrawings::laidOut(furnished(sheet("Nimbus Roman", false, 20, {1600, 1200}), true), more, false)
            << "JPEG";
        QTest::newRow("serif bold capitals, nested bed")
            << PlanDrawings::laidOut(sheet("DejaVu Serif", true, 30, {1400, 1000}), farm, true, true) << "PNG";
        QTest::newRow("sans mixed case, wide sheet, title table")
            << PlanDrawings::laidOut(furnished(sheet("DejaVu Sans", true, 25, {2400, 1600}), true), more, false)
            << "PNG";
        QTest::newRow("sans mixed case 20 px on a sheet read shrunk")
            << PlanDrawings::laidOut(furnished(sheet("Nimbus Sans", false, 20, {2600, 1800}), false), more, false)
            << "JPEG";
        // The labels of the sheet's own generator, by their words.
        auto named = [](const QStringList &texts) {
            QList<Label> out;
            for (const QString &t : texts)
                for (const Label &l : PlanDrawings::labels())
                    if (l.text == t)
                        out.append(l);
            return out;
        };
        // Inside the border the north arrow's "N" is the only print besides the
        // rooms; the arrow runs into a room's wall.
        PlanDrawings::Sheet bordered = sheet("DejaVu Serif", false, 35, {1400, 700});
        bordered.border = bordered.titleBlock = bordered.scaleBar = bordered.northArrow = true;
        QTest::newRow("north arrow inside the border, on a wall")
            << PlanDrawings::laidOut(
                   bordered, named({"Greenhouse 1", "Electrical", "Packaging", "Waste Area", "Mother Room"}), true)
            << "PNG";
        // A bed drawn small on a large sheet, its label inside it.
        PlanDrawings::Sheet large = sheet("Nimbus Roman", true, 20, {2000, 2000});
        large.border = large.titleBlock = large.titleTable = true;
        QTest::newRow("a small bed on a large sheet")
            << PlanDrawings::laidOut(large, named({"Mother Room", "Electrical", "Research Lab"}), false, true) << "PNG";
        // A title block of one line whose last word is cut short ("PL." for "PLAN"),
        // in the sheet's corner: no area.
        PlanDrawings::Sheet cut = sheet("DejaVu Sans", true, 28, {1400, 1000});
        cut.titleBlock = true;
        cut.titleLines = {QStringLiteral("GREEN VALLEY SITE PL.")};
        QTest::newRow("a title cut short in its corner")
            << PlanDrawings::laidOut(cut, named({"Greenhouse 1", "Drying Room", "Storage"}), true) << "PNG";
        // Rooms as low as their labels: a "Q"'s tail runs into the wall below it.
        PlanDrawings::Sheet low = sheet("DejaVu Serif", false, 35, {1200, 600});
        low.titleBlock = low.titleTable = low.scaleBar = low.northArrow = true;
        QTest::newRow("labels touching their walls")
            << PlanDrawings::laidOut(low,
                                     named({"Flower Room B", "Packaging", "Water Tank", "Break Room", "Hoop House 3",
                                            "Compost", "Quarantine", "Tool Shed"}),
                                     true)
            << "JPEG";
    }
    void readsPrintedPlans()
    {
        QFETCH(PlanDrawings::Sheet, sheet);
        QFETCH(QString, format);
        QVERIFY2(QFontDatabase::hasFamily(sheet.family), qPrintable(sheet.family + " is not installed"));
        QElapsedTimer timer;
        timer.start();
        const PlanReader::Result read =
            PlanReader::read(PlanDrawings::encoded(PlanDrawings::draw(sheet), format.toLatin1().constData()));
        qInfo("read in %lld ms", timer.elapsed());
        const PlanDrawings::Check c = PlanDrawings::check(sheet, read);
        const QString misses = c.misses.join(QStringLiteral("; "));
        QCOMPARE(c.found, c.rooms);
        QVERIFY2(c.exact == c.rooms, qPrintable(misses));
        QVERIFY2(c.typed == c.typeNamed, qPrintable(misses));
        QVERIFY2(c.strays == 0 && c.furnitureNames == 0, qPrintable(misses));
        // What the review proposes checked: every label naming a type. Outlines
        // without a type word are left for a person to check.
        for (const PlanDrawings::Room &room : sheet.rooms)
            for (const PlanReader::Area &a : read.areas)
                if (a.name.compare(room.label, Qt::CaseInsensitive) == 0)
                    QVERIFY2((a.confidence >= 0.7) == (room.type != QLatin1String("other")),
                             qPrintable(QStringLiteral("%1 at %2").arg(a.name).arg(a.confidence)));
    }

    // Drawings with nothing to read: no space is made up, and none is proposed as sure.
    void hostileDrawings_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("areas"); // -1: any number, none of them sure

        QImage blank(1200, 800, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::newRow("no text, no outline") << blank << 0;

        PlanDrawings::Sheet boxes =
            PlanDrawings::laidOut(PlanDrawings::Sheet{}, PlanDrawings::labels().mid(0, 4), true);
        for (PlanDrawings::Room &r : boxes.rooms) {
            r.label.clear();
            r.dimension.clear();
        }
        QTest::newRow("outlines without text") << PlanDrawings::draw(boxes) << 4;

        QImage words = blank.copy();
        {
            QPainter p(&words);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(36);
            p.setFont(font);
            p.drawText(QRect(100, 100, 1000, 600), Qt::AlignCenter | Qt::TextWordWrap,
                       QStringLiteral("GREENHOUSE 1  DRYING ROOM  STORAGE\nSITE PLAN  Scale 1:500"));
        }
        QTest::newRow("text only") << words << 0;

        // A photo: smooth blotches of light and shade under grain.
        QImage photo(1200, 900, QImage::Format_RGB32);
        QRandomGenerator random(7);
        {
            QPainter p(&photo);
            p.fillRect(photo.rect(), QColor(120, 130, 110));
            p.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 60; ++i) {
                const int g = int(random.bounded(256));
                p.setBrush(QColor(g, std::min(255, g + 20), std::max(0, g - 30)));
                p.setPen(Qt::NoPen);
                // One draw per statement: the order of a call's arguments is up
                // to the compiler, and the photo must be the same under each.
                const int ry = 40 + int(random.bounded(120));
                const int rx = 40 + int(random.bounded(160));
                const int cy = int(random.bounded(900));
                const int cx = int(random.bounded(1200));
                p.drawEllipse(QPoint(cx, cy), rx, ry);
            }
        }
        for (int y = 0; y < photo.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int n = int(random.bounded(80)) - 40;
                const QColor c(line[x]);
                line[x] = qRgb(std::clamp(c.red() + n, 0, 255), std::clamp(c.green() + n, 0, 255),
                               std::clamp(c.blue() + n, 0, 255));
            }
        }
        QTest::newRow("a photo") << photo << -1;
    }
    void hostileDrawings()
    {
        QFETCH(QImage, image);
        QFETCH(int, areas);
        QElapsedTimer timer;
        timer.start();
        const PlanReader::Result read = PlanReader::read(PlanDrawings::encoded(image, "JPEG"));
        qInfo("read in %lld ms", timer.elapsed());
        QStringList names;
        for (const PlanReader::Area &a : read.areas) {
            names << a.name;
            QVERIFY2(a.confidence < 0.7, qPrintable(a.name));
            QVERIFY2(a.name.startsWith(QLatin1String("Area ")), qPrintable(a.name));
        }
        if (areas >= 0)
            QVERIFY2(read.areas.size() == areas, qPrintable(names.join(QStringLiteral(", "))));
    }

    // Misread words are mended to the one plan word within reach; words that
    // are near none, near two, or read with certainty stay as read.
    void mendsMisreadWords_data()
    {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QList<double>>("confidences");
        QTest::addColumn<QStringList>("mended");
        const QList<double> unsure{0.6, 0.6, 0.6};
        QTest::newRow("a letter lost") << QStringList{"GREENHOUSF", "1"} << unsure << QStringList{"GREENHOUSE", "1"};
        QTest::newRow("a word broken") << QStringList{"Nur", "serv", "Room", "A"} << QList<double>{0.6, 0.6, 0.9, 0.9}
                                       << QStringList{"Nursery", "Room", "A"};
        // "F ower" is as near "flower" as "lower": neither is guessed.
        QTest::newRow("two words as near") << QStringList{"F", "ower"} << unsure << QStringList{"F", "ower"};
        QTest::newRow("a short word and a letter") << QStringList{"Bed", "B"} << unsure << QStringList{"Bed", "B"};
        QTest::newRow("a zero for an o") << QStringList{"R00M"} << unsure << QStringList{"ROOM"};
        QTest::newRow("case kept") << QStringList{"Dryinq", "room"} << unsure << QStringList{"Drying", "room"};
        QTest::newRow("no word near") << QStringList{"Zqxv", "Hall"} << unsure << QStringList{"Zqxv", "Hall"};
        QTest::newRow("numbers stay") << QStringList{"Bay", "12"} << unsure << QStringList{"Bay", "12"};
        QTest::newRow("a sure word stays")
            << QStringList{"TOOL", "SHEDS"} << QList<double>{0.96, 0.96} << QStringList{"TOOL", "SHEDS"};
        QTest::newRow("short words are not guessed") << QStringList{"Veq"} << unsure << QStringList{"Veq"};
    }
    void mendsMisreadWords()
    {
        QFETCH(QStringList, read);
        QFETCH(QList<double>, confidences);
        QFETCH(QStringList, mended);
        QCOMPARE(PlanReader::mendLabelWords(read, confidences), mended);
    }

    void typesFollowTheLabelWords_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("type");
        QTest::newRow("greenhouse") << "Greenhouse 3" << false << "greenhouse";
        QTest::newRow("two words") << "GREEN HOUSE" << false << "greenhouse";
        QTest::newRow("bed outdoors") << "Bed 4" << false << "outdoor_canopy";
        QTest::newRow("bed in a building") << "Bed 4" << true << "indoor_canopy";
        QTest::newRow("drying") << "Drying room" << false << "drying_room";
        QTest::newRow("rack before dry") << "Drying rack 2" << true << "drying_rack";
        QTest::newRow("plural") << "Sheds" << false << "shed";
        QTest::newRow("inside a word") << "Laundry" << false << "other";
        QTest::newRow("water tank") << "Water tank" << false << "water_tank";
        QTest::newRow("nothing") << "" << false << "other";
    }
    void typesFollowTheLabelWords()
    {
        QFETCH(QString, label);
        QFETCH(bool, nested);
        QFETCH(QString, type);
        QCOMPARE(PlanReader::typeForLabel(label, nested).locationType, type);
    }

    void blankAndHostileInput()
    {
        // A blank sheet: no outlines, no guesses.
        const PlanReader::Result blank =
            PlanReader::read(readerEncoded(readerDrawnPlan({}, {800, 600}, false), "JPEG"));
        QVERIFY(blank.areas.isEmpty());
        QCOMPARE(blank.planConfidence, 0.0);

        // What is no image, and an image that declares more pixels than allowed, are
        // refused before any decoding.
        QVERIFY_THROWS_EXCEPTION(PlanReader::Refused, PlanReader::read("%PDF-1.7 not an image"));
        QByteArray huge = readerEncoded(readerDrawnPlan({}, {64, 64}, false));
        const QByteArray side("\x00\x00\x9c\x40", 4); // 40000 px
        huge.replace(16, 4, side);
        huge.replace(20, 4, side);
        QCOMPARE(ImageIntake::header(huge)->size, QSize(40000, 40000));
        QVERIFY_THROWS_EXCEPTION(PlanReader::Refused, PlanReader::read(huge));
        // A header that lies about the rest: refused as undecodable, never a crash.
        QVERIFY_THROWS_EXCEPTION(PlanReader::Refused,
                                 PlanReader::read(readerEncoded(readerDrawnPlan({}, {64, 64}, false)).left(60)));
        QCOMPARE(ImageIntake::header(readerEncoded(readerDrawnPlan({}, {300, 200}, false), "JPEG"))->size,
                 QSize(300, 200));
    }

    void functionWritesTheDraftAndTheJob()
    {
        const QString path = QStringLiteral("org/%1/%2/siteplan-TEST.jpg").arg(kOrgA, kFarmA1);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/site-plans/") + path,
                            readerEncoded(readerDrawnPlan(kReaderFarmPlan), "JPEG"), {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const HttpReply row = alice->postJson(QStringLiteral("/rest/v1/site_plan_sources"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"premises_id", kFarmA1},
                                                                     {"storage_path", path},
                                                                     {"file_name", "plan.jpg"},
                                                                     {"content_type", "image/jpeg"}}},
                                              {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        const QString sourceId = row.json().toArray().first().toObject().value("id").toString();

        const HttpReply reply =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}});
        QCOMPARE(reply.status, 200);
        const QJsonObject answer = reply.json().toObject();
        QCOMPARE(answer.value("area_count").toInt(), kReaderFarmPlan.size());
        QCOMPARE(answer.value("rescans_remaining").toInt(), 3);
        const QString draftId = answer.value("draft_id").toString();

        const HttpReply draft =
            alice->get(QStringLiteral("/rest/v1/site_plan_drafts?select=status,draft_data&id=eq.") + draftId);
        const QJsonObject d = draft.json().toArray().first().toObject();
        QCOMPARE(d.value("status").toString(), QStringLiteral("in_review"));
        QCOMPARE(d.value("draft_data")["image_path"].toString(), path);
        QCOMPARE(d.value("draft_data")["source_id"].toString(), sourceId);
        QCOMPARE(d.value("draft_data")["areas"].toArray().size(), kReaderFarmPlan.size());
        QCOMPARE(d.value("draft_data")["source_kind"].toString(), QStringLiteral("drawing"));
        QVERIFY(!d.value("draft_data").toObject().contains("geo"));
        const HttpReply jobs = alice->get(
            QStringLiteral("/rest/v1/site_plan_processing_jobs?select=status,stage&premises_id=eq.") + kFarmA1);
        QCOMPARE(jobs.json().toArray().first()["status"].toString(), QStringLiteral("completed"));

        // A rescan replaces the draft under review and counts against the quota.
        const HttpReply again =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}});
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json()["rescans_remaining"].toInt(), 2);
        const HttpReply old = alice->get(QStringLiteral("/rest/v1/site_plan_drafts?select=status&id=eq.") + draftId);
        QCOMPARE(old.json().toArray().first()["status"].toString(), QStringLiteral("discarded"));
        const HttpReply status = alice->postJson(QStringLiteral("/rest/v1/rpc/site_plan_rescan_status"),
                                                 QJsonObject{{"p_source", sourceId}});
        QCOMPARE(status.json()["rescans_used"].toInt(), 1);

        // Another organization, and a reader without the right to add plans, are refused.
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(
            carol->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}})
                .status,
            404);
        auto bob = signedIn(m_backend, QStringLiteral("bob"));
        QVERIFY(bob->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}})
                    .status >= 403);
    }

    // A satellite capture read whole is a satellite plan with the capture's own
    // frame, not a drawing.
    void satelliteCaptureKeepsItsKind()
    {
        const QString path = QStringLiteral("org/%1/%2/siteplan-SAT.jpg").arg(kOrgA, kFarmA1);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/site-plans/") + path,
                            readerEncoded(readerDrawnPlan(kReaderFarmPlan), "JPEG"), {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const QJsonObject geo{{"center", QJsonObject{{"lat", 38.5}, {"lon", -122.75}}},
                              {"width_m", 420.0},
                              {"height_m", 315.0},
                              {"heading_deg", 0}};
        const HttpReply row = alice->postJson(QStringLiteral("/rest/v1/site_plan_sources"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"premises_id", kFarmA1},
                                                                     {"storage_path", path},
                                                                     {"file_name", "Satellite site plan.jpg"},
                                                                     {"content_type", "image/jpeg"},
                                                                     {"kind", "satellite"},
                                                                     {"geo", geo}}},
                                              {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        const QString sourceId = row.json().toArray().first().toObject().value("id").toString();

        const HttpReply reply =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}});
        QCOMPARE(reply.status, 200);
        const HttpReply draft = alice->get(QStringLiteral("/rest/v1/site_plan_drafts?select=draft_data&id=eq.") +
                                           reply.json()["draft_id"].toString());
        const QJsonObject data = draft.json().toArray().first()["draft_data"].toObject();
        QCOMPARE(data.value("source_kind").toString(), QStringLiteral("satellite"));
        QCOMPARE(data.value("geo").toObject(), geo);
        QCOMPARE(data.value("source_id").toString(), sourceId);
        QCOMPARE(data.value("areas").toArray().size(), kReaderFarmPlan.size());
    }

    void unreadableUploadFailsTheJob()
    {
        const QString path = QStringLiteral("org/%1/%2/siteplan-TEXT.jpg").arg(kOrgA, kFarmA2);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/site-plans/") + path, "just some text",
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const HttpReply row = alice->postJson(
            QStringLiteral("/rest/v1/site_plan_sources"),
            QJsonArray{QJsonObject{{"organization_id", kOrgA}, {"premises_id", kFarmA2}, {"storage_path", path}}},
            {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        const QString sourceId = row.json().toArray().first().toObject().value("id").toString();
        const HttpReply reply =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), QJsonObject{{"source_id", sourceId}});
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.json()["message"].toString(), QStringLiteral("That file is not a PNG or JPEG image."));
        const HttpReply jobs = alice->get(
            QStringLiteral("/rest/v1/site_plan_processing_jobs?select=status,error_message&premises_id=eq.") + kFarmA2);
        QCOMPARE(jobs.json().toArray().first()["status"].toString(), QStringLiteral("failed"));
        QCOMPARE(jobs.json().toArray().first()["error_message"].toString(),
                 QStringLiteral("That file is not a PNG or JPEG image."));
    }
};

TL_TEST_MAIN(TestPlanReader)
#include "tst_planreader.moc"
