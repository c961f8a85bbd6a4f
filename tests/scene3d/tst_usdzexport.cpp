#include "Checksum.h"
#include "Plan3D/SitePlan3DExport.h"
#include "Plan3D/UsdzArchive.h"
#include "Plan3DFixtures.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <qcorotask.h>

using namespace Plan3DFixtures;

namespace {

struct ZipEntry
{
    QString name;
    qint64 dataOffset = 0;
    QByteArray data;
};

// Reads a stored zip the way a viewer does: through its central directory.
QList<ZipEntry> readZip(const QByteArray &zip)
{
    QList<ZipEntry> entries;
    const qsizetype eocd = zip.lastIndexOf(QByteArray("\x50\x4b\x05\x06", 4));
    if (eocd < 0)
        return entries;
    const auto *z = reinterpret_cast<const uchar *>(zip.constData());
    const int count = qFromLittleEndian<quint16>(z + eocd + 10);
    qsizetype at = qFromLittleEndian<quint32>(z + eocd + 16);
    for (int i = 0; i < count; ++i) {
        const quint32 size = qFromLittleEndian<quint32>(z + at + 24);
        const quint16 nameLen = qFromLittleEndian<quint16>(z + at + 28);
        const quint16 extraLen = qFromLittleEndian<quint16>(z + at + 30);
        const quint16 commentLen = qFromLittleEndian<quint16>(z + at + 32);
        const quint32 local = qFromLittleEndian<quint32>(z + at + 42);
        ZipEntry e;
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLen));
        const quint16 localName = qFromLittleEndian<quint16>(z + local + 26);
        const quint16 localExtra = qFromLittleEndian<quint16>(z + local + 28);
        e.dataOffset = local + 30 + localName + localExtra;
        e.data = zip.mid(e.dataOffset, size);
        entries.append(e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

// The prims of a USDA text, by a brace-matching read of its "def" lines.
QMap<QString, int> primCounts(const QString &usda, int *depthAtEnd)
{
    QMap<QString, int> counts;
    int depth = 0;
    static const QRegularExpression def(QStringLiteral("^\\s*def (\\w+) \"(\\w+)\""));
    for (const QString &line : usda.split(u'\n')) {
        const auto m = def.match(line);
        if (m.hasMatch())
            ++counts[m.captured(1)];
        depth += int(line.count(u'{')) - int(line.count(u'}'));
    }
    *depthAtEnd = depth;
    return counts;
}

} // namespace

class TestUsdzExport : public QObject
{
    Q_OBJECT

    static QList<PlanArea> plan()
    {
        return {area("gh-1", "greenhouse", rect(0.1, 0.1, 0.3, 0.2), {}, "Greenhouse \"North\""),
                area("shed", "shed", rect(0.5, 0.1, 0.2, 0.2)), area("tank", "water_tank", rect(0.8, 0.5, 0.1, 0.1)),
                area("beds", "outdoor_canopy", rect(0.1, 0.5, 0.4, 0.3)),
                area("line", "shed", {{0.1, 0.9}, {0.2, 0.9}})};
    }

private slots:
    void packageIsAStoredZipWithAlignedEntries()
    {
        const Build build = Scene3DGeometryBuilder::build(plan(), 4.0 / 3.0);
        const QList<UsdzArchive::Entry> entries = SitePlan3DExport::packageEntries(build);
        const QByteArray zip = UsdzArchive::pack(entries);
        const QList<ZipEntry> read = readZip(zip);
        QCOMPARE(read.size(), entries.size());
        QCOMPARE(read.first().name, QStringLiteral("SitePlan.usda"));
        for (qsizetype i = 0; i < read.size(); ++i) {
            QVERIFY2(read[i].dataOffset % 64 == 0, qPrintable(read[i].name));
            QCOMPARE(read[i].data, entries[i].data);
        }
        QStringList names;
        for (const ZipEntry &e : read)
            names << e.name;
        QVERIFY(names.contains("textures/glazed.png"));
        QVERIFY(names.contains("textures/tank.png"));
        QVERIFY(names.contains("textures/bed.png"));
        QVERIFY(names.contains("textures/building.png"));
        QVERIFY(names.contains("textures/building-normal.png"));
        QVERIFY(names.contains("textures/grass.png"));
        QCOMPARE(QImage::fromData(read.last().data, "PNG").size(), QSize(512, 512));
        QCOMPARE(Checksum::crc32("123456789"), 0xCBF43926u);
    }

