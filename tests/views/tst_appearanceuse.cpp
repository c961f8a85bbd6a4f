// Appearance as people change it: Dark chosen in the settings repaints the
// window and the screens already built at once, and Light brings them back.
#include "Components/AppearanceSetting.h"
#include "Components/Theme.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestAppearanceUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The colour of the first certificate section's title (tinted by urgency).
    QColor sectionTitleColour()
    {
        for (const char *title : {"Expired", "Expiring this week", "Within 30 days", "Within 90 days", "Active"})
            if (QQuickItem *item = use.findNow(QString::fromLatin1(title)))
                return item->property("color").value<QColor>();
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void darkAppliesAtOnce()
    {
        QVERIFY(use.openTab(QStringLiteral("certificates")));
        QVERIFY(
            use.waitFor([this] { return sectionTitleColour().isValid(); }, QStringLiteral("a certificate section")));
        const QColor lightTitle = sectionTitleColour();

        QVERIFY(use.openTab(QStringLiteral("settings")));
        QVERIFY(use.click(QStringLiteral("Dark")));
        Theme theme;
        QVERIFY(use.waitFor([&theme] { return theme.dark(); }, QStringLiteral("the dark appearance")));
        QVERIFY(use.waitFor([this, &theme] { return use.window()->color() == theme.canvas(); },
                            QStringLiteral("the dark canvas")));

        QVERIFY(use.openTab(QStringLiteral("certificates")));
        const QColor darkTitle = sectionTitleColour();
        QVERIFY(darkTitle != lightTitle);
        const QList<QColor> darkTexts{theme.moraText(), theme.amberText(), theme.redText()};
        QVERIFY2(darkTexts.contains(darkTitle), qPrintable(darkTitle.name()));

        QVERIFY(use.openTab(QStringLiteral("settings")));
        QVERIFY(use.click(QStringLiteral("Light")));
        QVERIFY(use.waitFor([this, &theme] { return use.window()->color() == theme.canvas(); },
                            QStringLiteral("the light canvas")));
        QVERIFY(use.openTab(QStringLiteral("certificates")));
        QCOMPARE(sectionTitleColour(), lightTitle);
    }

    void settingsFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void settingsFit()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("settings")));
        QVERIFY(use.waitForText(QStringLiteral("Appearance")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestAppearanceUse)
#include "tst_appearanceuse.moc"
