#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// The document library as people use it: files chosen in the file dialog are
// uploaded, and a copy of one is saved where the person chooses; a document
// is moved, its deletion asked and declined, and archived; the screen fits a narrow and a wide window.
class TestDocumentsUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir files;

    // The library, from the overview's "More" menu: the menu holds entries the
    // dashboard's read decides, so it is opened once that read landed.
    bool openLibrary()
    {
        return use.openTab(QStringLiteral("overview")) && use.waitForLoads() && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("Documents"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1200)));
    }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void chooseFilesUploadsAndSaveACopyWrites()
    {
        const QString upload = files.filePath(QStringLiteral("harvest-notes.txt"));
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Dry room humidity held at 58 % all week.\n");
        file.close();

        QVERIFY(openLibrary());
        QVERIFY(use.click(QStringLiteral("Choose files")));
        QVERIFY(use.chooseFile(upload));
        QVERIFY(use.click(QStringLiteral("harvest-notes.txt")));
        QVERIFY(use.click(QStringLiteral("View / share document")));
        QVERIFY(use.click(QStringLiteral("Save a copy...")));
        const QString copy = files.filePath(QStringLiteral("copy-of-notes.txt"));
        QVERIFY(use.chooseFile(copy));
        QVERIFY(use.waitFor([&] { return QFile::exists(copy); }, QStringLiteral("the saved copy")));
        QFile saved(copy);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("Dry room humidity held at 58 % all week.\n"));

        // A copy saved over a file that is there asks first: cancelled, the file keeps what it
        // held; replaced, it holds the copy.
        const QString kept = files.filePath(QStringLiteral("kept.txt"));
        {
            QFile k(kept);
            QVERIFY(k.open(QIODevice::WriteOnly));
            k.write("Keep this.\n");
        }
        const auto holds = [&](const QByteArray &text) {
            QFile k(kept);
            return k.open(QIODevice::ReadOnly) && k.readAll() == text;
        };
        for (const bool replace : {false, true}) {
            QVERIFY(use.click(QStringLiteral("Save a copy...")));
            QVERIFY(use.saveOver(kept, replace));
            if (replace)
                QVERIFY(use.waitFor([&] { return holds("Dry room humidity held at 58 % all week.\n"); },
                                    QStringLiteral("the replaced file")));
            else
                QVERIFY(holds("Keep this.\n"));
        }
        QVERIFY(use.click(QStringLiteral("Done")));
    }

    // Cameras and scanners name files in capitals, some in mixed case: the dialog lists them
    // (the harness chooses only what the folder shows) and they upload.
    void upperCaseNamesCanBeChosen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("camera photo") << QStringLiteral("CAMERA.JPG");
        QTest::newRow("phone photo") << QStringLiteral("IMG_0001.JPG");
        QTest::newRow("plan, dotted name") << QStringLiteral("Site.Plan.PDF");
        QTest::newRow("scan") << QStringLiteral("SCAN.PNG");
        QTest::newRow("capitalised") << QStringLiteral("Mixed.Jpg");
        QTest::newRow("capitalised, long form") << QStringLiteral("Photo.Jpeg");
    }
    void upperCaseNamesCanBeChosen()
    {
        QFETCH(QString, name);
        const QString upload = files.filePath(name);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        if (name.endsWith(QLatin1String(".PDF"))) {
            QPdfWriter writer(upload);
            QPainter painter(&writer);
            painter.drawText(QRect(0, 0, writer.width(), writer.height() / 10), name);
        } else {
            QVERIFY(picture.save(upload, name.endsWith(QLatin1String(".PNG")) ? "PNG" : "JPEG"));
        }
        QVERIFY(openLibrary());
        QVERIFY(use.click(QStringLiteral("Choose files")));
        QVERIFY(use.chooseFile(upload));
        QVERIFY(use.waitForText(name));
    }

    // The document's sheet opened, closed and opened again: its rows in their
    // places on the card each time, the farm's name on one line.
    void detailOpenedTwiceKeepsItsRows()
    {
        {
            Database db(use.backend().databaseUrl());
            db.exec(QStringLiteral("UPDATE attachments SET premises_id = (SELECT id FROM premises WHERE name = "
                                   "'North Field Farm') WHERE file_name = 'harvest-notes.txt'"));
        }
        QVERIFY(openLibrary());
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(QStringLiteral("harvest-notes.txt")));
            QVERIFY(use.find(QStringLiteral("North Field Farm")));
            use.settle();
            // As laid out once settled: the sheet may make its lines anew meanwhile.
            QQuickItem *farm = use.findNow(QStringLiteral("North Field Farm"));
            QVERIFY(farm);
            QCOMPARE(farm->property("lineCount").toInt(), 1);
            QVERIFY(use.fits());
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitForGone(QStringLiteral("View / share document")));
        }
    }

    // A PDF uploaded, then previewed from its sheet twice: its page drawn each
    // time, the preview and the sheet closed between. Any warning fails.
    void pdfPreviewedTwice()
    {
        const QString upload = files.filePath(QStringLiteral("site-permit.pdf"));
        {
            QPdfWriter writer(upload);
            QPainter painter(&writer);
            painter.drawText(QRect(0, 0, writer.width(), writer.height() / 10), QStringLiteral("Site permit"));
        }
        QVERIFY(openLibrary());
        QVERIFY(use.click(QStringLiteral("Choose files")));
        QVERIFY(use.chooseFile(upload));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(QStringLiteral("site-permit.pdf")));
            QVERIFY(use.click(QStringLiteral("View / share document")));
            QVERIFY(use.waitFor(
                [this] {
                    QQuickItem *page = use.findType(QStringLiteral("PdfPageItem"));
                    return page && page->property("rendered").toBool() && page->height() > page->width();
                },
                QStringLiteral("the page drawn")));
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitForGone(QStringLiteral("Save a copy...")));
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(use.waitForGone(QStringLiteral("View / share document")));
        }
    }

    // The document's own sheet: moved to a farm, archived, and its deletion asked and declined.
    void moveArchiveAndDeleteAsked()
    {
        QVERIFY(openLibrary());
        QVERIFY(use.click(QStringLiteral("harvest-notes.txt")));
        QVERIFY(use.click(QStringLiteral("Move to farm…")));
        QVERIFY(use.waitForText(QStringLiteral("Move document")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Move document")));
        QVERIFY(use.click(QStringLiteral("Delete")));
        QVERIFY(use.waitForText(QStringLiteral("Delete document?")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Delete document?")));
        // Archived, it leaves the list for the archived ones.
        QVERIFY(use.click(QStringLiteral("Archive")));
        QVERIFY(use.waitForGone(QStringLiteral("harvest-notes.txt")));
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(openLibrary());
        QVERIFY(use.waitForText(QStringLiteral("Choose files")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestDocumentsUse)
#include "tst_documentsuse.moc"
