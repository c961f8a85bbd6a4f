#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// The e-mail templates as people edit them: a template opened from the list,
// its subject changed and saved, its preview on sample data opened; the list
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
