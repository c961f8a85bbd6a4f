#include "TestMain.h"
#include "UseSession.h"

#include "CaptureUse.h"
#include "Components/AppearanceSetting.h"
#include "Database.h"
#include "Farms/FarmMapModel.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "SitePlan/PlanCanvasItem.h"
#include "SitePlan/PlanSheetItem.h"
#include "backend/RuntimeConfig.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// The site plan as people use it: the farm's published plan opened from the
// farm page, drawn as a sheet of structures and shown over the uploaded
// drawing, zoomed and its areas picked on both;
// a farm without a plan captured from the satellite map; a new drawing chosen
// through the upload menu; at 480 and 1920 px, light and dark.
class TestSitePlanUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openSitePlan(const QString &farm)
    {
        return use.openTab(QStringLiteral("spaces")) && use.click(farm) && use.click(QStringLiteral("Site plan"));
    }

    PlanCanvasItem *loadedCanvas()
    {
        auto *canvas = qobject_cast<PlanCanvasItem *>(use.find(QStringLiteral("planCanvas")));
        if (canvas && !use.waitFor([&] { return canvas->chipCount() > 0; }, QStringLiteral("the plan's areas")))
            return nullptr;
        return canvas;
    }

    PlanSheetItem *loadedSheet()
    {
        auto *sheet = qobject_cast<PlanSheetItem *>(use.find(QStringLiteral("planSheet")));
        if (sheet && !use.waitFor([&] { return sheet->isVisible() && sheet->structureCount() > 0; },
                                  QStringLiteral("the sheet's structures")))
            return nullptr;
        return sheet;
    }

    // Clicks the structure where the sheet's hit test gives it; false when no
    // such point shows in the frame.
    bool clickStructure(PlanSheetItem *sheet, const QString &key)
    {
        const QPointF at = sheet->pickPoint(key);
        if (at.x() < 1 || at.y() < 1 || at.x() > sheet->width() - 1 || at.y() > sheet->height() - 1)
            return false;
        const QPointF inWindow = sheet->mapToScene(at);
        if (inWindow.y() > use.window()->height() - 1)
            return false;
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, inWindow.toPoint());
        return true;
    }

    // Clicks the first structure that shows in the frame; its key, or empty
    // when none shows.
    QString clickAnyStructure(PlanSheetItem *sheet)
    {
        for (const QVariant &area : sheet->areas()) {
            const QString key = area.toMap().value(QStringLiteral("key")).toString();
            if (clickStructure(sheet, key))
                return key;
        }
        return {};
    }

    // The nearest item at or above `item` that has `property` (a row around its title text).
    static QQuickItem *holderOf(QQuickItem *item, const char *property)
    {
        for (; item; item = item->parentItem())
            if (item->metaObject()->indexOfProperty(property) >= 0)
                return item;
        return nullptr;
    }

    // How many texts shown now read `text`. A component that holds its words (a chip,
    // an error line) is named by them as well as its text item; each counts once.
    int textsShown(const QString &text) const
    {
        const QList<QQuickItem *> named = use.findAllNow(text);
        return int(std::count_if(named.cbegin(), named.cend(),
                                 [](const QQuickItem *item) { return item->inherits("QQuickText"); }));
    }

    Database db() { return Database(use.backend().databaseUrl()); }

    // Whether any text shown now matches `pattern`.
    bool showsNow(const QRegularExpression &pattern) const
    {
        const QStringList texts = use.shownTexts();
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return pattern.match(t).hasMatch(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use.start(DemoUser::Owner));
        // The imagery the gateway serves paints the demo farms: so does this process's.
        const Database db(use.backend().databaseUrl());
        MapTiles::setFarmSites(MapTiles::farmSites(db));
    }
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
        PlanSheetItem *sheet = loadedSheet();
        QVERIFY(sheet);
        QVERIFY(!use.findNow(QStringLiteral("planCanvas")));
        QVERIFY(use.click(QStringLiteral("Uploaded plan")));
        auto *canvas = qobject_cast<PlanCanvasItem *>(use.find(QStringLiteral("planCanvas")));
        QVERIFY(canvas);
        QVERIFY(use.waitFor([&] { return !sheet->isVisible(); }, QStringLiteral("the uploaded drawing alone")));
        QVERIFY(use.click(QStringLiteral("Generated plan")));
        QVERIFY(use.waitFor([&] { return sheet->isVisible() && !canvas->isVisible(); }, QStringLiteral("the sheet")));
        // The frame keeps the sheet's ratio: its headroom strip and the sheet fill it exactly.
        const double vh = PlanSheet::sheetHeight(sheet->aspect());
        QVERIFY(std::abs(sheet->height() - sheet->width() * (vh + 150) / 1000) < 2);
    }

    // The sheet: a click on a structure picks it, a click off every structure
    // lets go; zoomed in, a structure is still picked where it shows.
    void sheetPicksStructuresAndZooms()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        PlanSheetItem *sheet = loadedSheet();
        QVERIFY(sheet);

        const QString picked = clickAnyStructure(sheet);
        QVERIFY(!picked.isEmpty());
        QVERIFY(use.waitFor([&] { return sheet->selectedKey() == picked; }, QStringLiteral("the structure picked")));

        // The headroom strip above the sheet holds no structure: a click there lets go.
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, sheet->mapToScene(QPointF(4, 4)).toPoint());
        QVERIFY(use.waitFor([&] { return sheet->selectedKey().isEmpty(); }, QStringLiteral("the structure let go")));

        QVERIFY(!use.findNow(QStringLiteral("Zoom out")));
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(use.waitFor([&] { return sheet->zoomScale() == 2; }, QStringLiteral("twice the size")));
        const QString zoomedPick = clickAnyStructure(sheet);
        QVERIFY(!zoomedPick.isEmpty());
        QVERIFY(use.waitFor([&] { return sheet->selectedKey() == zoomedPick; },
                            QStringLiteral("the structure picked while zoomed")));
        QVERIFY(use.click(QStringLiteral("Zoom out")));
        QVERIFY(use.waitFor([&] { return sheet->zoomScale() == 1; }, QStringLiteral("the whole sheet")));
    }

    void publishedPlanZoomsAndPicksAreas()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(loadedSheet());
        QVERIFY(use.click(QStringLiteral("Uploaded plan")));
        PlanCanvasItem *canvas = loadedCanvas();
        QVERIFY(canvas);
        QVERIFY(use.waitFor([&] { return canvas->isVisible(); }, QStringLiteral("the uploaded drawing")));

        // The zoom buttons show with the plan's top and step the one zoom.
        QVERIFY(!use.findNow(QStringLiteral("Zoom out")));
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(use.waitFor([&] { return canvas->zoomScale() == 2; }, QStringLiteral("twice the size")));
        QVERIFY(use.click(QStringLiteral("Zoom out")));
        QVERIFY(use.waitFor([&] { return canvas->zoomScale() == 1; }, QStringLiteral("the whole plan")));

        // A click on an area's label picks it and shows its card; a second click lets go.
        const QVariantMap first = canvas->areas().value(0).toMap();
        const QString key = first.value(QStringLiteral("key")).toString();
        const QPointF label = canvas->labelPoint(key);
        QVERIFY(!label.isNull());
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, canvas->mapToScene(label).toPoint());
        QVERIFY(use.waitFor([&] { return canvas->selectedKey() == key; }, QStringLiteral("the area picked")));
        QVERIFY(use.scrollTo(QStringLiteral("areaCard")));
        QVERIFY(use.find(QStringLiteral("areaCard")));

        // Every chip is as wide as its name (up to the widest chip): no name is cut short.
        const QFontMetricsF nameMetrics(PlanCanvasItem::chipNameFont(QFont()));
        for (const QVariant &area : canvas->areas()) {
            const QVariantMap map = area.toMap();
            const double needed = std::min(nameMetrics.horizontalAdvance(map.value("name").toString()) + 16, 150.0);
            QVERIFY2(canvas->chipWidth(map.value("key").toString()) >= needed,
                     qPrintable(map.value("name").toString()));
        }

        // The area list below picks another area.
        // A nested area: its row in the list leads with an arrow, which the plan key's line does not.
        QVariantMap second;
        for (const QVariant &area : canvas->areas()) {
            const QVariantMap map = area.toMap();
            if (map.value(QStringLiteral("key")).toString() != key &&
                !map.value(QStringLiteral("parent_key")).toString().isEmpty())
                second = map;
        }
        QVERIFY(!second.isEmpty());
        const QString row = QStringLiteral("↳ ") + second.value(QStringLiteral("name")).toString();
        QVERIFY(use.scrollTo(row));
        QVERIFY(use.click(row));
        QVERIFY(use.waitFor([&] { return canvas->selectedKey() == second.value(QStringLiteral("key")).toString(); },
                            QStringLiteral("the listed area picked")));
        // Its row shows it picked, until it is let go. The list makes its rows
        // again whenever the areas' figures are read anew: the row is looked up
        // at each look.
        QVERIFY(holderOf(use.find(row), "highlighted"));
        const auto secondRowHighlighted = [&](bool highlighted) {
            QQuickItem *secondRow = holderOf(use.findNow(row), "highlighted");
            return secondRow && secondRow->property("highlighted").toBool() == highlighted;
        };
        QVERIFY(use.waitFor([&] { return secondRowHighlighted(true); }, QStringLiteral("its row highlighted")));
        // The floating chip holds its whole label inside its capsule.
        QQuickItem *chip = use.find(QStringLiteral("Edit ") + second.value(QStringLiteral("name")).toString());
        QVERIFY(chip);
        bool labelled = false;
        for (QQuickItem *item : chip->findChildren<QQuickItem *>()) {
            if (item->property("text").toString() != chip->property("text").toString() ||
                item->metaObject()->indexOfProperty("truncated") < 0)
                continue;
            labelled = true;
            QVERIFY(!item->property("truncated").toBool());
            const QRectF inChip = item->mapRectToItem(chip, item->boundingRect());
            QVERIFY(inChip.left() >= 0 && inChip.right() <= chip->width());
        }
        QVERIFY(labelled);
        QVERIFY(use.click(row));
        QVERIFY(
            use.waitFor([&] { return secondRowHighlighted(false); }, QStringLiteral("its row no longer highlighted")));
    }

    // The empty state's "Add plan" is the toolbar's menu: each of its items does what it says.
    void emptyStateMenuOpensEachSource()
    {
        QVERIFY(use.resize(QSize(1100, 760)));
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.waitForText(QStringLiteral("No site plan yet")));
        for (int time = 0; time < 2; ++time) {
            QQuickItem *emptyState = use.find(QStringLiteral("No site plan yet"))->parentItem();
            QVERIFY(use.click(QStringLiteral("Add plan"), emptyState));
            QVERIFY(use.click(QStringLiteral("Satellite map — tap buildings")));
            QVERIFY(use.waitForText(QStringLiteral("Mark & scan")));
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
        }
        QQuickItem *emptyState = use.find(QStringLiteral("No site plan yet"))->parentItem();
        QVERIFY(use.click(QStringLiteral("Add plan"), emptyState));
        QVERIFY(use.click(QStringLiteral("Photo library")));
        QVERIFY(use.fileDialogOpen());
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.waitFor([&] { return !use.fileDialogOpen(); }, QStringLiteral("the photo dialog closed")));
    }

    // A farm without a plan: the empty state's button opens the tap-scan screen
    // over the page; its draft comes back for review.
    void emptyFarmIsCapturedFromTheMap()
    {
        RuntimeConfig config = RuntimeConfig::current();
        config.backendUrl = QUrl(use.backend().url());
        RuntimeConfig::setCurrent(config);
        FarmMapModel::setGeocoderUrl(use.backend().url() + QStringLiteral("/functions/v1/geocode"));
        QVERIFY(use.resize(QSize(1100, 760)));
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.waitForText(QStringLiteral("No site plan yet")));
        QVERIFY(use.click(QStringLiteral("Tap buildings on map")));
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        auto *map = qobject_cast<GeoMap *>(use.find(QStringLiteral("tapScanMap")));
        QVERIFY(map);
        QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(use.waitForText(
            QStringLiteral("Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan."),
            30000));
        const auto roof = CaptureUse::greenhouseOnScreen(map);
        QVERIFY(roof);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*roof).toPoint());
        QVERIFY(use.click(QStringLiteral("Scan 1 building")));
        QVERIFY(use.waitForText(QStringLiteral("1 building saved"), 30000));
        QVERIFY(use.click(QStringLiteral("Done — review draft")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan"), 15000));
        QVERIFY(use.waitForText(QStringLiteral("Found 1 area on the satellite image. Review, adjust, then approve."),
                                15000));
        QVERIFY(use.waitForGone(QStringLiteral("No site plan yet")));
    }

    // A draft left in review (an abandoned scan) waits behind a banner over the published
    // plan, for a viewer too, who may open it but neither discard nor publish it.
    void leftoverDraftWaitsBehindTheBanner()
    {
        const QString farm =
            db().scalar(QStringLiteral("SELECT id FROM premises WHERE name = 'North Field Farm'")).toString();
        const QString leftover = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                                 "SELECT $1, organization_id, id, 'Abandoned scan', "
                                 "'{\"areas\": []}'::jsonb FROM premises WHERE id = $2"),
                  {leftover, farm});
        QVERIFY(use.signInAs(DemoUser::Viewer));
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("A draft plan is waiting for review")));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        QVERIFY(loadedSheet());
        QVERIFY(!use.findNow(QStringLiteral("New plan"))); // a viewer adds no plan
        QVERIFY(use.click(QStringLiteral("Review draft")));
        QVERIFY(use.waitForText(QStringLiteral("Someone with site-plan approval must publish this draft.")));
        QVERIFY(!use.findNow(QStringLiteral("Discard")));
        QVERIFY(!use.findNow(QStringLiteral("Approve & publish")));
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE id = $1"), {leftover});
        QVERIFY(use.signInAs(DemoUser::Owner));
    }

    // The draft under review follows what is stored: areas another device (or the
    // tap scan) added show after a refresh, and a failure of the review is shown once,
    // on the screen's one error line, until a load succeeds.
    void reviewFollowsTheStoredDraft()
    {
        const QString farm =
            db().scalar(QStringLiteral("SELECT id FROM premises WHERE name = 'Hillside Greenhouses'")).toString();
        const auto area = [](const QString &key, const QString &name, double x) {
            return QStringLiteral("{\"key\": \"%1\", \"name\": \"%2\", \"location_type\": \"shed\", "
                                  "\"parent_key\": \"\", \"confidence\": 0.9, \"shape\": {\"type\": \"polygon\", "
                                  "\"points\": [[%3, 0.2], [%4, 0.2], [%4, 0.4], [%3, 0.4]]}}")
                .arg(key, name)
                .arg(x)
                .arg(x + 0.15);
        };
        const auto addDraft = [&](const QString &areas) {
            const QString id = Database::newId();
            db().exec(
                QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                               "SELECT $1, organization_id, id, 'Tapped on the map', "
                               "jsonb_build_object('areas', $3::jsonb) FROM premises WHERE id = $2"),
                {id, farm, areas});
            return id;
        };
        const QString first = addDraft(QStringLiteral("[%1, %2]")
                                           .arg(area(QStringLiteral("a"), QStringLiteral("Shed A"), 0.1),
                                                area(QStringLiteral("b"), QStringLiteral("Shed B"), 0.4)));
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 2")));

        // Another footprint lands in the same draft; the screen is refreshed.
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                                 "(draft_data -> 'areas') || $2::jsonb) WHERE id = $1"),
                  {first, area(QStringLiteral("c"), QStringLiteral("Shed C"), 0.7)});
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 3")));
        QVERIFY(use.find(QStringLiteral("Shed C")));

        // Replaced meanwhile (a rescan that finished after all): publishing is refused
        // and said once; the next good load takes the line away.
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE id = $1"), {first});
        addDraft(QStringLiteral("[%1]").arg(area(QStringLiteral("a"), QStringLiteral("Shed D"), 0.1)));
        QVERIFY(use.scrollTo(QStringLiteral("Approve & publish")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        const QString refused = QStringLiteral("This draft is no longer under review. Reload the site plan.");
        QVERIFY(use.waitForText(refused));
        QCOMPARE(textsShown(refused), 1);
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.waitForText(QStringLiteral("Shed D")));
        QVERIFY(use.waitForGone(refused));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 1")));
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1 "
                                 "AND status = 'in_review'"),
                  {farm});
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
        QVERIFY(loadedSheet());
        use.settle();
        QVERIFY(use.fits());
        use.grab(QStringLiteral("published"));
    }

    // The upload menu offers the map, a photo and a file; a chosen drawing is read into a draft.
    void uploadMenuReadsAChosenDrawing()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(loadedSheet());

        // The map item opens the tap-scan screen, which Cancel closes again.
        QVERIFY(use.click(QStringLiteral("New plan")));
        QVERIFY(use.click(QStringLiteral("Satellite map — tap buildings")));
        QVERIFY(use.waitForText(QStringLiteral("Mark & scan")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("yard-plan.png"));
        QImage drawing(1200, 900, QImage::Format_RGB32);
        drawing.fill(Qt::white);
        {
            QPainter painter(&drawing);
            painter.setPen(QPen(Qt::black, 6));
            painter.drawRect(100, 120, 440, 300);
            painter.drawRect(660, 120, 440, 300);
            QFont font = painter.font();
            font.setPixelSize(40);
            painter.setFont(font);
            painter.drawText(QRect(100, 120, 440, 300), Qt::AlignCenter, QStringLiteral("Greenhouse 1"));
            painter.drawText(QRect(660, 120, 440, 300), Qt::AlignCenter, QStringLiteral("Drying room"));
        }
        QVERIFY(drawing.save(path));

        QVERIFY(use.click(QStringLiteral("New plan")));
        QVERIFY(use.find(QStringLiteral("Photo library")));
        QVERIFY(use.click(QStringLiteral("Files (PDF or image)")));
        QVERIFY(use.chooseFile(path));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^Read \\d+ areas? from the drawing")), nullptr, 60000));

        // Rescanned from the draft review: asked first, then the draft is replaced and the
        // one notice line says so.
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Rescan \\(\\d left\\)$"))));
        QVERIFY(use.waitForText(QStringLiteral("Rescan this plan?")));
        QVERIFY(use.click(QStringLiteral("Rescan")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^Rescan complete")), nullptr, 60000));
        QVERIFY(!showsNow(QRegularExpression(QStringLiteral("^Read \\d+ areas? from the drawing"))));

        // Published: the result replaces the reading's notice, the plan comes back with its key.
        QVERIFY(use.scrollTo(QStringLiteral("Approve & publish")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^Published v2: ")), nullptr, 30000));
        QVERIFY(!showsNow(QRegularExpression(QStringLiteral("^Rescan complete"))));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        QVERIFY(use.scrollTo(QStringLiteral("publishedKey")));
        QVERIFY(use.find(QStringLiteral("publishedKey"))->isVisible());
    }

    // Under the published plan: a rescan starts at once, "Upload new plan" opens the one menu.
    void publishedPlanRescansAndUploadsAnew()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(loadedSheet());
        QVERIFY(use.scrollTo(QStringLiteral("Upload new plan")));
        QVERIFY(use.click(QStringLiteral("Upload new plan")));
        QVERIFY(use.click(QStringLiteral("Satellite map — tap buildings")));
        QVERIFY(use.waitForText(QStringLiteral("Mark & scan")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));

        // Twice: each rescan opens its draft at once; discarded (asked first), the published
        // plan is back without the rescan's notice, one rescan fewer, until none is left.
        const QRegularExpression rescanButton(QStringLiteral("^Rescan \\((\\d) left\\)$"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(rescanButton));
            QVERIFY(!use.findNow(QStringLiteral("Rescan this plan?")));
            QVERIFY(use.find(QRegularExpression(QStringLiteral("^Rescan complete")), nullptr, 60000));
            QVERIFY(use.waitForText(QStringLiteral("Approve & publish")));
            QVERIFY(use.scrollTo(QStringLiteral("Discard")));
            QVERIFY(use.click(QStringLiteral("Discard")));
            QVERIFY(use.waitForText(QStringLiteral("Discard this draft?")));
            QVERIFY(use.click(QStringLiteral("Discard")));
            QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
            QVERIFY(use.waitFor([&] { return !showsNow(QRegularExpression(QStringLiteral("^Rescan complete"))); },
                                QStringLiteral("the rescan's notice gone with its draft")));
            QVERIFY(use.waitFor(
                [&] {
                    return showsNow(rescanButton) ||
                           use.findNow(QStringLiteral("No rescans left — upload a new plan to replace this one."));
                },
                QStringLiteral("the quota under the plan")));
        }

        // Another farm's screen carries nothing of this one's.
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.waitFor([&] { return !use.readingNow(); }, QStringLiteral("the farm's plan read")));
        QVERIFY(!use.findNow(QStringLiteral("Generated plan")));
        QVERIFY(!showsNow(QRegularExpression(QStringLiteral("^(Rescan complete|Published v)"))));

        // A viewer sees the plan and picks its areas, but is offered nothing that changes it.
        QVERIFY(use.signInAs(DemoUser::Viewer));
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        PlanSheetItem *sheet = loadedSheet();
        QVERIFY(sheet);
        const QString picked = clickAnyStructure(sheet);
        QVERIFY(!picked.isEmpty());
        QVERIFY(use.waitFor([&] { return sheet->selectedKey() == picked; }, QStringLiteral("the structure picked")));
        QVERIFY(use.find(QStringLiteral("areaCard")));
        for (const QString &offer : {QStringLiteral("New plan"), QStringLiteral("Upload new plan"),
                                     QStringLiteral("Edit plan — move or resize areas")})
            QVERIFY2(!use.findNow(offer), qPrintable(offer));
        QVERIFY(!showsNow(QRegularExpression(QStringLiteral("^Edit "))));
        QVERIFY(!showsNow(rescanButton));
        QVERIFY(use.signInAs(DemoUser::Owner));
    }
};

TL_TEST_MAIN(TestSitePlanUse)
#include "tst_siteplanuse.moc"
