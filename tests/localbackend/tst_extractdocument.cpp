#include "EngineFixture.h"
#include "TestMain.h"
#include "handlers/DocumentReader.h"

#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

using namespace Fixture;

namespace {

const QStringList kExtractLicenceLines{
    QStringLiteral("STATE CANNABIS CONTROL BOARD"),  QStringLiteral("CULTIVATION LICENSE"),
    QStringLiteral("License Number: CCL21-0001234"), QStringLiteral("Issued by: Department of Cannabis Control"),
    QStringLiteral("Issue Date: 2026-01-15"),        QStringLiteral("Expiration Date: January 14, 2027"),
};

// Printed lines drawn on a white page, as a scanner or camera would see them.
QImage extractPrintedPage(const QStringList &lines, bool photo)
{
    QImage page(1700, 2200, QImage::Format_RGB32);
    page.fill(photo ? QColor(236, 232, 222) : Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(photo ? QColor(40, 40, 48) : Qt::black);
    int y = 200;
    for (const QString &line : lines) {
        painter.drawText(150, y, line);
        y += 90;
    }
    painter.end();
    if (photo) {
        // Uneven light and a little sensor noise.
        QRandomGenerator noise(7);
        for (int row = 0; row < page.height(); row += 2) {
            auto *pixels = reinterpret_cast<QRgb *>(page.scanLine(row));
            for (int x = 0; x < page.width(); x += 3) {
                const int shade = int(noise.bounded(14)) - 7 - row / 200;
                const QColor c(pixels[x]);
                pixels[x] = qRgb(qBound(0, c.red() + shade, 255), qBound(0, c.green() + shade, 255),
                                 qBound(0, c.blue() + shade, 255));
            }
        }
    }
    return page;
}

// A PDF of one page; `draw` paints it (nothing for a blank page).
bool extractWritePdf(const QString &path, const std::function<void(QPainter &, QPdfWriter &)> &draw)
{
    QPdfWriter writer(path);
    writer.setResolution(200);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    draw(painter, writer);
    return painter.end();
}

QMap<QString, QString> extractFieldMap(const DocumentReader::Findings &found)
{
    QMap<QString, QString> out;
    for (const auto &f : found.fields)
        out.insert(f.key, f.normalized);
    return out;
}

} // namespace

// The document reader: labelled values found in text, and the generated files
// read through the real tools (text layer, scanned page, photo, blank page);
// then the edge function over the gateway.
class TestExtractDocument : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Fixture::start(m_backend));
    }

    void datesAreReadOnlyWhenUnambiguous_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date");
        QTest::newRow("iso") << "2027-03-04 and more"
                             << "2027-03-04";
        QTest::newRow("iso with slashes") << "2027/3/4"
                                          << "2027-03-04";
        QTest::newRow("month first, day above 12") << "03/24/2027"
                                                   << "2027-03-24";
        QTest::newRow("day first, day above 12") << "24/03/2027"
                                                 << "2027-03-24";
        QTest::newRow("day and month could swap") << "03/04/2027"
                                                  << "";
        QTest::newRow("equal day and month") << "05/05/2027"
                                             << "2027-05-05";
        QTest::newRow("dots are day first") << "04.03.2027"
                                            << "2027-03-04";
        QTest::newRow("english month") << "March 4, 2027"
                                       << "2027-03-04";
        QTest::newRow("short month") << "Sept 30 2027"
                                     << "2027-09-30";
        QTest::newRow("day before month") << "4th March 2027"
                                          << "2027-03-04";
        QTest::newRow("spanish") << "4 de marzo de 2027"
                                 << "2027-03-04";
        QTest::newRow("no such day") << "February 30, 2027"
                                     << "";
        QTest::newRow("two-digit year") << "03/24/27"
                                        << "";
        QTest::newRow("not at the start") << "on 2027-03-04"
                                          << "";
        QTest::newRow("unknown month") << "Smarch 4, 2027"
                                       << "";
    }
    void datesAreReadOnlyWhenUnambiguous()
    {
        QFETCH(QString, text);
        QFETCH(QString, date);
        QCOMPARE(DocumentReader::dateAtStart(text), date);
    }

    void labelledValuesAreFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("fields"); // key=value

        QTest::newRow("licence") << kExtractLicenceLines.join(u'\n') << "license"
                                 << QStringList{"expiration_date=2027-01-14", "issue_date=2026-01-15",
                                                "license_number=CCL21-0001234",
                                                "issuer=Department of Cannabis Control"};
        QTest::newRow("two columns on one line") << "Permit No. P-77812      Valid until: 31/12/2027\nIssuing "
                                                    "Authority: County of Lake   Date issued 2026-02-01"
                                                 << "permit"
                                                 << QStringList{"expiration_date=2027-12-31", "issue_date=2026-02-01",
                                                                "license_number=P-77812", "issuer=County of Lake"};
        QTest::newRow("value on the next line")
            << "Expiration Date\nMarch 4, 2027\nPolicy Number:\nGL-552-19"
            << "" << QStringList{"expiration_date=2027-03-04", "license_number=GL-552-19"};
        QTest::newRow("spanish") << "LICENCIA DE CULTIVO\nNúmero de licencia: LC-2026-0042\nExpedido por: Junta "
                                    "Estatal\nFecha de emisión: 15 de enero de 2026\nFecha de vencimiento: 14/01/2027"
                                 << "license"
                                 << QStringList{"expiration_date=2027-01-14", "issue_date=2026-01-15",
                                                "license_number=LC-2026-0042", "issuer=Junta Estatal"};
        QTest::newRow("two kinds named") << "Certificate of Insurance\nExpires: 2027-06-30"
                                         << "" << QStringList{"expiration_date=2027-06-30"};
        QTest::newRow("two different expiries") << "Expires: 2027-06-30\nExpiration date: 2028-06-30"
                                                << "" << QStringList{};
        QTest::newRow("ambiguous numeric date") << "Inspection report\nExpires 03/04/2027"
                                                << "inspection_report" << QStringList{};
        QTest::newRow("value far from its label") << "Expiration Date\n\nSee the back page\n2027-01-01"
                                                  << "" << QStringList{};
        QTest::newRow("number without digits") << "License number: pending"
                                               << "license" << QStringList{};
        QTest::newRow("nothing") << ""
                                 << "" << QStringList{};
    }
    void labelledValuesAreFound()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QStringList, fields);
        const auto found = DocumentReader::find(text);
        QCOMPARE(found.documentType, type);
        QStringList got;
        for (const auto &f : found.fields)
            got.append(f.key + u'=' + f.normalized);
        got.sort();
        fields.sort();
        QCOMPARE(got, fields);
    }

    void generatedFilesAreRead_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("expectFields");
        QTest::newRow("text PDF") << "text.pdf" << true;
        QTest::newRow("scanned PDF") << "scan.pdf" << true;
        QTest::newRow("photo of printed text") << "photo.jpg" << true;
        QTest::newRow("blank page") << "blank.pdf" << false;
        QTest::newRow("unreadable image format") << "photo.heic" << false;
    }
    void generatedFilesAreRead()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, expectFields);
        const QString path = m_dir.filePath(fixture);
        if (fixture == QLatin1String("text.pdf")) {
            QVERIFY(extractWritePdf(path, [](QPainter &p, QPdfWriter &) {
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPointSize(12);
                p.setFont(font);
                int y = 200;
                for (const QString &line : kExtractLicenceLines) {
                    p.drawText(150, y, line);
                    y += 80;
                }
            }));
        } else if (fixture == QLatin1String("scan.pdf")) {
            const QImage page = extractPrintedPage(kExtractLicenceLines, false);
            QVERIFY(extractWritePdf(path, [&](QPainter &p, QPdfWriter &w) {
                p.drawImage(QRect(0, 0, w.width(), w.width() * page.height() / page.width()), page);
            }));
        } else if (fixture == QLatin1String("photo.jpg")) {
            QVERIFY(extractPrintedPage(kExtractLicenceLines, true).save(path, "JPEG", 85));
        } else if (fixture == QLatin1String("blank.pdf")) {
            QVERIFY(extractWritePdf(path, [](QPainter &, QPdfWriter &) {}));
        } else {
            QFile heic(path); // the start of an ISO media file: no OCR reads it
            QVERIFY(heic.open(QIODevice::WriteOnly));
            heic.write(QByteArray::fromHex("0000001866747970686569630000000068656963") + QByteArray(512, '\0'));
        }

        // A format the reader does not take is refused as such, never read as an empty page.
        if (fixture == QLatin1String("photo.heic")) {
            QVERIFY_THROWS_EXCEPTION(DocumentReader::Unreadable, DocumentReader::readText(path));
            return;
        }
        const auto text = DocumentReader::readText(path);
        const auto found = DocumentReader::find(text.value_or(QString()));
        if (!expectFields) {
            QVERIFY2(found.fields.isEmpty(), qPrintable(text.value_or(QStringLiteral("(nothing read)"))));
            QCOMPARE(found.documentType, QString());
            return;
        }
        QVERIFY(text);
        const auto fields = extractFieldMap(found);
        QCOMPARE(found.documentType, QStringLiteral("license"));
        QCOMPARE(fields.value("expiration_date"), QStringLiteral("2027-01-14"));
        QCOMPARE(fields.value("issue_date"), QStringLiteral("2026-01-15"));
        QCOMPARE(fields.value("license_number"), QStringLiteral("CCL21-0001234"));
        QCOMPARE(fields.value("issuer"), QStringLiteral("Department of Cannabis Control"));
    }

    void pageCapAndTimeLimitHold()
    {
        // Six pages of printed text, of which only the first may be read.
        const QString path = m_dir.filePath(QStringLiteral("long.pdf"));
        QPdfWriter writer(path);
        writer.setResolution(200);
        QPainter p(&writer);
        for (int page = 1; page <= 6; ++page) {
            if (page > 1)
                writer.newPage();
            p.drawText(150, 200,
                       page == 6 ? QStringLiteral("Expiration Date: 2029-09-09")
                                 : QStringLiteral("Page %1 of the licence conditions text").arg(page));
        }
        p.end();
        DocumentReader::Limits oneBy;
        oneBy.pageCap = 1;
        QVERIFY(!DocumentReader::readText(path, oneBy).value_or(QString()).contains(QStringLiteral("2029")));
        QVERIFY(DocumentReader::readText(path).value_or(QString()).contains(QStringLiteral("Page 5")));

        DocumentReader::Limits noTime;
        noTime.budget = std::chrono::milliseconds(1);
        QVERIFY(!DocumentReader::readText(m_dir.filePath(QStringLiteral("photo.jpg")), noTime));
    }

    void functionRecordsWhatItFound()
    {
        const QString path = QStringLiteral("org/%1/certificates/E1-licence.pdf").arg(kOrgA);
        QFile pdf(m_dir.filePath(QStringLiteral("text.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, pdf.readAll(),
                            {{"Content-Type", "application/pdf"}})
                     .status,
                 200);
        const HttpReply row = alice->postJson(QStringLiteral("/rest/v1/attachments"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"entity_type", "certificate"},
                                                                     {"entity_id", "E1"},
                                                                     {"storage_path", path},
                                                                     {"file_name", "licence.pdf"},
                                                                     {"content_type", "application/pdf"},
                                                                     {"size_bytes", pdf.size()},
                                                                     {"uploaded_by", kAlice}}},
                                              {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        const QString attachmentId = row.json().toArray().first().toObject().value("id").toString();

        const HttpReply reply = alice->postJson(QStringLiteral("/functions/v1/extract-document"),
                                                QJsonObject{{"attachment_id", attachmentId}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toObject().value("document_type").toString(), QStringLiteral("license"));
        const QString extraction = reply.json().toObject().value("extraction_id").toString();
        QVERIFY(!extraction.isEmpty());
        const HttpReply fields = alice->get(
            QStringLiteral(
                "/rest/v1/ai_extraction_fields?select=field_key,normalized_value,raw_value&extraction_id=eq.") +
            extraction);
        QCOMPARE(fields.status, 200);
        QMap<QString, QString> got;
        for (const QJsonValue &v : fields.json().toArray())
            got.insert(v["field_key"].toString(), v["normalized_value"].toString());
        QCOMPARE(got.value("expiration_date"), QStringLiteral("2027-01-14"));
        QCOMPARE(got.value("license_number"), QStringLiteral("CCL21-0001234"));

        // Another organization's document, and no document, read as missing.
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(carol
                     ->postJson(QStringLiteral("/functions/v1/extract-document"),
                                QJsonObject{{"attachment_id", attachmentId}})
                     .status,
                 404);
        QCOMPARE(alice
                     ->postJson(QStringLiteral("/functions/v1/extract-document"),
                                QJsonObject{{"attachment_id", "../../etc/passwd"}})
                     .status,
                 404);
        HttpClient anonymous(m_backend.url(), m_backend.publishableKey());
        QCOMPARE(anonymous
                     .postJson(QStringLiteral("/functions/v1/extract-document"),
                               QJsonObject{{"attachment_id", attachmentId}})
                     .status,
                 401);
    }
};

TL_TEST_MAIN(TestExtractDocument)
#include "tst_extractdocument.moc"
