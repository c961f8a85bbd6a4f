#include "SitePlan3DExport.h"

#include "ExtrudedText.h"
#include "Scene3DTextures.h"
#include "backend/OffThread.h"
#include "backend/PrivateFiles.h"
#include "scene3d/SheetPalette.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cmath>

namespace SitePlan3DExport {

ExportError::ExportError(Kind kind) : std::runtime_error(text(kind).toStdString()), m_kind(kind) {}

QString ExportError::text(Kind kind)
{
    switch (kind) {
    case NoStructures:
        return QStringLiteral("This plan has no structures to export yet.");
    case TooLarge:
        return QStringLiteral("This plan is too large for an AR file.");
    case WriteFailed:
        break;
    }
    return QStringLiteral("Couldn't build the AR file. Try again.");
}

namespace {

QString num(double v)
{
    if (!std::isfinite(v))
        v = 0;
    return QString::number(v, 'g', 7);
}

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    out.replace(u'\n', QStringLiteral("\\n"));
    out.replace(u'\r', QStringLiteral("\\r"));
    return u'"' + out + u'"';
}

// Prim names are identifiers; the area key itself travels in an attribute.
QString primName(const QString &key, QSet<QString> &used)
{
    QString name = QStringLiteral("s_");
    for (QChar ch : key)
        name += (ch.isLetterOrNumber() && ch.unicode() < 128) ? ch : u'_';
    QString unique = name;
    for (int n = 2; used.contains(unique); ++n)
        unique = name + u'_' + QString::number(n);
    used.insert(unique);
    return unique;
}

QString color3(const QString &hex)
{
    const auto c = SheetPalette::rgb(hex);
    return u'(' + num(c[0] / 255) + QStringLiteral(", ") + num(c[1] / 255) + QStringLiteral(", ") + num(c[2] / 255) +
           u')';
}

QString vec3List(const QList<QVector3D> &v)
{
    QStringList parts;
    parts.reserve(v.size());
    for (const QVector3D &p : v)
        parts << u'(' + num(p.x()) + QStringLiteral(", ") + num(p.y()) + QStringLiteral(", ") + num(p.z()) + u')';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString vec2List(const QList<QVector2D> &v)
{
    QStringList parts;
    parts.reserve(v.size());
    for (const QVector2D &p : v)
        parts << u'(' + num(p.x()) + QStringLiteral(", ") + num(p.y()) + u')';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString textureFile(SurfaceKind kind)
{
    return QStringLiteral("textures/") + surfaceKindName(kind) + QStringLiteral(".png");
}

struct MaterialLook
{
    double roughness = 0.7;
    double metallic = 0;
    double opacity = 1;
};

MaterialLook lookOf(SurfaceKind kind)
{
    switch (kind) {
    case SurfaceKind::Glazed:
        return {0.12, 0, 0.62};
    case SurfaceKind::Building:
        return {0.5, 0.35, 1};
    case SurfaceKind::Tank:
        return {0.28, 0.7, 1};
    case SurfaceKind::Bed:
        return {0.95, 0, 1};
    }
    return {};
}

// A preview surface; with a texture, the tint multiplies it (the texture reader's scale).
QString material(const QString &name, const QString &tintHex, const QString &texture, const MaterialLook &look,
                 const QString &normalTexture, const QString &stScale)
{
    const QString path = QStringLiteral("/SitePlan/Materials/") + name;
    QString s;
    s += QStringLiteral("        def Material \"%1\"\n        {\n").arg(name);
    s += QStringLiteral("            token outputs:surface.connect = <%1/Surface.outputs:surface>\n").arg(path);
    s += QStringLiteral("            def Shader \"Surface\"\n            {\n");
    s += QStringLiteral("                uniform token info:id = \"UsdPreviewSurface\"\n");
    if (texture.isEmpty())
        s += QStringLiteral("                color3f inputs:diffuseColor = %1\n").arg(color3(tintHex));
    else
        s += QStringLiteral("                color3f inputs:diffuseColor.connect = <%1/Texture.outputs:rgb>\n")
                 .arg(path);
    if (!normalTexture.isEmpty())
        s += QStringLiteral("                normal3f inputs:normal.connect = <%1/Normal.outputs:rgb>\n").arg(path);
    s += QStringLiteral("                float inputs:roughness = %1\n").arg(num(look.roughness));
    s += QStringLiteral("                float inputs:metallic = %1\n").arg(num(look.metallic));
    s += QStringLiteral("                float inputs:opacity = %1\n").arg(num(look.opacity));
    s += QStringLiteral("                token outputs:surface\n            }\n");
    if (!texture.isEmpty() || !normalTexture.isEmpty()) {
        s += QStringLiteral("            def Shader \"Coords\"\n            {\n");
        s += QStringLiteral("                uniform token info:id = \"UsdPrimvarReader_float2\"\n");
        s += QStringLiteral("                string inputs:varname = \"st\"\n");
        s += QStringLiteral("                float2 outputs:result\n            }\n");
        s += QStringLiteral("            def Shader \"Tiling\"\n            {\n");
        s += QStringLiteral("                uniform token info:id = \"UsdTransform2d\"\n");
        s += QStringLiteral("                float2 inputs:in.connect = <%1/Coords.outputs:result>\n").arg(path);
        s += QStringLiteral("                float2 inputs:scale = %1\n").arg(stScale);
        s += QStringLiteral("                float2 outputs:result\n            }\n");
    }
    // A normal map holds directions, not colours: read raw, never as sRGB.
    auto reader = [&](const QString &shader, const QString &file, const QString &scale, const QString &bias, bool raw) {
        s += QStringLiteral("            def Shader \"%1\"\n            {\n").arg(shader);
        s += QStringLiteral("                uniform token info:id = \"UsdUVTexture\"\n");
        s += QStringLiteral("                asset inputs:file = @%1@\n").arg(file);
        s += QStringLiteral("                float2 inputs:st.connect = <%1/Tiling.outputs:result>\n").arg(path);
        s += QStringLiteral("                token inputs:wrapS = \"repeat\"\n");
        s += QStringLiteral("                token inputs:wrapT = \"repeat\"\n");
        s += QStringLiteral("                float4 inputs:scale = %1\n").arg(scale);
        if (!bias.isEmpty())
            s += QStringLiteral("                float4 inputs:bias = %1\n").arg(bias);
        if (raw)
            s += QStringLiteral("                token inputs:sourceColorSpace = \"raw\"\n");
        s += QStringLiteral("                float3 outputs:rgb\n            }\n");
    };
    if (!texture.isEmpty()) {
        const auto c = SheetPalette::rgb(tintHex);
        reader(QStringLiteral("Texture"), texture,
               QStringLiteral("(%1, %2, %3, 1)").arg(num(c[0] / 255), num(c[1] / 255), num(c[2] / 255)), {}, false);
    }
    if (!normalTexture.isEmpty())
        reader(QStringLiteral("Normal"), normalTexture, QStringLiteral("(2, 2, 2, 1)"),
               QStringLiteral("(-1, -1, -1, 0)"), true);
    s += QStringLiteral("        }\n");
    return s;
}

QString flatPlane(const QString &name, float width, float depth, float y, const QString &materialPath, bool withUVs)
{
    const float w = width / 2, d = depth / 2;
    QString s;
    s += QStringLiteral("        def Mesh \"%1\"\n        {\n").arg(name);
    s += QStringLiteral("            float3[] extent = [(%1, %2, %3), (%4, %2, %5)]\n")
             .arg(num(-w), num(y), num(-d), num(w), num(d));
    s += QStringLiteral("            int[] faceVertexCounts = [4]\n");
    s += QStringLiteral("            int[] faceVertexIndices = [0, 3, 2, 1]\n");
    s += QStringLiteral("            point3f[] points = [(%1, %3, %2), (%4, %3, %2), (%4, %3, %5), (%1, %3, %5)]\n")
             .arg(num(-w), num(-d), num(y), num(w), num(d));
    s += QStringLiteral("            normal3f[] normals = [(0, 1, 0), (0, 1, 0), (0, 1, 0), (0, 1, 0)] (\n"
                        "                interpolation = \"vertex\"\n            )\n");
    if (withUVs)
        s += QStringLiteral("            texCoord2f[] primvars:st = [(0, 1), (1, 1), (1, 0), (0, 0)] (\n"
                            "                interpolation = \"vertex\"\n            )\n");
    s += QStringLiteral("            uniform token subdivisionScheme = \"none\"\n");
    s += QStringLiteral("            rel material:binding = <%1>\n").arg(materialPath);
    s += QStringLiteral("        }\n");
    return s;
}

// A label's letters as a solid lying on the structure's top, readable from above.
QString labelPrims(const QString &name, const BuiltStructure &st, const LabelLetters &letters)
{
    const QString label = Scene3DGeometryBuilder::labelText(st.name);
    LabelLetters own;
    if (!letters.contains(label)) {
        PlanArea named;
        named.name = st.name;
        own = labelLetters({named});
    }
    const ExtrudedText::Mesh text = labelMesh(letters.contains(label) ? letters.value(label) : own.value(label));
    QString s;
    s += QStringLiteral("\n    def Xform \"%1\"\n    {\n").arg(name);
    s += QStringLiteral("        custom string areaKey = %1\n").arg(quoted(st.key));
    s += QStringLiteral("        custom string text = %1\n").arg(quoted(Scene3DGeometryBuilder::labelText(st.name)));
    s += QStringLiteral("        double3 xformOp:translate = (%1, %2, %3)\n")
             .arg(num(st.labelPoint.x()), num(st.labelTopY + 0.03), num(st.labelPoint.y()));
    s += QStringLiteral("        float3 xformOp:rotateXYZ = (-90, 0, 0)\n");
    s += QStringLiteral("        uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n");
    if (!text.positions.isEmpty()) {
        QStringList counts, indices;
        for (qsizetype i = 0; i < text.positions.size() / 3; ++i)
            counts << QStringLiteral("3");
        for (qsizetype i = 0; i < text.positions.size(); ++i)
            indices << QString::number(i);
        s += QStringLiteral("\n        def Mesh \"text\"\n        {\n");
        s += QStringLiteral("            float3[] extent = %1\n").arg(vec3List({text.min, text.max}));
        s += QStringLiteral("            int[] faceVertexCounts = [%1]\n").arg(counts.join(QStringLiteral(", ")));
        s += QStringLiteral("            int[] faceVertexIndices = [%1]\n").arg(indices.join(QStringLiteral(", ")));
        s += QStringLiteral("            point3f[] points = %1\n").arg(vec3List(text.positions));
        s += QStringLiteral("            normal3f[] normals = %1 (\n                interpolation = \"vertex\"\n"
                            "            )\n")
                 .arg(vec3List(text.normals));
        s += QStringLiteral("            uniform token orientation = \"rightHanded\"\n");
        s += QStringLiteral("            uniform token subdivisionScheme = \"none\"\n");
        s += QStringLiteral("            rel material:binding = </SitePlan/Materials/label>\n");
        s += QStringLiteral("        }\n");
    }
    s += QStringLiteral("    }\n");
    return s;
}

} // namespace

LabelLetters labelLetters(const QList<PlanArea> &areas)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(8);
    font.setWeight(QFont::DemiBold);
    LabelLetters out;
    for (const PlanArea &area : areas) {
        const QString text = Scene3DGeometryBuilder::labelText(area.name);
        if (!out.contains(text))
            out.insert(text, ExtrudedText::outline(text, font));
    }
    return out;
}

ExtrudedText::Mesh labelMesh(const QList<QPolygonF> &letters)
{
    ExtrudedText::Mesh mesh = ExtrudedText::build(letters, 0.4f);
    if (mesh.positions.isEmpty())
        return mesh;
    // Centred on its own bounds and brought to the scene's scale.
    constexpr float kScale = 0.045f;
    const QVector3D centre = (mesh.min + mesh.max) / 2;
    for (QVector3D &p : mesh.positions)
        p = (p - centre) * kScale;
    mesh.min = (mesh.min - centre) * kScale;
    mesh.max = (mesh.max - centre) * kScale;
    return mesh;
}

QString fileStem(const QString &fileName)
{
    // A name is never a path: separators become dashes, so the file stays in its folder.
    QString trimmed = fileName.trimmed();
    trimmed.replace(u'/', u'-').replace(u'\\', u'-');
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QStringLiteral("Site-Plan");
    return trimmed;
}

QString usda(const Build &build, const LabelLetters &letters)
{
    const BuiltGround &g = build.ground;
    QString s;
    s += QStringLiteral("#usda 1.0\n(\n    defaultPrim = \"SitePlan\"\n    metersPerUnit = 1\n"
                        "    upAxis = \"Y\"\n)\n\n");
    s += QStringLiteral("def Xform \"SitePlan\" (\n    kind = \"component\"\n)\n{\n");

    // Materials: the ground's two, then one per surface kind and fill colour in use.
    s += QStringLiteral("    def Scope \"Materials\"\n    {\n");
    const bool turf = !Scene3DTextures::grass().isNull();
    s += material(QStringLiteral("pad"), turf ? QStringLiteral("#FFFFFF") : g.padColorHex,
                  turf ? QStringLiteral("textures/grass.png") : QString(), {turf ? 1.0 : 0.7, 0, 1}, {},
                  QStringLiteral("(%1, %2)").arg(num(g.padUVTilesX), num(g.padUVTilesY)));
    s += material(QStringLiteral("frame"), g.frameColorHex, {}, {0.7, 0, 1}, {}, {});
    if (std::any_of(build.structures.begin(), build.structures.end(),
                    [](const BuiltStructure &st) { return st.showLabel; }))
        s += material(QStringLiteral("label"), QStringLiteral("#26332E"), {}, {0.7, 0, 1}, {}, {});
    QHash<QString, QString> materialOf; // kind + fill → material name
    for (const BuiltStructure &st : build.structures) {
        const QString id = surfaceKindName(st.kind) + u'_' + st.fillHex.mid(1).toUpper();
        if (materialOf.contains(id))
            continue;
        QString name = QStringLiteral("m_");
        for (QChar ch : id)
            name += ch.isLetterOrNumber() && ch.unicode() < 128 ? ch : u'_';
        materialOf.insert(id, name);
        s += material(name, st.fillHex, textureFile(st.kind), lookOf(st.kind),
                      st.kind == SurfaceKind::Building ? QStringLiteral("textures/building-normal.png") : QString(),
                      QStringLiteral("(1, 1)"));
    }
    s += QStringLiteral("    }\n\n");

    s += QStringLiteral("    def Xform \"ground\"\n    {\n");
    s += flatPlane(QStringLiteral("pad"), g.padWidth, g.padDepth, 0, QStringLiteral("/SitePlan/Materials/pad"), turf);
    s += flatPlane(QStringLiteral("frame"), g.frameWidth, g.frameDepth, 0.002f,
                   QStringLiteral("/SitePlan/Materials/frame"), false);
    s += QStringLiteral("    }\n");

    QSet<QString> used;
    for (const BuiltStructure &st : build.structures) {
        const qsizetype n = st.positions.size();
        QStringList counts, indices;
        for (qsizetype i = 0; i < n / 3; ++i)
            counts << QStringLiteral("3");
        for (qsizetype i = 0; i < n; ++i)
            indices << QString::number(i);
        QVector3D lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const QVector3D &p : st.positions) {
            lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()), std::min(lo.z(), p.z()));
            hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()), std::max(hi.z(), p.z()));
        }
        const QString id = surfaceKindName(st.kind) + u'_' + st.fillHex.mid(1).toUpper();
        const QString mesh = primName(st.key, used);
        s += QStringLiteral("\n    def Mesh \"%1\"\n    {\n").arg(mesh);
        s += QStringLiteral("        custom string areaKey = %1\n").arg(quoted(st.key));
        s += QStringLiteral("        custom string surfaceKind = \"%1\"\n").arg(surfaceKindName(st.kind));
        s += QStringLiteral("        float3[] extent = %1\n").arg(vec3List({lo, hi}));
        s += QStringLiteral("        int[] faceVertexCounts = [%1]\n").arg(counts.join(QStringLiteral(", ")));
        s += QStringLiteral("        int[] faceVertexIndices = [%1]\n").arg(indices.join(QStringLiteral(", ")));
        s += QStringLiteral("        point3f[] points = %1\n").arg(vec3List(st.positions));
        s += QStringLiteral("        normal3f[] normals = %1 (\n            interpolation = \"vertex\"\n        )\n")
                 .arg(vec3List(st.normals));
        // Texture coordinates only when there is one per vertex.
        if (st.uvs.size() == n)
            s += QStringLiteral("        texCoord2f[] primvars:st = %1 (\n            interpolation = \"vertex\"\n"
                                "        )\n")
                     .arg(vec2List(st.uvs));
        s += QStringLiteral("        uniform bool doubleSided = 1\n");
        s += QStringLiteral("        uniform token orientation = \"rightHanded\"\n");
        s += QStringLiteral("        uniform token subdivisionScheme = \"none\"\n");
        s += QStringLiteral("        rel material:binding = </SitePlan/Materials/%1>\n").arg(materialOf.value(id));
        s += QStringLiteral("    }\n");
        // The label follows the mesh it names, beside it: a mesh holds no prims of its own.
        if (st.showLabel)
            s += labelPrims(primName(st.key + QStringLiteral("_label"), used), st, letters);
    }
    s += QStringLiteral("}\n");
    return s;
}

