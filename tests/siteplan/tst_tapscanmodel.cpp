#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "MapTiles.h"
#include "SignedInApp.h"
#include "SitePlanCapture/SitePlanTapScanModel.h"
#include "TestMain.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <qcorotask.h>

#include <cmath>
#include <numbers>

namespace {

double metresBetween(double lat1, double lon1, double lat2, double lon2)
{
    return SatellitePlanCapture::distanceMeters({lat1, lon1}, {lat2, lon2});
}

// A painted greenhouse near the demo town, and a spot of bare field within
// 100 m of it: no structure within 40 m, its search window off the tracks.
struct Spots
{
    GeoCoordinate greenhouse;
    GeoCoordinate field;
};

std::optional<Spots> findSpots()
{
    const double lat0 = 39.4096, lon0 = -123.3556;
    for (const MapTiles::ImageryStructure &s : MapTiles::imageryStructures(lat0, lon0, 400)) {
        if (s.kind != QLatin1String("greenhouse"))
            continue;
        for (int i = 0; i < 100; ++i) {
            const double lat = s.latitude + ((i / 10) - 5) * 0.0002;
            const double lon = s.longitude + ((i % 10) - 5) * 0.00025;
            const double wx = (lon + 180) / 360 * 256 * std::exp2(19);
            const double r = lat * std::numbers::pi / 180;
            const double wy =
                (1 - std::log(std::tan(r) + 1 / std::cos(r)) / std::numbers::pi) / 2 * 256 * std::exp2(19);
            if (std::fmod(wx, 2048) < 140 || std::fmod(wx, 2048) > 1900 || std::fmod(wy, 2048) < 140 ||
                std::fmod(wy, 2048) > 1900 || metresBetween(lat, lon, s.latitude, s.longitude) > 100)
                continue;
            bool clear = true;
            for (const MapTiles::ImageryStructure &o : MapTiles::imageryStructures(lat, lon, 80))
                if (metresBetween(lat, lon, o.latitude, o.longitude) < 40 + std::max(o.widthMeters, o.heightMeters) / 2)
                    clear = false;
            if (clear)
                return Spots{{s.latitude, s.longitude}, {lat, lon}};
        }
    }
    return std::nullopt;
}

} // namespace

