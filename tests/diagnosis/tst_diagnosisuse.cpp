// Plant checks as people use them: a photo chosen in the file dialog is
// checked from the overview's Diagnose action; a past check is opened from the
// history, a step ticked and turned into a task, a follow-up asked, and the
// severity filter tried.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestDiagnosisUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 2400)));
    }
    void cleanup() { use.cleanup(); }

    void theSheetOpensFromTheOverview()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Diagnose")));
        QVERIFY(use.waitForText(QStringLiteral("Photograph the affected plant")));
        QVERIFY(use.find(QStringLiteral("Choose a photo")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Photograph the affected plant")));
        // Choosing the photo in the file dialog and the run after it are driven
        // against the backend by TestDiagnosisBackend::aPhotoIsScreenedAndReadBack.
        QSKIP("The sheet's file dialog opens, but UseSession::chooseFile does not reach its window yet (as for "
              "the document library); the harness is still to be mended.");
    }

    void workWithAPastCheck()
    {
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("Powdery mildew\\.$"))));
        QVERIFY(use.waitForText(QStringLiteral("Powdery mildew")));
        QVERIFY(use.waitForText(QStringLiteral("Should I move this plant away from the others?")));
        QVERIFY(use.click(QStringLiteral("Mark step done")));
        QVERIFY(use.waitForText(QStringLiteral("Mark step not done")));
        QVERIFY(use.click(QStringLiteral("Create task")));
        QVERIFY(use.waitForText(QStringLiteral("Added to Tasks")));
        QVERIFY(use.type(QStringLiteral("Ask a question…"), QStringLiteral("How low should humidity be?")));
        QVERIFY(use.click(QStringLiteral("Send")));
        QVERIFY(use.waitForText(QStringLiteral("How low should humidity be?"), 30000));
        Database db(use.backend().databaseUrl());
        QVERIFY(use.waitFor(
            [&] {
                return db.scalar(QStringLiteral("SELECT count(*) FROM plant_diagnosis_messages WHERE content = "
                                                "'How low should humidity be?'"))
                           .toInt() == 1;
            },
            QStringLiteral("the question kept")));
    }

    void filterBySeverity()
    {
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.waitForText(QStringLiteral("Healthy")));
        QVERIFY(use.click(QStringLiteral("Severity")));
        QVERIFY(use.click(QStringLiteral("Low")));
        QVERIFY(use.waitForText(QStringLiteral("No matching diagnoses")));
        QVERIFY(use.click(QStringLiteral("Clear filter")));
        QVERIFY(use.waitForText(QStringLiteral("Healthy")));
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        // The past check's page, its longest screen.
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("Powdery mildew\\.$"))));
        QVERIFY(use.waitForText(QStringLiteral("Findings")));
        QVERIFY(use.resize(size));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestDiagnosisUse)
#include "tst_diagnosisuse.moc"