QList<UsdzArchive::Entry> packageEntries(const Build &build, const LabelLetters &letters)
{
    QList<UsdzArchive::Entry> entries;
    entries.append({QStringLiteral("SitePlan.usda"), usda(build, letters).toUtf8()});
    auto png = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    if (!Scene3DTextures::grass().isNull())
        entries.append({QStringLiteral("textures/grass.png"), png(Scene3DTextures::grass())});
    QSet<int> kinds;
    for (const BuiltStructure &st : build.structures)
        kinds.insert(int(st.kind));
    const std::pair<SurfaceKind, const QImage &(*)()> images[] = {
        {SurfaceKind::Glazed, &Scene3DTextures::glass},
        {SurfaceKind::Building, &Scene3DTextures::building},
        {SurfaceKind::Tank, &Scene3DTextures::tank},
        {SurfaceKind::Bed, &Scene3DTextures::bed},
    };
    for (const auto &[kind, image] : images)
        if (kinds.contains(int(kind)))
            entries.append({textureFile(kind), png(image())});
    if (kinds.contains(int(SurfaceKind::Building)))
        entries.append({QStringLiteral("textures/building-normal.png"), png(Scene3DTextures::buildingNormal())});
    return entries;
}

QString write(const Build &build, const QString &fileName, const LabelLetters &letters)
{
    // Packed first: a package too large to write leaves the earlier export and no
    // new folder behind.
    QByteArray package;
    try {
        package = UsdzArchive::pack(packageEntries(build, letters));
    } catch (const UsdzArchive::TooLarge &) {
        throw ExportError(ExportError::TooLarge);
    }
    // In the user's own cache, where only they can read it; each export
    // replaces the one before (a viewer that has it open keeps its copy).
    const QDir exports(PrivateFiles::arExportFolder());
    for (const QString &earlier : exports.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(exports.filePath(earlier)).removeRecursively();
    const QString folder = exports.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        throw ExportError(ExportError::WriteFailed);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(folder).filePath(fileStem(fileName) + QStringLiteral(".usdz"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError(ExportError::WriteFailed);
    if (file.write(package) != package.size() || !file.commit())
        throw ExportError(ExportError::WriteFailed);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QCoro::Task<QString> makeUSDZ(QList<PlanArea> areas, double aspect, QString fileName)
{
    // Not a coroutine itself (see offThread): built and written on the pool,
    // from copies, touching nothing of the caller's. Only the labels' letters
    // are read here, where fonts may be used.
    const LabelLetters letters = labelLetters(areas);
    return offThread([areas, aspect, fileName, letters]() {
        const Build build = Scene3DGeometryBuilder::build(areas, aspect);
        if (build.structures.isEmpty())
            throw ExportError(ExportError::NoStructures);
        return write(build, fileName, letters);
    });
}

} // namespace SitePlan3DExport
