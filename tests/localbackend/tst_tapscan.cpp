#include "Database.h"
#include "EngineFixture.h"
#include "MapTiles.h"
#include "TestMain.h"
#include "handlers/FootprintFinder.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Fixture;

namespace {

constexpr int kZoom = 19;
constexpr int kSide = 1024; // pixels of a test capture, about 240 m at the demo latitude

double worldX(double lon)
{
    return (lon + 180) / 360 * 256 * std::exp2(kZoom);
}
double worldY(double lat)
{
    const double r = lat * std::numbers::pi / 180;
    return (1 - std::log(std::tan(r) + 1 / std::cos(r)) / std::numbers::pi) / 2 * 256 * std::exp2(kZoom);
}

// A north-up capture of the painted imagery around a coordinate, assembled
// from the backend's own imagery tiles, and where coordinates fall in it.
struct TestCapture
{
    QImage image;
    double originX = 0, originY = 0;

    QPointF normalized(double lat, double lon) const
    {
        return {(worldX(lon) - originX) / kSide, (worldY(lat) - originY) / kSide};
    }
    QByteArray jpeg() const
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 92);
        return bytes;
    }
};

TestCapture paintCapture(double lat, double lon)
{
    TestCapture c;
    c.originX = std::floor(worldX(lon) - kSide / 2.0);
    c.originY = std::floor(worldY(lat) - kSide / 2.0);
    c.image = QImage(kSide, kSide, QImage::Format_RGB32);
    QPainter painter(&c.image);
    const int tx0 = int(c.originX / 256), ty0 = int(c.originY / 256);
    for (int ty = ty0; ty <= int((c.originY + kSide) / 256); ++ty)
        for (int tx = tx0; tx <= int((c.originX + kSide) / 256); ++tx)
            painter.drawImage(QPointF(tx * 256.0 - c.originX, ty * 256.0 - c.originY),
                              QImage::fromData(MapTiles::imageryPng(kZoom, tx, ty), "PNG"));
    return c;
}

const double kLat = 39.4096, kLon = -123.3556;

MapTiles::ImageryStructure firstOfKind(const QString &kind)
{
    for (const MapTiles::ImageryStructure &s : MapTiles::imageryStructures(kLat, kLon, 400))
        if (s.kind == kind)
            return s;
    return {};
}

// A spot 40 m or more from every structure, with its whole 40 m window off the tracks.
std::optional<QPair<double, double>> bareField()
{
    for (int i = 0; i < 400; ++i) {
        const double lat = kLat + (i / 20) * 0.0002;
        const double lon = kLon + (i % 20) * 0.0002;
        const double mx = std::fmod(worldX(lon), 2048), my = std::fmod(worldY(lat), 2048);
        if (mx < 140 || mx > 1900 || my < 140 || my > 1900)
            continue;
        bool clear = true;
        for (const MapTiles::ImageryStructure &s : MapTiles::imageryStructures(lat, lon, 80)) {
            const double dy = (s.latitude - lat) * 111320;
            const double dx = (s.longitude - lon) * 111320 * std::cos(lat * std::numbers::pi / 180);
            if (std::hypot(dx, dy) < 40 + std::max(s.widthMeters, s.heightMeters) / 2)
                clear = false;
        }
        if (clear)
            return QPair<double, double>(lat, lon);
    }
    return std::nullopt;
}

std::array<double, 4> window(QPointF p, double side)
{
    return {p.x() - side / 2, p.y() - side / 2, p.x() + side / 2, p.y() + side / 2};
}

QPointF meanOf(const QList<QPointF> &points)
{
    QPointF sum;
    for (const QPointF &p : points)
        sum += p;
    return sum / double(points.size());
}

} // namespace

