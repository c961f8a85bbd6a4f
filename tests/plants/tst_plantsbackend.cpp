#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Plants/PhotoGallerySectionModel.h"
#include "Plants/PlantsViewModel.h"
#include "RecordingServer.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// A JPEG whose first segment after the start is an Exif block naming a place.
QByteArray jpegWithLocation(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + "GPSLatitude 39.41 GPSLongitude -123.35";
    QByteArray app1("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    return plain.left(2) + app1 + plain.mid(2);
}

} // namespace

// The register's selection and the photo gallery against the local backend's demo data.
class TestPlantsBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    // The over-the-limit rows share one lot of 10,001 added plants: the first row
    // writes it and the last takes it away (written per row, it was most of this
    // program's time).
    static constexpr const char *kLastOverTheLimitRow = "destroy whole lots";
    QString m_overLimitMarker;

    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        return db.scalar(sql, params).toInteger();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(m_backend.start());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        const auto owner = m_backend.credentials().value(0);
        awaitTask(m_app->signInAsync(owner.email, owner.password));
        QTRY_VERIFY(!m_app->orgId().isEmpty());
    }

    void init()
    {
        ScreenCache::clearAll();
        ScreenCache::waitForBackgroundWork();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The number on the bulk bar is the number of plants an action receives, also
    // when a plant of a selected lot was picked on its own and when a selected lot
    // has left the list.
    void barCountEqualsResolvedPlants()
    {
        PlantsViewModel vm;
        awaitTask(vm.load());
        QVERIFY(vm.batches().rowCount() >= 2);
        const PlantBatch lotA = vm.batches().rows().at(0);
        const PlantBatch lotB = vm.batches().rows().at(1);
        QVERIFY(lotA.lifecycle_stage != lotB.lifecycle_stage || lotA.id() != lotB.id());

        vm.beginSelecting();
        vm.setSelected(lotA.id(), true);
        // One plant of lot B, picked among that lot's plants.
        vm.openBatch(lotB.id());
        QTRY_VERIFY(!vm.loading());
        QTRY_COMPARE(vm.plants().rowCount(), int(lotB.plant_count));
        const QString single = vm.plants().rows().first().id;
        vm.setSelected(single, true);
        QCOMPARE(vm.selection().plantCount(), lotA.plant_count + 1);
        QCOMPARE(awaitTask(vm.resolveSelectedPlants()).size(), lotA.plant_count + 1);

        // Lot B itself joins: its picked plant is counted once.
        vm.clearBatchFilter();
        QTRY_VERIFY(!vm.loading());
        vm.setSelected(lotB.id(), true);
        QCOMPARE(vm.selection().plantCount(), lotA.plant_count + lotB.plant_count);
        QCOMPARE(awaitTask(vm.resolveSelectedPlants()).size(), lotA.plant_count + lotB.plant_count);

        // A stage filter that hides lot A keeps it in the selection and in the action.
        vm.setStageFilter(lotB.lifecycle_stage == QLatin1String("seed") ? QStringLiteral("clone")
                                                                        : QStringLiteral("seed"));
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.selection().plantCount(), lotA.plant_count + lotB.plant_count);
        QCOMPARE(awaitTask(vm.resolveSelectedPlants()).size(), lotA.plant_count + lotB.plant_count);
    }

    // The chip of an opened lot tells the lot as it is now: a plant gone from it since
    // it was opened leaves the count, read again with the list.
    void openedLotChipFollowsTheLot()
    {
        PlantsViewModel vm;
        awaitTask(vm.load());
        const QList<PlantBatch> lots = vm.batches().rows();
        const auto lot = std::find_if(lots.cbegin(), lots.cend(), [](const PlantBatch &b) {
            return b.plant_count >= 2 && b.plant_count <= PlantsViewModel::kPageSize;
        });
        QVERIFY(lot != lots.cend());
        vm.openBatch(lot->id());
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.batchFilterCount(), int(lot->plant_count));
        const QString gone = vm.plants().rows().last().id;
        Database &db = m_backend.database();
        db.exec(QStringLiteral("UPDATE plants SET deleted_at = $1 WHERE id = $2"), {Database::now(), gone});
        const auto restore =
            qScopeGuard([&] { db.exec(QStringLiteral("UPDATE plants SET deleted_at = NULL WHERE id = $1"), {gone}); });
        awaitTask(vm.load());
        QCOMPARE(vm.plants().rowCount(), int(lot->plant_count) - 1);
        QCOMPARE(vm.batchFilterCount(), int(lot->plant_count) - 1);

        // The whole lot moved on to another stage is still the lot listed.
        const QString stage = lot->lifecycle_stage == QLatin1String("flowering") ? QStringLiteral("vegetative")
                                                                                 : QStringLiteral("flowering");
        // Its lot tag's stage with it, as a stage change keeps it (the database refuses a lot left behind).
        db.exec(
            QStringLiteral("WITH changed AS (UPDATE plants SET lifecycle_stage = $1 WHERE coalesce(batch_id, id) = $2 "
                           "AND lifecycle_stage = $3 AND deleted_at IS NULL RETURNING lot_id) "
                           "UPDATE plant_lots SET lifecycle_stage = $1 WHERE id IN (SELECT lot_id FROM changed)"),
            {stage, lot->group_id, lot->lifecycle_stage});
        const auto restoreStage = qScopeGuard([&] {
            db.exec(
                QStringLiteral("WITH changed AS (UPDATE plants SET lifecycle_stage = $1 WHERE coalesce(batch_id, "
                               "id) = $2 AND lifecycle_stage = $3 RETURNING lot_id) "
                               "UPDATE plant_lots SET lifecycle_stage = $1 WHERE id IN (SELECT lot_id FROM changed)"),
                {lot->lifecycle_stage, lot->group_id, stage});
        });
        awaitTask(vm.load());
        QTRY_VERIFY(!vm.loading());
        QTRY_COMPARE(vm.plants().rowCount(), int(lot->plant_count) - 1);
        QCOMPARE(vm.plants().rows().first().lifecycle_stage, stage);
    }

    // An action never opens its sheet with no plants: a lot whose plants are gone
    // since it was listed leaves the error line instead.
    void actionWithoutPlantsOpensNothing()
    {
        PlantsViewModel vm;
        awaitTask(vm.load());
        QSignalSpy sheets(&vm, &PlantsViewModel::sheetRequested);
        vm.beginSelecting();
        const PlantBatch lot = vm.batches().rows().last();
        vm.setSelected(lot.id(), true);
        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral(
                        "UPDATE plants SET deleted_at = $1 WHERE coalesce(batch_id, id) = $2 AND lifecycle_stage = $3"),
                    {Database::now(), lot.group_id, lot.lifecycle_stage});
        }
        awaitTask(vm.runAction(QStringLiteral("move")));
        QCOMPARE(sheets.size(), 0);
        QVERIFY(!vm.errorText().isEmpty());
        QVERIFY(vm.selection().active());
    }

    void bulkActionsOverTheLimitSayItFirst_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("sheet");
        // Plant ids travel one call each: refused in words before any sheet opens.
        QTest::newRow("move") << "move" << QString();
        QTest::newRow("harvest of two lots") << "harvest" << QString();
        QTest::newRow("assign tags") << "assignTags" << QString();
        QTest::newRow("unassign tags") << "unassignTags" << QString();
        QTest::newRow("health") << "health" << QString();
        // Whole lots change stage or are destroyed by lot, whatever their size.
        QTest::newRow("stage of whole lots") << "stage"
                                             << "PlantStatusSheet";
        QTest::newRow(kLastOverTheLimitRow) << "destroy"
                                            << "PlantStatusSheet";
    }
    // A selection of more plants than a call takes says so, with the number,
    // before the person fills in a sheet that could only fail.
    void bulkActionsOverTheLimitSayItFirst()
    {
        QFETCH(QString, action);
        QFETCH(QString, sheet);
        const QString org = m_app->orgId();
        if (m_overLimitMarker.isEmpty()) {
            m_overLimitMarker = QStringLiteral("over the limit");
            m_backend.database().exec(
                QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, batch_id, "
                               "lifecycle_stage, planting_date, notes, internal_code) SELECT p.organization_id, "
                               "p.premises_id, p.location_id, $3::uuid, 'vegetative', p.planting_date, $2, 'limit-' "
                               "|| g FROM plants p CROSS JOIN generate_series(1, 10001) g WHERE p.id = (SELECT id "
                               "FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = 'vegetative' AND "
                               "location_id IS NOT NULL AND deleted_at IS NULL ORDER BY id LIMIT 1)"),
                {org, m_overLimitMarker, Database::newId()});
        }
        const auto removeAdded = qScopeGuard([&] {
            if (qstrcmp(QTest::currentDataTag(), kLastOverTheLimitRow) != 0)
                return;
            m_backend.database().exec(QStringLiteral("UPDATE plants SET deleted_at = now() WHERE notes = $1"),
                                      {m_overLimitMarker});
            m_overLimitMarker.clear();
        });
        PlantsViewModel vm;
        vm.setStageFilter(QStringLiteral("vegetative"));
        awaitTask(vm.load());
        QTRY_VERIFY(!vm.loading());
        QString big;
        QString other;
        for (const PlantBatch &b : vm.batches().rows()) {
            if (b.plant_count > PlantsViewModel::kMaxPlantsAtOnce)
                big = b.id();
            else if (other.isEmpty())
                other = b.id();
        }
        QVERIFY(!big.isEmpty() && !other.isEmpty());
        vm.beginSelecting();
        vm.setSelected(big, true);
        vm.setSelected(other, true);
        QVERIFY(vm.selection().plantCount() > PlantsViewModel::kMaxPlantsAtOnce);
        QSignalSpy sheets(&vm, &PlantsViewModel::sheetRequested);
        awaitTask(vm.runAction(action));
        if (sheet.isEmpty()) {
            QCOMPARE(sheets.size(), 0);
            QCOMPARE(vm.errorText(),
                     QStringLiteral("At most 10,000 plants are taken at once, and %1 are selected. Select fewer, or "
                                    "select whole lots to change their stage or destroy them.")
                         .arg(QLocale().toString(vm.selection().plantCount())));
        } else {
            QCOMPARE(sheets.size(), 1);
            QCOMPARE(sheets.first().value(0).toString(), sheet);
            QVERIFY(vm.errorText().isEmpty());
        }
        QVERIFY(vm.selection().active());
    }

    // Upload round trip: shrunk, stripped of its location, stored and recorded; a
    // failing record takes the stored file back out.
    void photoUploadRoundTrip()
    {
        const QString plantId = [&] {
            Database &db = m_backend.database();
            return db
                .scalar(QStringLiteral("SELECT id FROM plants WHERE organization_id = $1 LIMIT 1"), {m_app->orgId()})
                .toString();
        }();
        PhotoGallerySectionModel gallery;
        gallery.setEntityType(QStringLiteral("plant"));
        gallery.setEntityId(plantId);
        gallery.setStorageFolder(QStringLiteral("plants"));
        awaitTask(gallery.load());
        QCOMPARE(gallery.photos().size(), 0);

        const QByteArray picked = jpegWithLocation(4032, 3024);
        QVERIFY(picked.contains("GPSLatitude"));
        awaitTask(gallery.handlePicked(picked));
        QCOMPARE(gallery.error(), QString());
        QCOMPARE(gallery.photos().size(), 1);
        QVERIFY(!gallery.uploading());
        const QString path = gallery.photos().first().storage_path;
        QVERIFY(path.startsWith(QStringLiteral("org/") + m_app->orgId() + QStringLiteral("/plants/") + plantId + "/"));
        QCOMPARE(gallery.photos().first().file_name,
                 PhotoGallerySectionModel::fileNameFor("plants", QDateTime::currentDateTimeUtc().date()));
        QFile stored(m_backend.dataDir() + QStringLiteral("/storage/photos/") + path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        QVERIFY(!bytes.contains("Exif"));
        QVERIFY(!bytes.contains("GPSLatitude"));
        const QImage back = QImage::fromData(bytes);
        QCOMPARE(back.size(), QSize(1600, 1200));
        QTRY_VERIFY(!gallery.photoRows().first().toMap().value("thumbnail").toUrl().isEmpty());

        // The record is refused (an entity type the table does not take): no file stays behind.
        const qint64 objects =
            scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE bucket_id = 'photos'"));
        PhotoGallerySectionModel broken;
        broken.setEntityType(QStringLiteral("bogus"));
        broken.setEntityId(plantId);
        broken.setStorageFolder(QStringLiteral("plants"));
        awaitTask(broken.handlePicked(jpegWithLocation(40, 30)));
        QVERIFY(!broken.error().isEmpty());
        QVERIFY(!broken.uploading());
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE bucket_id = 'photos'")), objects);

        // Two picks at once: busy until the second one has ended too.
        auto first = gallery.handlePicked(jpegWithLocation(200, 100));
        auto second = gallery.handlePicked(jpegWithLocation(100, 200));
        QVERIFY(gallery.uploading());
        awaitTask(std::move(first));
        if (!second.isReady())
            QVERIFY(gallery.uploading());
        awaitTask(std::move(second));
        QVERIFY(!gallery.uploading());
        QCOMPARE(gallery.photos().size(), 3);
    }

    // A tag range reaches across a longer digit run: AB98 to AB101 is four plants, and
    // "AB100 and after" takes AB100 and AB101 but not AB98 or AB99.
    void tagRangeFollowsTagOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("notSelected");
        const QStringList all{"AB98", "AB99", "AB100", "AB101"};
        QTest::newRow("across the extra digit") << "AB98"
                                                << "AB101" << all << QStringList{};
        QTest::newRow("reversed") << "AB101"
                                  << "ab98" << all << QStringList{};
        QTest::newRow("two-digit part") << "AB98"
                                        << "AB99" << QStringList{"AB98", "AB99"} << QStringList{"AB100", "AB101"};
        QTest::newRow("open end") << "AB100"
                                  << "" << QStringList{"AB100", "AB101"} << QStringList{"AB98", "AB99"};
        QTest::newRow("open end inside the short run")
            << "AB99"
            << "" << QStringList{"AB99", "AB100", "AB101"} << QStringList{"AB98"};
    }
    void tagRangeFollowsTagOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, notSelected);
        QHash<QString, QString> idOfTag;
        {
            Database &db = m_backend.database();
            const QJsonArray rows = db.query(
                QStringLiteral("SELECT id, official_uid FROM plants WHERE organization_id = $1 AND deleted_at IS NULL "
                               "AND official_uid IS NOT NULL ORDER BY id LIMIT 4"),
                {m_app->orgId()});
            QCOMPARE(rows.size(), 4);
            const QStringList tags{"AB98", "AB99", "AB100", "AB101"};
            for (int i = 0; i < 4; ++i) {
                const QString id = rows.at(i).toObject().value(QStringLiteral("id")).toString();
                const QString tag = rows.at(i).toObject().value(QStringLiteral("official_uid")).toString();
                // The plant's inventory row is renamed with it: the tag stays the plant's.
                if (!tag.startsWith(QStringLiteral("AB")))
                    db.exec(
                        QStringLiteral("WITH renamed AS (UPDATE tag_inventory SET uid = $1 WHERE assigned_entity_id = "
                                       "$2::text AND status = 'assigned') "
                                       "UPDATE plants SET official_uid = $1 WHERE id = $2::uuid"),
                        {tags.at(i), id});
                idOfTag.insert(tag.startsWith(QStringLiteral("AB")) ? tag : tags.at(i), id);
            }
        }
        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        awaitTask(vm.load());
        vm.beginSelecting();
        awaitTask(vm.selectTagRangeAsync(first, last));
        QCOMPARE(vm.errorText(), QString());
        for (const QString &tag : selected)
            QVERIFY2(vm.selection().contains(idOfTag.value(tag)), qPrintable(tag));
        for (const QString &tag : notSelected)
            QVERIFY2(!vm.selection().contains(idOfTag.value(tag)), qPrintable(tag));
        if (!last.isEmpty())
            QCOMPARE(vm.selection().size(), selected.size());
    }

    // A range that selects nothing says so as a problem, never as a success flash.
    void aRangeFindingNothingIsNoSuccess()
    {
        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        awaitTask(vm.load());
        vm.beginSelecting();
        awaitTask(vm.selectTagRangeAsync(QStringLiteral("zz277"), QStringLiteral("ZZ281")));
        QCOMPARE(vm.selection().size(), 0);
        QCOMPARE(vm.errorText(), QStringLiteral("No tagged plants fall between ZZ277 and ZZ281."));
        QCOMPARE(vm.flash(), QString());
    }

    // Leaving the page while a photo uploads: the upload still ends with the record of
    // the entity the page showed.
    void uploadOutlivesItsPage()
    {
        const QString plantId = [&] {
            Database &db = m_backend.database();
            return db
                .scalar(QStringLiteral("SELECT id FROM plants WHERE organization_id = $1 ORDER BY id DESC LIMIT 1"),
                        {m_app->orgId()})
                .toString();
        }();
        const QString count =
            QStringLiteral("SELECT count(*) FROM attachments WHERE entity_id = $1 AND entity_type = 'plant'");
        const qint64 before = scalar(count, {plantId});
        auto gallery = std::make_unique<PhotoGallerySectionModel>();
        gallery->setEntityType(QStringLiteral("plant"));
        gallery->setEntityId(plantId);
        gallery->setStorageFolder(QStringLiteral("plants"));
        auto upload = gallery->handlePicked(jpegWithLocation(300, 200));
        QVERIFY(!upload.isReady());
        gallery.reset();
        awaitTask(std::move(upload));
        QCOMPARE(scalar(count, {plantId}), before + 1);
    }

    // Photos stay inside their organization: another organization's path is refused.
    void photoPathsOfOtherOrganizationsAreRefused()
    {
        bool refused = false;
        try {
            awaitTask(SupabaseClient::shared().uploadStorage(
                QStringLiteral("photos"), QStringLiteral("org/00000000-0000-4000-8000-000000000000/plants/x/y.jpg"),
                QByteArray("x"), QStringLiteral("image/jpeg")));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        refused = false;
        try {
            awaitTask(SupabaseClient::shared().uploadStorage(QStringLiteral("photos"), QStringLiteral("loose/y.jpg"),
                                                             QByteArray("x"), QStringLiteral("image/jpeg")));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // Paging lists every matching plant once, in the register's order across the
    // tagged plants and the untagged ones after them, also after a tag range has
    // appended plants of later pages to the list (each page starts after the last
    // plant paged, not at the count of listed rows).
    void pagingListsEveryPlantOnce_data()
    {
        QTest::addColumn<bool>("rangeFirst");
        QTest::newRow("page after page") << false;
        QTest::newRow("after a tag range") << true;
    }
    void pagingListsEveryPlantOnce()
    {
        QFETCH(bool, rangeFirst);
        const QString org = m_app->orgId();
        const QString marker = QStringLiteral("paging ") + QString::fromLatin1(QTest::currentDataTag());
        const QString prefix = rangeFirst ? QStringLiteral("PGB-") : QStringLiteral("PGA-");
        // 1,200 tagged plants past the demo's own tags, and the demo's untagged ones after them.
        m_backend.database().exec(
            QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, cultivar_id, "
                           "lifecycle_stage, source_type, planting_date, notes, internal_code, official_uid) SELECT "
                           "p.organization_id, p.premises_id, p.location_id, p.cultivar_id, 'vegetative', "
                           "p.source_type, p.planting_date, $2, p.internal_code || '-' || left(md5($2), 6) || "
                           "'-' || g, $3 || lpad(g::text, 4, '0') FROM plants p CROSS JOIN generate_series(1, 1200) g "
                           "WHERE p.id = (SELECT id FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = "
                           "'vegetative' AND deleted_at IS NULL ORDER BY id LIMIT 1)"),
            {org, marker, prefix});
        const auto removeAdded = qScopeGuard([&] {
            m_backend.database().exec(QStringLiteral("UPDATE plants SET deleted_at = now(), official_uid = NULL "
                                                     "WHERE notes = $1"),
                                      {marker});
        });
        QStringList ordered;
        for (const QVariantList &row : m_backend.database().queryRaw(
                 QStringLiteral("SELECT id::text FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = "
                                "'vegetative' AND deleted_at IS NULL ORDER BY official_uid NULLS LAST, id"),
                 {org}))
            ordered.append(row.value(0).toString());
        const qint64 untagged = scalar(QStringLiteral("SELECT count(*) FROM plants WHERE organization_id = $1::uuid "
                                                      "AND lifecycle_stage = 'vegetative' AND deleted_at IS NULL "
                                                      "AND official_uid IS NULL"),
                                       {org});
        QVERIFY(ordered.size() > 2 * PlantsViewModel::kPageSize);
        QVERIFY(untagged > 0);

        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        vm.setStageFilter(QStringLiteral("vegetative"));
        awaitTask(vm.load());
        QCOMPARE(vm.plants().rowCount(), PlantsViewModel::kPageSize);
        QStringList appended;
        if (rangeFirst) {
            vm.beginSelecting();
            awaitTask(vm.selectTagRangeAsync(prefix + QStringLiteral("0900"), prefix + QStringLiteral("0950")));
            QCOMPARE(vm.selection().size(), 51);
            QCOMPARE(vm.plants().rowCount(), PlantsViewModel::kPageSize + 51);
        }
        int pages = 0;
        while (vm.hasMorePlants() && pages++ < 20)
            awaitTask(vm.loadMorePlants());
        QVERIFY(vm.errorText().isEmpty());
        QVERIFY(!vm.hasMorePlants());
        QStringList listed;
        for (const Plant &p : vm.plants().rows())
            listed.append(p.id);
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()).size(), listed.size());
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(ordered.cbegin(), ordered.cend()));
        if (!rangeFirst)
            QCOMPARE(listed, ordered);
    }

    // Select-all over several pages of the register selects exactly the plants the
    // filter matches (read through a worker, applied in slices); a run overtaken by
    // a filter change or a sign-out selects nothing.
    void selectAllSelectsTheMatchingPlants_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<bool>("tagged");
        QTest::newRow("whole run") << QString() << false;
        // More tagged plants than the server answers one read with: the run of
        // tagged plants goes on past a page the server cut short.
        QTest::newRow("whole run, tagged") << QString() << true;
        QTest::newRow("filter changed") << QStringLiteral("filter") << false;
        QTest::newRow("signed out") << QStringLiteral("sign-out") << false;
    }
    void selectAllSelectsTheMatchingPlants()
    {
        QFETCH(QString, interruption);
        QFETCH(bool, tagged);
        const QString org = m_app->orgId();
        // More plants than two of the register's pages, so that the run reads page after page.
        const QString marker = QStringLiteral("select-all ") + QString::fromLatin1(QTest::currentDataTag());
        m_backend.database().exec(
            QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, cultivar_id, "
                           "lifecycle_stage, source_type, planting_date, notes, internal_code, official_uid) SELECT "
                           "p.organization_id, p.premises_id, p.location_id, p.cultivar_id, 'vegetative', "
                           "p.source_type, p.planting_date, $2, p.internal_code || '-' || left(md5($2), 6) || "
                           "'-' || g, CASE WHEN $3 THEN 'SELALL' || lpad(g::text, 5, '0') END "
                           "FROM plants p CROSS JOIN generate_series(1, 1100) g WHERE p.id = "
                           "(SELECT id FROM plants WHERE organization_id = $1::uuid AND lifecycle_stage = "
                           "'vegetative' AND deleted_at IS NULL ORDER BY id LIMIT 1)"),
            {org, marker, tagged});
        const auto removeAdded = qScopeGuard([&] {
            m_backend.database().exec(QStringLiteral("UPDATE plants SET deleted_at = now() WHERE notes = $1"),
                                      {marker});
        });
        QSet<QString> matching;
        for (const QVariantList &row :
             m_backend.database().queryRaw(QStringLiteral("SELECT id::text FROM plants WHERE organization_id "
                                                          "= $1::uuid AND lifecycle_stage = 'vegetative' AND "
                                                          "deleted_at IS NULL"),
                                           {org}))
            matching.insert(row.value(0).toString());
        QVERIFY(matching.size() > 2 * PlantsViewModel::kPageSize);

        PlantsViewModel vm;
        vm.setViewMode(QStringLiteral("plants"));
        vm.setStageFilter(QStringLiteral("vegetative"));
        awaitTask(vm.load());
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.plants().rowCount(), PlantsViewModel::kPageSize);
        vm.beginSelecting();

        if (interruption.isEmpty()) {
            awaitTask(vm.selectAllMatching());
            QVERIFY(vm.errorText().isEmpty());
            QCOMPARE(vm.selection().keys(), matching);
            QCOMPARE(vm.plants().rowCount(), matching.size());
            QCOMPARE(vm.selection().plantCount(), matching.size());
            QVERIFY(vm.allMatchingSelected());
            QCOMPARE(awaitTask(vm.resolveSelectedPlants()).size(), matching.size());
            // Select none drops the whole set again.
            vm.selectAllOrNone();
            QCOMPARE(vm.selection().size(), 0);
            QCOMPARE(vm.selection().plantCount(), 0);
            return;
        }

        vm.selectAllOrNone();
        QVERIFY(vm.selectingAll());
        if (interruption == QLatin1String("filter")) {
            vm.setStageFilter(QStringLiteral("flowering"));
        } else {
            m_app->signOut();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!vm.selectingAll(), 30000);
        QCOMPARE(vm.selection().size(), 0);
        QCOMPARE(vm.selection().plantCount(), 0);
        if (interruption != QLatin1String("filter")) {
            const auto owner = m_backend.credentials().value(0);
            awaitTask(m_app->signInAsync(owner.email, owner.password));
            QTRY_COMPARE(m_app->orgId(), org);
        }
    }

    // Two picks at once each read the photos when their upload ends: the list
    // read last applies, even when the earlier read answers later; and a read
    // for the record shown before applies to no other. (Last, as it points the
    // client at a slow stand-in.)
    void onlyTheNewestPhotoListApplies()
    {
        RecordingServer server;
        int reads = 0;
        server.setHandler([&reads](const RecordingServer::Request &r) {
            if (!r.path.startsWith("/rest/v1/attachments"))
                return RecordingServer::json(200, "[]");
            const bool older = reads++ % 2 == 0;
            RecordingServer::Response answer = RecordingServer::json(
                200, older ? QByteArray(R"([{"id": "a1", "storage_path": "p/1.jpg", "file_name": "1.jpg"}])")
                           : QByteArray(R"([{"id": "a1", "storage_path": "p/1.jpg", "file_name": "1.jpg"},)"
                                        R"( {"id": "a2", "storage_path": "p/2.jpg", "file_name": "2.jpg"}])"));
            if (older)
                answer.delayMs = 500;
            return answer;
        });
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        const auto restore =
            qScopeGuard([this] { SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey()); });
        PhotoGallerySectionModel gallery;
        gallery.setEntityType(QStringLiteral("plant"));
        gallery.setEntityId(QStringLiteral("p1"));
        gallery.setStorageFolder(QStringLiteral("plants"));
        {
            auto older = gallery.load();
            auto newer = gallery.load();
            awaitTask(std::move(newer));
            awaitTask(std::move(older));
        }
        QCOMPARE(reads, 2);
        QCOMPARE(gallery.photos().size(), 2);
        QVERIFY(!gallery.loading());

        // The record changes while its list is read: that list is not shown for the next one.
        auto before = gallery.load();
        gallery.setEntityId(QStringLiteral("p2"));
        auto after = gallery.load();
        awaitTask(std::move(after));
        awaitTask(std::move(before));
        QCOMPARE(gallery.photos().size(), 2);
    }
};

TL_TEST_MAIN(TestPlantsBackend)
#include "tst_plantsbackend.moc"
