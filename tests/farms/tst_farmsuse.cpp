#include "TestMain.h"
#include "UseSession.h"

#include "shell/AppModel.h"

#include <QQuickItem>
#include <QtTest>

// Farms and their spaces as people use them, through the spaces tab: a farm
// added and edited, a space added, a space opened, edited and its archive
// sheet opened; the pages fit a narrow and a wide window.
class TestFarmsUse : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void addAFarm()
    {
        QVERIFY(use.openTab(QStringLiteral("spaces")));
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
        QVERIFY(use.click(QStringLiteral("Add farm")));
        QVERIFY(use.type(QStringLiteral("Name"), QStringLiteral("Hillside Use Farm")));
        QVERIFY(use.type(QStringLiteral("State"), QStringLiteral("California")));
        QVERIFY(use.click(QStringLiteral("Create")));
        // The new farm's setup opens; leaving it on its summary asks nothing.
        QVERIFY(use.waitForText(QStringLiteral("Set up your farm")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        // Leaving the setup selects the new farm, whose page the tab then shows.
        QVERIFY(use.waitForText(QStringLiteral("Add your first space")));
        QVERIFY(use.waitForText(QStringLiteral("Hillside Use Farm")));
        // Set-up for the flows below, which start from every farm's list.
        use.app()->setSelectedFarmId(QString());
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
    }

    // The header's farm menu, each farm chosen straight from the other's page
    // and back again: every time that farm's own page, with its name and spaces.
    void switchFarmsFromTheHeader()
    {
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
        const QList<QPair<QString, QString>> visits{
            {QStringLiteral("North Field Farm"), QStringLiteral("Greenhouse 2")},
            {QStringLiteral("Hillside Greenhouses"), QStringLiteral("Hoophouse 1")},
            {QStringLiteral("North Field Farm"), QStringLiteral("Greenhouse 2")},
            {QStringLiteral("Hillside Greenhouses"), QStringLiteral("Hoophouse 1")}};
        for (const auto &visit : visits) {
            const QString &farm = visit.first;
            const QString &space = visit.second;
            QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
            QVERIFY(use.click(farm));
            QVERIFY(use.waitForText(space));
            QVERIFY(use.waitFor(
                [&] {
                    QQuickItem *title = use.findNow(QStringLiteral("pageTitle"));
                    return title && title->property("text").toString() == farm;
                },
                farm + QStringLiteral(" as the page's title")));
        }
        QVERIFY(use.clickType(QStringLiteral("FarmScopeMenu")));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.waitForText(QStringLiteral("Farms")));
        QVERIFY(use.waitForText(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.app()->selectedFarmId().isEmpty());
    }

    void editTheFarmAndAddASpace()
    {
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Spaces")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit farm")));
        QVERIFY(use.type(QStringLiteral("City"), QStringLiteral("Willits")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Edit farm")));

        QVERIFY(use.click(QStringLiteral("Add space")));
        QVERIFY(use.type(QStringLiteral("Name, e.g. Greenhouse 1"), QStringLiteral("Use Test Room")));
        QVERIFY(use.click(QStringLiteral("Add")));
        QVERIFY(use.waitForText(QStringLiteral("Use Test Room")));
    }

    void openEditAndArchiveASpace()
    {
        QVERIFY(use.click(QStringLiteral("Greenhouse 2")));
        QVERIFY(use.waitForText(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit space")));
        QVERIFY(use.waitForText(QStringLiteral("Tag set")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Tag set")));

        // Its living plants must go somewhere first: the sheet asks, and Cancel leaves it as it was.
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Archive space")));
        QVERIFY(use.waitForText(QStringLiteral("Disposition")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Disposition")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void pagesFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void pagesFit()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("spaces")));
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Greenhouse 1")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Greenhouse 1")));
        QVERIFY(use.waitForText(QStringLiteral("Audit trail")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }
};

TL_TEST_MAIN(TestFarmsUse)
#include "tst_farmsuse.moc"