class TestTapScan : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        // The fixture's managers may also capture site plans.
        Fixture::admin(m_backend)->exec(
            QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, "
                           "permissions p WHERE r.name = 'Manager' AND p.key IN ('siteplans.read', "
                           "'siteplans.create', 'siteplans.update') ON CONFLICT DO NOTHING"));
    }

    // The painted greenhouse and farm building are found where they stand, with
    // about their size; a bare field and a track give nothing.
    void footprintsAreFoundOnPaintedStructures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("greenhouse") << QStringLiteral("greenhouse");
        QTest::newRow("building") << QStringLiteral("building");
    }
    void footprintsAreFoundOnPaintedStructures()
    {
        QFETCH(QString, kind);
        const MapTiles::ImageryStructure s = firstOfKind(kind);
        QVERIFY(!s.kind.isEmpty());
        const TestCapture capture = paintCapture(s.latitude, s.longitude);
        const QPointF tap = capture.normalized(s.latitude, s.longitude);
        const double metresPerSide =
            kSide * 40075016.686 * std::cos(s.latitude * std::numbers::pi / 180) / (256 * std::exp2(kZoom));
        const auto found = FootprintFinder::find(capture.jpeg(), window(tap, 50 / metresPerSide), tap);
        QVERIFY(found);
        QCOMPARE(found->brightRoof, kind == QLatin1String("greenhouse"));
        const QPointF centre = meanOf(found->outline);
        QVERIFY2(std::hypot(centre.x() - tap.x(), centre.y() - tap.y()) * metresPerSide < 4,
                 qPrintable(QString::number(std::hypot(centre.x() - tap.x(), centre.y() - tap.y()) * metresPerSide)));
        double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
        for (const QPointF &p : found->outline) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        const QString sizes = QStringLiteral("found %1 x %2 m, painted %3 x %4 m")
                                  .arg((x1 - x0) * metresPerSide)
                                  .arg((y1 - y0) * metresPerSide)
                                  .arg(s.widthMeters)
                                  .arg(s.heightMeters);
        QVERIFY2(std::abs((x1 - x0) * metresPerSide - s.widthMeters) < 0.15 * s.widthMeters + 1, qPrintable(sizes));
        QVERIFY2(std::abs((y1 - y0) * metresPerSide - s.heightMeters) < 0.15 * s.heightMeters + 1, qPrintable(sizes));
    }

    // Each demo farm's imagery shows its own spaces around where its address
    // is placed: a film roof and a dark roof of each are found where they stand.
    void eachDemoFarmShowsItsOwnSpaces()
    {
        LocalBackend demo;
        QVERIFY(demo.start());
        const Database db(demo.databaseUrl());
        const QList<MapTiles::FarmSite> sites = MapTiles::farmSites(db);
        QVERIFY(sites.size() >= 3);
        MapTiles::setFarmSites(sites);
        const auto restore = qScopeGuard([] { MapTiles::setFarmSites({}); });
        for (const MapTiles::FarmSite &site : sites) {
            const QList<MapTiles::ImageryStructure> own = MapTiles::siteStructures(site);
            QVERIFY2(!own.isEmpty(), qPrintable(site.address));
            // One capture of the whole yard, around its first roof.
            const TestCapture capture = paintCapture(own.first().latitude, own.first().longitude);
            const QByteArray jpeg = capture.jpeg();
            const double metresPerSide = kSide * 40075016.686 *
                                         std::cos(own.first().latitude * std::numbers::pi / 180) /
                                         (256 * std::exp2(kZoom));
            for (const QString &kind : {QStringLiteral("greenhouse"), QStringLiteral("building")}) {
                const auto s = std::find_if(own.begin(), own.end(),
                                            [&](const MapTiles::ImageryStructure &o) { return o.kind == kind; });
                QVERIFY2(s != own.end(), qPrintable(site.address + QStringLiteral(": no ") + kind));
                // The imagery lists it among the structures of the spot.
                const auto near = MapTiles::imageryStructures(s->latitude, s->longitude, 5);
                QVERIFY(std::any_of(near.begin(), near.end(),
                                    [&](const MapTiles::ImageryStructure &o) { return o.spaceName == s->spaceName; }));
                const QPointF tap = capture.normalized(s->latitude, s->longitude);
                const auto found = FootprintFinder::find(jpeg, window(tap, 60 / metresPerSide), tap);
                QVERIFY2(found, qPrintable(site.address + QStringLiteral(": ") + s->spaceName));
                QCOMPARE(found->brightRoof, kind == QLatin1String("greenhouse"));
                const QPointF centre = meanOf(found->outline);
                QVERIFY2(std::hypot(centre.x() - tap.x(), centre.y() - tap.y()) * metresPerSide < 4,
                         qPrintable(s->spaceName));
            }
        }
    }

    void nothingIsFoundOnBareGround()
    {
        const auto field = bareField();
        QVERIFY(field);
        const TestCapture capture = paintCapture(field->first, field->second);
        const QPointF tap = capture.normalized(field->first, field->second);
        QVERIFY(!FootprintFinder::find(capture.jpeg(), window(tap, 0.17), tap));
        // Not an image at all, and a tap outside its window.
        QVERIFY_THROWS_EXCEPTION(ImageIntake::Refused,
                                 FootprintFinder::find(QByteArray("not an image"), window(tap, 0.17), tap));
        QVERIFY(!FootprintFinder::find(capture.jpeg(), {0.1, 0.1, 0.2, 0.2}, QPointF(0.5, 0.5)));
    }

    // Through the gateway: the first tap makes the draft, the next appends to
    // it, a tap on bare ground adds nothing; another organization's capture
    // or draft is missing to the caller.
    void tapFormBuildsTheDraft()
    {
        const MapTiles::ImageryStructure s = firstOfKind(QStringLiteral("greenhouse"));
        const TestCapture capture = paintCapture(s.latitude, s.longitude);
        const QString path = QStringLiteral("org/%1/%2/siteplan-tap-T1.jpg").arg(kOrgA, kFarmA1);
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/site-plans/") + path, capture.jpeg(),
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const QJsonObject geo{{"center", QJsonObject{{"lat", s.latitude}, {"lon", s.longitude}}},
                              {"width_m", 240.0},
                              {"height_m", 240.0},
                              {"heading_deg", 0}};
        const HttpReply row = alice->postJson(QStringLiteral("/rest/v1/site_plan_sources"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"premises_id", kFarmA1},
                                                                     {"storage_path", path},
                                                                     {"file_name", "Tap-scan satellite.jpg"},
                                                                     {"content_type", "image/jpeg"},
                                                                     {"kind", "satellite"},
                                                                     {"geo", geo}}},
                                              {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        // A source must lie in its own farm's folder.
        QVERIFY(alice
                    ->postJson(QStringLiteral("/rest/v1/site_plan_sources"),
                               QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                      {"premises_id", kFarmA2},
                                                      {"storage_path", path},
                                                      {"file_name", "Tap-scan satellite.jpg"},
                                                      {"content_type", "image/jpeg"}}})
                    .status >= 400);
        const QString sourceId = row.json().toArray().first().toObject().value("id").toString();

        const QPointF tap = capture.normalized(s.latitude, s.longitude);
        const auto roi = window(tap, 0.2);
        const QJsonArray roiJson{roi[0], roi[1], roi[2], roi[3]};
        QJsonObject body{{"source_id", sourceId},
                         {"mode", "tap"},
                         {"max_structures", 1},
                         {"roi", roiJson},
                         {"tap_point", QJsonArray{tap.x(), tap.y()}},
                         {"tap_pin_id", "A1B2C3D4-0000-4000-8000-000000000001"}};
        const HttpReply first = alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), body);
        QCOMPARE(first.status, 200);
        const QString draftId = first.json()["draft_id"].toString();
        QVERIFY(!draftId.isEmpty());
        QCOMPARE(first.json()["area_count"].toInt(), 1);
        const QString key = first.json()["new_area_keys"].toArray().first().toString();
        QVERIFY(!key.isEmpty());

        body.insert("draft_id", draftId);
        body.remove("tap_pin_id");
        const HttpReply second = alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), body);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json()["draft_id"].toString(), draftId);
        QCOMPARE(second.json()["area_count"].toInt(), 2);
        QVERIFY(second.json()["new_area_keys"].toArray().first().toString() != key);

        const HttpReply draft =
            alice->get(QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1&select=draft_data").arg(draftId));
        const QJsonObject data = draft.json().toArray().first().toObject().value("draft_data").toObject();
        QCOMPARE(data.value("source_id").toString(), sourceId);
        QCOMPARE(data.value("image_path").toString(), path);
        QCOMPARE(data.value("source_kind").toString(), QStringLiteral("satellite"));
        QCOMPARE(data.value("geo").toObject().value("width_m").toDouble(), 240.0);
        const QJsonObject area = data.value("areas").toArray().first().toObject();
        QCOMPARE(area.value("key").toString(), key);
        QCOMPARE(area.value("location_type").toString(), QStringLiteral("greenhouse"));
        QCOMPARE(area.value("tap_pin_id").toString(), QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"));
        QVERIFY(area.value("shape").toObject().value("points").toArray().size() >= 3);

        // A corner of the capture far from the structure: an answer with no new key.
        const auto field = bareField();
        QVERIFY(field);
        const TestCapture fieldCapture = paintCapture(field->first, field->second);
        const QString fieldPath = QStringLiteral("org/%1/%2/siteplan-tap-T2.jpg").arg(kOrgA, kFarmA1);
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/site-plans/") + fieldPath, fieldCapture.jpeg(),
                            {{"Content-Type", "image/jpeg"}})
                     .status,
                 200);
        const HttpReply fieldRow = alice->postJson(QStringLiteral("/rest/v1/site_plan_sources"),
                                                   QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                          {"premises_id", kFarmA1},
                                                                          {"storage_path", fieldPath},
                                                                          {"file_name", "Tap-scan satellite.jpg"},
                                                                          {"content_type", "image/jpeg"},
                                                                          {"kind", "satellite"}}},
                                                   {{"Prefer", "return=representation"}});
        QCOMPARE(fieldRow.status, 201);
        const QPointF fieldTap = fieldCapture.normalized(field->first, field->second);
        const auto fieldRoi = window(fieldTap, 0.17);
        const HttpReply nothing =
            alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"),
                            QJsonObject{{"source_id", fieldRow.json().toArray().first()["id"].toString()},
                                        {"mode", "tap"},
                                        {"max_structures", 1},
                                        {"roi", QJsonArray{fieldRoi[0], fieldRoi[1], fieldRoi[2], fieldRoi[3]}},
                                        {"tap_point", QJsonArray{fieldTap.x(), fieldTap.y()}},
                                        {"draft_id", draftId}});
        QCOMPARE(nothing.status, 200);
        QCOMPARE(nothing.json()["draft_id"].toString(), draftId);
        QVERIFY(nothing.json()["new_area_keys"].toArray().isEmpty());
        QCOMPARE(nothing.json()["area_count"].toInt(), 2);

        // Another organization sees neither the capture nor the draft.
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(carol->postJson(QStringLiteral("/functions/v1/extract-site-plan"), body).status, 404);
        // A malformed region is refused before anything is read.
        body.insert("roi", QJsonArray{0.5, 0.5, 0.4, 0.6});
        QCOMPARE(alice->postJson(QStringLiteral("/functions/v1/extract-site-plan"), body).status, 400);
    }

    // The imagery is served like the map tiles, without headers.
    void imageryTilesAreServed()
    {
        HttpClient anonymous(m_backend.url(), QString());
        const HttpReply tile = anonymous.sendRaw("GET", "/tiles/imagery/17/21000/50000.png");
        QCOMPARE(tile.status, 200);
        QCOMPARE(QImage::fromData(tile.body, "PNG").size(), QSize(256, 256));
        QCOMPARE(anonymous.sendRaw("GET", "/tiles/imagery/3/9/0.png").status, 404);
    }
};

TL_TEST_MAIN(TestTapScan)
#include "tst_tapscan.moc"
