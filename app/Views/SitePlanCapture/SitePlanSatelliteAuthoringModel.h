#pragma once

#include "ScreenModel.h"
#include "map/MapProjection.h"

#include <QList>
#include <QPointF>
#include <QVariantList>

// "Plan from map": the person outlines the whole property on aerial imagery,
// corner by corner, and the outlined capture is read into a draft in one go
// (closed outlines and colours found by image analysis, not by AI). The
// corners are the boundary editor's: a tap adds the next one at the end, a
// corner can be dragged, the last one undone and all cleared.
class SitePlanSatelliteAuthoringModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString orgId MEMBER m_orgId NOTIFY inputsChanged)
    // The configured aerial imagery (the farm map's setting); tests point it elsewhere.
    Q_PROPERTY(QString imageryUrlTemplate MEMBER m_imageryUrlTemplate NOTIFY inputsChanged)
    // "drawing", "capturing" or "analyzing".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool locateFailed READ locateFailed NOTIFY changed)
    // The outline's corners [[lat, lon], …] in drawing order.
    Q_PROPERTY(QVariantList corners READ corners NOTIFY changed)
    Q_PROPERTY(int cornerCount READ cornerCount NOTIFY changed)
    // The instruction's source text (translated by the view).
    Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
    // "≈ 2.5 acres", translated; empty below three corners or a tenth of an acre.
    Q_PROPERTY(QString acresText READ acresText NOTIFY changed)
    Q_PROPERTY(bool canScan READ canScan NOTIFY changed)

public:
    // A tap this close (in screen points) to a corner adds none (the map
    // itself takes a drag that starts a little farther out).
    static constexpr double kTapClearance = 28;

    explicit SitePlanSatelliteAuthoringModel(QObject *parent = nullptr);

    QString phase() const { return m_phase; }
    bool locateFailed() const { return m_locateFailed; }
    QVariantList corners() const;
    int cornerCount() const { return int(m_corners.size()); }
    QString instruction() const { return instructionFor(cornerCount()); }
    QString acresText() const;
    bool canScan() const { return m_phase == QLatin1String("drawing") && m_corners.size() >= 3; }
    const QList<GeoCoordinate> &cornerList() const { return m_corners; }

    // The farm was found on the map, or could not be.
    Q_INVOKABLE void located(bool found);
    // A tap at a coordinate (at `point` on the screen, where the corners stand at `cornerPoints`).
    Q_INVOKABLE void tapAt(double latitude, double longitude, QPointF point, const QVariantList &cornerPoints);
    Q_INVOKABLE void moveCorner(int index, double latitude, double longitude);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void scan();
    // Stops the scan under way: no message, no draft handed on.
    Q_INVOKABLE void cancel();

    void addCorner(GeoCoordinate at);
    QCoro::Task<> scanAsync();

    static QString instructionFor(int corners);
    // "≈ 2.5 acres" below ten acres, "≈ 12 acres" from ten, nothing below a tenth; `acresWord` translated.
    static QString acresLabel(double squareMeters, const QString &acresWord);
    // The nearest of `points` within `reach` of `at` (the first on a tie), or -1.
    static int nearestWithin(const QList<QPointF> &points, QPointF at, double reach);

signals:
    void inputsChanged();
    void changed();
    void draftReady(const QString &draftId, int areaCount);

private:
    void setPhase(const QString &phase);

    QString m_premisesId;
    QString m_orgId;
    QString m_imageryUrlTemplate;
    QString m_phase = QStringLiteral("drawing");
    bool m_locateFailed = false;
    QList<GeoCoordinate> m_corners;
    int m_run = 0; // the scan under way; cancelling moves it on
};
