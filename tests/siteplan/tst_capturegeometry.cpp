#include "TestMain.h"
#include "siteplan/SatellitePlanCapture.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <cmath>

using namespace SatellitePlanCapture;

Q_DECLARE_METATYPE(SitePlanGeoAnchor)

namespace {

QJsonObject geo(double width, double height, double lat = 39.41, double lon = -123.35)
{
    return QJsonObject{{"center", QJsonObject{{"lat", lat}, {"lon", lon}}}, {"width_m", width}, {"height_m", height}};
}

// A coordinate `east` and `north` metres from the record's centre, on its local plane.
GeoCoordinate offset(const QJsonObject &g, double east, double north)
{
    const double lat = g["center"]["lat"].toDouble(), lon = g["center"]["lon"].toDouble();
    return {lat + north / kMetresPerDegree,
            lon + east / (kMetresPerDegree * std::max(std::cos(lat * M_PI / 180), 0.05))};
}

// A rectangle of `w` × `h` metres centred on the record's centre, in normalized points.
QList<QPointF> rectangle(const QJsonObject &g, double w, double h)
{
    const double W = g["width_m"].toDouble(), H = g["height_m"].toDouble();
    return {QPointF(0.5 - w / 2 / W, 0.5 - h / 2 / H), QPointF(0.5 + w / 2 / W, 0.5 - h / 2 / H),
            QPointF(0.5 + w / 2 / W, 0.5 + h / 2 / H), QPointF(0.5 - w / 2 / W, 0.5 + h / 2 / H)};
}

} // namespace

