#include "TestMain.h"
#include "analysis/PlantScreening.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QtTest>

Q_DECLARE_METATYPE(PlantScreening::Measures)

// The colour screening on generated photos: a green leaf is healthy, a
// yellowed one is flagged, a blank or leafless image fails with a reason, and
// an image past the pixel bound is refused before it is decoded.
class TestPlantScreening : public QObject
{
    Q_OBJECT

    // A leaf on a light background: an ellipse of `leaf`, with a patch of
    // `patch` covering `share` of the leaf's width.
    static QByteArray photo(QColor leaf, QColor patch = {}, double share = 0, const char *format = "PNG")
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor(236, 232, 224));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(leaf);
        const QRectF leafRect(150, 100, 500, 400);
        p.drawEllipse(leafRect);
        if (patch.isValid() && share > 0) {
            p.setClipRegion(QRegion(leafRect.toRect(), QRegion::Ellipse));
            p.setBrush(patch);
            p.drawRect(QRectF(leafRect.left(), leafRect.top(), leafRect.width() * share, leafRect.height()));
        }
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 90);
        return bytes;
    }

    enum Backdrop { Light, White, Kraft, Wood, Soil, Dark };

    struct Leaf
    {
        QByteArray bytes;
        double leafShare = 0;  // of the image
        double patchShare = 0; // of the leaf
    };

    static void paintBackdrop(QImage &image, Backdrop backdrop)
    {
        QRandomGenerator noise(int(backdrop) + 11);
        const auto vary = [&](int value, int spread) {
            return std::clamp(value + int(noise.bounded(2 * spread + 1)) - spread, 0, 255);
        };
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                switch (backdrop) {
                case Light:
                    line[x] = qRgb(236, 232, 224);
                    break;
                case White:
                    line[x] = qRgb(vary(248, 3), vary(248, 3), vary(248, 3));
                    break;
                case Kraft:
                    line[x] = qRgb(vary(182, 4), vary(140, 4), vary(96, 4));
                    break;
                case Wood: {
                    // Grain: light and dark bands that wander, with fine noise.
                    const double grain = 0.5 + 0.5 * std::sin(y * 0.15 + 3 * std::sin(x * 0.01));
                    const int n = vary(0, 14);
                    line[x] = qRgb(std::clamp(int(150 + 45 * grain) + n, 0, 255),
                                   std::clamp(int(100 + 38 * grain) + n, 0, 255),
                                   std::clamp(int(58 + 30 * grain) + n, 0, 255));
                    break;
                }
                case Soil: {
                    // Crumbs of dark earth in a coarse pattern.
                    const double crumb =
                        0.5 + 0.25 * std::sin(x * 0.3) * std::sin(y * 0.27) + 0.25 * std::sin((x + y) * 0.05);
                    const int n = vary(0, 12);
                    line[x] =
                        qRgb(std::clamp(int(60 + 50 * crumb) + n, 0, 255), std::clamp(int(42 + 36 * crumb) + n, 0, 255),
                             std::clamp(int(28 + 24 * crumb) + n, 0, 255));
                    break;
                }
                case Dark:
                    line[x] = qRgb(vary(22, 6), vary(22, 6), vary(24, 6));
                    break;
                }
            }
        }
    }

    // A leaf of five leaflets on `backdrop`, with round spots of `patch`
    // scattered inside it; the shares are counted from the drawn pixels.
    static Leaf leafPhoto(Backdrop backdrop, QColor patch, const char *format = "JPG")
    {
        const QColor green(52, 140, 48);
        // Each backdrop is painted once; the leaves are drawn on copies of it.
        static QHash<int, QImage> backdrops;
        if (!backdrops.contains(backdrop)) {
            QImage painted(900, 700, QImage::Format_RGB32);
            paintBackdrop(painted, backdrop);
            backdrops.insert(backdrop, painted);
        }
        QImage image = backdrops.value(backdrop);
        QPainterPath leaf;
        const std::pair<double, double> leaflets[] = {{-72, 190}, {-36, 250}, {0, 290}, {36, 250}, {72, 190}};
        for (const auto &[angle, length] : leaflets) {
            QPainterPath one;
            one.addEllipse(QRectF(-length * 0.18, -length, length * 0.36, length));
            leaf |= QTransform().translate(450, 480).rotate(angle).map(one);
        }
        leaf.addRect(QRectF(444, 470, 12, 150)); // the stalk
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.fillPath(leaf, green);
        if (patch.isValid()) {
            p.setClipPath(leaf);
            QRandomGenerator place(5);
            p.setBrush(patch);
            // Spots inside the leaf: at its edge a white spot before a white
            // wall is the wall for any reader of colours.
            for (int i = 0, drawn = 0; i < 2000 && drawn < 16; ++i) {
                const QRectF spot(200 + place.bounded(500), 150 + place.bounded(340), 44, 44);
                if (leaf.contains(spot.adjusted(-6, -6, 6, 6))) {
                    p.drawEllipse(spot);
                    ++drawn;
                }
            }
        }
        p.end();
        qsizetype leafPixels = 0;
        qsizetype patchPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = line[x] & 0xffffff;
                const bool isPatch = patch.isValid() && c == (patch.rgb() & 0xffffff);
                patchPixels += isPatch;
                leafPixels += isPatch || c == (green.rgb() & 0xffffff);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 90);
        return {bytes, double(leafPixels) / double(image.width() * image.height()),
                double(patchPixels) / double(std::max<qsizetype>(1, leafPixels))};
    }

    static bool codecsLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv_imgcodecs");
    }

