#pragma once

#include <QImage>

// The 3D plan's surfaces painted in code, with no image assets: turf,
// corrugated metal and its normal map, glass panes, tank metal and soil.
// Each is 512 × 512 RGBA, painted once per process on first use (from any
// thread) and deterministic: only hashes of pixel coordinates, no random source.
namespace Scene3DTextures {

const QImage &grass();
const QImage &building();
// Tangent-space normals of the building's ribs.
const QImage &buildingNormal();
const QImage &glass();
const QImage &tank();
const QImage &bed();
// The light around the scene, as a latitude-longitude picture of sky and earth
// (256 × 128): what metal and glass mirror.
const QImage &sky();

// The painters' shared cell hash, 0…1.
float cellHash(qint64 i, qint64 j, quint64 salt);

} // namespace Scene3DTextures
