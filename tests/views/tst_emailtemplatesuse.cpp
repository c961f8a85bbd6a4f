#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

// The e-mail templates as people edit them: a template opened from the list,
// its subject changed and saved, its preview on sample data opened, typed
// edits kept from Back without a word, the list read again on F5; the list
// and the editor fit a narrow and a wide window.
class TestEmailTemplatesUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openTemplates()
    {
        return use.openTab(QStringLiteral("overview")) && use.waitForLoads() && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("Email templates")) &&
               use.waitFor([this] { return use.findType(QStringLiteral("ListRow")) != nullptr; },
                           QStringLiteral("the templates"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1000))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void editAndPreview()
    {
        QVERIFY(openTemplates());
        QVERIFY(use.click(QStringLiteral("Certificate expired")));
        QVERIFY(
            use.type(QStringLiteral("{{ certificate_title }} has expired"), QStringLiteral("Your renewal is near")));
        QVERIFY(use.click(QStringLiteral("Preview with sample data")));
        QVERIFY(use.waitForText(QStringLiteral("PREVIEW WITH SAMPLE DATA")));
        QVERIFY(use.waitForText(QStringLiteral("Your renewal is near")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.waitForGone(QStringLiteral("PREVIEW WITH SAMPLE DATA")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("EmailTemplateEditor")) == nullptr; },
                            QStringLiteral("the editor closed")));
    }

    // Back from typed edits asks first: "Keep editing" stays with them,
    // "Discard" leaves without saving.
    void backAsksBeforeDiscardingEdits()
    {
        QVERIFY(openTemplates());
        QVERIFY(use.click(QStringLiteral("Certificate expired")));
        QVERIFY(use.type(QStringLiteral("templateBody"), QStringLiteral("Typed and not saved")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.waitForText(QStringLiteral("Discard your changes?")));
        QVERIFY(use.click(QStringLiteral("Keep editing")));
        QVERIFY(use.waitForGone(QStringLiteral("Discard your changes?")));
        QVERIFY(use.waitForText(QStringLiteral("Typed and not saved")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Discard")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("EmailTemplateEditor")) == nullptr; },
                            QStringLiteral("the editor closed")));
        QCOMPARE(use.count(QStringLiteral("Typed and not saved")), 0);
    }

    // F5 reads the list again: a template removed meanwhile goes from it.
    void refreshKeyReadsTheListAgain()
    {
        QVERIFY(openTemplates());
        QVERIFY(use.waitForText(QStringLiteral("Certificate expired")));
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("CREATE TEMP TABLE kept AS SELECT * FROM email_templates WHERE key = "
                               "'certificate_expired'"));
        db.exec(QStringLiteral("DELETE FROM email_templates WHERE key = 'certificate_expired'"));
        const auto putBack =
            qScopeGuard([&] { db.exec(QStringLiteral("INSERT INTO email_templates SELECT * FROM kept")); });
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForGone(QStringLiteral("Certificate expired")));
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
        QVERIFY(openTemplates());
        QVERIFY(use.fits());
        QVERIFY(use.clickType(QStringLiteral("ListRow")));
        QVERIFY(use.waitForText(QStringLiteral("Preview with sample data")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestEmailTemplatesUse)
#include "tst_emailtemplatesuse.moc"
