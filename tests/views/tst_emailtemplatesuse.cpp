#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// E-mail templates as an owner uses them: the list from the overview's menu,
// a template opened, its subject changed and saved, its preview opened.
class TestEmailTemplatesUse : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    // Tall enough for the overview's whole menu.
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, {1100, 1400})); }
    void cleanup() { use.cleanup(); }

    void editAndPreviewATemplate()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Email templates")));
        QVERIFY(use.waitForGone(QStringLiteral("History & undo")));
        QVERIFY(use.fits());
        QQuickItem *first = use.findType(QStringLiteral("ListRow"));
        QVERIFY2(first, "no template row");
        QVERIFY(use.click(first));
        QVERIFY(use.waitForText(QStringLiteral("Preview with sample data")));
        QVERIFY(use.type(QStringLiteral("Subject"), QStringLiteral("Welcome to {{organization_name}} $& co")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.click(QStringLiteral("Preview with sample data")));
        QVERIFY(use.waitForText(QStringLiteral("PREVIEW WITH SAMPLE DATA")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestEmailTemplatesUse)
#include "tst_emailtemplatesuse.moc"
