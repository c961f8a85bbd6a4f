#pragma once

#include <QList>
#include <QVector2D>
#include <QVector3D>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DGeometry>

// A triangle list for the 3D plan: positions, normals and (when there is one
// per position) texture coordinates; every three vertices are one triangle.
class TriangleGeometry : public QQuick3DGeometry
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the 3D plan's scene")
    Q_PROPERTY(int vertexCount READ vertexCount CONSTANT)

public:
    explicit TriangleGeometry(QQuick3DObject *parent = nullptr);

    // Nothing with fewer than three positions or normals that do not match them.
    bool set(const QList<QVector3D> &positions, const QList<QVector3D> &normals, const QList<QVector2D> &uvs);
    int vertexCount() const { return m_vertexCount; }
    bool hasUVs() const { return m_hasUVs; }

    // A flat w × d rectangle at y = 0 facing +Y, its corners (−w/2, −d/2),
    // (w/2, −d/2), (w/2, d/2), (−w/2, d/2) carrying the given texture coordinates.
    static QList<QVector3D> planePositions(float width, float depth);
    bool setPlane(float width, float depth, const QList<QVector2D> &cornerUVs);

private:
    int m_vertexCount = 0;
    bool m_hasUVs = false;
};
