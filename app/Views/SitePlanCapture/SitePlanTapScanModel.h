#pragma once

#include "ScreenModel.h"
#include "models/AreaGeometry.h"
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

    // The footprint open in the geometry editor, and whether the editor is shown.
    Q_PROPERTY(QString editingKey READ editingKey NOTIFY changed)
    Q_PROPERTY(bool showGeometryEditor READ showGeometryEditor NOTIFY changed)
    // The draft's areas as the editor reads and hands them back (their JSON objects).
    Q_PROPERTY(QVariantList areasJson READ areasJson NOTIFY changed)
    // The ground the captured picture covers, in feet; 0 × 0 when the capture does not say.
    Q_PROPERTY(double geoFeetWidth READ geoFeetWidth NOTIFY changed)
    Q_PROPERTY(double geoFeetHeight READ geoFeetHeight NOTIFY changed)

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
    QString editingKey() const { return m_editingKey; }
    bool showGeometryEditor() const { return m_showGeometryEditor; }
    QVariantList areasJson() const;
    double geoFeetWidth() const;
    double geoFeetHeight() const;

    // The side of the square captured from a view of this size: a little inside
    // its longer side, so the whole frame is imagery the person saw.
    static double captureSide(double widthMeters, double heightMeters);
    // The ground the whole picture of a capture covers, from its geo record; none
    // when either size is missing, not a number, or not above zero.
    static std::optional<AreaGeometry::Feet> geoFeetPerCanvas(const QJsonObject &geo);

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

    // The geometry editor changed the areas (all of them, as JSON objects).
    Q_INVOKABLE void replaceAreas(const QVariantList &areas);
    // "Done" in the editor: the edits are written back, the map redrawn, the editor closed.
    Q_INVOKABLE void finishEditing();
    // The person confirmed removing the edited footprint; the editor closes itself.
    Q_INVOKABLE void removeEditedArea();
    // The editor closed by its own controls: the edits stay until the next write-back.
    Q_INVOKABLE void editorClosed();

    // For tests: the draft areas as the screen holds them.
    const QList<PlanArea> &areas() const { return m_areas; }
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
    void clearFailureLine();
    // The tapped point lies inside the capture; else the problem says so.
    bool insideCapture(GeoCoordinate at);
    // The key of the footprint found for the pin and kept, or none.
    QCoro::Task<std::optional<QString>> scanPin(Pin pin);
    // Writes the areas back, showing a failure on the error line instead of throwing.
    QCoro::Task<> persistShowingFailure();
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
    QString m_editingKey;
    bool m_showGeometryEditor = false;
};
