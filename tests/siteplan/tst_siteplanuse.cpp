#include "TestMain.h"
#include "UseSession.h"

#include "Components/AppearanceSetting.h"
#include "SitePlan/PlanCanvasItem.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// The site plan as people use it: the farm's published plan opened from the
// farm page and shown over the uploaded drawing, at 480 and 1920 px,
// light and dark.
class TestSitePlanUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openSitePlan(const QString &farm)
    {
        return use.openTab(QStringLiteral("spaces")) && use.click(farm) && use.click(QStringLiteral("Site plan"));
    }
private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup()
    {
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));
        use.cleanup();
    }

    void publishedPlanSwitchesViews()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        auto *canvas = qobject_cast<PlanCanvasItem *>(use.find(QStringLiteral("planCanvas")));
        QVERIFY(canvas);
        QVERIFY(use.click(QStringLiteral("Uploaded plan")));
        QVERIFY(use.waitFor([&] { return canvas->property("showImage").toBool(); },
                            QStringLiteral("the uploaded drawing")));
        QVERIFY(use.click(QStringLiteral("Generated plan")));
        QVERIFY(use.waitFor([&] { return !canvas->property("showImage").toBool(); }, QStringLiteral("the drawn plan")));
    }

    void planFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("480 light") << QSize(480, 900) << false;
        QTest::newRow("1920 light") << QSize(1920, 1080) << false;
        QTest::newRow("480 dark") << QSize(480, 900) << true;
        QTest::newRow("1920 dark") << QSize(1920, 1080) << true;
    }
    void planFits()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        AppearanceSetting::shared().setRaw(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(use.resize(size));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        use.settle();
        QVERIFY(use.fits());
        use.grab(QStringLiteral("published"));
    }
};

TL_TEST_MAIN(TestSitePlanUse)
#include "tst_siteplanuse.moc"
