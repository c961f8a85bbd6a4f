#pragma once

#include "ImageTexture.h"
#include "Plan3D/Plan3DCamera.h"
#include "ScreenModel.h"
#include "TriangleGeometry.h"
#include "models/SitePlan.h"
#include "scene3d/Scene3DGeometry.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QQuaternion>
#include <QVariantList>
#include <QVector3D>

#include <algorithm>
#include <optional>

class QVariantAnimation;

// One structure of the 3D plan as the view draws it: its mesh, both looks
// (made once per build, so a selection only flips `selected`) and its label.
class Plan3DStructure : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the 3D plan's scene")
    Q_PROPERTY(QString key MEMBER m_key CONSTANT)
    Q_PROPERTY(TriangleGeometry *geometry MEMBER m_geometry CONSTANT)
    Q_PROPERTY(QString kind MEMBER m_kind CONSTANT)
    Q_PROPERTY(bool hasUVs MEMBER m_hasUVs CONSTANT)
    Q_PROPERTY(QColor normalTint MEMBER m_normalTint CONSTANT)
    Q_PROPERTY(QColor selectedTint MEMBER m_selectedTint CONSTANT)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(bool showLabel MEMBER m_showLabel CONSTANT)
    Q_PROPERTY(QString labelText MEMBER m_labelText CONSTANT)
    Q_PROPERTY(QVector3D labelPosition MEMBER m_labelPosition CONSTANT)

public:
    Plan3DStructure(const BuiltStructure &built, QObject *parent);
    bool isValid() const { return m_geometry != nullptr; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    const BuiltStructure &built() const { return m_built; }

signals:
    void selectedChanged();

private:
    BuiltStructure m_built;
    QString m_key;
    TriangleGeometry *m_geometry = nullptr;
    QString m_kind;
    bool m_hasUVs = false;
    QColor m_normalTint;
    QColor m_selectedTint;
    bool m_selected = false;
    bool m_showLabel = false;
    QString m_labelText;
    QVector3D m_labelPosition;
};

// The 3D view of a published site plan: structures extruded with their
// heights and roofs on a turf pad (or the farm's satellite image when the plan
// has been placed on the map), an orbit camera, picking, and the AR file.
// The scene is rebuilt only when what its geometry is made of changes.
class SitePlan3DViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Area objects as stored in the plan.
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY areasChanged)
    Q_PROPERTY(double aspect READ aspect WRITE setAspect NOTIFY aspectChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY premisesIdChanged)

    Q_PROPERTY(QVariantList structures READ structures NOTIFY sceneChanged)
    Q_PROPERTY(int structureCount READ structureCount NOTIFY sceneChanged)
    Q_PROPERTY(int buildCount READ buildCount NOTIFY sceneChanged)
    Q_PROPERTY(double frameWidth READ frameWidth NOTIFY sceneChanged)
    Q_PROPERTY(double frameDepth READ frameDepth NOTIFY sceneChanged)
    // The turf pad and the satellite pad are two meshes, each with a texture
    // of its own, shown one at a time: a texture handed from one to the other
    // and back would come back blank in the renderer.
    Q_PROPERTY(TriangleGeometry *padGeometry READ padGeometry CONSTANT)
    Q_PROPERTY(TriangleGeometry *satellitePadGeometry READ satellitePadGeometry CONSTANT)
    Q_PROPERTY(ImageTexture *satelliteTexture READ satelliteTexture CONSTANT)
    // The turf's colour where the grass texture could not be made.
    Q_PROPERTY(QColor turfColor READ turfColor NOTIFY sceneChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY sceneChanged)
    Q_PROPERTY(bool satelliteGround READ satelliteGround NOTIFY groundChanged)
    Q_PROPERTY(bool hasGeoAnchor READ hasGeoAnchor NOTIFY geoAnchorChanged)
    // The farm's anchor as {latitude, longitude, widthMeters, heightMeters,
    // headingDegrees}, an empty map without one: what the map alignment opens on.
    Q_PROPERTY(QVariantMap geoAnchor READ geoAnchorMap NOTIFY geoAnchorChanged)
    // The plan's aspect as the map alignment frames it.
    Q_PROPERTY(double alignmentAspect READ alignmentAspect NOTIFY aspectChanged)

    Q_PROPERTY(ImageTexture *grassTexture READ grassTexture CONSTANT)
    Q_PROPERTY(ImageTexture *buildingTexture READ buildingTexture CONSTANT)
    Q_PROPERTY(ImageTexture *buildingNormalTexture READ buildingNormalTexture CONSTANT)
    Q_PROPERTY(ImageTexture *glassTexture READ glassTexture CONSTANT)
    Q_PROPERTY(ImageTexture *tankTexture READ tankTexture CONSTANT)
    Q_PROPERTY(ImageTexture *bedTexture READ bedTexture CONSTANT)
    Q_PROPERTY(ImageTexture *skyTexture READ skyTexture CONSTANT)

    Q_PROPERTY(QVector3D cameraPosition READ cameraPosition NOTIFY cameraChanged)
    Q_PROPERTY(QQuaternion cameraRotation READ cameraRotation NOTIFY cameraChanged)
    Q_PROPERTY(double cameraDistance READ cameraDistance NOTIFY cameraChanged)
    Q_PROPERTY(double cameraAzimuth READ cameraAzimuth NOTIFY cameraChanged)
    Q_PROPERTY(double cameraElevation READ cameraElevation NOTIFY cameraChanged)
    Q_PROPERTY(double fieldOfView READ fieldOfView CONSTANT)
    Q_PROPERTY(QQuaternion keyLightRotation READ keyLightRotation CONSTANT)
    Q_PROPERTY(QQuaternion fillLightRotation READ fillLightRotation CONSTANT)
    Q_PROPERTY(QQuaternion bounceLightRotation READ bounceLightRotation CONSTANT)

    Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
    Q_PROPERTY(QString exportedPath READ exportedPath NOTIFY exportChanged)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportChanged)

