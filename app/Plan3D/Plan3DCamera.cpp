#include "Plan3DCamera.h"

#include "models/Scene3DSpec.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>

void Plan3DCamera::fitScene(float radius)
{
    sceneRadius = radius;
    minDistance = 0.35f * radius;
    maxDistance = 5 * radius;
    reset();
}

void Plan3DCamera::reset()
{
    azimuth = -0.7f;
    elevation = 0.62f;
    distance = std::min(std::max(minDistance, (sceneRadius * 2) * 1.15f), maxDistance);
    target = {};
}

void Plan3DCamera::topDown()
{
    // Not quite straight down, so the up vector never lines up with the view.
    azimuth = 0;
    elevation = 1.49f;
    distance = std::min(std::max(minDistance, (sceneRadius * 2) * 1.05f), maxDistance);
    target = {};
}

void Plan3DCamera::orbit(float dx, float dy)
{
    azimuth -= dx * 0.01f;
    elevation = std::min(std::max(elevation + dy * 0.01f, 0.08f), 1.5f);
}

void Plan3DCamera::pan(float dx, float dy)
{
    const QVector3D b(std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                      std::cos(azimuth) * std::cos(elevation));
    const QVector3D right = QVector3D::crossProduct({0, 1, 0}, b).normalized();
    const QVector3D up = QVector3D::crossProduct(b, right).normalized();
    target += (distance * 0.0016f) * (dy * up - dx * right);
}

void Plan3DCamera::zoom(float scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    distance = std::min(std::max(distance / scale, minDistance), maxDistance);
}

QVector3D Plan3DCamera::position() const
{
    return target + distance * QVector3D(std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                                         std::cos(azimuth) * std::cos(elevation));
}

QQuaternion Plan3DCamera::rotation() const
{
    // A camera looks down its own -Z: its +Z points from the target back to it.
    return QQuaternion::fromDirection((position() - target).normalized(), {0, 1, 0});
}

namespace Plan3DScene {

quint64 signature(const QList<PlanArea> &areas, double aspect)
{
    // A hash of the quantised values; compared only within one run.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    auto rounded = [](double v) -> qint64 {
        return std::isfinite(v) ? qint64(std::clamp(std::round(v), -9.0e18, 9.0e18)) : 0;
    };
    out << rounded(aspect * 1000);
    for (const PlanArea &a : areas) {
        const ResolvedScene3D r = Scene3DSpec::resolve(a.location_type, a.scene3d);
        out << a.key << a.location_type << a.parent_key.value_or(QString()) << qint64(std::trunc(r.heightFt)) << r.roof
            << qint64(std::trunc(r.roofHeightFt)) << r.floors << r.opacity;
        for (const QPointF &p : a.shape.safePoints())
            out << rounded(p.x() * 4096) << rounded(p.y() * 4096);
    }
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(digest[i]);
    return v;
}

QQuaternion keyLightRotation()
{
    return QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(-M_PI / 2.85)) *
           QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(M_PI / 4.2));
}

QQuaternion fillLightRotation()
{
    return QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(-M_PI / 3.6)) *
           QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(-0.78 * M_PI));
}

QQuaternion bounceLightRotation()
{
    return QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(M_PI / 2.15));
}

} // namespace Plan3DScene
