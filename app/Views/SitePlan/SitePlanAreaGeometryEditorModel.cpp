#include "SitePlanAreaGeometryEditorModel.h"

#include "backend/Decoding.h"
#include "shell/Symbols.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace AreaGeometry;

SitePlanAreaGeometryEditorModel::SitePlanAreaGeometryEditorModel(QObject *parent) : QObject(parent) {}

QVariantList SitePlanAreaGeometryEditorModel::areasJson() const
{
    QVariantList out;
    for (const PlanArea &a : m_areas)
        out.append(a.jsonObject().toVariantMap());
    return out;
}

void SitePlanAreaGeometryEditorModel::setAreasJson(const QVariantList &areas)
{
    QList<PlanArea> out;
    for (const QVariant &v : areas) {
        try {
            out.append(PlanArea::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &) {
            // An area that does not read is left out of the drawing; it is never edited here.
        }
    }
    if (out == m_areas)
        return;
    m_areas = out;
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setAreaList(const QList<PlanArea> &areas)
{
    m_areas = areas;
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setAreaKey(const QString &key)
{
    if (m_areaKey == key)
        return;
    m_areaKey = key;
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setGeoFeetWidth(double w)
{
    if (m_geoWidth == w)
        return;
    m_geoWidth = w;
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setGeoFeetHeight(double h)
{
    if (m_geoHeight == h)
        return;
    m_geoHeight = h;
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setCanvasWidth(double w)
{
    if (m_size.width() == w)
        return;
    m_size.setWidth(w);
    emit areasChanged();
}

void SitePlanAreaGeometryEditorModel::setCanvasHeight(double h)
{
    if (m_size.height() == h)
        return;
    m_size.setHeight(h);
    emit areasChanged();
}

std::optional<qsizetype> SitePlanAreaGeometryEditorModel::index() const
{
    for (qsizetype i = 0; i < m_areas.size(); ++i) {
        if (m_areas.at(i).key == m_areaKey)
            return i;
    }
    return std::nullopt;
}

std::optional<Feet> SitePlanAreaGeometryEditorModel::geoFeet() const
{
    if (m_geoWidth > 0 && m_geoHeight > 0)
        return Feet{m_geoWidth, m_geoHeight};
    return std::nullopt;
}

QList<QPointF> SitePlanAreaGeometryEditorModel::points() const
{
    const auto i = index();
    return i ? m_areas.at(*i).shape.safePoints() : QList<QPointF>{};
}

QString SitePlanAreaGeometryEditorModel::title() const
{
    const auto i = index();
    return i ? m_areas.at(*i).name : QString();
}

QString SitePlanAreaGeometryEditorModel::lengthText() const
{
    return AreaGeometry::lengthText(edgeDims(points()), geoFeet());
}

QString SitePlanAreaGeometryEditorModel::widthText() const
{
    return AreaGeometry::widthText(edgeDims(points()), geoFeet());
}

QString SitePlanAreaGeometryEditorModel::orientationLabel() const
{
    const auto i = index();
    return AreaGeometry::orientationLabel(i ? &m_areas.at(*i) : nullptr);
}

QVariantList SitePlanAreaGeometryEditorModel::corners() const
{
    QVariantList out;
    if (!index())
        return out;
    for (const QPointF &p : points())
        out.append(QPointF(p.x() * m_size.width(), p.y() * m_size.height()));
    return out;
}

QPointF SitePlanAreaGeometryEditorModel::centroid() const
{
    const QPointF c = centroidOf(points());
    return {c.x() * m_size.width(), c.y() * m_size.height()};
}

QPointF SitePlanAreaGeometryEditorModel::knob() const
{
    return rotationKnobScreen(points(), m_size);
}

QVariantList SitePlanAreaGeometryEditorModel::outlines() const
{
    QVariantList out;
    for (const PlanArea &a : m_areas) {
        const QList<QPointF> pts = a.shape.safePoints();
        if (pts.size() < 3)
            continue;
        QVariantList screen;
        for (const QPointF &p : pts)
            screen.append(QPointF(p.x() * m_size.width(), p.y() * m_size.height()));
        out.append(QVariantMap{{QStringLiteral("points"), screen},
                               {QStringLiteral("tint"), LocationTypeStyle::tint(a.location_type)},
                               {QStringLiteral("edited"), a.key == m_areaKey}});
    }
    return out;
}

void SitePlanAreaGeometryEditorModel::setZoom(double zoom)
{
    const double z = std::isfinite(zoom) ? std::clamp(zoom, 1.0, 6.0) : 1.0;
    if (m_zoom == z)
        return;
    m_zoom = z;
    emit zoomChanged();
}

void SitePlanAreaGeometryEditorModel::zoomIn()
{
    setZoom(std::min(6.0, m_zoom + 1));
}

void SitePlanAreaGeometryEditorModel::zoomOut()
{
    setZoom(std::max(1.0, m_zoom - 1));
}

bool SitePlanAreaGeometryEditorModel::contains(const QPointF &point) const
{
    return index() && hitShapeContains(point, points(), m_size);
}

void SitePlanAreaGeometryEditorModel::writePoints(const QList<QList<double>> &pts)
{
    const auto i = index();
    if (!i)
        return;
    m_areas[*i].shape.points = pts;
    emit areasChanged();
    emit areasEdited(areasJson());
}

void SitePlanAreaGeometryEditorModel::writeScene3D(const Scene3D &s)
{
    const auto i = index();
    if (!i)
        return;
    m_areas[*i].scene3d = s;
    emit areasChanged();
    emit areasEdited(areasJson());
}

bool SitePlanAreaGeometryEditorModel::beginDrag(const QPointF &start)
{
    const auto i = index();
    if (!i || m_gestureBase)
        return false;
    const auto target = hitTest(start, points(), m_size);
    if (!target)
        return false;
    m_gestureBase = m_areas.at(*i).shape.points;
    m_activeCorner.reset();
    m_knobBaseAngle.reset();
    m_pendingRotation = 0;
    if (target->kind == DragTarget::Corner) {
        m_activeCorner = target->corner;
    } else if (target->kind == DragTarget::Knob) {
        const QPointF c = centroid();
        m_knobBaseAngle = std::atan2(start.y() - c.y(), start.x() - c.x());
    }
    emit editingChanged();
    emit gestureStarted();
    return true;
}

void SitePlanAreaGeometryEditorModel::dragTo(const QPointF &start, const QPointF &now)
{
    if (!m_gestureBase || !index())
        return;
    if (m_activeCorner) {
        if (m_size.width() <= 0 || m_size.height() <= 0)
            return;
        const auto i = index();
        writePoints(moveCorner(m_areas.at(*i).shape.points, *m_activeCorner,
                               QPointF(now.x() / m_size.width(), now.y() / m_size.height())));
    } else if (m_knobBaseAngle) {
        const QPointF c = centroid();
        m_pendingRotation = sweptDegrees(*m_knobBaseAngle, std::atan2(now.y() - c.y(), now.x() - c.x()));
        if (const auto turned = applyRotation(*m_gestureBase, m_pendingRotation))
            writePoints(*turned);
    } else {
        writePoints(applyTranslation(*m_gestureBase, now - start, m_size));
    }
}

void SitePlanAreaGeometryEditorModel::endDrag()
{
    if (!m_gestureBase)
        return;
    if (const auto i = index()) {
        if (m_activeCorner) {
            writeScene3D(syncOrientationFromShape(m_areas.at(*i)));
        } else if (m_knobBaseAngle) {
            if (const auto s = commitOrientation(m_areas.at(*i), m_pendingRotation))
                writeScene3D(*s);
        }
    }
    finishGesture();
}

void SitePlanAreaGeometryEditorModel::twist(double degrees)
{
    const auto i = index();
    if (!i)
        return;
    if (!m_gestureBase) {
        m_gestureBase = m_areas.at(*i).shape.points;
        m_pendingRotation = 0;
        emit editingChanged();
    }
    // A twist while a corner or the knob is held turns nothing.
    if (m_knobBaseAngle || m_activeCorner)
        return;
    m_pendingRotation = degrees;
    if (const auto turned = applyRotation(*m_gestureBase, degrees))
        writePoints(*turned);
}

void SitePlanAreaGeometryEditorModel::endTwist()
{
    if (const auto i = index(); i && m_gestureBase && !m_knobBaseAngle && !m_activeCorner) {
        if (const auto s = commitOrientation(m_areas.at(*i), m_pendingRotation))
            writeScene3D(*s);
    }
    finishGesture();
}

void SitePlanAreaGeometryEditorModel::finishGesture()
{
    const bool was = m_gestureBase.has_value();
    m_gestureBase.reset();
    m_knobBaseAngle.reset();
    m_activeCorner.reset();
    m_pendingRotation = 0;
    if (was)
        emit editingChanged();
}

void SitePlanAreaGeometryEditorModel::rotateBy(double degrees)
{
    const auto i = index();
    if (!i)
        return;
    if (const auto turned = applyRotation(m_areas.at(*i).shape.points, degrees)) {
        m_areas[*i].shape.points = *turned;
        if (const auto s = commitOrientation(m_areas.at(*i), degrees))
            m_areas[*i].scene3d = *s;
        emit areasChanged();
        emit areasEdited(areasJson());
    }
}

void SitePlanAreaGeometryEditorModel::resizeBy(double deltaLongFt, double deltaShortFt)
{
    const auto i = index();
    if (!i)
        return;
    if (const auto pts = AreaGeometry::resizeBy(m_areas.at(*i), geoFeet(), deltaLongFt, deltaShortFt))
        writePoints(*pts);
}