class TestCaptureGeometry : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void pointsAndCoordinatesAreInverse()
    {
        const QJsonObject g = geo(800, 600);
        QCOMPARE(*normalizedPoint({39.41, -123.35}, g), QPointF(0.5, 0.5));
        const auto centre = coordinates({{0.5, 0.5}}, g);
        QVERIFY(centre && centre->size() == 1);
        QCOMPARE(centre->first().latitude, 39.41);
        QCOMPARE(centre->first().longitude, -123.35);
        // 100 m east and 60 m south of the centre.
        const QPointF p = *normalizedPoint(offset(g, 100, -60), g);
        QVERIFY(std::abs(p.x() - (0.5 + 100.0 / 800)) < 1e-9);
        QVERIFY(std::abs(p.y() - (0.5 + 60.0 / 600)) < 1e-9);
        const auto corners = imageCornerCoordinates(g);
        QVERIFY(corners && corners->size() == 4);
        QVERIFY(corners->at(0).latitude > 39.41 && corners->at(0).longitude < -123.35); // north-west first
        QVERIFY(corners->at(2).latitude < 39.41 && corners->at(2).longitude > -123.35); // south-east third
        // Entries with fewer than two numbers are skipped.
        QCOMPARE(coordinates({{0.1}, {0.2, 0.3}}, g)->size(), 1);
    }

    void unusableRecordsPlaceNothing_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::newRow("no centre") << QJsonObject{{"width_m", 100.0}, {"height_m", 100.0}};
        QTest::newRow("text size") << QJsonObject{
            {"center", QJsonObject{{"lat", 1.0}, {"lon", 1.0}}}, {"width_m", "100"}, {"height_m", 100.0}};
        QTest::newRow("zero width") << geo(0, 100);
        QTest::newRow("negative height") << geo(100, -5);
        QTest::newRow("text latitude") << QJsonObject{
            {"center", QJsonObject{{"lat", "39"}, {"lon", 1.0}}}, {"width_m", 100.0}, {"height_m", 100.0}};
    }
    void unusableRecordsPlaceNothing()
    {
        QFETCH(QJsonObject, record);
        QVERIFY(!normalizedPoint({39.41, -123.35}, record));
        QVERIFY(!coordinates({{0.5, 0.5}}, record));
        QVERIFY(!normalizedRoi({39.41, -123.35}, 40, record));
    }

    void regionsOfInterest_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("meters");
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("made");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        // 40 m of 1200: 0.033 clamped up to 0.04.
        QTest::newRow("clamped up") << 1200.0 << 40.0 << 0.5 << true << 0.48 << 0.52;
        // 400 m of 600: 0.667 clamped down to 0.55.
        QTest::newRow("clamped down") << 600.0 << 400.0 << 0.5 << true << 0.225 << 0.775;
        QTest::newRow("at the west edge") << 1200.0 << 40.0 << 0.01 << true << 0.0 << 0.03;
        QTest::newRow("outside the image") << 1200.0 << 40.0 << 1.2 << false << 0.0 << 0.0;
    }
    void regionsOfInterest()
    {
        QFETCH(double, width);
        QFETCH(double, meters);
        QFETCH(double, x);
        QFETCH(bool, made);
        const QJsonObject g = geo(width, width);
        const auto roi = normalizedRoi(offset(g, (x - 0.5) * width, 0), meters, g);
        QCOMPARE(bool(roi), made);
        if (!made)
            return;
        QFETCH(double, x0);
        QFETCH(double, x1);
        QVERIFY2(std::abs((*roi)[0] - x0) < 1e-9 && std::abs((*roi)[2] - x1) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2").arg((*roi)[0]).arg((*roi)[2])));
    }

    void areaOfPolygons()
    {
        const QJsonObject g = geo(1000, 1000);
        QCOMPARE(areaSquareMeters({offset(g, 0, 0), offset(g, 10, 0)}), 0.0);
        const QList<GeoCoordinate> square{offset(g, 0, 0), offset(g, 50, 0), offset(g, 50, 20), offset(g, 0, 20)};
        const QList<GeoCoordinate> reversed(square.rbegin(), square.rend());
        QVERIFY(std::abs(areaSquareMeters(square) - 1000) < 5);
        QCOMPARE(areaSquareMeters(reversed), areaSquareMeters(square));
    }

    // A footprint is kept when the pin is inside its box grown by 8 %, or near
    // enough to its middle: 18 m, or 0.45 of its longest edge when longer.
    void driftRule_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("pinEast");
        QTest::addColumn<double>("pinNorth");
        QTest::addColumn<bool>("kept");
        QTest::newRow("60 m long, pin 25 m north") << 60.0 << 10.0 << 0.0 << 25.0 << true;
        QTest::newRow("40 m long, pin 25 m north") << 40.0 << 10.0 << 0.0 << 25.0 << false;
        QTest::newRow("40 m long, pin 17 m north") << 40.0 << 10.0 << 0.0 << 17.0 << true;
        // 95 m from the middle (more than 0.45 × 200 m) but inside the box grown
        // by 8 % of its 10 m depth (5.8 m from the long side's middle line).
        QTest::newRow("inside the grown box") << 200.0 << 10.0 << 95.0 << 5.7 << true;
        QTest::newRow("just outside the grown box") << 200.0 << 10.0 << 95.0 << 6.0 << false;
    }
    void driftRule()
    {
        QFETCH(double, length);
        QFETCH(double, depth);
        QFETCH(double, pinEast);
        QFETCH(double, pinNorth);
        QFETCH(bool, kept);
        const QJsonObject g = geo(400, 400);
        QCOMPARE(footprintNearPin(offset(g, pinEast, pinNorth), rectangle(g, length, depth), g), kept);
    }

    void driftRuleNeedsAnOutlineAndARecord()
    {
        const QJsonObject g = geo(400, 400);
        QVERIFY(!footprintNearPin(offset(g, 0, 0), {}, g));
        QVERIFY(!footprintNearPin(offset(g, 0, 0), rectangle(g, 20, 20), geo(0, 400)));
    }

    // Colour controls follow their formula; neutral settings change nothing.
    void imageFilters()
    {
        QImage image(4, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgb(200, 100, 40));
        image.setPixel(1, 0, qRgb(20, 20, 20));
        image.setPixel(2, 0, qRgb(240, 240, 240));
        image.setPixel(3, 0, qRgb(128, 128, 128));
        QCOMPARE(colorControls(image, 1, 1, 0), image);
        QCOMPARE(highlightShadow(image, 0, 1), image);
        // Contrast 2 around the middle grey: 200/255 → (0.784 − 0.5) × 2 + 0.5 = 1.07 → 255.
        const QImage contrasted = colorControls(image, 2, 1, 0);
        QCOMPARE(qRed(contrasted.pixel(0, 0)), 255);
        QCOMPARE(qGreen(contrasted.pixel(0, 0)), int(std::lround(((100 / 255.0 - 0.5) * 2 + 0.5) * 255)));
        // Saturation 0 leaves the luminance grey.
        const QImage grey = colorControls(image, 1, 0, 0);
        const int luma = int(std::lround((0.2125 * 200 + 0.7154 * 100 + 0.0721 * 40)));
        QCOMPARE(qRed(grey.pixel(0, 0)), luma);
        QCOMPARE(qBlue(grey.pixel(0, 0)), luma);
        // Shadows rise, highlights fall.
        const QImage toned = highlightShadow(image, 0.4, 0.9);
        QVERIFY(qRed(toned.pixel(1, 0)) > 20);
        QVERIFY(qRed(toned.pixel(2, 0)) < 240);
        // A flat image has nothing to sharpen; an edge gets overshoot on both sides.
        QImage flat(16, 16, QImage::Format_ARGB32);
        flat.fill(qRgb(90, 120, 60));
        QCOMPARE(unsharpMask(flat, 2, 0.8), flat);
        QImage edge(16, 1, QImage::Format_ARGB32);
        for (int x = 0; x < 16; ++x)
            edge.setPixel(x, 0, x < 8 ? qRgb(60, 60, 60) : qRgb(180, 180, 180));
        const QImage sharp = unsharpMask(edge, 2, 0.8);
        QVERIFY(qRed(sharp.pixel(7, 0)) < 60);
        QVERIFY(qRed(sharp.pixel(8, 0)) > 180);
    }

    void maskedCaptureDarkensOutside()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(qRgb(200, 200, 200));
        const auto bytes = maskedJpeg(image, {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
        QVERIFY(bytes);
        const QImage out = QImage::fromData(*bytes, "JPEG");
        QCOMPARE(out.size(), image.size());
        QVERIFY(qGray(out.pixel(100, 50)) > qGray(out.pixel(10, 10)) + 50);
        // Too few corners: the enhanced image, unmasked.
        const QImage plain = QImage::fromData(*maskedJpeg(image, {{0.2, 0.2}, {0.5}}), "JPEG");
        QVERIFY(std::abs(qGray(plain.pixel(10, 10)) - qGray(plain.pixel(100, 50))) < 8);
    }

    void anchorsLoadOnlyWhenUsable_data()
    {
        QTest::addColumn<SitePlanGeoAnchor>("anchor");
        QTest::addColumn<bool>("loads");
        QTest::newRow("ordinary") << SitePlanGeoAnchor{39.41, -123.35, 240.5, 120.25, 90} << true;
        QTest::newRow("3 m") << SitePlanGeoAnchor{0, 0, 3, 3, 0} << true;
        QTest::newRow("20000 m") << SitePlanGeoAnchor{0, 0, 20000, 20000, 0} << true;
        QTest::newRow("2.999 m") << SitePlanGeoAnchor{0, 0, 2.999, 100, 0} << false;
        QTest::newRow("20000.001 m") << SitePlanGeoAnchor{0, 0, 100, 20000.001, 0} << false;
        QTest::newRow("poles and antimeridian") << SitePlanGeoAnchor{90, 180, 100, 100, 0} << true;
        QTest::newRow("south pole, west") << SitePlanGeoAnchor{-90, -180, 100, 100, 0} << true;
        QTest::newRow("past the pole") << SitePlanGeoAnchor{90.0001, 0, 100, 100, 0} << false;
        QTest::newRow("heading 400") << SitePlanGeoAnchor{1, 1, 100, 100, 400} << true;
        QTest::newRow("heading -30") << SitePlanGeoAnchor{1, 1, 100, 100, -30} << true;
        QTest::newRow("awkward doubles") << SitePlanGeoAnchor{0.1 + 0.2, 1.0 / 3, 1e3 / 7, 123.456789012345, 1e-9}
                                         << true;
    }
    void anchorsLoadOnlyWhenUsable()
    {
        QFETCH(SitePlanGeoAnchor, anchor);
        QFETCH(bool, loads);
        SitePlanGeoAnchorStore::save(anchor, QStringLiteral("farm-1"));
        const auto loaded = SitePlanGeoAnchorStore::load(QStringLiteral("farm-1"));
        QCOMPARE(bool(loaded), loads);
        if (loads)
            QVERIFY(*loaded == anchor);
    }

    void anchorStoreKeepsFarmsApart()
    {
        const SitePlanGeoAnchor a{39.41, -123.35, 240, 240, 90};
        const SitePlanGeoAnchor b{39.5, -123.4, 500, 300, 12.5};
        QVERIFY(!SitePlanGeoAnchorStore::load(QStringLiteral("A")));
        SitePlanGeoAnchorStore::save(a, QStringLiteral("A"));
        SitePlanGeoAnchorStore::save(b, QStringLiteral("B"));
        QVERIFY(*SitePlanGeoAnchorStore::load(QStringLiteral("A")) == a);
        // A NaN cannot be stored: the previous anchor stays.
        SitePlanGeoAnchorStore::save({1, 1, 100, 100, std::nan("")}, QStringLiteral("A"));
        QVERIFY(*SitePlanGeoAnchorStore::load(QStringLiteral("A")) == a);
        // Ids that look like paths stay their own keys.
        SitePlanGeoAnchorStore::save(b, QStringLiteral("../A"));
        SitePlanGeoAnchorStore::save(b, QStringLiteral("A/x"));
        QVERIFY(*SitePlanGeoAnchorStore::load(QStringLiteral("A")) == a);
        QVERIFY(*SitePlanGeoAnchorStore::load(QStringLiteral("../A")) == b);
        QCOMPARE(SitePlanGeoAnchorStore::key(QString()), QStringLiteral("siteplan.geoanchor."));
        SitePlanGeoAnchorStore::remove(QStringLiteral("A"));
        QVERIFY(!SitePlanGeoAnchorStore::load(QStringLiteral("A")));
        QVERIFY(SitePlanGeoAnchorStore::load(QStringLiteral("B")));
    }

    void anchorJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("integers") << QByteArray(R"({"latitude":39,"longitude":-123,"widthMeters":120,)"
                                                R"("heightMeters":80,"headingDegrees":90})")
                                  << true;
        QTest::newRow("extra member") << QByteArray(R"({"latitude":1,"longitude":1,"widthMeters":10,)"
                                                    R"("heightMeters":10,"headingDegrees":0,"x":"y"})")
                                      << true;
        QTest::newRow("no heading") << QByteArray(R"({"latitude":1,"longitude":1,"widthMeters":10,"heightMeters":10})")
                                    << false;
        QTest::newRow("text number") << QByteArray(R"({"latitude":"1","longitude":1,"widthMeters":10,)"
                                                   R"("heightMeters":10,"headingDegrees":0})")
                                     << false;
        QTest::newRow("null") << QByteArray(R"({"latitude":null,"longitude":1,"widthMeters":10,)"
                                            R"("heightMeters":10,"headingDegrees":0})")
                              << false;
        QTest::newRow("not json") << QByteArray("latitude=1") << false;
    }
    void anchorJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(bool(SitePlanGeoAnchor::fromJson(json)), decodes);
    }
};

TL_TEST_MAIN(TestCaptureGeometry)
#include "tst_capturegeometry.moc"
