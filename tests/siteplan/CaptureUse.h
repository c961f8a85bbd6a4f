#pragma once

// The tap-scan screen as the capture use tests drive it: opened over the main
// window for a farm, its view captured, roofs found on the painted imagery and
// long-pressed. Shared by the programs of the capture flows.
#include "Database.h"
#include "Farms/FarmMapModel.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "UseSession.h"
#include "backend/RuntimeConfig.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include <memory>
#include <optional>

class CaptureUse
{
public:
    explicit CaptureUse(UseSession &use) : m_use(use) {}

    // Signed in as the owner, with the imagery painting the demo farms as the gateway's does.
    bool start()
    {
        if (!m_use.start(DemoUser::Owner))
            return false;
        const Database db(m_use.backend().databaseUrl());
        MapTiles::setFarmSites(MapTiles::farmSites(db));
        return true;
    }

    QObject *openCover(const Premises &farm)
    {
        RuntimeConfig config = RuntimeConfig::current();
        config.backendUrl = QUrl(m_use.backend().url());
        RuntimeConfig::setCurrent(config);
        FarmMapModel::setGeocoderUrl(m_use.backend().url() + QStringLiteral("/functions/v1/geocode"));
        QQmlComponent component(qmlEngine(m_use.window()));
        component.setData("import QtQuick\nimport Tilmora\nSitePlanTapScanCover {}\n",
                          QUrl(QStringLiteral("qrc:/tapscan-use.qml")));
        m_cover.reset(component.createWithInitialProperties(
            {{QStringLiteral("premisesId"), farm.id},
             {QStringLiteral("orgId"), m_use.app()->orgId()},
             {QStringLiteral("farmName"), farm.name},
             {QStringLiteral("address"), farm.fullAddress()},
             {QStringLiteral("parent"), QVariant::fromValue(m_use.window()->contentItem())}}));
        if (!m_cover) {
            m_use.fail(component.errorString());
            return nullptr;
        }
        QMetaObject::invokeMethod(m_cover.get(), "open");
        return m_cover.get();
    }
    QObject *openCover() { return openCover(m_use.app()->farms().value(0)); }

    // A painted greenhouse shown well inside the map, clear of the bars (the
    // farm's own come first).
    static std::optional<QPointF> greenhouseOnScreen(GeoMap *map)
    {
        for (const MapTiles::ImageryStructure &s :
             MapTiles::imageryStructures(map->latitude(), map->longitude(), 150)) {
            if (s.kind != QLatin1String("greenhouse"))
                continue;
            const QPointF p = map->toScreen(s.latitude, s.longitude);
            if (p.x() > 40 && p.x() < map->width() - 440 && p.y() > 90 && p.y() < map->height() - 60)
                return p;
        }
        return std::nullopt;
    }

    // A long press on a roof of the captured view: the editor opens over its footprint.
    QQuickItem *longPressARoof(GeoMap *map)
    {
        const auto spot = greenhouseOnScreen(map);
        if (!spot) {
            m_use.fail(QStringLiteral("no painted greenhouse on the map"));
            return nullptr;
        }
        const QPoint at = map->mapToScene(*spot).toPoint();
        QTest::mousePress(m_use.window(), Qt::LeftButton, {}, at);
        QTest::qWait(900);
        QTest::mouseRelease(m_use.window(), Qt::LeftButton, {}, at);
        return m_use.find(QStringLiteral("Remove area"), nullptr, 30000);
    }

    // The open tap-scan screen's view captured: its map, ready for taps.
    GeoMap *captureTheView()
    {
        if (!m_use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")))
            return nullptr;
        auto *map = qobject_cast<GeoMap *>(m_use.find(QStringLiteral("tapScanMap")));
        if (!map || !m_use.click(QStringLiteral("Capture this view")) ||
            !m_use.waitForText(QStringLiteral("Tap each building roof to drop a pin, then Scan all. Long-press for "
                                              "instant single scan."),
                               30000))
            return nullptr;
        return map;
    }

    // Waits out the double-click interval, after which a lone tap would have counted.
    static void waitPastDoubleClick() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300); }

private:
    UseSession &m_use;
    std::unique_ptr<QObject> m_cover;
};
