#include "TestMain.h"
#include "analysis/PlantScreening.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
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

private slots:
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
