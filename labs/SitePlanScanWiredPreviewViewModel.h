#pragma once

#include "Map/GeoMap.h"
#include "ScanPreviewModel.h"
#include "map/MapProjection.h"

#include <QImage>
#include <QPointer>
#include <QVariantList>

#include <functional>

// The wired scan lab: the live map is captured as a square of aerial imagery,
// seven demo structures are seeded on it with a pin each, more pins are added
// by tapping the picture, and the scan plays over the capture until every
// footprint is locked. Phases: "prepare" and "capturing" show the map,
// "ready", "scanning" and "done" the captured stage. Nothing is stored and
// nothing is sent anywhere but the imagery source.
//
// The scan's clock is the seconds since the scan started; it runs by itself
// unless a test stops the lab's time (`running` false: no frames, no
// automatic capture or scan start) and sets it (`scanClock`).
class SitePlanScanWiredPreviewViewModel : public ScanPreviewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // The captured imagery as it would be sent (decoded from its JPEG); null before a capture.
    Q_PROPERTY(QImage captureImage READ captureImage NOTIFY captureChanged)
    // The last failed capture's message (a source text); empty for none.
    Q_PROPERTY(QString captureError READ captureError NOTIFY captureChanged)
    Q_PROPERTY(QVariantList structures READ structures NOTIFY structuresChanged)
    Q_PROPERTY(int structureCount READ structureCount NOTIFY structuresChanged)
    Q_PROPERTY(int pinCount READ pinCount NOTIFY structuresChanged)
    Q_PROPERTY(int foundCount READ foundCount NOTIFY foundCountChanged)
    Q_PROPERTY(double scanProgress READ scanProgress NOTIFY foundCountChanged)
    Q_PROPERTY(double scanClock READ clock WRITE setClock NOTIFY frameChanged)
    // [{id, x, y}]: a pin at the centre of each structure (phase ready).
    Q_PROPERTY(QVariantList pinPoints READ pinPoints NOTIFY pinsChanged)
    // The aerial imagery captured (the farm map's setting); tests point it elsewhere.
    Q_PROPERTY(QString imageryUrlTemplate MEMBER m_imageryUrlTemplate NOTIFY imageryChanged)

public:
    static constexpr double kDefaultLatitude = 39.1285;
    static constexpr double kDefaultLongitude = -123.195;
    static constexpr double kDefaultSpanMeters = 280;

    explicit SitePlanScanWiredPreviewViewModel(QObject *parent = nullptr);

    QString phase() const { return m_phase; }
    QImage captureImage() const { return m_captureImage; }
    QString captureError() const { return m_captureError; }
    QVariantList structures() const;
    const QList<ScanPreview::Structure> &structureList() const { return m_structures; }
    int structureCount() const { return int(m_structures.size()); }
    int pinCount() const { return m_pinCount; }
    int foundCount() const { return m_foundCount; }
    double scanProgress() const;
    double scanClock() const { return clock(); }
    void setScanClock(double clock) { setClock(clock); }
    QVariantList pinPoints() const;
    QVariantList makeChips() const override;
    bool didAutoCapture() const { return m_didAutoCapture; }

    // Runs `step` `ms` milliseconds from now. The lab's own steps (the
    // automatic capture and scan start, the scan's end when motion is reduced
    // and its fallback) wait through it: a timer of the model's by default; a
    // test that drives the lab's time keeps them and runs them as its clock
    // passes their moment.
    using Later = std::function<void(int ms, std::function<void()> step)>;
    void setLater(Later later) { m_later = std::move(later); }

    // The live map shows itself: it is centred on the default region and captured from.
    Q_INVOKABLE void attachMap(GeoMap *map);
    // The screen came into view: the first time, the map is centred and
    // captured by itself 2.2 s later unless someone captured first.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void captureView();
    Q_INVOKABLE void seedDemoPins();
    // A tap at (x, y) on a stage of width × height points.
    Q_INVOKABLE void addPin(double x, double y, double width, double height);
    // "Scan all" and "Replay scan".
    Q_INVOKABLE void scanAll();
    Q_INVOKABLE void clearPins();
    Q_INVOKABLE void resetToMap();

    QCoro::Task<> captureViewAsync();
    // The region a capture takes now: the attached map's, else the default.
    struct Region
    {
        GeoCoordinate centre;
        double side = 0;
    };
    Region captureRegion() const;

    // A tapped pin's structure: `count` is the number of pins after the tap.
    static ScanPreview::Structure tappedStructure(const QString &id, double nx, double ny, int count);
    static QList<ScanPreview::Structure> seedStructures();

signals:
    void phaseChanged();
    void captureChanged();
    void structuresChanged();
    void foundCountChanged();
    void pinsChanged();
    void imageryChanged();

protected:
    void clockMoved() override { scanFrame(); }
    bool wantsFrames() const override;

private:
    void setPhase(const QString &phase);
    void setFoundCount(int count);
    void setCaptureError(const QString &message);
    void enterScanning();
    void scanFrame();
    void finishScan();
    void later(int ms, std::function<void()> step);

    QString m_phase = QStringLiteral("prepare");
    QPointer<GeoMap> m_mapView;
    QString m_imageryUrlTemplate;
    QImage m_captureImage;
    QString m_captureError;
    int m_pinCount = 0;
    QList<ScanPreview::Structure> m_structures;
    int m_foundCount = 0;
    bool m_didAutoCapture = false;
    bool m_didCenterMap = false;

    // The scan under way: its number (a later scan makes the earlier one's
    // pending actions stale), what the last frame found, and whether it has
    // finished. Its clock is the preview's.
    int m_scanGeneration = 0;
    int m_lastFound = -1;
    qint64 m_lastTick = 0;
    bool m_didFinish = true;
    Later m_later;
};