    // Past the classic zip's 16- and 32-bit fields the package is refused with a
    // reason; right at them it is written and reads back whole.
    void packageTooLargeForAZipIsRefused_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<qint64>("byteLimitBelowSize"); // -1: the format's own limit
        QTest::addColumn<QString>("refusal");           // empty: written
        QTest::newRow("65535 entries") << 65535 << 8 << qint64(-1) << "";
        QTest::newRow("65536 entries") << 65536 << 8 << qint64(-1) << "65536 files";
        QTest::newRow("name of 65535 bytes") << 1 << 65535 << qint64(-1) << "";
        QTest::newRow("name of 65536 bytes") << 1 << 65536 << qint64(-1) << "65536 bytes long";
        QTest::newRow("offsets just fit") << 3 << 8 << qint64(0) << "";
        QTest::newRow("offsets one byte over") << 3 << 8 << qint64(1) << "bytes long";
    }
    void packageTooLargeForAZipIsRefused()
    {
        QFETCH(int, count);
        QFETCH(int, nameBytes);
        QFETCH(qint64, byteLimitBelowSize);
        QFETCH(QString, refusal);
        QList<UsdzArchive::Entry> entries;
        entries.reserve(count);
        for (int i = 0; i < count; ++i) {
            QString name = QStringLiteral("t/%1").arg(i, 6, 10, QLatin1Char('0'));
            name += QString(qMax(0, nameBytes - int(name.size())), u'n');
            entries.append({name, QByteArray(i % 3 == 0 ? 100 : 0, 'x')});
        }
        UsdzArchive::Limits limits;
        if (byteLimitBelowSize >= 0) {
            // Everything but the closing record (22 bytes) counts against the limit.
            const qint64 size = UsdzArchive::pack(entries).size() - 22;
            limits.bytes = quint64(size - byteLimitBelowSize);
        }
        QByteArray zip;
        try {
            zip = UsdzArchive::pack(entries, limits);
        } catch (const UsdzArchive::TooLarge &e) {
            QVERIFY2(!refusal.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(refusal), e.what());
            return;
        }
        QVERIFY2(refusal.isEmpty(), "a package past a limit was written");
        const QList<ZipEntry> read = readZip(zip);
        QCOMPARE(read.size(), entries.size());
        QCOMPARE(read.last().name, entries.last().name);
        QCOMPARE(read.last().data, entries.last().data);
    }

    void rootLayerHoldsOneMeshPerStructure()
    {
        const Build build = Scene3DGeometryBuilder::build(plan(), 4.0 / 3.0);
        QCOMPARE(build.structures.size(), 4);
        const QString text = SitePlan3DExport::usda(build);
        QVERIFY(text.startsWith("#usda 1.0"));
        int depth = -1;
        const auto prims = primCounts(text, &depth);
        QCOMPARE(depth, 0);
        QCOMPARE(prims.value("Mesh"), 4 + 2 + 4);  // the structures, the pad and the frame, the labels' letters
        QCOMPARE(prims.value("Xform"), 1 + 1 + 4); // root, ground, a label per labelled structure
        QVERIFY(prims.value("Material") >= 2 + 4);
        // Quotes in a name are escaped, and the key travels with its mesh.
        QVERIFY(text.contains(QStringLiteral("custom string text = \"Greenhouse \\\"North\\\"\"")));
        QVERIFY(text.contains(QStringLiteral("custom string areaKey = \"gh-1\"")));
        QVERIFY(text.contains("def Mesh \"s_gh_1\""));
        // Every mesh carries its normals, and every surface one texture coordinate per point.
        QCOMPARE(text.count("normal3f[] normals"), 6 + 4);
        QCOMPARE(text.count("texCoord2f[] primvars:st"), 5);
        QCOMPARE(text.count("float inputs:opacity = 0.62"), 1);
    }

