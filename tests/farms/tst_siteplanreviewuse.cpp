#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>

// A site plan draft reviewed as a manager does it against the demo farm: areas renamed,
// retyped and nested, one added and removed, an outline turned and stretched in the
// geometry editor, the plan published and another draft discarded once the question was
// answered; the review read at a narrow and a wide window. The owner may publish.
class TestSitePlanReviewUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QString m_farm, m_org;

    Database db() { return Database(use.backend().databaseUrl()); }

    QString addDraft()
    {
        const auto area = [](const char *key, const char *name, const char *type, const char *parent, double x) {
            return QJsonObject{
                {"key", key},
                {"name", name},
                {"location_type", type},
                {"parent_key", parent},
                {"confidence", 0.62},
                {"shape", QJsonObject{{"type", "polygon"},
                                      {"points", QJsonArray{QJsonArray{x, 0.2}, QJsonArray{x + 0.2, 0.2},
                                                            QJsonArray{x + 0.2, 0.4}, QJsonArray{x, 0.4}}}}}};
        };
        const QString source = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path) "
                                 "VALUES ($1, $2, $3, $4)"),
                  {source, m_org, m_farm, QStringLiteral("org/%1/%2/siteplan-test.jpg").arg(m_org, m_farm)});
        const QJsonObject data{{"areas", QJsonArray{area("shop", "Packing Shop", "shed", "", 0.1),
                                                    area("cure", "Cure Room 2", "drying_room", "", 0.5)}},
                               {"source_id", source},
                               {"summary", "Two buildings east of the field."},
                               {"plan_confidence", 0.55},
                               {"geo", QJsonObject{{"width_m", 120}, {"height_m", 90}}}};
        const QString id = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, source_id, title, "
                                 "draft_data) VALUES ($1, $2, $3, $4, 'From the test', $5::jsonb)"),
                  {id, m_org, m_farm, source, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
        return id;
    }
    // How many texts shown now read `text`. A component that holds its words (a chip,
    // an error line) is named by them as well as its text item; each counts once.
    int textsShown(const QString &text) const
    {
        const QList<QQuickItem *> named = use.findAllNow(text);
        return int(std::count_if(named.cbegin(), named.cend(),
                                 [](const QQuickItem *item) { return item->inherits("QQuickText"); }));
    }

    // The area list's row of `name`: the key card above it may name the area too.
    bool clickRow(const QString &name)
    {
        // Looked up again when the list is laid out anew before the click.
        return use.clickFound(
            [&]() -> QQuickItem * {
                const QList<QQuickItem *> shown = use.findAllNow(name);
                return shown.isEmpty() ? nullptr : shown.last();
            },
            QStringLiteral("The row ") + name);
    }
    QQuickItem *page() const { return use.findType(QStringLiteral("SitePlanDraftReviewPage")); }
    bool show(const QString &draftId)
    {
        QQuickItem *p = page();
        if (!p)
            return false;
        p->setProperty("draftId", draftId);
        return use.waitFor(
                   [&] {
                       auto *review = page() ? page()->property("review").value<QObject *>() : nullptr;
                       return review && review->property("draftId").toString() == draftId;
                   },
                   // Read, signed and fetched by a debug backend beside other suites: room for a busy machine.
                   QStringLiteral("the draft loaded"), 30000) &&
               use.waitForText(QStringLiteral("Two buildings east of the field."));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use.startScreen(DemoUser::Owner, QStringLiteral("SitePlanDraftReviewPage"), {}, QSize(1100, 2200)));
        m_farm = db().scalar(QStringLiteral("SELECT id FROM premises WHERE name = 'North Field Farm'")).toString();
        m_org = db().scalar(QStringLiteral("SELECT organization_id FROM premises WHERE id = $1"), {m_farm}).toString();
        QQuickItem *p = page();
        QVERIFY(p);
        p->setProperty("premisesId", m_farm);
        p->setProperty("premisesName", QStringLiteral("North Field Farm"));
    }
    void cleanup() { use.cleanup(); }

    void reviewsAndPublishes()
    {
        QVERIFY(show(addDraft()));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 2")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("low overall confidence \\(55%\\)"))));

        // The cure room goes inside the packing shop, renamed, as a drying rack.
        QVERIFY(clickRow(QStringLiteral("Cure Room 2")));
        QVERIFY(use.waitForText(QStringLiteral("EDIT AREA")));
        QVERIFY(use.type(QStringLiteral("Area name"), QStringLiteral("Cure Room 2 North")));
        QVERIFY(use.click(QStringLiteral("Inside")));
        QVERIFY(use.click(QStringLiteral("Packing Shop")));
        QVERIFY(use.waitForText(QStringLiteral("↳ Cure Room 2 North")));
        QVERIFY(use.click(QStringLiteral("Type")));
        QVERIFY(use.click(QStringLiteral("Drying Rack")));
        QVERIFY(use.click(QStringLiteral("Higher")));
        QVERIFY(use.waitForText(QStringLiteral("7 ft")));

        use.grab(QStringLiteral("draft-review"));
        // Added and removed again.
        QVERIFY(use.click(QStringLiteral("Add area")));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 3")));
        QVERIFY(use.click(QStringLiteral("Remove")));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 2")));

        // The packing shop is turned and stretched in the geometry editor.
        QVERIFY(clickRow(QStringLiteral("Packing Shop")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Move, rotate & resize on map"))));
        QVERIFY(use.waitForText(QStringLiteral("Drag to move · pins to resize · knob to rotate")));
        QVERIFY(use.waitForText(QStringLiteral("0°")));
        use.grab(QStringLiteral("geometry-editor"));
        QVERIFY(use.click(QStringLiteral("Rotate right 5 degrees")));
        QVERIFY(use.waitForText(QStringLiteral("5°")));
        QVERIFY(use.click(QStringLiteral("Longer")));
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(use.click(QStringLiteral("Remove area")));
        QVERIFY(use.waitForText(QStringLiteral("Remove this area from the draft?")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Rotate right 5 degrees")));

        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("This creates or updates 2 areas .* North Field Farm"))));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Published v2: 2 new spaces, 0 linked.")));
        QCOMPARE(db().scalar(QStringLiteral("SELECT p.name FROM locations l JOIN locations p ON p.id = l.parent_id "
                                            "WHERE l.name = 'Cure Room 2 North' AND l.premises_id = $1"),
                             {m_farm})
                     .toString(),
                 QStringLiteral("Packing Shop"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT (plan_data->'areas'->0->'scene3d'->>'orientation_deg')::float8 "
                                            "FROM site_plan_versions WHERE premises_id = $1 AND version_number = 2"),
                             {m_farm})
                     .toDouble(),
                 5.0);
    }

    // What another device writes between this device's save and its publish is not
    // published: the publish is refused, the review shows the stored draft and says
    // what changed, and the next approval publishes what was seen.
    void publishesOnlyWhatWasReviewed()
    {
        const QString id = addDraft();
        QVERIFY(show(id));
        // The other device writes right after this one's save lands.
        db().exec(QStringLiteral(
            "CREATE FUNCTION public.tl_test_race_room() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF pg_trigger_depth() = 1 AND NOT NEW.draft_data::text LIKE '%Race Room%' THEN "
            "UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', (draft_data -> 'areas') || "
            "'[{\"key\": \"race\", \"name\": \"Race Room\", \"location_type\": \"shed\", "
            "\"shape\": {\"type\": \"polygon\", \"points\": [[0.7, 0.7], [0.8, 0.7], [0.8, 0.8]]}}]'::jsonb) "
            "WHERE id = NEW.id; END IF; RETURN NULL; END $$"));
        db().exec(QStringLiteral("CREATE TRIGGER race_room AFTER UPDATE ON site_plan_drafts FOR EACH ROW "
                                 "WHEN (current_user = 'authenticated') EXECUTE FUNCTION public.tl_test_race_room()"));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("This draft was changed on another device meanwhile: 1 area added, 0 "
                                               "removed, 0 changed. Your own changes are kept; check the plan and "
                                               "try again.")));
        db().exec(QStringLiteral("DROP TRIGGER race_room ON site_plan_drafts"));
        db().exec(QStringLiteral("DROP FUNCTION public.tl_test_race_room()"));
        QVERIFY(use.waitForText(QStringLiteral("AREAS · 3")));
        QVERIFY(use.find(QStringLiteral("Race Room")));
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE draft_id = $1"), {id}).toInt(),
            0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM locations WHERE name = 'Race Room'")).toInt(), 0);

        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
        QVERIFY(use.click(QStringLiteral("Approve & publish")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^Published v\\d+: "))));
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM locations WHERE name = 'Race Room'")).toInt(), 1);
    }

    // Two areas of one name would be one space: the list marks both and publishing
    // waits until each has its own name.
    void sharedNamesHoldPublishing()
    {
        const QString id = addDraft();
        QVERIFY(show(id));
        QVERIFY(clickRow(QStringLiteral("Cure Room 2")));
        QVERIFY(use.waitForText(QStringLiteral("EDIT AREA")));
        QVERIFY(use.type(QStringLiteral("Area name"), QStringLiteral("packing shop ")));
        const QString held =
            QStringLiteral("Two areas are named \"Packing Shop\". Give each area its own name before publishing.");
        QVERIFY(use.waitForText(held));
        QCOMPARE(textsShown(QStringLiteral("Same name twice")), 2);
        QVERIFY(!use.findNow(QStringLiteral("Approve & publish"))); // shown, not enabled
        QVERIFY(use.type(QStringLiteral("Area name"), QStringLiteral("Cure Room 3")));
        QVERIFY(use.waitForGone(held));
        QVERIFY(use.findAllNow(QStringLiteral("Same name twice")).isEmpty());
        QVERIFY(use.find(QStringLiteral("Approve & publish")));
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE draft_id = $1"), {id}).toInt(),
            0);
    }

    // The plan's own controls stay its own: a long name in the key ends inside the
    // card, and a click on the zoom-out button while it is off (fully zoomed out)
    // does not reach the area under it.
    void planControlsStayInPlace()
    {
        QVERIFY(show(addDraft()));
        QVERIFY(clickRow(QStringLiteral("Packing Shop")));
        QVERIFY(use.waitForText(QStringLiteral("EDIT AREA")));
        const QString longName = QStringLiteral("Packing Shop and Loading Dock with the Long Covered Walkway to the "
                                                "North Greenhouses and the Staff Parking");
        QVERIFY(use.type(QStringLiteral("Area name"), longName));
        QQuickItem *key = use.find(QStringLiteral("draftKey"));
        QVERIFY(key);
        QVERIFY(use.resize(QSize(480, 2200)));
        use.settle();
        QQuickItem *keyName = nullptr;
        for (QQuickItem *item : use.findAllNow(longName, key))
            keyName = item;
        QVERIFY(keyName);
        const QRectF inKey = keyName->mapRectToItem(key, QRectF(0, 0, keyName->width(), keyName->height()));
        QVERIFY2(inKey.right() <= key->width() + 0.5,
                 qPrintable(QStringLiteral("%1 past %2").arg(inKey.right()).arg(key->width())));
        QVERIFY(use.resize(QSize(1100, 2200)));

        auto *review = page()->property("review").value<QObject *>();
        QVERIFY(review);
        QCOMPARE(review->property("selectedKey").toString(), QStringLiteral("shop"));
        QQuickItem *plan = use.find(QStringLiteral("draftPlan"));
        QVERIFY(plan);
        auto *zoomOut = plan->findChild<QQuickItem *>(QStringLiteral("zoomOutButton"));
        QVERIFY(zoomOut && zoomOut->isVisible() && !zoomOut->isEnabled());
        const QPointF at = zoomOut->mapToScene(QPointF(zoomOut->width() / 2, zoomOut->height() / 2));
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, at.toPoint());
        use.settle();
        QCOMPARE(review->property("selectedKey").toString(), QStringLiteral("shop"));
    }

    void discards()
    {
        const QString id = addDraft();
        QVERIFY(show(id));
        // Asked first; declining keeps the draft.
        QVERIFY(use.click(QStringLiteral("Discard")));
        QVERIFY(use.waitForText(QStringLiteral("Discard this draft?")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Discard this draft?")));
        QCOMPARE(db().scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {id}).toString(),
                 QStringLiteral("in_review"));
        QVERIFY(use.click(QStringLiteral("Discard")));
        QVERIFY(use.waitForText(QStringLiteral("Discard this draft?")));
        QVERIFY(use.click(QStringLiteral("Discard")));
        QVERIFY(use.waitFor(
            [&] {
                return db().scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {id})
                           .toString() == u"discarded";
            },
            QStringLiteral("the draft discarded")));
    }

    // A long area name elides in the geometry editor's tool panel instead of
    // stretching the panel over the zoom buttons.
    void aLongNameLeavesTheZoomButtonsClear()
    {
        const QString name = QStringLiteral("Packing Shop and Trim Room Annex, North Side, Behind the Loading Dock");
        QVERIFY(show(addDraft()));
        QVERIFY(use.resize(QSize(700, 2200)));
        const auto restore = qScopeGuard([this] { use.resize(QSize(1100, 2200)); });
        QVERIFY(clickRow(QStringLiteral("Packing Shop")));
        QVERIFY(use.waitForText(QStringLiteral("EDIT AREA")));
        QVERIFY(use.type(QStringLiteral("Area name"), name));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^Move, rotate & resize on map"))));
        QVERIFY(use.waitForText(QStringLiteral("Drag to move · pins to resize · knob to rotate")));
        QQuickItem *panel = use.find(QStringLiteral("geometryToolPanel"));
        QQuickItem *zoom = use.find(QStringLiteral("geometryZoomCluster"));
        QVERIFY(panel && zoom);
        const QRectF panelRect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        const QRectF zoomRect = zoom->mapRectToScene(QRectF(0, 0, zoom->width(), zoom->height()));
        use.grab(QStringLiteral("long-name"));
        QVERIFY2(!panelRect.intersects(zoomRect), "the tool panel covers the zoom buttons");
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(use.click(QStringLiteral("Zoom out")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("geometryToolPanel")));
    }

    void fitsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 480;
        QTest::newRow("wide") << 1920;
    }
    void fitsTheWindow()
    {
        QFETCH(int, width);
        QVERIFY(show(addDraft()));
        QVERIFY(use.resize(QSize(width, 2200)));
        QVERIFY(clickRow(QStringLiteral("Packing Shop")));
        QVERIFY(use.waitForText(QStringLiteral("EDIT AREA")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestSitePlanReviewUse)
#include "tst_siteplanreviewuse.moc"
