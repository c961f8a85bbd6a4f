#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "SitePlan/SitePlanAreaGeometryEditorModel.h"
#include "SitePlan/SitePlanDraftReviewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "models/Scene3DSpec.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The review of a site plan draft against the local backend: what publishing, discarding and
// revising send is what the tables then hold, refusals reach the error line, and the geometry
// editor's edits reach the draft that is published.
class TestSitePlanReview : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_manager;
    OrgFixture::Member m_viewer;
    QString m_farm;

    Database &db() { return m_backend.database(); }
    QJsonValue scalar(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params); }

    // A draft under review made in SQL, as the plan reader leaves one.
    QString addDraft(const QJsonObject &data)
    {
        const QString id = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                                 "VALUES ($1, $2, $3, 'Read from upload', $4::jsonb)"),
                  {id, m_manager.orgId, m_farm, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
        return id;
    }
    static QJsonObject area(const QString &key, const QString &name, const QString &type, const QString &parent,
                            double x)
    {
        return {{"key", key},
                {"name", name},
                {"location_type", type},
                {"parent_key", parent},
                {"confidence", 0.8},
                {"shape", QJsonObject{{"type", "polygon"},
                                      {"points", QJsonArray{QJsonArray{x, 0.1}, QJsonArray{x + 0.2, 0.1},
                                                            QJsonArray{x + 0.2, 0.2}, QJsonArray{x, 0.2}}}}}};
    }
    // The farm's newest published version, as the screen hands it to a revision.
    QJsonObject newestVersion()
    {
        return QJsonDocument::fromJson(
                   scalar(QStringLiteral("SELECT json_build_object('id', id, 'version_number', version_number, "
                                         "'plan_data', plan_data)::text FROM site_plan_versions WHERE premises_id = "
                                         "$1 ORDER BY version_number DESC LIMIT 1"),
                          {m_farm})
                       .toString()
                       .toUtf8())
            .object();
    }
    std::unique_ptr<SitePlanDraftReviewModel> reviewOf(const QString &draftId)
    {
        auto review = std::make_unique<SitePlanDraftReviewModel>();
        review->setPremisesId(m_farm);
        review->setPremisesName(QStringLiteral("North Field"));
        review->loadDraft(draftId);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(review->hasDraft() && !review->busy(), 20000); }();
        return review;
    }
    void signInAs(const OrgFixture::Member &who)
    {
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(who.email, who.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Database &d = m_backend.database();
            m_manager =
                OrgFixture::addOrganization(d, QStringLiteral("Rosa"),
                                            {QStringLiteral("siteplans.read"), QStringLiteral("siteplans.create"),
                                             QStringLiteral("siteplans.update"), QStringLiteral("siteplans.approve"),
                                             QStringLiteral("locations.read")});
            m_viewer = OrgFixture::addMember(d, m_manager.orgId, QStringLiteral("Vic"),
                                             {QStringLiteral("siteplans.read")}, QStringLiteral("Plan viewer"));
            m_farm = OrgFixture::addFarm(d, m_manager.orgId, QStringLiteral("North Field"));
            d.exec(QStringLiteral("INSERT INTO locations (organization_id, premises_id, name, location_type) "
                                  "VALUES ($1, $2, 'Barn', 'shed')"),
                   {m_manager.orgId, m_farm});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        signInAs(m_manager);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // Edits made in the review, the sizes in feet and a moved outline are saved with the
    // areas, then the draft is published: three levels of spaces, the barn linked by name.
    void publishesTheReviewedAreas()
    {
        const QString draftId = addDraft({{"areas", QJsonArray{area("bench", "Bench", "drying_rack", "room", 0.5),
                                                               area("room", "Cure room", "drying_room", "barn", 0.3),
                                                               area("barn", "Barn", "shed", "", 0.1)}},
                                          {"summary", "Three buildings"},
                                          {"plan_confidence", 0.5},
                                          {"geo", QJsonObject{{"width_m", 100}, {"height_m", 50}}},
                                          {"notes_used", QJsonArray{"scale bar"}}});
        auto review = reviewOf(draftId);
        QCOMPARE(review->areaCount(), 3);
        QVERIFY(review->warningText().startsWith(QStringLiteral("This extraction has low overall confidence (50%).")));
        QCOMPARE(review->areaRows().at(0).toMap().value("title").toString(), QStringLiteral("↳ Bench"));
        QVERIFY(review->canAddArea() && review->canEditDraft() && review->canPublish());

        review->addDraftArea();
        QCOMPARE(review->selectedIndex(), 3);
        review->setAreaName(3, QStringLiteral("Tool shed"));
        review->setAreaType(3, QStringLiteral("storage_area"));
        // The key card groups the areas as edited here, not as they were read.
        QStringList keyNames;
        for (const QVariant &row : review->planKey())
            keyNames.append(row.toMap().value("name").toString());
        QCOMPARE(keyNames, (QStringList{"Barn", "Bench", "Cure room", "Tool shed"}));
        QCOMPARE(review->planNotes(), QStringList{"scale bar"});
        review->stepFloors(3, +1);
        // A stepped hint starts from the type's look and becomes the person's own.
        const PlanArea shed = review->draftAreas().at(3);
        QCOMPARE(shed.scene3d->source, QStringLiteral("user"));
        QCOMPARE(*shed.scene3d->floors, Scene3DSpec::resolve(shed.location_type, std::nullopt).floors + 1);
        QVERIFY(!shed.scene3d->height_ft);
        // The bench may not hold the cure room that holds it.
        review->setSelectedKey(QStringLiteral("room"));
        QStringList offered;
        for (const QVariant &o : review->parentOptions())
            offered.append(o.toMap().value("value").toString());
        QCOMPARE(offered, (QStringList{"", "barn", review->draftAreas().at(3).key}));
        review->setAreaParent(1, QStringLiteral("bench"));
        QCOMPARE(review->draftAreas().at(1).parent_key, QStringLiteral("barn"));

        // The geometry editor moves the barn; its edit comes back into the review.
        SitePlanAreaGeometryEditorModel editor;
        editor.setAreasJson(review->areasJson());
        editor.setAreaKey(QStringLiteral("barn"));
        editor.setCanvasWidth(1000);
        editor.setCanvasHeight(500);
        connect(&editor, &SitePlanAreaGeometryEditorModel::areasEdited, review.get(),
                &SitePlanDraftReviewModel::replaceAreas);
        QVERIFY(editor.beginDrag(QPointF(200, 75)));
        editor.dragTo(QPointF(200, 75), QPointF(250, 75));
        editor.endDrag();
        QCOMPARE(review->draftAreas().at(2).shape.points.at(0).at(0), 0.15);

        QSignalSpy closed(review.get(), &SitePlanDraftReviewModel::draftClosed);
        review->approveDraft();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
        QCOMPARE(review->errorText(), QString());
        QCOMPARE(review->notice(), QStringLiteral("Published v1: 3 new spaces, 1 linked."));
        QVERIFY(!review->hasDraft());
        QCOMPARE(review->phase(), QStringLiteral("idle"));

        QCOMPARE(scalar(QStringLiteral("SELECT string_agg(l.name || '<' || coalesce(p.name, '-'), ',' ORDER BY l.name) "
                                       "FROM locations l LEFT JOIN locations p ON p.id = l.parent_id "
                                       "WHERE l.premises_id = $1"),
                        {m_farm})
                     .toString(),
                 QStringLiteral("Barn<-,Bench<Cure room,Cure room<Barn,Tool shed<-"));
        const QJsonObject plan =
            QJsonDocument::fromJson(scalar(QStringLiteral("SELECT plan_data::text FROM site_plan_versions "
                                                          "WHERE draft_id = $1"),
                                           {draftId})
                                        .toString()
                                        .toUtf8())
                .object();
        QCOMPARE(plan.value("notes_used").toArray(), QJsonArray{"scale bar"});
        // The draft had no legend: the one grouped from the reviewed areas is saved with it.
        QStringList legend;
        for (const QJsonValue &entry : plan.value("key").toArray())
            legend.append(entry.toObject().value("name").toString() + u'/' +
                          entry.toObject().value("location_type").toString());
        QCOMPARE(legend,
                 (QStringList{"Barn/shed", "Bench/drying_rack", "Cure room/drying_room", "Tool shed/storage_area"}));
        const QJsonObject barn = plan.value("areas").toArray().at(2).toObject();
        QCOMPARE(barn.value("scene3d").toObject().value("length_ft").toDouble(), 49.2);
        QCOMPARE(barn.value("scene3d").toObject().value("width_ft").toDouble(), 24.6);
        QCOMPARE(barn.value("shape").toObject().value("points").toArray().at(0).toArray().at(0).toDouble(), 0.15);
        QCOMPARE(plan.value("areas").toArray().at(3).toObject().value("scene3d").toObject().value("floors").toInt(), 2);
    }

    // A revision copies the published plan into a new draft under review, opens the editor
    // on the area asked for, and publishing it links every space.
    void revisesThePublishedPlan()
    {
        const QJsonObject row = newestVersion();
        SitePlanDraftReviewModel review;
        review.setPremisesId(m_farm);
        QSignalSpy editor(&review, &SitePlanDraftReviewModel::geometryEditorRequested);
        review.startRevision(row.toVariantMap(), QStringLiteral("room"));
        QTRY_VERIFY_WITH_TIMEOUT(review.hasDraft() && !review.revising(), 20000);
        QCOMPARE(review.errorText(), QString());
        QCOMPARE(editor.size(), 1);
        QCOMPARE(review.selectedKey(), QStringLiteral("room"));
        QVERIFY(review.notice().startsWith(QStringLiteral("Editing a copy of the published plan.")));
        QCOMPARE(scalar(QStringLiteral("SELECT title || '/' || status FROM site_plan_drafts WHERE id = $1"),
                        {review.draftId()})
                     .toString(),
                 QStringLiteral("Revision of v1/in_review"));

        QSignalSpy closed(&review, &SitePlanDraftReviewModel::draftClosed);
        review.approveDraft();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
        QCOMPARE(review.notice(), QStringLiteral("Published v2: 0 new spaces, 4 linked."));
    }

    // A revision discarded unpublished leaves no word of it: the line that said a copy was
    // being edited is cleared with it, so the published plan comes back without it.
    void discardingARevisionClearsItsNotice()
    {
        SitePlanDraftReviewModel review;
        review.setPremisesId(m_farm);
        review.startRevision(newestVersion().toVariantMap());
        QTRY_VERIFY_WITH_TIMEOUT(review.hasDraft() && !review.revising(), 20000);
        QVERIFY(review.notice().startsWith(QStringLiteral("Editing a copy of the published plan.")));
        const QString draftId = review.draftId();
        QSignalSpy notices(&review, &SitePlanDraftReviewModel::noticeChanged);
        QSignalSpy closed(&review, &SitePlanDraftReviewModel::draftClosed);
        review.discardDraft();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
        QCOMPARE(review.errorText(), QString());
        QCOMPARE(review.notice(), QString());
        QVERIFY(!notices.isEmpty()); // the screen's one notice line follows this signal
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {draftId}).toString(),
                 QStringLiteral("discarded"));
    }

    // Discarding takes the draft out of review; publishing it afterwards is refused with a sentence.
    void discardsAndRefuses()
    {
        const QString draftId = addDraft({{"areas", QJsonArray{area("a", "Hut", "shed", "", 0.1)}}});
        auto review = reviewOf(draftId);
        auto stale = reviewOf(draftId);
        QSignalSpy closed(review.get(), &SitePlanDraftReviewModel::draftClosed);
        review->discardDraft();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
        QVERIFY(!review->hasDraft());
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {draftId}).toString(),
                 QStringLiteral("discarded"));

        // Another window still shows it: its save is refused and nothing is published.
        stale->approveDraft();
        QTRY_VERIFY_WITH_TIMEOUT(!stale->errorText().isEmpty() && !stale->busy(), 20000);
        QCOMPARE(stale->errorText(), QStringLiteral("This draft is no longer under review. Reload the site plan."));
        QVERIFY(stale->hasDraft());
        QCOMPARE(stale->phase(), QStringLiteral("idle"));
        QCOMPARE(
            scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE draft_id = $1"), {draftId}).toInt(),
            0);
    }

    // A draft discarded on another device and read again by id (its revision moved on
    // with the discard) takes none of the reviewer's edits: only a draft under review does.
    void editsGoIntoNoDraftDiscardedElsewhere()
    {
        const QString draftId = addDraft({{"areas", QJsonArray{area("h", "Hut", "shed", "", 0.1)}}});
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE id = $1"), {draftId});
        const auto before = [&](const QString &column) {
            return scalar(QStringLiteral("SELECT %1::text FROM site_plan_drafts WHERE id = $1").arg(column), {draftId})
                .toString();
        };
        const QString data = before(QStringLiteral("draft_data"));
        const QString revision = before(QStringLiteral("revision"));
        auto review = reviewOf(draftId);
        review->setAreaName(0, QStringLiteral("Pump house"));
        review->approveDraft();
        QTRY_VERIFY_WITH_TIMEOUT(!review->errorText().isEmpty() && !review->busy(), 20000);
        QCOMPARE(review->errorText(), QStringLiteral("This draft is no longer under review. Reload the site plan."));
        QCOMPARE(before(QStringLiteral("draft_data")), data);
        QCOMPARE(before(QStringLiteral("revision")), revision);
        QCOMPARE(before(QStringLiteral("status")), QStringLiteral("discarded"));
    }

    // A footprint tapped into the draft from another device after the review read it is
    // neither overwritten nor published unseen: the review shows it beside the reviewer's
    // own edits, says what changed, and the next approval publishes both.
    void approvingAfterAnotherDeviceChangedTheDraftPublishesNothing()
    {
        const QString draftId = addDraft(
            {{"areas", QJsonArray{area("p", "Pump house", "shed", "", 0.1), area("k", "Kiln", "drying_room", "", 0.4)}},
             {"summary", "Two buildings"}});
        auto review = reviewOf(draftId);
        review->setAreaName(0, QStringLiteral("Well house"));
        // The other device: a tapped footprint appended, as the tapping procedure does.
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                                 "draft_data->'areas' || jsonb_build_array($2::jsonb)) WHERE id = $1"),
                  {draftId, QString::fromUtf8(QJsonDocument(area("tap-1", "Tapped roof", "greenhouse", "", 0.7))
                                                  .toJson(QJsonDocument::Compact))});

        QSignalSpy closed(review.get(), &SitePlanDraftReviewModel::draftClosed);
        review->approveDraft();
        QTRY_VERIFY_WITH_TIMEOUT(review->notice().contains(QStringLiteral("another device")) && !review->busy(), 20000);
        QCOMPARE(review->notice(),
                 QStringLiteral("This draft was changed on another device meanwhile: 1 area added, 0 removed, 0 "
                                "changed. Your own changes are kept; check the plan and try again."));
        QCOMPARE(review->errorText(), QString());
        QCOMPARE(review->phase(), QStringLiteral("idle"));
        QCOMPARE(closed.size(), 0);
        QVERIFY(review->hasDraft());
        QStringList names;
        for (const PlanArea &a : review->draftAreas())
            names.append(a.name);
        QCOMPARE(names, (QStringList{"Well house", "Kiln", "Tapped roof"}));
        QCOMPARE(
            scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE draft_id = $1"), {draftId}).toInt(),
            0);
        QCOMPARE(scalar(QStringLiteral("SELECT jsonb_array_length(draft_data->'areas') FROM site_plan_drafts "
                                       "WHERE id = $1"),
                        {draftId})
                     .toInt(),
                 3);

        review->approveDraft();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
        QCOMPARE(review->errorText(), QString());
        QVERIFY(review->notice().startsWith(QStringLiteral("Published v")));
        QCOMPARE(scalar(QStringLiteral("SELECT string_agg(a->>'name', ',') FROM site_plan_versions v, "
                                       "jsonb_array_elements(v.plan_data->'areas') a WHERE v.draft_id = $1"),
                        {draftId})
                     .toString(),
                 QStringLiteral("Well house,Kiln,Tapped roof"));
        // What the reader wrote besides the areas stays.
        QCOMPARE(scalar(QStringLiteral("SELECT plan_data->>'summary' FROM site_plan_versions WHERE draft_id = $1"),
                        {draftId})
                     .toString(),
                 QStringLiteral("Two buildings"));
    }

    // A viewer is offered neither edits (which could never be kept) nor publishing;
    // an edit asked for anyway changes nothing, and a publish sent anyway reaches
    // the error line with the draft as it was.
    void aViewerCannotPublish()
    {
        const QString draftId = addDraft({{"areas", QJsonArray{area("a", "Hut", "shed", "", 0.1)}}});
        signInAs(m_viewer);
        auto review = reviewOf(draftId);
        QVERIFY(!review->canEditDraft());
        QVERIFY(!review->canAddArea());
        QVERIFY(!review->canDiscard());
        QVERIFY(!review->canPublish());
        review->setAreaName(0, QStringLiteral("Renamed"));
        review->addDraftArea();
        QCOMPARE(review->draftAreas().size(), 1);
        QCOMPARE(review->draftAreas().at(0).name, QStringLiteral("Hut"));
        review->approveDraft();
        QTRY_VERIFY_WITH_TIMEOUT(!review->errorText().isEmpty() && !review->busy(), 20000);
        QVERIFY(review->hasDraft());
        QCOMPARE(review->draftAreas().at(0).name, QStringLiteral("Hut"));
        QCOMPARE(scalar(QStringLiteral("SELECT draft_data->'areas'->0->>'name' FROM site_plan_drafts WHERE id = $1"),
                        {draftId})
                     .toString(),
                 QStringLiteral("Hut"));
        signInAs(m_manager);
    }
};

TL_TEST_MAIN(TestSitePlanReview)
#include "tst_siteplanreview.moc"
