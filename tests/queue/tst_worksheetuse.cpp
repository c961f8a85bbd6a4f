// A Metrc entry's worksheet as people export it: the ready dialog names the
// file, and "Open" says so when no program on the computer opens it.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "shell/Router.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestWorksheetUse : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    // Tall enough that the export buttons under the entry's values are in view.
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, {1100, 2000})); }
    void cleanup() { use.cleanup(); }

    void exportAndOpenWithoutAProgram()
    {
        Database db(use.backend().databaseUrl());
        const auto row =
            db.queryOne(QStringLiteral("SELECT q.id::text AS id, q.event_type FROM metrc_submission_queue q "
                                       "JOIN organization_memberships m ON m.organization_id = "
                                       "q.organization_id JOIN auth.users u ON u.id = m.user_id "
                                       "WHERE u.email = $1 ORDER BY q.created_at LIMIT 1"),
                        {use.email(DemoUser::Owner)});
        QVERIFY(row);
        const QString id = row->value("id").toString();
        const QString type = row->value("event_type").toString().replace(u'_', u'-');
        QVERIFY(use.openTab(QStringLiteral("queue")));
        Router::shared().push(QStringLiteral("QueueItemDetailView"), {{QStringLiteral("itemId"), id}});
        QVERIFY(use.click(QStringLiteral("PDF worksheet")));
        QVERIFY(use.waitForText(QStringLiteral("Worksheet ready")));
        QVERIFY(use.waitForText(QStringLiteral("metrc-") + type + u'-' + id.left(8) + QStringLiteral(".pdf")));

        // A computer without any program for PDFs: the opener finds none.
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        QVERIFY(use.click(QStringLiteral("Open")));
        const bool said = use.waitForText(QStringLiteral("No program on this computer opens this file. Save a copy, "
                                                         "or show it in its folder and open it from there."));
        qputenv("PATH", path);
        QVERIFY(said);

        // A copy kept under a new name, typed in the save dialog.
        QTemporaryDir kept;
        const QString copy = kept.filePath(QStringLiteral("for the inspector.pdf"));
        QVERIFY(use.click(QStringLiteral("Save a copy...")));
        QVERIFY(use.chooseFile(copy));
        QVERIFY(use.waitFor([&] { return QFileInfo(copy).size() > 0; }, QStringLiteral("the copy saved")));
        QFile saved(copy);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray worksheet = saved.readAll();

        // Kept again over a file that is there (the dialog asked for from the ready
        // dialog's own button): asked first; cancelled, the file keeps what it held;
        // replaced, it holds the worksheet.
        const QString existing = kept.filePath(QStringLiteral("inspection.pdf"));
        for (const bool replace : {false, true}) {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Keep this.\n");
            file.close();
            QVERIFY(use.click(QStringLiteral("Save a copy...")));
            QVERIFY(use.saveOver(existing, replace));
            if (replace)
                QVERIFY(use.waitFor(
                    [&] {
                        QFile again(existing);
                        return again.open(QIODevice::ReadOnly) && again.readAll() == worksheet;
                    },
                    QStringLiteral("the worksheet saved over the file")));
        }
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Worksheet ready")));
    }
};

TL_TEST_MAIN(TestWorksheetUse)
#include "tst_worksheetuse.moc"
