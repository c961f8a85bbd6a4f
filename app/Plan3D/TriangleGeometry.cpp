#include "TriangleGeometry.h"

#include <cstring>

TriangleGeometry::TriangleGeometry(QQuick3DObject *parent) : QQuick3DGeometry(parent) {}

bool TriangleGeometry::set(const QList<QVector3D> &positions, const QList<QVector3D> &normals,
                           const QList<QVector2D> &uvs)
{
    const qsizetype n = positions.size();
    if (n < 3 || normals.size() != n)
        return false;
    m_hasUVs = uvs.size() == n;
    const int floats = m_hasUVs ? 8 : 6;
    QByteArray vertices(n * floats * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(vertices.data());
    QVector3D lo = positions.first(), hi = lo;
    for (qsizetype i = 0; i < n; ++i) {
        const QVector3D &p = positions[i];
        lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()), std::min(lo.z(), p.z()));
        hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()), std::max(hi.z(), p.z()));
        *out++ = p.x();
        *out++ = p.y();
        *out++ = p.z();
        *out++ = normals[i].x();
        *out++ = normals[i].y();
        *out++ = normals[i].z();
        if (m_hasUVs) {
            *out++ = uvs[i].x();
            *out++ = uvs[i].y();
        }
    }
    clear();
    setPrimitiveType(PrimitiveType::Triangles);
    setStride(floats * int(sizeof(float)));
    setVertexData(vertices);
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
    if (m_hasUVs)
        addAttribute(Attribute::TexCoord0Semantic, 6 * sizeof(float), Attribute::F32Type);
    setBounds(lo, hi);
    m_vertexCount = int(n);
    update();
    return true;
}

QList<QVector3D> TriangleGeometry::planePositions(float width, float depth)
{
    const float w = width / 2, d = depth / 2;
    return {{-w, 0, -d}, {w, 0, -d}, {w, 0, d}, {-w, 0, d}};
}

bool TriangleGeometry::setPlane(float width, float depth, const QList<QVector2D> &cornerUVs)
{
    if (cornerUVs.size() != 4)
        return false;
    const QList<QVector3D> c = planePositions(width, depth);
    // Triangles 0, 2, 1 and 0, 3, 2: both face +Y.
    const int order[6] = {0, 2, 1, 0, 3, 2};
    QList<QVector3D> positions, normals;
    QList<QVector2D> uvs;
    for (int i : order) {
        positions.append(c[i]);
        normals.append({0, 1, 0});
        uvs.append(cornerUVs[i]);
    }
    return set(positions, normals, uvs);
}
