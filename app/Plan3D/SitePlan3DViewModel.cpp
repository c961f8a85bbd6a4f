#include "SitePlan3DViewModel.h"

#include "Plan3D/SatelliteGround.h"
#include "Plan3D/Scene3DTextures.h"
#include "Plan3D/SitePlan3DExport.h"
#include "Views/Farms/FarmMapModel.h"
#include "backend/UserFacingError.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "scene3d/SheetPalette.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

namespace Plan3DViewDetail {

// Tint amounts of the two looks: glazed surfaces lighten more when selected.
double tintAmount(SurfaceKind kind, bool selected)
{
    if (kind == SurfaceKind::Glazed)
        return selected ? 0.35 : 0.08;
    return selected ? 0.28 : -0.02;
}

// Möller–Trumbore: the distance along the ray, or nothing.
std::optional<float> hitTriangle(const QVector3D &origin, const QVector3D &dir, const QVector3D &a, const QVector3D &b,
                                 const QVector3D &c)
{
    const QVector3D e1 = b - a, e2 = c - a;
    const QVector3D p = QVector3D::crossProduct(dir, e2);
    const float det = QVector3D::dotProduct(e1, p);
    if (std::abs(det) < 1e-9f)
        return std::nullopt;
    const float inv = 1 / det;
    const QVector3D s = origin - a;
    const float u = QVector3D::dotProduct(s, p) * inv;
    if (u < 0 || u > 1)
        return std::nullopt;
    const QVector3D q = QVector3D::crossProduct(s, e1);
    const float v = QVector3D::dotProduct(dir, q) * inv;
    if (v < 0 || u + v > 1)
        return std::nullopt;
    const float t = QVector3D::dotProduct(e2, q) * inv;
    if (t <= 0)
        return std::nullopt;
    return t;
}

ImageTexture *textureOf(const QImage &image, QObject *parent)
{
    if (image.isNull())
        return nullptr;
    auto *t = new ImageTexture;
    t->QObject::setParent(parent);
    t->setImage(image);
    return t;
}

} // namespace Plan3DViewDetail

using namespace Plan3DViewDetail;

Plan3DStructure::Plan3DStructure(const BuiltStructure &built, QObject *parent)
    : QObject(parent), m_built(built), m_key(built.key), m_kind(surfaceKindName(built.kind))
{
    auto *geometry = new TriangleGeometry;
    geometry->QObject::setParent(this);
    if (!geometry->set(built.positions, built.normals, built.uvs)) {
        delete geometry;
        return;
    }
    m_geometry = geometry;
    m_hasUVs = geometry->hasUVs();
    m_normalTint = SheetPalette::shade(built.fillHex, tintAmount(built.kind, false));
    m_selectedTint = SheetPalette::shade(built.fillHex, tintAmount(built.kind, true));
    m_showLabel = built.showLabel;
    m_labelText = Scene3DGeometryBuilder::labelText(built.name);
    m_labelPosition = QVector3D(built.labelPoint.x(), built.labelTopY + 0.04f, built.labelPoint.y());
}

void Plan3DStructure::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    emit selectedChanged();
}