private slots:
    // The image codecs, and the many libraries they bring, are loaded only when
    // a photo is first read: a program that reads none starts without them.
    // First of the class, before any other test reads a photo.
    void codecsLoadWhenAPhotoIsFirstRead()
    {
        QVERIFY(!codecsLoaded());
        QVERIFY(PlantScreening::screen(photo(QColor(52, 140, 48))).complete);
        QVERIFY(codecsLoaded());
    }

    void greenLeafIsHealthy()
    {
        const auto r = PlantScreening::screen(photo(QColor(52, 140, 48), {}, 0, "JPG"));
        QVERIFY2(r.complete, qPrintable(r.error));
        QCOMPARE(r.severity, QStringLiteral("healthy"));
        QVERIFY(r.findings.isEmpty());
        QVERIFY(r.measures.green > 0.9);
        QVERIFY(r.confidence <= 0.6);
        QVERIFY(r.summary.contains(QStringLiteral("not a diagnosis by a model")));
        QVERIFY(r.summary.contains(QStringLiteral("healthy green")));
    }

    void damageIsFlagged_data()
    {
        QTest::addColumn<QColor>("patch");
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("finding");
        QTest::newRow("yellowed") << QColor(222, 200, 50) << 0.45 << "Nitrogen shortage";
        QTest::newRow("yellow patches") << QColor(222, 200, 50) << 0.25 << "Magnesium shortage";
        QTest::newRow("brown") << QColor(120, 72, 30) << 0.3 << "Light or nutrient burn";
        QTest::newRow("white powder") << QColor(255, 255, 255) << 0.2 << "Powdery mildew";
        QTest::newRow("purple") << QColor(110, 40, 130) << 0.3 << "Cold stress";
        QTest::newRow("dark, waterlogged") << QColor(24, 52, 22) << 0.6 << "Overwatering";
    }
    void damageIsFlagged()
    {
        QFETCH(QColor, patch);
        QFETCH(double, share);
        QFETCH(QString, finding);
        const auto r = PlantScreening::screen(photo(QColor(52, 140, 48), patch, share));
        QVERIFY2(r.complete, qPrintable(r.error));
        QStringList names;
        for (const auto &f : r.findings) {
            names << f.name;
            QVERIFY(f.confidence <= 0.6);
        }
        QVERIFY2(names.contains(finding), qPrintable(names.join(u',') + u' ' + r.summary));
        QVERIFY(r.severity != QLatin1String("healthy"));
        QVERIFY(!r.immediate.isEmpty() || !r.ongoing.isEmpty());
    }

    // The leaf is told from what lies behind it: a brown bench, a white wall
    // or dark earth is neither damage nor leaf, and each share is measured
    // over the leaf alone.
    void sharesAreOfTheLeafAlone_data()
    {
        QTest::addColumn<int>("backdrop");
        QTest::addColumn<QColor>("patch");
        QTest::addColumn<QString>("measure");
        const std::pair<Backdrop, const char *> backdrops[] = {{Light, "light"},       {White, "white wall"},
                                                               {Kraft, "kraft paper"}, {Wood, "wood"},
                                                               {Soil, "soil"},         {Dark, "dark cloth"}};
        const std::tuple<QColor, const char *> patches[] = {{QColor(), "none"},
                                                            {QColor(222, 200, 50), "yellow"},
                                                            {QColor(120, 72, 30), "brown"},
                                                            {QColor(255, 255, 255), "white"},
                                                            {QColor(110, 40, 130), "purple"}};
        for (const auto &[backdrop, backdropName] : backdrops)
            for (const auto &[patch, measure] : patches)
                QTest::addRow("%s, %s", backdropName, measure)
                    << int(backdrop) << patch << QString::fromLatin1(measure);
    }
    void sharesAreOfTheLeafAlone()
    {
        QFETCH(int, backdrop);
        QFETCH(QColor, patch);
        QFETCH(QString, measure);
        const Leaf leaf = leafPhoto(Backdrop(backdrop), patch);
        const PlantScreening::Report r = PlantScreening::screen(leaf.bytes);
        QVERIFY2(r.complete, qPrintable(r.error));
        const PlantScreening::Measures &m = r.measures;
        const QString seen = QStringLiteral("expected %1 %2 of a leaf covering %3; ")
                                 .arg(measure)
                                 .arg(leaf.patchShare, 0, 'f', 2)
                                 .arg(leaf.leafShare, 0, 'f', 2) +
                             r.summary + QStringLiteral(" leaf %1").arg(m.plant, 0, 'f', 2);
        QVERIFY2(std::abs(m.plant - leaf.leafShare) <= 0.04, qPrintable(seen));
        const std::pair<const char *, double> damage[] = {
            {"yellow", m.yellow}, {"brown", m.brown}, {"white", m.white}, {"purple", m.purple}};
        for (const auto &[name, share] : damage) {
            const double expected = measure == QLatin1String(name) ? leaf.patchShare : 0.0;
            QVERIFY2(std::abs(share - expected) <= 0.04, qPrintable(QString::fromLatin1(name) + u' ' + seen));
        }
        QVERIFY2(std::abs(m.green - (1 - leaf.patchShare)) <= 0.05, qPrintable(seen));
        if (measure == QLatin1String("none")) {
            QCOMPARE(r.severity, QStringLiteral("healthy"));
            QVERIFY2(r.findings.isEmpty(), qPrintable(seen));
        }
        // Nothing is named that was not measured.
        for (const PlantScreening::Finding &f : r.findings)
            QVERIFY2(f.name != QLatin1String("Powdery mildew") || measure == QLatin1String("white"), qPrintable(seen));
    }

    // The problem table on measured shares, at and around each threshold the
    // photos above do not pin down.
    void tableOfProblems_data()
    {
        QTest::addColumn<PlantScreening::Measures>("measures");
        QTest::addColumn<QStringList>("findings");
        QTest::addColumn<QString>("severity");
        const auto shares = [](double dark, double yellow = 0) {
            PlantScreening::Measures m;
            m.plant = 0.5;
            m.green = 1 - yellow;
            m.dark = dark;
            m.yellow = yellow;
            return m;
        };
        QTest::newRow("evenly green") << shares(0.1) << QStringList{} << "healthy";
        QTest::newRow("some shade") << shares(0.29) << QStringList{} << "healthy";
        QTest::newRow("dark at the threshold") << shares(0.30) << QStringList{"Overwatering"} << "low";
        QTest::newRow("mostly dark") << shares(0.9) << QStringList{"Overwatering"} << "high";
        QTest::newRow("dark and yellowed")
            << shares(0.4, 0.25) << QStringList{"Nitrogen shortage", "Overwatering"} << "moderate";
    }
    void tableOfProblems()
    {
        QFETCH(PlantScreening::Measures, measures);
        QFETCH(QStringList, findings);
        QFETCH(QString, severity);
        const auto r = PlantScreening::interpret(measures);
        QVERIFY(r.complete);
        QStringList names;
        for (const auto &f : r.findings) {
            names << f.name;
            QVERIFY(f.confidence > 0 && f.confidence <= 0.6);
        }
        QCOMPARE(names, findings);
        QCOMPARE(r.severity, severity);
        QVERIFY2(r.summary.contains(QStringLiteral("dark green %1 %").arg(qRound(measures.dark * 100))),
                 qPrintable(r.summary));
        if (findings.contains(QStringLiteral("Overwatering")))
            QVERIFY(r.immediate.join(u' ').contains(QStringLiteral("feel the medium")));
    }

    void noPlantFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QImage blank(640, 480, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blank.save(&buffer, "PNG");
        QTest::newRow("blank") << png << "No plant was found";
        QTest::newRow("not an image") << QByteArray("GIF89a not really") << "could not be read";
        QTest::newRow("truncated jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "could not be read";
    }
    void noPlantFails()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const auto r = PlantScreening::screen(bytes);
        QVERIFY(!r.complete);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    void sizeIsReadFromTheHeader()
    {
        QCOMPARE(ImageIntake::header(photo(Qt::green, {}, 0, "PNG"))->size, QSize(800, 600));
        QCOMPARE(ImageIntake::header(photo(Qt::green, {}, 0, "JPG"))->size, QSize(800, 600));
        // A PNG header claiming 100000 x 100000 pixels is refused without decoding.
        QByteArray huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        const char dims[] = {0, 1, static_cast<char>(0x86), static_cast<char>(0xA0),
                             0, 1, static_cast<char>(0x86), static_cast<char>(0xA0)};
        huge.append(dims, 8);
        huge.append(QByteArray(64, '\0'));
        const auto r = PlantScreening::screen(huge);
        QVERIFY(!r.complete);
        QVERIFY2(r.error.contains(QStringLiteral("too large")), qPrintable(r.error));
    }
};

TL_TEST_MAIN(TestPlantScreening)
#include "tst_plantscreening.moc"