    // A label is a sibling that follows the mesh it names (a mesh holds no
    // prims), holding its letters as a mesh of their own; the normal map is
    // read as data, not colour.
    void labelsFollowTheirMeshesAndNormalsAreRaw()
    {
        const QString text = SitePlan3DExport::usda(Scene3DGeometryBuilder::build(plan(), 4.0 / 3.0));
        const qsizetype mesh = text.indexOf("def Mesh \"s_gh_1\"");
        const qsizetype label = text.indexOf("def Xform \"s_gh_1_label\"");
        QVERIFY(mesh > 0 && label > mesh);
        // Between them the mesh closed: no prim opens inside it.
        const QString body = text.mid(mesh, label - mesh);
        QCOMPARE(body.count(u'{'), body.count(u'}'));
        QCOMPARE(body.count("def "), 1);
        QVERIFY(text.indexOf("def Mesh \"text\"", label) > label);
        QCOMPARE(text.count("rel material:binding = </SitePlan/Materials/label>"), 4);
        // One building material here (the shed): its normal reader alone is raw.
        QCOMPARE(text.count("token inputs:sourceColorSpace = \"raw\""), 1);
        const qsizetype normal = text.indexOf("def Shader \"Normal\"");
        QVERIFY(normal > 0);
        QVERIFY(text.indexOf("sourceColorSpace", normal) < text.indexOf("outputs:rgb", normal));
    }

