#include "Plan3D/SitePlan3DViewModel.h"
#include "SymbolGlyphs.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

// The 3D plan as people use it: the published plan of a demo farm opened in
// 3D from its site plan, orbited and zoomed with the mouse, a structure picked
// (its card shows), and the AR file written and its path copied.
class TestPlan3DUse : public QObject
{
    Q_OBJECT
    UseSession use;

    SitePlan3DViewModel *open3D()
    {
        if (!use.openTab(QStringLiteral("spaces")) || !use.click(QStringLiteral("North Field Farm")) ||
            !use.click(QStringLiteral("Site plan")) || !use.waitForText(QStringLiteral("Generated plan")) ||
            !use.click(QStringLiteral("3D")))
            return nullptr;
        QQuickItem *view = use.find(QStringLiteral("plan3d"));
        if (!view)
            return nullptr;
        auto *scene = view->property("scene").value<SitePlan3DViewModel *>();
        // The plan's structures are in the scene before anything is driven.
        if (!scene || !use.waitFor([&] { return scene->structureCount() > 0; }, QStringLiteral("the 3D structures")))
            return nullptr;
        return scene;
    }

private slots:
    void initTestCase()
    {
        // The offscreen platform has no OpenGL: Qt Quick draws with its software
        // renderer there, which says once that it cannot draw a 3D view.
        use.allowWarning(QRegularExpression(QStringLiteral("View3D|QQuick3D|software|Software|RHI|rhi")),
                         "the offscreen platform draws without OpenGL");
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 900)));
    }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void orbitZoomAndPick()
    {
        SitePlan3DViewModel *scene = open3D();
        QVERIFY(scene);
        // The corner controls stand clear of the scene on a nearly opaque card;
        // the globe says whether the plan is placed on the map.
        for (const QString &control : {QStringLiteral("Top-down view"), QStringLiteral("View in AR")}) {
            QQuickItem *button = use.find(control);
            QVERIFY(button && button->parentItem() && button->parentItem()->parentItem());
            const QColor card = button->parentItem()->parentItem()->property("color").value<QColor>();
            QVERIFY2(card.alphaF() > 0.9, qPrintable(control));
        }
        QQuickItem *globe = use.find(QStringLiteral("Satellite ground"));
        QVERIFY(globe);
        QCOMPARE(globe->property("symbol").toString(), QStringLiteral("globe.americas"));
        QVERIFY(*Symbols::codepoint(QStringLiteral("globe.americas")) !=
                *Symbols::codepoint(QStringLiteral("globe.americas.fill")));
        QQuickItem *view = use.find(QStringLiteral("view3d"));
        QVERIFY(view);
        QQuickWindow *window = use.window();
        const QPointF middle = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));

        const double azimuth = scene->cameraAzimuth();
        QTest::mousePress(window, Qt::LeftButton, {}, middle.toPoint());
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(window, (middle + QPointF(step * 10, step * 2)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, {}, (middle + QPointF(120, 24)).toPoint());
        QVERIFY(scene->cameraAzimuth() < azimuth - 0.5);

        QVERIFY(use.click(QStringLiteral("Top-down view")));
        QVERIFY(use.waitFor([&] { return std::abs(scene->cameraElevation() - 1.49) < 1e-4; },
                            QStringLiteral("the top-down camera")));

        // Picking: the first structure, clicked where the camera shows it.
        const QVariantList structures = scene->structures();
        auto *first = structures.first().value<Plan3DStructure *>();
        QVERIFY(first);
        const QString key = first->property("key").toString();
        // Wait for the camera's short move to end before aiming.
        QVERIFY(use.waitFor([&] { return (scene->cameraPosition() - scene->camera().position()).length() < 1e-4f; },
                            QStringLiteral("the camera at rest")));
        const QPointF at = scene->screenPoint(scene->structureCenter(key), view->width(), view->height());
        QCOMPARE(scene->keyAt(at.x(), at.y(), view->width(), view->height()), key);
        QTest::mouseClick(window, Qt::LeftButton, {}, view->mapToScene(at).toPoint());
        QVERIFY(
            use.waitFor([&] { return scene->selectedKey() == key; }, QStringLiteral("the picked structure selected")));
        // The structure as the scene holds it now: a scene built again makes its structures anew.
        const auto structureNow = [&]() -> Plan3DStructure * {
            for (const QVariant &structure : scene->structures())
                if (auto *built = structure.value<Plan3DStructure *>();
                    built && built->property("key").toString() == key)
                    return built;
            return nullptr;
        };
        QVERIFY(use.waitFor(
            [&] {
                Plan3DStructure *picked = structureNow();
                return picked && picked->selected();
            },
            QStringLiteral("the selected look")));
        QVERIFY(use.find(QStringLiteral("areaCard")));
        use.grab(QStringLiteral("picked"));

        // Clicking the selected structure again lets it go.
        QTest::mouseClick(window, Qt::LeftButton, {}, view->mapToScene(at).toPoint());
        QVERIFY(use.waitFor([&] { return scene->selectedKey().isEmpty(); }, QStringLiteral("no selection")));
        QVERIFY(use.waitFor(
            [&] {
                Plan3DStructure *picked = structureNow();
                return picked && !picked->selected();
            },
            QStringLiteral("the normal look")));
    }

    // 3D, then the generated plan, then 3D again, twice; then the page left
    // with the 3D view up. Each time the view before goes, a new one comes,
    // and nothing draws a scene that was taken away.
    void switchedAwayAndBackTwiceThenLeft()
    {
        QVERIFY(open3D());
        for (int round = 0; round < 2; ++round) {
            const QPointer<QQuickItem> before = use.find(QStringLiteral("plan3d"));
            QVERIFY(before);
            // Switched away while the camera still moves to the view from above.
            QVERIFY(use.click(QStringLiteral("Top-down view")));
            QVERIFY(use.click(QStringLiteral("Generated plan")));
            QVERIFY(use.waitFor([&] { return !before; }, QStringLiteral("the 3D view to go")));
            QVERIFY(use.find(QStringLiteral("publishedPlan"))->isVisible());
            QVERIFY(use.click(QStringLiteral("3D")));
            QQuickItem *again = use.find(QStringLiteral("plan3d"));
            QVERIFY(again);
            auto *scene = again->property("scene").value<SitePlan3DViewModel *>();
            QVERIFY(scene);
            QVERIFY(use.waitFor([&] { return scene->structureCount() > 0; }, QStringLiteral("the 3D structures")));
        }
        const QPointer<QQuickItem> shown = use.find(QStringLiteral("plan3d"));
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.waitFor([&] { return !shown; }, QStringLiteral("the 3D view to go with its page")));
        QVERIFY(use.waitForText(QStringLiteral("North Field Farm")));
    }

    void exportsTheARFile()
    {
        SitePlan3DViewModel *scene = open3D();
        QVERIFY(scene);
        QVERIFY(use.click(QStringLiteral("View in AR")));
        // The first export paints every texture: give it room on a loaded machine.
        QVERIFY(use.waitForText(QStringLiteral("AR file"), 90000));
        const QString path = scene->exportedPath();
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(path.endsWith(QStringLiteral("/Site-Plan.usdz")));
        QVERIFY(use.waitForText(path));
        use.grab(QStringLiteral("ar-file"));
        QVERIFY(use.click(QStringLiteral("Copy path")));
        QCOMPARE(QGuiApplication::clipboard()->text(), path);

        // A copy kept where the person chooses, under a new name and then over a
        // file that is there (asked first; cancelled, the file keeps what it held).
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray usdz = written.readAll();
        QVERIFY(!usdz.isEmpty());
        QTemporaryDir folder;
        const auto holds = [](const QString &file, const QByteArray &bytes) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
        };
        const QString copy = folder.filePath(QStringLiteral("barn for the inspector.usdz"));
        QVERIFY(use.click(QStringLiteral("Save a copy...")));
        QVERIFY(use.chooseFile(copy));
        QVERIFY(use.waitFor([&] { return holds(copy, usdz); }, QStringLiteral("the AR file's copy")));
        const QString existing = folder.filePath(QStringLiteral("Site-Plan.usdz"));
        for (const bool replace : {false, true}) {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Keep this.\n");
            file.close();
            QVERIFY(use.click(QStringLiteral("Save a copy...")));
            QVERIFY(use.saveOver(existing, replace));
            if (replace)
                QVERIFY(use.waitFor([&] { return holds(existing, usdz); },
                                    QStringLiteral("the AR file saved over the file")));
        }
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Copy path")));
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).absolutePath());
    }
};

TL_TEST_MAIN(TestPlan3DUse)
#include "tst_plan3duse.moc"
