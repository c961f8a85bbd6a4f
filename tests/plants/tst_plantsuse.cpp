#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QtTest>

// The plant register and its sheets as people use them: the register's views
// and filter, a lot filtering it, a plant
// opened, edited and its move, stage, health and destroy sheets opened; the
// register and a plant fit a narrow and a wide window.
class TestPlantsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // Opens the first row of the register's shown view.
    bool openFirstRow(const QString &className)
    {
        QQuickItem *row = nullptr;
        if (!use.waitFor(
                [&] {
                    row = use.findType(className);
                    return row != nullptr;
                },
                QStringLiteral("a row of the register")))
            return false;
        return use.click(row);
    }

    bool openSheetFromMenu(const QString &menu, const QString &item, const QString &shows)
    {
        return use.click(menu) && use.click(item) && use.waitForText(shows) && use.click(QStringLiteral("Cancel")) &&
               use.waitForGone(shows);
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1200))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void registerViewsAndSearch()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantRegisterRow")) != nullptr; },
                            QStringLiteral("the plants' rows")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("the lots' rows")));
        QVERIFY(use.click(QStringLiteral("Filter")));
        QVERIFY(use.waitForText(QStringLiteral("All spaces")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.click(QStringLiteral("Add plants")));
        QVERIFY(use.waitForText(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
    }

    // A lot's row filters the register to its plants; the chip clears it.
    void aBatchFiltersTheRegister()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(openFirstRow(QStringLiteral("PlantBatchRow")));
        QQuickItem *chip = use.find(QRegularExpression(QStringLiteral("^Batch .* plants$")));
        QVERIFY(chip);
        QVERIFY(use.click(chip));
        QVERIFY(use.waitForText(QStringLiteral("Batches")));
    }

    // A lot's filter ends when another farm is chosen: the lot is not on that
    // farm, and the register shows that farm's lots rather than "No plants".
    // From each farm to the other, twice.
    void aBatchFilterEndsWithItsFarm()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        const QStringList farms{QStringLiteral("North Field Farm"), QStringLiteral("Hillside Greenhouses"),
                                QStringLiteral("North Field Farm"), QStringLiteral("Hillside Greenhouses")};
        for (qsizetype i = 0; i + 1 < farms.size(); ++i) {
            QVERIFY(use.click(use.findType(QStringLiteral("FarmScopeMenu"))));
            QVERIFY(use.click(farms.at(i)));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.click(QStringLiteral("Batches")));
            QVERIFY(openFirstRow(QStringLiteral("PlantBatchRow")));
            const QRegularExpression chip(QStringLiteral("^Batch .* plants$"));
            QVERIFY(use.find(chip));
            QVERIFY(use.click(use.findType(QStringLiteral("FarmScopeMenu"))));
            QVERIFY(use.click(farms.at(i + 1)));
            QVERIFY(use.waitForLoads());
            const auto chipShown = [&] {
                for (const QString &text : use.shownTexts())
                    if (chip.match(text).hasMatch())
                        return true;
                return false;
            };
            QVERIFY2(use.waitFor([&] { return !chipShown(); }, QStringLiteral("the lot's filter to end")),
                     qPrintable(farms.at(i) + QStringLiteral(" to ") + farms.at(i + 1)));
            QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                                farms.at(i + 1) + QStringLiteral("'s lots")));
            QVERIFY(!use.findNow(QStringLiteral("No plants")));
        }
        QVERIFY(use.click(use.findType(QStringLiteral("FarmScopeMenu"))));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.waitFor([this] { return use.app()->selectedFarmId().isEmpty(); }, QStringLiteral("all farms")));
        QVERIFY(use.waitForLoads());
    }

    void aPlantEditedAndItsSheets()
    {
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(openFirstRow(QStringLiteral("PlantRegisterRow")));
        QVERIFY(use.waitForText(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Edit details…")));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("Save")));
        for (const char *item : {"Move…", "Change stage…", "Flag disease / pests…", "Mark dead / destroy…"}) {
            QVERIFY(use.click(QStringLiteral("More")));
            QVERIFY(use.click(QString::fromUtf8(item)));
            QVERIFY(use.click(QStringLiteral("Cancel")));
        }
        QVERIFY(use.click(QStringLiteral("Audit trail")));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    // Widened from a narrow window, the register's top bar lays its items out
    // again: the title beside the search field, not drawn over it.
    void widenedTopBarLaysOutAgain()
    {
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 1200)); });
        QVERIFY(use.resize(QSize(480, 900)));
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.waitForText(QStringLiteral("Search tag or code")));
        QVERIFY(use.fits());
        QVERIFY(use.resize(QSize(1920, 1080)));
        QVERIFY(use.waitForText(QStringLiteral("Scan tag"))); // the wide bar's own button
        QVERIFY(use.fits());
        QQuickItem *title = use.find(QStringLiteral("pageTitle"));
        QQuickItem *search = use.find(QStringLiteral("Search tag or code"));
        QVERIFY(title && search);
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        QVERIFY2(!sceneRect(title).intersects(sceneRect(search)), qPrintable(use.grab()));
        QVERIFY(sceneRect(title).right() <= sceneRect(search).left());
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
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.click(QStringLiteral("Batches")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("PlantBatchRow")) != nullptr; },
                            QStringLiteral("the lots' rows")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Plants")));
        QVERIFY(openFirstRow(QStringLiteral("PlantRegisterRow")));
        QVERIFY(use.waitForText(QStringLiteral("Where")));
        QVERIFY(use.fits());
        QVERIFY(use.click(QStringLiteral("Back")));
    }
};

TL_TEST_MAIN(TestPlantsUse)
#include "tst_plantsuse.moc"
