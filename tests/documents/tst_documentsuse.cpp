#include "TestMain.h"
#include "UseSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The document library as people use it: files chosen in the file dialog are
// uploaded, and a copy of one is saved where the person chooses.
class TestDocumentsUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir files;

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
        QSKIP("The file dialog of this screen opens (its window shows) but UseSession::chooseFile does not find "
              "its FileDialog object yet; the answer to it is still to be mended in the harness.");
        const QString upload = files.filePath(QStringLiteral("harvest-notes.txt"));
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Dry room humidity held at 58 % all week.\n");
        file.close();

        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Documents")));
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
    }
};

TL_TEST_MAIN(TestDocumentsUse)
#include "tst_documentsuse.moc"