    // The letters are a closed solid: front and back cover what the font
    // fills (holes of "O", "R" and "e" stay open), and every triangle faces
    // outwards, so the enclosed volume is the filled area times the depth.
    void labelLettersAreAClosedSolidOfTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("holes") << "ROOM Oe 8";
        QTest::newRow("plain") << "Flower Room A";
        QTest::newRow("cut") << Scene3DGeometryBuilder::labelText("Drying and curing room north");
    }
    void labelLettersAreAClosedSolidOfTheText()
    {
        QFETCH(QString, text);
        QFont font;
        font.setPixelSize(80);
        font.setWeight(QFont::DemiBold);
        const float depth = 5;
        const ExtrudedText::Mesh mesh = ExtrudedText::build(ExtrudedText::outline(text, font), depth);
        QVERIFY(!mesh.positions.isEmpty());
        QCOMPARE(mesh.positions.size() % 3, 0);
        QCOMPARE(mesh.normals.size(), mesh.positions.size());
        double front = 0, back = 0, volume = 0;
        for (qsizetype i = 0; i < mesh.positions.size(); i += 3) {
            const QVector3D a = mesh.positions[i], b = mesh.positions[i + 1], c = mesh.positions[i + 2];
            const QVector3D cross = QVector3D::crossProduct(b - a, c - a);
            // Wound to face the way its normal says.
            QVERIFY(QVector3D::dotProduct(cross, mesh.normals[i]) >= -1e-4);
            if (mesh.normals[i].z() > 0.5f)
                front += cross.length() / 2;
            else if (mesh.normals[i].z() < -0.5f)
                back += cross.length() / 2;
            volume += QVector3D::dotProduct(a, QVector3D::crossProduct(b, c)) / 6;
        }
        QVERIFY(std::abs(front - back) < 1e-3 * front);
        QVERIFY2(std::abs(volume - front * depth) < 0.01 * front * depth,
                 qPrintable(QStringLiteral("%1 vs %2").arg(volume).arg(front * depth)));
        // The same text painted: the covered area matches within the outline's flattening.
        QPainterPath path;
        path.addText(0, 0, font, text);
        const QRectF bounds = path.boundingRect().adjusted(-2, -2, 2, 2);
        QImage painted(bounds.size().toSize(), QImage::Format_Grayscale8);
        painted.fill(0);
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        painter.fillPath(path, Qt::white);
        painter.end();
        double ink = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                ink += painted.pixelColor(x, y).redF();
        QVERIFY2(std::abs(front - ink) < 0.03 * ink, qPrintable(QStringLiteral("%1 vs %2").arg(front).arg(ink)));
    }

    void structureWithoutMatchingUVsHasNone()
    {
        Build build = Scene3DGeometryBuilder::build({area("a", "shed", rect(0.1, 0.1, 0.3, 0.3))}, 1);
        build.structures[0].uvs.removeLast();
        const QString text = SitePlan3DExport::usda(build);
        // Only the turf pad keeps texture coordinates.
        QCOMPARE(text.count("texCoord2f[] primvars:st"), 1);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << "Site-Plan"
                               << "Site-Plan";
        QTest::newRow("spaces only") << "   \n"
                                     << "Site-Plan";
        QTest::newRow("trimmed") << "  North farm "
                                 << "North farm";
        QTest::newRow("no path") << "../../etc/x"
                                 << "..-..-etc-x";
        QTest::newRow("dot dot") << ".."
                                 << "Site-Plan";
    }
    void fileNames()
    {
        QFETCH(QString, requested);
        QFETCH(QString, stem);
        QCOMPARE(SitePlan3DExport::fileStem(requested), stem);
    }

    // The file lands in the user's own cache folder, readable by them alone,
    // each time in a fresh folder, and an export replaces the one before.
    void writtenFilePassesUnzipAndReplacesTheLast()
    {
        const QString first = QCoro::waitFor(SitePlan3DExport::makeUSDZ(plan(), 4.0 / 3.0, "Site-Plan"));
        QVERIFY(QFileInfo::exists(first));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Site-Plan.usdz"));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY2(first.startsWith(cache + u'/'), qPrintable(first));
        // Not in the shared temporary folder, unless this run's own home lies in it
        // (a build folder under /tmp): then the cache check above is the one that holds.
        if (!cache.startsWith(QDir::tempPath() + u'/'))
            QVERIFY(!first.startsWith(QDir::tempPath() + u'/'));
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(first) & (ownerOnly | others), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (QDir folder = QFileInfo(first).dir(); folder.absolutePath().startsWith(cache + u'/'); folder.cdUp())
            QVERIFY2(!(QFile::permissions(folder.absolutePath()) & others), qPrintable(folder.absolutePath()));
        const QString unzip = QStandardPaths::findExecutable("unzip");
        if (!unzip.isEmpty()) {
            QProcess p;
            p.start(unzip, {"-t", first});
            QVERIFY(p.waitForFinished(20000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
        const QString second = QCoro::waitFor(SitePlan3DExport::makeUSDZ(plan(), 4.0 / 3.0, "Site-Plan"));
        QVERIFY(QFileInfo::exists(second));
        QVERIFY(QFileInfo(first).absolutePath() != QFileInfo(second).absolutePath());
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(QFileInfo(first).absolutePath()));
        QCOMPARE(QFileInfo(second).dir().entryList(QDir::Files), QStringList{QStringLiteral("Site-Plan.usdz")});
        QCOMPARE(QFileInfo(QFileInfo(second).absolutePath()).dir().entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
                 1);
    }

    void planWithoutStructuresWritesNothing()
    {
        // The error is caught inside a coroutine, as the screen catches it.
        auto attempt = [](QList<PlanArea> areas) -> QCoro::Task<QString> {
            try {
                co_await SitePlan3DExport::makeUSDZ(areas, 1, QStringLiteral("Site-Plan"));
                co_return QStringLiteral("written");
            } catch (const SitePlan3DExport::ExportError &e) {
                co_return e.kind() == SitePlan3DExport::ExportError::NoStructures ? QString::fromUtf8(e.what())
                                                                                  : QStringLiteral("other");
            }
        };
        const QList<PlanArea> noStructure{area("line", "shed", {{0.1, 0.9}, {0.2, 0.9}})};
        for (const QList<PlanArea> &areas : {QList<PlanArea>{}, noStructure})
            QCOMPARE(QCoro::waitFor(attempt(areas)), QStringLiteral("This plan has no structures to export yet."));
    }
};

TL_TEST_MAIN(TestUsdzExport)
#include "tst_usdzexport.moc"
