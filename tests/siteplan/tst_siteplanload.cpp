// The site plan screen's model against the local backend with its demo data:
// the published plan with its image and live counts, a plan drawing uploaded
// and read into a draft, the lingering job banners, and the draft's 3D hints.
#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "SignedInApp.h"
#include "SitePlan/PlanIntake.h"
#include "SitePlan/SitePlanViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// A plan drawing: three labelled outlines, one inside another.
QImage siteplanDrawing()
{
    QImage image(1400, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 4));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    const QList<QPair<QString, QRect>> areas{{QStringLiteral("GREENHOUSE 7"), QRect(100, 100, 600, 420)},
                                             {QStringLiteral("BED 3"), QRect(160, 260, 260, 200)},
                                             {QStringLiteral("STORAGE"), QRect(800, 100, 400, 300)}};
    for (const auto &[label, rect] : areas) {
        p.drawRect(rect);
        p.drawText(QRect(rect.left() + 10, rect.top() + 12, rect.width() - 20, 44), Qt::AlignHCenter, label);
    }
    return image;
}

QStringList rowNames(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out.append(r.toMap().value(QStringLiteral("name")).toString());
    return out;
}

} // namespace

class TestSitePlanLoad : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

    QString farmId(const QString &name) const
    {
        for (const Premises &p : m_app->farms())
            if (p.name == name)
                return p.id;
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(startSignedIn(m_backend, m_secrets, m_app)); }

    void publishedPlanWithImageAndLiveCounts()
    {
        SitePlanViewModel vm;
        vm.setPremisesId(farmId(QStringLiteral("North Field Farm")));
        QCOMPARE(vm.mainSection(), QString()); // loading: neither empty state nor plan yet
        awaitTask(vm.loadNow());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.mainSection(), QStringLiteral("published"));
        QCOMPARE(vm.versionNumber(), 1);
        QVERIFY(vm.hasPlanImage()); // fetched through a signed link
        QCOMPARE(vm.planAspect(), 4.0 / 3.0);
        QCOMPARE(vm.drawingRatio(), 1000.0 / 900.0);
        QCOMPARE(rowNames(vm.areaRows()).mid(0, 4), (QStringList{"Drying Room", "Greenhouse 1", "Bed A", "Bed B"}));
        QVERIFY(!vm.live().isEmpty());
        QVERIFY(vm.hasScanStatus());
        QCOMPARE(vm.rescansRemaining(), 3);
        QCOMPARE(vm.jobBanner(), QString());

        // Selecting an area shows its card; the same area again, or no area, hides it.
        const QString bedA = vm.areaRows().at(2).toMap().value(QStringLiteral("key")).toString();
        vm.tapPublished(bedA);
        QCOMPARE(vm.selectedCard().value(QStringLiteral("parentName")).toString(), QStringLiteral("Greenhouse 1"));
        QVERIFY(!vm.selectedCard().value(QStringLiteral("locationId")).toString().isEmpty());
        QVERIFY(vm.selectedCard().value(QStringLiteral("figure")).toLongLong() > 0);
        vm.tapPublished(bedA);
        QVERIFY(vm.selectedCard().isEmpty());
        vm.tapPublished(bedA);
        vm.tapPublished(QString());
        QVERIFY(vm.selectedCard().isEmpty());

        // One zoom for every view, within 1 to 5.
        vm.zoomOut();
        QCOMPARE(vm.zoom(), 1.0);
        vm.setZoom(9);
        QCOMPARE(vm.zoom(), 5.0);
    }

    void drawingUploadedAndReadIntoADraft()
    {
        SitePlanViewModel vm;
        vm.setPremisesId(farmId(QStringLiteral("Hillside Greenhouses")));
        awaitTask(vm.loadNow());
        QCOMPARE(vm.mainSection(), QStringLiteral("empty"));
        QSignalSpy phases(&vm, &SitePlanViewModel::phaseChanged);
        awaitTask(vm.runExtraction(siteplanDrawing(), QStringLiteral("hillside.png")));
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.phase(), QStringLiteral("idle"));
        QVERIFY(phases.count() >= 3); // uploading, analyzing, idle
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));
        QCOMPARE(vm.draftTitle(), QStringLiteral("hillside.png"));
        const QList<PlanArea> areas = vm.draftAreaList();
        QCOMPARE(areas.size(), 3);
        QCOMPARE(vm.notice(), QStringLiteral("Read 3 areas from the drawing. Review, correct, then approve."));
        QVERIFY(vm.hasDraftImage());
        QCOMPARE(vm.draftAspect(), 1.4);
        QCOMPARE(vm.rescansRemaining(), 3);

        // A new screen finds the draft under review.
        SitePlanViewModel again;
        again.setPremisesId(vm.premisesId());
        awaitTask(again.loadNow());
        QCOMPARE(again.draftId(), vm.draftId());
    }

    // A rescan of the draft shown replaces it: the earlier draft leaves review, so discarding
    // the new one never brings it back; cancelling ends the wait with a notice, not an error.
    void rescanReplacesTheDraftShown()
    {
        Database &db = m_backend.database();
        SitePlanViewModel vm;
        vm.setPremisesId(farmId(QStringLiteral("Hillside Greenhouses")));
        awaitTask(vm.loadNow());
        QCOMPARE(vm.mainSection(), QStringLiteral("draft")); // the drawing read above
        const QString first = vm.draftId();
        const QString source =
            db.scalar(QStringLiteral("SELECT draft_data->>'source_id' FROM site_plan_drafts WHERE id = $1"), {first})
                .toString();
        QVERIFY(!source.isEmpty());

        awaitTask(vm.runRescan(source));
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.phase(), QStringLiteral("idle"));
        QVERIFY(vm.draftId() != first);
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));
        QCOMPARE(vm.notice(), QStringLiteral("Rescan complete — the plan reader found 3 areas. 2 rescans left."));
        QCOMPARE(vm.rescansLeft(), 2);
        QCOMPARE(db.scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {first}).toString(),
                 QStringLiteral("discarded"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM site_plan_drafts WHERE premises_id = $1 AND "
                                          "status = 'in_review'"),
                           {vm.premisesId()})
                     .toInteger(),
                 1);

        vm.rescan(source);
        QCOMPARE(vm.phase(), QStringLiteral("analyzing"));
        QCOMPARE(vm.mainSection(), QStringLiteral("analyzing"));
        vm.cancelExtraction();
        QCOMPARE(vm.phase(), QStringLiteral("idle"));
        QVERIFY(vm.notice().startsWith(QStringLiteral("Canceled waiting. If the rescan was already analyzing")));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busy(), 60000);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));
    }

    // A draft left in review beside the published plan does not hide the plan: it waits
    // behind its banner until opened. A rescan from it replaces it, though the server
    // knows it only as a copy of the published plan; from the published plan a rescan
    // opens its draft at once.
    void leftoverDraftWaitsBehindThePublishedPlan()
    {
        Database &db = m_backend.database();
        const QString farm = farmId(QStringLiteral("North Field Farm"));
        const QString source = db.scalar(QStringLiteral("SELECT plan_data->>'source_id' FROM site_plan_versions "
                                                        "WHERE premises_id = $1 ORDER BY version_number DESC LIMIT 1"),
                                         {farm})
                                   .toString();
        QVERIFY(!source.isEmpty());
        const QString leftover = Database::newId();
        db.exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                               "SELECT $1, organization_id, id, 'Revision of v1', "
                               "jsonb_build_object('areas', '[]'::jsonb, 'source_id', $3::text) "
                               "FROM premises WHERE id = $2"),
                {leftover, farm, source});
        SitePlanViewModel vm;
        vm.setPremisesId(farm);
        awaitTask(vm.loadNow());
        QCOMPARE(vm.draftId(), leftover);
        QVERIFY(!vm.reviewingDraft());
        QCOMPARE(vm.mainSection(), QStringLiteral("published"));
        awaitTask(vm.loadNow());
        QCOMPARE(vm.mainSection(), QStringLiteral("published"));
        vm.reviewDraft();
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));
        awaitTask(vm.loadNow()); // opened stays open
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));

        awaitTask(vm.runRescan(source));
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.mainSection(), QStringLiteral("draft"));
        QVERIFY(vm.draftId() != leftover);
        QCOMPARE(db.scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {leftover}).toString(),
                 QStringLiteral("discarded"));
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1"), {farm});

        SitePlanViewModel published;
        published.setPremisesId(farm);
        awaitTask(published.loadNow());
        QCOMPARE(published.mainSection(), QStringLiteral("published"));
        QCOMPARE(published.planSourceId(), source);
        // A selection of an area the reloaded plan no longer has is let go.
        const QString picked = published.areaRows().value(0).toMap().value(QStringLiteral("key")).toString();
        published.tapPublished(picked);
        QCOMPARE(published.selectedKey(), picked);
        db.exec(QStringLiteral(
                    "UPDATE site_plan_versions SET plan_data = jsonb_set(plan_data, '{areas}', "
                    "(SELECT coalesce(jsonb_agg(a), '[]'::jsonb) FROM jsonb_array_elements(plan_data->'areas') a "
                    "WHERE a->>'key' <> $2)) WHERE premises_id = $1"),
                {farm, picked});
        awaitTask(published.loadNow());
        QCOMPARE(published.selectedKey(), QString());
        QVERIFY(published.selectedCard().isEmpty());
        awaitTask(published.runRescan(source));
        QCOMPARE(published.errorText(), QString());
        QCOMPARE(published.mainSection(), QStringLiteral("draft"));
        QVERIFY(published.notice().startsWith(QStringLiteral("Rescan complete")));
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1"), {farm});
    }

    void lingeringJobs()
    {
        const QString farm = farmId(QStringLiteral("Hillside Greenhouses"));
        Database &db = m_backend.database();
        // The draft read above would hide the banners: take it out of review.
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1"), {farm});
        const QString org =
            db.scalar(QStringLiteral("SELECT organization_id::text FROM premises WHERE id = $1"), {farm}).toString();
        db.exec(QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, stage, status, "
                               "created_at) VALUES ($1, $2, 'reading', 'failed', now() + interval '1 minute')"),
                {org, farm});
        SitePlanViewModel vm;
        vm.setPremisesId(farm);
        awaitTask(vm.loadNow());
        QCOMPARE(vm.jobBanner(), QStringLiteral("failed"));
        QCOMPARE(vm.jobMessage(),
                 QStringLiteral("The plan reader didn't report a result in time. Upload it again when ready."));
        vm.dismissJob();
        QCOMPARE(vm.jobBanner(), QString());
        awaitTask(vm.loadNow());
        QCOMPARE(vm.jobBanner(), QString()); // dismissed for the life of the screen

        db.exec(QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, stage, status, "
                               "created_at) VALUES ($1, $2, 'reading', 'processing', now() + interval '2 minutes')"),
                {org, farm});
        awaitTask(vm.loadNow());
        QCOMPARE(vm.jobBanner(), QStringLiteral("processing"));
    }

    void pdfPagesAndImagesBecomePlanImages_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("letter") << QSizeF(612, 792) << QSize(1545, 2000);
        QTest::newRow("letter turned") << QSizeF(792, 612) << QSize(2000, 1545);
        QTest::newRow("small page, four times") << QSizeF(200, 100) << QSize(800, 400);
        QTest::newRow("square") << QSizeF(500, 500) << QSize(2000, 2000);
        QTest::newRow("no area") << QSizeF(0, 0) << QSize();
    }
    void pdfPagesAndImagesBecomePlanImages()
    {
        QFETCH(QSizeF, page);
        QFETCH(QSize, expected);
        QCOMPARE(PlanIntake::pageTargetSize(page), expected);
    }

    void pickedFilesTakeTheirRoute()
    {
        QTemporaryDir dir;
        // A one-page PDF whose page is turned a quarter: rendered wide.
        const QByteArray rotated = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90>>endobj\n"
                                   "trailer<</Root 1 0 R>>\n%%EOF\n";
        QFile pdf(dir.filePath(QStringLiteral("Site.Plan.PDF")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(rotated);
        pdf.close();
        auto picked = PlanIntake::readFile(pdf.fileName());
        QVERIFY(std::holds_alternative<PlanIntake::Picked>(picked));
        QCOMPARE(std::get<PlanIntake::Picked>(picked).image.size(), QSize(2000, 1545));
        QCOMPARE(std::get<PlanIntake::Picked>(picked).fileName, QStringLiteral("Site.Plan.jpg"));
        QCOMPARE(std::get<PlanIntake::Picked>(picked).image.pixelColor(10, 10), QColor(Qt::white));

        // An image named .pdf fails as a PDF; text under any other name is no image.
        const QString fakePdf = dir.filePath(QStringLiteral("photo.pdf"));
        QVERIFY(siteplanDrawing().save(fakePdf, "PNG"));
        QCOMPARE(std::get<QString>(PlanIntake::readFile(fakePdf)), QStringLiteral("Couldn't read that PDF."));
        QFile text(dir.filePath(QStringLiteral("notes.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just words");
        text.close();
        QCOMPARE(std::get<QString>(PlanIntake::readFile(text.fileName())),
                 QStringLiteral("Only PDF and image files are supported."));

        // An image keeps its own name; a photo taken turned is turned upright.
        const QString png = dir.filePath(QStringLiteral("aerial.png"));
        QVERIFY(siteplanDrawing().save(png, "PNG"));
        QCOMPARE(std::get<PlanIntake::Picked>(PlanIntake::readFile(png)).fileName, QStringLiteral("aerial.png"));
        QByteArray turned;
        {
            QBuffer buffer(&turned);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            QVERIFY(writer.write(QImage(300, 200, QImage::Format_RGB32)));
        }
        QCOMPARE(PlanIntake::decodeImage(turned).size(), QSize(200, 300));
        QCOMPARE(PlanIntake::downscaled(QImage(4000, 1000, QImage::Format_RGB32), 2000).size(), QSize(2000, 500));
        QCOMPARE(PlanIntake::downscaled(QImage(300, 200, QImage::Format_RGB32), 2000).size(), QSize(300, 200));
    }

    // A stored plan holding an area that cannot be drawn (written before the
    // backend checked plans) still shows every other area, with a note.
    void aStoredPlanShowsWhatItCanDraw()
    {
        const QString farm = farmId(QStringLiteral("North Field Farm"));
        SitePlanViewModel before;
        before.setPremisesId(farm);
        awaitTask(before.loadNow());
        const QStringList shown = rowNames(before.areaRows());
        QVERIFY(!shown.isEmpty());

        Database &db = m_backend.database();
        db.exec(QStringLiteral("ALTER TABLE site_plan_versions DISABLE TRIGGER site_plan_versions_checked_areas"));
        db.exec(
            QStringLiteral("INSERT INTO site_plan_versions (organization_id, premises_id, version_number, plan_data, "
                           "published_at) SELECT organization_id, premises_id, version_number + 1, "
                           "jsonb_set(plan_data, '{areas}', (plan_data -> 'areas') || $2::jsonb), now() "
                           "FROM site_plan_versions WHERE premises_id = $1::uuid ORDER BY version_number DESC LIMIT 1"),
            {farm, QStringLiteral(R"([{"key": "bad1", "name": "Shed X", "location_type": "shed",
                                          "shape": {"type": "polygon", "points": [[0.1, 0.1], ["0.2", 0.1], [0.2, 0.2]]}},
                                         {"key": "bad2", "name": "Shed Y", "location_type": "shed",
                                          "shape": {"type": "polygon", "points": [[0.1, 0.1], [1e308, 0.1], [0.2, 0.2]]}}])")});
        db.exec(QStringLiteral("ALTER TABLE site_plan_versions ENABLE TRIGGER site_plan_versions_checked_areas"));

        SitePlanViewModel vm;
        vm.setPremisesId(farm);
        awaitTask(vm.loadNow());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.mainSection(), QStringLiteral("published"));
        QCOMPARE(rowNames(vm.areaRows()), shown);
        QCOMPARE(
            vm.planNotes().filter(QStringLiteral("could not be drawn")),
            QStringList{QStringLiteral("2 areas of this plan could not be drawn and are left out. Rescan or revise "
                                       "the plan to replace them.")});
    }

    // A screen closed while its drawing is read or read again: the reader's answer
    // lands after the screen is gone and must touch nothing of it.
    void aReadingOutlivesItsScreen_data()
    {
        QTest::addColumn<bool>("rescan");
        QTest::newRow("upload") << false;
        QTest::newRow("rescan") << true;
    }

    void aReadingOutlivesItsScreen()
    {
        QFETCH(bool, rescan);
        const QString farm = farmId(QStringLiteral("North Field Farm"));
        Database &db = m_backend.database();
        const QString source = db.scalar(QStringLiteral("SELECT plan_data->>'source_id' FROM site_plan_versions "
                                                        "WHERE premises_id = $1 ORDER BY version_number DESC LIMIT 1"),
                                         {farm})
                                   .toString();
        QVERIFY(!source.isEmpty());
        auto vm = std::make_unique<SitePlanViewModel>();
        vm->setPremisesId(farm);
        awaitTask(vm->loadNow());
        QCoro::Task<> reading =
            rescan ? vm->runRescan(source) : vm->runExtraction(siteplanDrawing(), QStringLiteral("late.png"));
        QVERIFY(vm->phase() != QStringLiteral("idle"));
        vm.reset();
        // Ends when the answer has landed.
        awaitTask(std::move(reading));
    }

    // The notice speaks of the draft it was given with: it goes once another draft is
    // shown, and, as every line reporting the past, on a reload the person asks for.
    void noticeBelongsToItsDraft()
    {
        Database &db = m_backend.database();
        const QString farm = farmId(QStringLiteral("North Field Farm"));
        const auto addDraft = [&](const QString &title) {
            const QString id = Database::newId();
            db.exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                                   "SELECT $1, organization_id, id, $3, jsonb_build_object('areas', '[]'::jsonb) "
                                   "FROM premises WHERE id = $2"),
                    {id, farm, title});
            return id;
        };
        const QString first = addDraft(QStringLiteral("First draft"));
        const auto discardAll = qScopeGuard([&] {
            db.exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1 AND "
                                   "status = 'in_review'"),
                    {farm});
        });
        SitePlanViewModel vm;
        vm.setPremisesId(farm);
        awaitTask(vm.loadDraft(first));
        QCOMPARE(vm.draftId(), first);
        const QString changed = QStringLiteral("This draft was changed on another device meanwhile.");
        vm.showNotice(changed, first);
        awaitTask(vm.loadNow());
        QCOMPARE(vm.notice(), changed);
        vm.refreshScreen();
        QCOMPARE(vm.notice(), QString());

        vm.showNotice(changed, first);
        const QString second = addDraft(QStringLiteral("Second draft"));
        awaitTask(vm.loadDraft(second));
        QCOMPARE(vm.draftId(), second);
        QCOMPARE(vm.notice(), QString());
    }
};

TL_TEST_MAIN(TestSitePlanLoad)
#include "tst_siteplanload.moc"