SitePlan3DViewModel::SitePlan3DViewModel(QObject *parent)
    : ScreenModel(parent), m_padGeometry(new TriangleGeometry), m_satellitePadGeometry(new TriangleGeometry),
      m_satelliteTexture(new ImageTexture), m_grass(textureOf(Scene3DTextures::grass(), this)),
      m_building(textureOf(Scene3DTextures::building(), this)),
      m_buildingNormal(textureOf(Scene3DTextures::buildingNormal(), this)),
      m_glass(textureOf(Scene3DTextures::glass(), this)), m_tank(textureOf(Scene3DTextures::tank(), this)),
      m_bed(textureOf(Scene3DTextures::bed(), this)), m_sky(textureOf(Scene3DTextures::sky(), this))
{
    m_padGeometry->QObject::setParent(this);
    m_satellitePadGeometry->QObject::setParent(this);
    m_satelliteTexture->QObject::setParent(this);
    rebuild();
    // A mesh for the hidden satellite pad until its first image arrives.
    m_satellitePadGeometry->setPlane(m_build.ground.padWidth, m_build.ground.padDepth,
                                     {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    connect(this, &ScreenModel::shownChanged, this, [this] {
        if (shown())
            reloadGeoAnchor();
    });
}

void SitePlan3DViewModel::setAreas(const QVariantList &areas)
{
    if (areas == m_areaMaps)
        return;
    m_areaMaps = areas;
    m_areas.clear();
    for (const QVariant &a : areas)
        m_areas.append(PlanArea::fromJson(QJsonObject::fromVariantMap(a.toMap())));
    emit areasChanged();
    scheduleUpdate();
}

void SitePlan3DViewModel::setPlanAreas(const QList<PlanArea> &areas)
{
    QVariantList maps;
    for (const PlanArea &a : areas)
        maps.append(a.jsonObject().toVariantMap());
    setAreas(maps);
    update();
}

void SitePlan3DViewModel::setAspect(double aspect)
{
    if (aspect == m_aspect)
        return;
    m_aspect = aspect;
    emit aspectChanged();
    scheduleUpdate();
}

void SitePlan3DViewModel::setSelectedKey(const QString &key)
{
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    emit selectedKeyChanged();
    applySelection();
}

void SitePlan3DViewModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    emit premisesIdChanged();
    reloadGeoAnchor();
}

// Inputs arrive one property at a time: one update per turn of the event loop.
void SitePlan3DViewModel::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_updateQueued)
            update();
    });
}

void SitePlan3DViewModel::update()
{
    m_updateQueued = false;
    const quint64 signature = Plan3DScene::signature(m_areas, m_aspect);
    if (!m_signature || *m_signature != signature)
        rebuild();
    applySelection();
    applySatelliteGroundIfNeeded();
}

QVariantList SitePlan3DViewModel::structures() const
{
    QVariantList out;
    for (Plan3DStructure *s : m_structures)
        out.append(QVariant::fromValue(s));
    return out;
}

void SitePlan3DViewModel::rebuild()
{
    m_signature = Plan3DScene::signature(m_areas, m_aspect);
    const QList<Plan3DStructure *> old = m_structures;
    m_structures.clear();
    m_entityByKey.clear();
    m_appliedSelection = QString();
    m_areaIndexByKey.clear();
    for (int i = 0; i < m_areas.size(); ++i)
        if (!m_areaIndexByKey.contains(m_areas[i].key))
            m_areaIndexByKey.insert(m_areas[i].key, i);

    m_build = Scene3DGeometryBuilder::build(m_areas, m_aspect);
    for (const BuiltStructure &b : std::as_const(m_build.structures)) {
        auto *s = new Plan3DStructure(b, this);
        if (!s->isValid()) {
            delete s;
            continue;
        }
        m_structures.append(s);
        m_entityByKey.insert(b.key, s); // a repeated key: the last structure
    }
    m_camera.fitScene(m_build.sceneRadius);
    ++m_buildCount;
    m_appliedGeoAnchor.reset();
    setTurf();
    emit sceneChanged();
    for (Plan3DStructure *s : old)
        s->deleteLater();
    updateCamera(false);
    applySatelliteGroundIfNeeded();
}

void SitePlan3DViewModel::applySelection()
{
    const QString wanted = m_selectedKey;
    if (m_appliedSelection && *m_appliedSelection == wanted)
        return;
    if (m_appliedSelection && !m_appliedSelection->isEmpty())
        if (Plan3DStructure *s = m_entityByKey.value(*m_appliedSelection))
            s->setSelected(false);
    if (!wanted.isEmpty())
        if (Plan3DStructure *s = m_entityByKey.value(wanted))
            s->setSelected(true);
    m_appliedSelection = wanted;
}

QColor SitePlan3DViewModel::turfColor() const
{
    return SheetPalette::shade(m_build.ground.padColorHex, -0.06);
}

void SitePlan3DViewModel::setTurf()
{
    const BuiltGround &g = m_build.ground;
    m_padGeometry->setPlane(g.padWidth, g.padDepth,
                            {{0, 0}, {g.padUVTilesX, 0}, {g.padUVTilesX, g.padUVTilesY}, {0, g.padUVTilesY}});
    emit groundChanged();
}

