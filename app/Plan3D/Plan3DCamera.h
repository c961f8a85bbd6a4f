#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QQuaternion>
#include <QVector3D>

// The 3D plan's orbit camera: angles about the target, a distance within
// limits scaled to the scene, and the gestures' arithmetic. All in 32-bit floats.
struct Plan3DCamera
{
    float azimuth = -0.7f; // about +Y; 0 puts the camera on the +Z side
    float elevation = 0.62f;
    float distance = 14;
    QVector3D target;
    float minDistance = 3;
    float maxDistance = 40;
    float sceneRadius = 6.25f;

    // Limits and the default view for a scene of this radius.
    void fitScene(float radius);
    void reset();
    void topDown();
    // A drag of (dx, dy) view points since the last step.
    void orbit(float dx, float dy);
    void pan(float dx, float dy);
    // Spreading the fingers (scale above 1) comes closer.
    void zoom(float scale);

    QVector3D position() const;
    // Looking at the target from position(), +Y up.
    QQuaternion rotation() const;
};

namespace Plan3DScene {

// Changes only with what the scene's geometry is made of: keys, types,
// parents, resolved 3D looks and outlines (quantised), and the aspect.
quint64 signature(const QList<PlanArea> &areas, double aspect);

// The lights' orientations: key (casts shadows), fill and bounce.
QQuaternion keyLightRotation();
QQuaternion fillLightRotation();
QQuaternion bounceLightRotation();

} // namespace Plan3DScene