class TestTapScanModel : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        // The imagery the gateway serves paints the demo farms: so does this process's.
        const Database &db = m_backend.database();
        MapTiles::setFarmSites(MapTiles::farmSites(db));
    }

    // Capture, pins, a scan of a roof and of bare field, clearing and the
    // hand-over, against the backend's own imagery and footprint reader.
    void captureScanAndFinish()
    {
        const auto spots = findSpots();
        QVERIFY(spots);
        const QString farmId = m_app->farms().value(0).id;
        QVERIFY(!farmId.isEmpty());
        SitePlanTapScanModel model;
        model.setProperty("premisesId", farmId);
        model.setProperty("orgId", m_app->orgId());
        model.setProperty("imageryUrlTemplate", m_backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png"));
        QCOMPARE(model.phase(), QStringLiteral("locating"));
        model.tapAt(spots->greenhouse.latitude, spots->greenhouse.longitude); // nothing before a capture
        QVERIFY(model.pins().isEmpty());
        model.located(true);
        QCOMPARE(model.phase(), QStringLiteral("prepare"));

        const GeoCoordinate centre{(spots->greenhouse.latitude + spots->field.latitude) / 2,
                                   (spots->greenhouse.longitude + spots->field.longitude) / 2};
        QCoro::waitFor(model.captureAsync(centre, 260, 260));
        QCOMPARE(model.phase(), QStringLiteral("ready"));
        QCOMPARE(model.captureOutline().size(), 4);
        const auto anchor = SitePlanGeoAnchorStore::load(farmId);
        QVERIFY(anchor);
        QCOMPARE(anchor->headingDegrees, 90.0);
        QVERIFY(std::abs(anchor->widthMeters - 260) < 3);

        // Taps: a pin on the roof, none on the same spot again, none outside.
        model.tapAt(spots->greenhouse.latitude, spots->greenhouse.longitude);
        QCOMPARE(model.pins().size(), 1);
        model.tapAt(spots->greenhouse.latitude + 0.00001, spots->greenhouse.longitude);
        QCOMPARE(model.pins().size(), 1);
        QVERIFY(model.problem().startsWith(QStringLiteral("Almost the same spot")));
        model.tapAt(centre.latitude + 0.01, centre.longitude);
        QCOMPARE(model.problem(), QStringLiteral("Tap inside the captured area (cyan outline)."));
        model.tapAt(spots->field.latitude, spots->field.longitude);
        QCOMPARE(model.pins().size(), 2);
        QCOMPARE(model.pendingCount(), 2);

        QCoro::waitFor(model.scanAllAsync());
        QCOMPARE(model.phase(), QStringLiteral("ready"));
        QVERIFY(!model.draftId().isEmpty());
        QCOMPARE(model.areaCount(), 1);
        QCOMPARE(model.failedCount(), 1);
        // The roof's pin is done and gone; the field's stays, failed, to be moved.
        QCOMPARE(model.pins().size(), 1);
        QCOMPARE(model.pins().first().toMap().value("status").toString(), QStringLiteral("failed"));
        QCOMPARE(model.pendingCount(), 1);
        QCOMPARE(model.footprints().first().toMap().value("points").toList().size() >= 3, true);

        // The scan stage: the run has stopped and the stage fades with the
        // footprint on the captured picture.
        QVERIFY(model.captureImageUrl().startsWith(QStringLiteral("data:image/jpeg;base64,")));
        QVERIFY(!model.captureScanActive());
        const QString key = model.areas().first().key;
        QCOMPARE(model.stageFootprints().size(), 1);
        QCOMPARE(model.stageFootprints().first().toMap().value("id").toString(), key);
        // A long press right away scans again before the stage went: it stays,
        // the earlier footprint settled and the one spot marked as scanning.
        model.scanSpot(spots->field.latitude, spots->field.longitude);
        QVERIFY(model.showCaptureScanStage());
        QVERIFY(model.captureScanActive());
        QCOMPARE(model.captureScanPreSettled(), QStringList{key});
        QCOMPARE(model.captureScanPins().size(), 1);
        QVERIFY(model.captureScanPins().first().toMap().value("scanning").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 30000);
        QVERIFY(!model.captureScanActive());
        // Nothing reported the fade: the stage goes on its own a little after.
        QVERIFY(model.showCaptureScanStage());
        QTRY_VERIFY(!model.showCaptureScanStage());
        QVERIFY(model.captureScanPins().isEmpty());
        QCOMPARE(model.areaCount(), 1);

        // The long press landed on bare field: nothing opens for editing.
        QVERIFY(!model.showGeometryEditor());
        QVERIFY(model.editingKey().isEmpty());

        // The write-back keeps the reader's facts about the picture, and drops
        // what describes areas this screen has since changed (key, notes).
        HttpClient owner(m_backend.url(), m_backend.publishableKey());
        const auto credential = m_backend.credentials().value(0);
        owner.signIn(credential.email, credential.password);
        // The captured picture is kept as the draft's satellite source, named as such.
        const QString sourceId =
            owner.get(QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1&select=source_id").arg(model.draftId()))
                .json()
                .toArray()
                .first()["source_id"]
                .toString();
        const QJsonObject source =
            owner
                .get(QStringLiteral("/rest/v1/site_plan_sources?id=eq.%1&select=kind,file_name,storage_path,geo")
                         .arg(sourceId))
                .json()
                .toArray()
                .first()
                .toObject();
        QCOMPARE(source["kind"].toString(), QStringLiteral("satellite"));
        QCOMPARE(source["file_name"].toString(), QStringLiteral("Tap-scan satellite.jpg"));
        QVERIFY(source["storage_path"].toString().startsWith(
            QStringLiteral("org/%1/%2/siteplan-tap-").arg(m_app->orgId(), farmId)));
        QCOMPARE(source["geo"]["boundary_geo"].toArray().size(), 4);
        const QString draftQuery =
            QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1&select=draft_data").arg(model.draftId());
        QJsonObject stored = owner.get(draftQuery).json().toArray().first()["draft_data"].toObject();
        QCOMPARE(stored["areas"].toArray().size(), 1);
        stored.insert("notes_used", QJsonArray{"North gate"});
        stored.insert("summary", "One greenhouse by the road");
        stored.insert("plan_confidence", 0.8);
        stored.insert("key", QJsonArray{QJsonObject{{"name", "Greenhouse"}, {"location_type", "greenhouse"}}});
        QCOMPARE(owner
                     .patchJson(QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1").arg(model.draftId()),
                                QJsonObject{{"draft_data", stored}})
                     .status,
                 204);

        QSignalSpy ready(&model, &SitePlanTapScanModel::draftReady);
        model.finish();
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ready.first().at(0).toString(), model.draftId());
        QCOMPARE(ready.first().at(1).toInt(), 1);
        stored = owner.get(draftQuery).json().toArray().first()["draft_data"].toObject();
        QVERIFY(!stored.contains("notes_used"));
        QVERIFY(!stored.contains("key"));
        QCOMPARE(stored["summary"].toString(), QStringLiteral("One greenhouse by the road"));
        QCOMPARE(stored["plan_confidence"].toDouble(), 0.8);
        QCOMPARE(stored["source_id"].toString().isEmpty(), false);
        QCOMPARE(stored["source_kind"].toString(), QStringLiteral("satellite"));
        QVERIFY(stored["geo"].toObject().contains("width_m"));

        // A footprint tapped in from another device after this one last read the draft
        // is not written over: finishing stops to show it and says so; the next finish
        // hands on both.
        {
            Database &db = m_backend.database();
            QJsonObject other = model.areas().first().jsonObject();
            other.insert("key", "tap-other");
            other.insert("name", "Structure 2");
            db.exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                                   "draft_data->'areas' || jsonb_build_array($2::jsonb)) WHERE id = $1"),
                    {model.draftId(), QString::fromUtf8(QJsonDocument(other).toJson(QJsonDocument::Compact))});
        }
        model.finish();
        QTRY_VERIFY(model.problem().contains(QStringLiteral("another device")) && !model.busy());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(model.problem(),
                 QStringLiteral("This draft was changed on another device meanwhile: 1 area added, 0 removed, 0 "
                                "changed. Your own changes are kept; check the plan and try again."));
        QCOMPARE(model.areaCount(), 2);
        model.finish();
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(ready.last().at(1).toInt(), 2);
        QCOMPARE(owner.get(draftQuery).json().toArray().first()["draft_data"]["areas"].toArray().size(), 2);

        // Clearing the footprints clears them on the backend too.
        model.clearFootprints(false);
        QTRY_VERIFY(!model.busy());
        QCOMPARE(model.areaCount(), 0);
        QCOMPARE(model.pins().size(), 1);
        QCOMPARE(owner.get(draftQuery).json().toArray().first()["draft_data"]["areas"].toArray().size(), 0);

        // Clearing the footprints takes the failed pin's summary line with it, and so
        // does "Clear pins only".
        QCOMPARE(model.failedCount(), 0);
        model.clearPins();
        QVERIFY(model.pins().isEmpty());
        QCOMPARE(model.pendingCount(), 0);
        QCOMPARE(model.failedCount(), 0);
        QVERIFY(model.problem().isEmpty());
        QVERIFY(model.errorText().isEmpty());
    }

    // A long press on a roof opens the footprint it found in the editor; the
    // editor's changes, "Done" and removal reach the stored draft, twice over;
    // a write that fails says why on the error line.
    void longPressOpensTheFootprintForEditing()
    {
        const auto spots = findSpots();
        QVERIFY(spots);
        SitePlanTapScanModel model;
        model.setProperty("premisesId", m_app->farms().value(0).id);
        model.setProperty("orgId", m_app->orgId());
        model.setProperty("imageryUrlTemplate", m_backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png"));
        model.located(true);
        QCoro::waitFor(model.captureAsync(spots->greenhouse, 200, 200));
        QCOMPARE(model.phase(), QStringLiteral("ready"));
        QVERIFY(std::abs(model.geoFeetWidth() - model.geoFeetHeight()) < 0.01);
        QVERIFY(std::abs(model.geoFeetWidth() - 200 * 3.28084) < 10);

        HttpClient owner(m_backend.url(), m_backend.publishableKey());
        const auto credential = m_backend.credentials().value(0);
        owner.signIn(credential.email, credential.password);
        auto storedAreas = [&] {
            return owner
                .get(QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1&select=draft_data").arg(model.draftId()))
                .json()
                .toArray()
                .first()["draft_data"]["areas"]
                .toArray();
        };
        for (int round = 0; round < 2; ++round) {
            model.scanSpot(spots->greenhouse.latitude, spots->greenhouse.longitude);
            QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 30000);
            QVERIFY(model.showGeometryEditor());
            const QString key = model.editingKey();
            QVERIFY(!key.isEmpty());
            QVERIFY(std::any_of(model.areas().begin(), model.areas().end(),
                                [&](const PlanArea &a) { return a.key == key; }));
            QVERIFY(model.pins().isEmpty()); // the spot never becomes a pin

            // The editor renames the footprint; "Done" writes it back and closes.
            QVariantList edited = model.areasJson();
            for (QVariant &v : edited) {
                QVariantMap area = v.toMap();
                if (area.value("key").toString() == key)
                    area.insert("name", QStringLiteral("Edited %1").arg(round));
                v = area;
            }
            model.replaceAreas(edited);
            model.finishEditing();
            QTRY_VERIFY(!model.busy());
            QVERIFY(!model.showGeometryEditor());
            QVERIFY(model.editingKey().isEmpty());
            QCOMPARE(model.phase(), QStringLiteral("ready"));
            bool renamed = false;
            for (const QJsonValue &a : storedAreas())
                renamed |= a["key"].toString() == key && a["name"].toString() == QStringLiteral("Edited %1").arg(round);
            QVERIFY(renamed);
        }
        QCOMPARE(model.areaCount(), 2);

        // Removing the edited footprint removes it here and on the backend; the
        // editor then closes by itself.
        model.scanSpot(spots->greenhouse.latitude, spots->greenhouse.longitude);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 30000);
        const QString removed = model.editingKey();
        QVERIFY(!removed.isEmpty());
        QCOMPARE(model.areaCount(), 3);
        model.removeEditedArea();
        QCOMPARE(model.areaCount(), 2);
        QTRY_VERIFY(!model.busy());
        model.editorClosed();
        QVERIFY(!model.showGeometryEditor());
        QCOMPARE(storedAreas().size(), 2);
        for (const QJsonValue &a : storedAreas())
            QVERIFY(a["key"].toString() != removed);

        // A write-back that fails (the draft was deleted meanwhile) shows its
        // error and keeps the areas as edited.
        const QString draftId = model.draftId();
        model.scanSpot(spots->greenhouse.latitude, spots->greenhouse.longitude);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), QStringLiteral("ready"), 30000);
        QCOMPARE(model.areaCount(), 3);
        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("DELETE FROM site_plan_drafts WHERE id = $1"), {draftId});
        }
        model.removeEditedArea();
        QTRY_VERIFY(!model.busy());
        QCOMPARE(model.areaCount(), 2);
        QCOMPARE(model.errorText(), QStringLiteral("This draft no longer exists."));
    }

    // A failed tap call still shows what the draft holds now.
    void failedTapCallReloadsTheDraft()
    {
        const auto spots = findSpots();
        QVERIFY(spots);
        SitePlanTapScanModel model;
        model.setProperty("premisesId", m_app->farms().value(0).id);
        model.setProperty("orgId", m_app->orgId());
        model.setProperty("imageryUrlTemplate", m_backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png"));
        model.located(true);
        QCoro::waitFor(model.captureAsync(spots->greenhouse, 200, 200));
        model.tapAt(spots->greenhouse.latitude, spots->greenhouse.longitude);
        QCoro::waitFor(model.scanAllAsync());
        QCOMPARE(model.areaCount(), 1);
        QVERIFY(model.pins().isEmpty());

        // Another device adds an area; then the capture's source goes, so the
        // next tap call fails: the pin fails and the draft is read again.
        Database &db = m_backend.database();
        QJsonObject other = model.areas().first().jsonObject();
        other.insert("key", "tap-elsewhere");
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', "
                               "draft_data->'areas' || jsonb_build_array($2::jsonb)) WHERE id = $1"),
                {model.draftId(), QString::fromUtf8(QJsonDocument(other).toJson(QJsonDocument::Compact))});
        const QString source =
            db.scalar(QStringLiteral("SELECT source_id FROM site_plan_drafts WHERE id = $1"), {model.draftId()})
                .toString();
        QVERIFY(!source.isEmpty());
        db.exec(QStringLiteral("UPDATE site_plan_drafts SET source_id = NULL WHERE source_id = $1"), {source});
        db.exec(QStringLiteral("UPDATE site_plan_processing_jobs SET source_id = NULL WHERE source_id = $1"), {source});
        QCOMPARE(db.exec(QStringLiteral("DELETE FROM site_plan_sources WHERE id = $1"), {source}), 1);
        model.tapAt(spots->field.latitude, spots->field.longitude);
        QCoro::waitFor(model.scanAllAsync());
        QCOMPARE(model.failedCount(), 1);
        QCOMPARE(model.areaCount(), 2);
    }

    void captureIsASquareInsideTheLongerSide_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("side");
        QTest::newRow("wide") << 300.0 << 200.0 << 285.0;
        QTest::newRow("tall") << 120.0 << 400.0 << 380.0;
        QTest::newRow("square") << 100.0 << 100.0 << 95.0;
    }
    void captureIsASquareInsideTheLongerSide()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, side);
        QCOMPARE(SitePlanTapScanModel::captureSide(width, height), side);
    }

    void groundSizeOfTheCapture_data()
    {
        QTest::addColumn<QJsonObject>("geo");
        QTest::addColumn<double>("width"); // negative: none
        QTest::addColumn<double>("height");
        QTest::newRow("both") << QJsonObject{{"width_m", 100}, {"height_m", 50}} << 328.084 << 164.042;
        QTest::newRow("zero width") << QJsonObject{{"width_m", 0}, {"height_m", 50}} << -1.0 << -1.0;
        QTest::newRow("negative") << QJsonObject{{"width_m", 100}, {"height_m", -5}} << -1.0 << -1.0;
        QTest::newRow("missing") << QJsonObject{{"width_m", 100}} << -1.0 << -1.0;
        QTest::newRow("not a number") << QJsonObject{{"width_m", "100"}, {"height_m", 50}} << -1.0 << -1.0;
    }
    void groundSizeOfTheCapture()
    {
        QFETCH(QJsonObject, geo);
        QFETCH(double, width);
        QFETCH(double, height);
        const auto feet = SitePlanTapScanModel::geoFeetPerCanvas(geo);
        QCOMPARE(feet.has_value(), width >= 0);
        if (feet) {
            QVERIFY(std::abs(feet->width - width) < 1e-9);
            QVERIFY(std::abs(feet->height - height) < 1e-9);
        }
    }

    // A capture whose upload is refused says so as a failed plan reading is
    // said, and keeps nothing: no picture, no source, no frame to tap in.
    void refusedCaptureUsesTheReadingWording()
    {
        const auto spots = findSpots();
        QVERIFY(spots);
        SitePlanTapScanModel model;
        model.setProperty("premisesId", m_app->farms().value(0).id);
        // Another organization's folder: the storage refuses the upload.
        model.setProperty("orgId", QStringLiteral("00000000-0000-4000-8000-00000000abcd"));
        model.setProperty("imageryUrlTemplate", m_backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png"));
        model.located(true);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QCoro::waitFor(model.captureAsync(spots->greenhouse, 200, 200));
            QCOMPARE(model.phase(), QStringLiteral("prepare"));
            QCOMPARE(model.errorText(),
                     QStringLiteral("You don't have permission to do that. Ask an admin if you need access."));
            QVERIFY(model.problem().isEmpty());
            QVERIFY(model.captureImageUrl().isEmpty());
            QVERIFY(model.captureOutline().isEmpty());
        }
        model.tapAt(spots->greenhouse.latitude, spots->greenhouse.longitude);
        QVERIFY(model.pins().isEmpty());
    }

    // No imagery, no capture: the screen stays ready to try again, with the reason.
    void captureWithoutImageryFails()
    {
        SitePlanTapScanModel model;
        model.setProperty("premisesId", m_app->farms().value(0).id);
        model.setProperty("orgId", m_app->orgId());
        model.setProperty("imageryUrlTemplate", QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        model.located(false);
        QVERIFY(model.locateFailed());
        QCoro::waitFor(model.captureAsync({39.41, -123.35}, 200, 200));
        QCOMPARE(model.phase(), QStringLiteral("prepare"));
        QVERIFY(model.problem().startsWith(QStringLiteral("Couldn't capture satellite imagery")));
    }
};

TL_TEST_MAIN(TestTapScanModel)
#include "tst_tapscanmodel.moc"