public:
    explicit SitePlan3DViewModel(QObject *parent = nullptr);

    QVariantList areas() const { return m_areaMaps; }
    void setAreas(const QVariantList &areas);
    // For C++ callers (tests, the bench): the same as the QML property.
    void setPlanAreas(const QList<PlanArea> &areas);
    double aspect() const { return m_aspect; }
    void setAspect(double aspect);
    QString selectedKey() const { return m_selectedKey; }
    void setSelectedKey(const QString &key);
    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);

    QVariantList structures() const;
    int structureCount() const { return int(m_structures.size()); }
    int buildCount() const { return m_buildCount; }
    double frameWidth() const { return m_build.ground.frameWidth; }
    double frameDepth() const { return m_build.ground.frameDepth; }
    TriangleGeometry *padGeometry() const { return m_padGeometry; }
    TriangleGeometry *satellitePadGeometry() const { return m_satellitePadGeometry; }
    ImageTexture *satelliteTexture() const { return m_satelliteTexture; }
    QColor turfColor() const;
    QColor frameColor() const { return QColor(m_build.ground.frameColorHex); }
    bool satelliteGround() const { return m_appliedGeoAnchor.has_value(); }
    bool hasGeoAnchor() const { return m_geoAnchor.has_value(); }
    QVariantMap geoAnchorMap() const { return m_geoAnchor ? m_geoAnchor->toVariantMap() : QVariantMap(); }
    double alignmentAspect() const { return alignmentAspectFor(m_aspect); }
    // Very long or very tall plans are framed as at most 3.5 : 1 either way.
    static double alignmentAspectFor(double aspect) { return std::clamp(aspect, 0.4, 3.5); }
    ImageTexture *grassTexture() const { return m_grass; }
    ImageTexture *buildingTexture() const { return m_building; }
    ImageTexture *buildingNormalTexture() const { return m_buildingNormal; }
    ImageTexture *glassTexture() const { return m_glass; }
    ImageTexture *tankTexture() const { return m_tank; }
    ImageTexture *bedTexture() const { return m_bed; }
    ImageTexture *skyTexture() const { return m_sky; }

    QVector3D cameraPosition() const { return m_shownPosition; }
    QQuaternion cameraRotation() const { return m_shownRotation; }
    double cameraDistance() const { return m_camera.distance; }
    double cameraAzimuth() const { return m_camera.azimuth; }
    double cameraElevation() const { return m_camera.elevation; }
    static double fieldOfView() { return 45; }
    static QQuaternion keyLightRotation() { return Plan3DScene::keyLightRotation(); }
    static QQuaternion fillLightRotation() { return Plan3DScene::fillLightRotation(); }
    static QQuaternion bounceLightRotation() { return Plan3DScene::bounceLightRotation(); }
    const Plan3DCamera &camera() const { return m_camera; }

    bool exporting() const { return m_exporting; }
    QString exportedPath() const { return m_exportedPath; }
    QString exportError() const { return m_exportError; }

    // Gestures, in view points.
    Q_INVOKABLE void orbitBy(double dx, double dy);
    Q_INVOKABLE void panBy(double dx, double dy);
    Q_INVOKABLE void zoomBy(double scale);
    Q_INVOKABLE void resetCamera();
    Q_INVOKABLE void topDown();
    // The key of the structure under a point of a view of that size, "" for
    // the ground, labels and empty space. A tap reports it through `tapped`.
    Q_INVOKABLE QString keyAt(double x, double y, double viewWidth, double viewHeight) const;
    Q_INVOKABLE void tapAt(double x, double y, double viewWidth, double viewHeight);
    // Where a world point lands in a view of that size; for tests and the bench.
    Q_INVOKABLE QPointF screenPoint(const QVector3D &world, double viewWidth, double viewHeight) const;
    Q_INVOKABLE QVector3D structureCenter(const QString &key) const;

    // Loads the farm's placement on the map again (each time the view shows).
    Q_INVOKABLE void reloadGeoAnchor();
    Q_INVOKABLE void removeSatelliteGround();
    // Stores an anchor placed on the map for the farm and lays its ground; an
    // anchor that could not be loaded back is refused.
    Q_INVOKABLE void saveGeoAnchor(const QVariantMap &anchor);

    Q_INVOKABLE void exportToAR();
    Q_INVOKABLE void clearExport();
    Q_INVOKABLE void copyExportedPath() const;
    Q_INVOKABLE QUrl exportedFileUrl() const;
    Q_INVOKABLE QUrl exportedFolderUrl() const;
    // Keeps a copy of the AR file where the person chose; false when it was not written whole.
    Q_INVOKABLE bool saveExportCopy(const QUrl &target) const;

