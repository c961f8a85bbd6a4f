#pragma once

#include "ScreenModel.h"
#include "models/SitePlan.h"
#include "siteplan/SatellitePlanCapture.h"
#include "siteplan/SitePlanDraftSave.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The "Mark & scan" screen: freezes the map's view as a satellite capture of
// the farm, drops a pin on each tapped roof, and has each pin's footprint
// outlined into the farm's draft by the backend (found locally by image
// analysis, not by AI). A footprint that lands too far from its pin is taken
// out again. The finished draft is handed on with `draftReady`.
class SitePlanTapScanModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString orgId MEMBER m_orgId NOTIFY inputsChanged)
    // "locating", "prepare", "capturing", "ready" or "scanning".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool locateFailed READ locateFailed NOTIFY changed)
    // The configured aerial imagery (the farm map's setting); tests point it elsewhere.
    Q_PROPERTY(QString imageryUrlTemplate MEMBER m_imageryUrlTemplate NOTIFY inputsChanged)
    // The captured frame's corners [[lat, lon] ×4]; empty before a capture.
    Q_PROPERTY(QVariantList captureOutline READ captureOutline NOTIFY changed)
    // [{id, latitude, longitude, status: "pending" | "scanning" | "done" | "failed"}]
    Q_PROPERTY(QVariantList pins READ pins NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    // The draft's footprints on the ground: [{key, name, locationType, points: [[lat, lon], …]}]
    Q_PROPERTY(QVariantList footprints READ footprints NOTIFY changed)
    Q_PROPERTY(int areaCount READ areaCount NOTIFY changed)
    Q_PROPERTY(QString draftId READ draftId NOTIFY changed)
    Q_PROPERTY(int scanDone READ scanDone NOTIFY changed)
    Q_PROPERTY(int scanTotal READ scanTotal NOTIFY changed)
    // Pins of the last run that found no building.
    Q_PROPERTY(int failedCount READ failedCount NOTIFY changed)
    // The error line's source text (translated by the view); empty for none.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

    // The scan stage over the captured image: shown from the start of a scan
    // until its fade has ended (the map is hidden meanwhile), scanning while
    // the run lasts.
    Q_PROPERTY(bool showCaptureScanStage READ showCaptureScanStage NOTIFY changed)
    Q_PROPERTY(bool captureScanActive READ captureScanActive NOTIFY changed)
    // Keys of the draft's footprints from before the scan: shown settled at once.
    Q_PROPERTY(QStringList captureScanPreSettled READ captureScanPreSettled NOTIFY changed)
    // The pins the stage marks: [{id, nx, ny, scanning}] in image coordinates.
    Q_PROPERTY(QVariantList captureScanPins READ captureScanPins NOTIFY changed)
    // The draft's footprints on the image: [{id (the area's key), locationType, points: [[x, y], …]}]
    Q_PROPERTY(QVariantList stageFootprints READ stageFootprints NOTIFY changed)
    // The captured picture as a data URL; empty before a capture.
    Q_PROPERTY(QString captureImageUrl READ captureImageUrl NOTIFY changed)

public:
    explicit SitePlanTapScanModel(QObject *parent = nullptr);

    QString phase() const { return m_phase; }
    bool locateFailed() const { return m_locateFailed; }
    QVariantList captureOutline() const;
    QVariantList pins() const;
    int pendingCount() const;
    QVariantList footprints() const;
    int areaCount() const { return int(m_areas.size()); }
    QString draftId() const { return m_draftId; }
    int scanDone() const { return m_scanDone; }
    int scanTotal() const { return m_scanTotal; }
    int failedCount() const { return m_failedCount; }
    QString problem() const { return m_problem; }
    bool showCaptureScanStage() const { return m_showCaptureScanStage; }
    bool captureScanActive() const { return m_captureScanActive; }
    QStringList captureScanPreSettled() const { return m_captureScanPreSettled; }
    QVariantList captureScanPins() const { return m_captureScanPins; }
    QVariantList stageFootprints() const;
    QString captureImageUrl() const { return m_captureImageUrl; }

    // The stage has faded out after the scan: it leaves the screen.
    Q_INVOKABLE void captureScanFadeCompleted();
    // How long after a scan ends the stage goes even when its fade never reports.
    static constexpr int kStageHideMs = 1050;

    // The map found the farm (or could not): the screen may be framed and captured.
    Q_INVOKABLE void located(bool found);
    Q_INVOKABLE void capture(double latitude, double longitude, double widthMeters, double heightMeters);
    Q_INVOKABLE void tapAt(double latitude, double longitude);
    Q_INVOKABLE void scanAll();
    // A long press: scans that one spot at once, outside the pins.
    Q_INVOKABLE void scanSpot(double latitude, double longitude);
    Q_INVOKABLE void clearPins();
    Q_INVOKABLE void clearFootprints(bool alsoPins);
    // Writes the areas back and hands the draft on; nothing while a scan runs.
    Q_INVOKABLE void finish();
    // Stops a running scan after its current pin.
    Q_INVOKABLE void cancel();

    // For tests: the draft areas as the screen holds them, and the capture's record.
    const QList<PlanArea> &areas() const { return m_areas; }
    const QJsonObject &captureGeo() const { return m_capture ? m_capture->geo : m_emptyGeo; }
    QCoro::Task<> captureAsync(GeoCoordinate centre, double widthMeters, double heightMeters);
    QCoro::Task<> scanAllAsync();
    QCoro::Task<> scanSpotAsync(GeoCoordinate at);
    // Writes the areas into the draft over the revision last read; false when another
    // device changed the draft first (the areas then show the stored ones with this
    // device's changes kept, and the problem line says what changed).
    QCoro::Task<bool> persistDraftAreas();

signals:
    void inputsChanged();
    void changed();
    void draftReady(const QString &draftId, int areaCount);

private:
    struct Pin
    {
        QString id;
        GeoCoordinate at;
        QString status;
    };
    void setPhase(const QString &phase);
    void setProblem(const QString &problem);
    // The tapped point lies inside the capture; else the problem says so.
    bool insideCapture(GeoCoordinate at);
    QCoro::Task<bool> scanPin(Pin pin);
    QCoro::Task<> reloadDraftAreas();
    // Where pins fall on the captured image (those it cannot place are left out).
    QVariantList overlayPins(const QList<Pin> &pins) const;
    void beginCaptureScanStage(const QList<Pin> &pins);
    void refreshCaptureScanPins();
    void endCaptureScanStage();

    QString m_premisesId;
    QString m_orgId;
    QString m_imageryUrlTemplate;
    QString m_phase = QStringLiteral("locating");
    bool m_locateFailed = false;
    std::optional<SatellitePlanCapture::Capture> m_capture;
    QJsonObject m_emptyGeo;
    QString m_sourceId;
    QString m_draftId;
    std::optional<SitePlanDraftSave::Stored> m_readDraft; // as last read: what a write goes over
    QList<Pin> m_pins;
    QList<PlanArea> m_areas;
    int m_scanDone = 0;
    int m_scanTotal = 0;
    int m_failedCount = 0;
    QString m_problem;
    bool m_cancelled = false;
    bool m_showCaptureScanStage = false;
    bool m_captureScanActive = false;
    QStringList m_captureScanPreSettled;
    QVariantList m_captureScanPins;
    QString m_captureImageUrl;
};