void SitePlan3DViewModel::reloadGeoAnchor()
{
    if (m_premisesId.isEmpty())
        return;
    const auto anchor = SitePlanGeoAnchorStore::load(m_premisesId);
    if (anchor != m_geoAnchor) {
        m_geoAnchor = anchor;
        emit geoAnchorChanged();
    }
    applySatelliteGroundIfNeeded();
}

void SitePlan3DViewModel::removeSatelliteGround()
{
    if (m_premisesId.isEmpty())
        return;
    SitePlanGeoAnchorStore::remove(m_premisesId);
    if (m_geoAnchor) {
        m_geoAnchor.reset();
        emit geoAnchorChanged();
    }
    applySatelliteGroundIfNeeded();
}

void SitePlan3DViewModel::saveGeoAnchor(const QVariantMap &anchor)
{
    const auto parsed = SitePlanGeoAnchor::fromVariantMap(anchor);
    if (m_premisesId.isEmpty() || !parsed || !parsed->isUsable())
        return;
    SitePlanGeoAnchorStore::save(*parsed, m_premisesId);
    if (parsed != m_geoAnchor) {
        m_geoAnchor = parsed;
        emit geoAnchorChanged();
    }
    applySatelliteGroundIfNeeded();
}

void SitePlan3DViewModel::applySatelliteGroundIfNeeded()
{
    if (m_geoAnchor == m_appliedGeoAnchor)
        return;
    // A newer request (or a rebuild) makes any fetch under way stale.
    const int generation = ++m_satelliteGeneration;
    if (!m_geoAnchor) {
        m_appliedGeoAnchor.reset();
        setTurf();
        return;
    }
    const SitePlanGeoAnchor anchor = *m_geoAnchor;
    const BuiltGround ground = m_build.ground;
    QCoro::connect(
        SatelliteGroundProvider::groundTexture(FarmMapModel::imageryUrlTemplate(), anchor, ground.padWidth,
                                               ground.padDepth, m_build.worldWidth, m_build.worldDepth, 1024),
        this, [this, generation, anchor, ground](const std::optional<SatelliteGroundProvider::GroundTexture> &result) {
            // A failed fetch keeps the ground as it is; the next update tries again.
            if (!result || generation != m_satelliteGeneration || m_geoAnchor != anchor)
                return;
            const QList<QVector2D> uvs(result->cornerUVs.begin(), result->cornerUVs.end());
            m_satellitePadGeometry->setPlane(ground.padWidth, ground.padDepth, uvs);
            m_satelliteTexture->setImage(result->image);
            m_appliedGeoAnchor = anchor;
            emit groundChanged();
        });
}

void SitePlan3DViewModel::updateCamera(bool animated)
{
    const QVector3D to = m_camera.position();
    if (m_cameraMove)
        m_cameraMove->stop();
    if (!animated) {
        m_shownPosition = to;
        m_shownRotation = m_camera.rotation();
        emit cameraChanged();
        return;
    }
    if (!m_cameraMove) {
        m_cameraMove = new QVariantAnimation(this);
        m_cameraMove->setDuration(350);
        m_cameraMove->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_cameraMove, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_shownPosition = v.value<QVector3D>();
            const QVector3D back = m_shownPosition - m_camera.target;
            if (back.lengthSquared() > 0)
                m_shownRotation = QQuaternion::fromDirection(back.normalized(), {0, 1, 0});
            emit cameraChanged();
        });
        connect(m_cameraMove, &QVariantAnimation::finished, this, [this] {
            m_shownPosition = m_camera.position();
            m_shownRotation = m_camera.rotation();
            emit cameraChanged();
        });
    }
    m_cameraMove->setStartValue(m_shownPosition);
    m_cameraMove->setEndValue(to);
    m_cameraMove->start();
}

void SitePlan3DViewModel::orbitBy(double dx, double dy)
{
    m_camera.orbit(float(dx), float(dy));
    updateCamera(false);
}

void SitePlan3DViewModel::panBy(double dx, double dy)
{
    m_camera.pan(float(dx), float(dy));
    updateCamera(false);
}

