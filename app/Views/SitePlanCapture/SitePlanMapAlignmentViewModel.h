#pragma once

#include "Map/GeoMap.h"
#include "ScreenModel.h"
#include "map/MapProjection.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class FarmMapModel;

// "Place on map": the published plan's outline stands still in a frame in the
// middle of the screen while the person moves, zooms and turns the aerial map
// under it until the farm's buildings sit inside. "Use this area" turns the
// ground under the frame into the farm's anchor and hands it to the caller
// (`saved`); this screen stores nothing itself.
class SitePlanMapAlignmentViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString farmName MEMBER m_farmName NOTIFY inputsChanged)
    Q_PROPERTY(QString address MEMBER m_address NOTIFY inputsChanged)
    // Area objects as stored in the plan.
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY inputsChanged)
    // The plan's width over its height (the caller clamps it to 0.4…3.5).
    Q_PROPERTY(double aspect READ aspect WRITE setAspect NOTIFY inputsChanged)
    // The farm's stored anchor as {latitude, longitude, widthMeters, heightMeters,
    // headingDegrees}; an empty map when there is none.
    Q_PROPERTY(QVariantMap existing READ existing WRITE setExisting NOTIFY inputsChanged)
    Q_PROPERTY(bool hasExisting READ hasExisting NOTIFY inputsChanged)
    // The map the frame is laid over; its size is the screen's map area.
    Q_PROPERTY(GeoMap *map READ map WRITE setMap NOTIFY mapChanged)
    // The configured aerial imagery (the farm map's setting); tests point it elsewhere.
    Q_PROPERTY(QString imageryUrlTemplate MEMBER m_imageryUrlTemplate NOTIFY inputsChanged)

    Q_PROPERTY(QSizeF viewSize READ viewSize NOTIFY frameChanged)
    Q_PROPERTY(QRectF frame READ frame NOTIFY frameChanged)
    // Each drawable area's outline as normalized points [{x, y}, …] (three or more).
    Q_PROPERTY(QVariantList outlines READ outlines NOTIFY inputsChanged)
    // The map's bearing for the rotate control's label, as bearingLabel gives it.
    Q_PROPERTY(QString bearingText READ bearingText NOTIFY bearingChanged)
    Q_PROPERTY(bool locating READ locating NOTIFY locateChanged)
    Q_PROPERTY(bool locateFailed READ locateFailed NOTIFY locateChanged)
    Q_PROPERTY(bool didInitialCenter READ didInitialCenter NOTIFY locateChanged)

public:
    // Ground shown around a geocoded address, metres each way.
    static constexpr double kAddressRegionMeters = 240;

    explicit SitePlanMapAlignmentViewModel(QObject *parent = nullptr);
    ~SitePlanMapAlignmentViewModel() override;

    QVariantList areas() const { return m_areaMaps; }
    void setAreas(const QVariantList &areas);
    double aspect() const { return m_aspect; }
    void setAspect(double aspect);
    QVariantMap existing() const;
    void setExisting(const QVariantMap &anchor);
    bool hasExisting() const { return m_existing.has_value(); }
    GeoMap *map() const { return m_map; }
    void setMap(GeoMap *map);
    QSizeF viewSize() const { return m_viewSize; }
    QRectF frame() const { return frameRect(m_viewSize, m_aspect); }
    QVariantList outlines() const;
    QString bearingText() const { return bearingLabel(m_map ? m_map->camera().bearing : 0); }
    bool locating() const { return m_locating; }
    bool locateFailed() const { return m_locateFailed; }
    bool didInitialCenter() const { return m_didInitialCenter; }

    // The screen is on view: the map is centred once, as soon as it has a size.
    Q_INVOKABLE void appear();
    // "Use this area": the anchor of the ground under the frame, handed on
    // through `saved` when it passes the same checks a stored anchor must
    // pass. False (and nothing handed on) otherwise; the screen stays open.
    Q_INVOKABLE bool save();
    // The map turned to a compass bearing of its top edge (the rotate control).
    Q_INVOKABLE void rotateTo(double bearing);

    // The largest rectangle of the plan's proportions within 84 % of the
    // width and 66 % of the height, centred; zero for an empty size. The
    // aspect is held within 0.3…4.
    static QRectF frameRect(QSizeF size, double aspect);
    // The anchor of the ground a camera shows under a frame: its centre, the
    // great-circle lengths between the midpoints of opposite edges, and the
    // initial bearing from the left midpoint to the right one in [0, 360).
    // Nothing for a frame of 1 point or less.
    static std::optional<SitePlanGeoAnchor> anchorFor(const MapCamera &camera, QRectF frame);
    // The initial great-circle bearing from one coordinate to another, in [0, 360).
    static double initialBearing(GeoCoordinate from, GeoCoordinate to);
    // The map bearing that puts an anchor's plan upright in the frame again.
    static double cameraBearingFor(double headingDegrees);
    // A bearing in whole degrees from 0° to 359°: one that rounds to 360 (north
    // a hair to the west, as a reopened anchor's often is) reads 0°.
    static QString bearingLabel(double bearing);

signals:
    void inputsChanged();
    void mapChanged();
    void frameChanged();
    void bearingChanged();
    void locateChanged();
    // The new anchor, as the `existing` map.
    void saved(const QVariantMap &anchor);

private:
    void mapCameraChanged();
    void centerInitial();
    void placeFound();
    void setLocating(bool locating, bool failed);

    QString m_premisesId;
    QString m_farmName;
    QString m_address;
    QVariantList m_areaMaps;
    QList<QList<QPointF>> m_outlines;
    double m_aspect = 4.0 / 3.0;
    std::optional<SitePlanGeoAnchor> m_existing;
    QPointer<GeoMap> m_map;
    QString m_imageryUrlTemplate;
    QSizeF m_viewSize;
    bool m_locating = false;
    bool m_locateFailed = false;
    bool m_didInitialCenter = false;
    bool m_appeared = false;
    FarmMapModel *m_place = nullptr;
};