signals:
    void areasChanged();
    void aspectChanged();
    void selectedKeyChanged();
    void premisesIdChanged();
    void sceneChanged();
    void groundChanged();
    void geoAnchorChanged();
    void cameraChanged();
    void exportChanged();
    // A tap: the tapped area's key, or "" for none.
    void tapped(const QString &key);

private:
    void scheduleUpdate();
    void update();
    void rebuild();
    void applySelection();
    void applySatelliteGroundIfNeeded();
    void setTurf();
    void updateCamera(bool animated);
    QCoro::Task<> runExport();

    QVariantList m_areaMaps;
    QList<PlanArea> m_areas;
    double m_aspect = 4.0 / 3.0;
    QString m_selectedKey;
    QString m_premisesId;
    bool m_updateQueued = false;

    Build m_build;
    std::optional<quint64> m_signature;
    int m_buildCount = 0;
    QList<Plan3DStructure *> m_structures;
    QHash<QString, Plan3DStructure *> m_entityByKey;
    QHash<QString, int> m_areaIndexByKey;
    std::optional<QString> m_appliedSelection; // empty: none applied

    TriangleGeometry *m_padGeometry = nullptr;
    TriangleGeometry *m_satellitePadGeometry = nullptr;
    ImageTexture *m_satelliteTexture = nullptr;
    ImageTexture *m_grass = nullptr;
    ImageTexture *m_building = nullptr;
    ImageTexture *m_buildingNormal = nullptr;
    ImageTexture *m_glass = nullptr;
    ImageTexture *m_tank = nullptr;
    ImageTexture *m_bed = nullptr;
    ImageTexture *m_sky = nullptr;
    std::optional<SitePlanGeoAnchor> m_geoAnchor;
    std::optional<SitePlanGeoAnchor> m_appliedGeoAnchor;
    int m_satelliteGeneration = 0;

    Plan3DCamera m_camera;
    QVector3D m_shownPosition;
    QQuaternion m_shownRotation;
    QVariantAnimation *m_cameraMove = nullptr;

    bool m_exporting = false;
    QString m_exportedPath;
    QString m_exportError;
};