void SitePlan3DViewModel::zoomBy(double scale)
{
    m_camera.zoom(float(scale));
    updateCamera(false);
}

void SitePlan3DViewModel::resetCamera()
{
    m_camera.reset();
    updateCamera(true);
}

void SitePlan3DViewModel::topDown()
{
    m_camera.topDown();
    updateCamera(true);
}

QString SitePlan3DViewModel::keyAt(double x, double y, double viewWidth, double viewHeight) const
{
    if (viewWidth <= 0 || viewHeight <= 0)
        return {};
    const float tanHalf = std::tan(float(qDegreesToRadians(fieldOfView())) / 2);
    const float nx = float(2 * x / viewWidth - 1), ny = float(1 - 2 * y / viewHeight);
    const QVector3D local(nx * tanHalf * float(viewWidth / viewHeight), ny * tanHalf, -1);
    const QVector3D origin = m_camera.position();
    const QVector3D dir = (m_camera.rotation() * local).normalized();
    float best = std::numeric_limits<float>::max();
    QString hit;
    for (const Plan3DStructure *s : m_structures) {
        const auto &p = s->built().positions;
        for (qsizetype i = 0; i + 2 < p.size(); i += 3)
            if (const auto t = hitTriangle(origin, dir, p[i], p[i + 1], p[i + 2]); t && *t < best) {
                best = *t;
                hit = s->built().key;
            }
    }
    return hit;
}

void SitePlan3DViewModel::tapAt(double x, double y, double viewWidth, double viewHeight)
{
    const QString key = keyAt(x, y, viewWidth, viewHeight);
    // Repeated keys report the first area that has the key.
    emit tapped(m_areaIndexByKey.contains(key) ? key : QString());
}

QPointF SitePlan3DViewModel::screenPoint(const QVector3D &world, double viewWidth, double viewHeight) const
{
    const QVector3D local = m_camera.rotation().inverted() * (world - m_camera.position());
    if (local.z() >= 0)
        return {-1, -1};
    const float tanHalf = std::tan(float(qDegreesToRadians(fieldOfView())) / 2);
    const double nx = local.x() / (-local.z() * tanHalf * float(viewWidth / viewHeight));
    const double ny = local.y() / (-local.z() * tanHalf);
    return {(nx + 1) / 2 * viewWidth, (1 - ny) / 2 * viewHeight};
}

QVector3D SitePlan3DViewModel::structureCenter(const QString &key) const
{
    const Plan3DStructure *s = m_entityByKey.value(key);
    if (!s)
        return {};
    const auto &b = s->built();
    return {b.labelCenter.x(), b.labelTopY / 2, b.labelCenter.y()};
}

void SitePlan3DViewModel::exportToAR()
{
    if (m_exporting)
        return;
    m_exporting = true;
    m_exportError.clear();
    emit exportChanged();
    start(runExport());
}

QCoro::Task<> SitePlan3DViewModel::runExport()
{
    QPointer<SitePlan3DViewModel> self(this);
    QString path;
    QString error;
    try {
        path = co_await SitePlan3DExport::makeUSDZ(m_areas, m_aspect, QStringLiteral("Site-Plan"));
    } catch (const SitePlan3DExport::ExportError &e) {
        error = Translator::shared().t(SitePlan3DExport::ExportError::text(e.kind()));
    } catch (...) {
        error = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    m_exporting = false;
    m_exportedPath = path;
    m_exportError = error;
    emit exportChanged();
}

void SitePlan3DViewModel::clearExport()
{
    m_exportedPath.clear();
    m_exportError.clear();
    emit exportChanged();
}

void SitePlan3DViewModel::copyExportedPath() const
{
    if (!m_exportedPath.isEmpty())
        QGuiApplication::clipboard()->setText(m_exportedPath);
}

bool SitePlan3DViewModel::saveExportCopy(const QUrl &target) const
{
    return StoredFiles::saveCopy(m_exportedPath, target.toLocalFile());
}

QUrl SitePlan3DViewModel::exportedFileUrl() const
{
    return m_exportedPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_exportedPath);
}

QUrl SitePlan3DViewModel::exportedFolderUrl() const
{
    return m_exportedPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(m_exportedPath).absolutePath());
}
