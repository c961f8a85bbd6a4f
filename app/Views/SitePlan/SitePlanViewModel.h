#pragma once

#include "PlanReading.h"
#include "ScreenModel.h"
#include "models/DraftReview.h"
#include "models/LocationLiveStatus.h"
#include "models/SitePlan.h"

#include <QHash>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

// The site plan screen of one farm: the newest published plan with live counts
// per space, or the newest draft under review, or the empty state; the upload
// and reading of a new plan drawing with its banners; the farm's lingering
// reading job, polled every 20 seconds while it runs. Selections, zoom and the
// mode of the published plan live here too, so the views only lay them out.
class SitePlanViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString farmName MEMBER m_farmName NOTIFY inputsChanged)
    // What the person may do with this farm's plans, on this farm.
    Q_PROPERTY(bool canUploadPlan READ canUploadPlan NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canEditPlan READ canEditPlan NOTIFY capabilitiesChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)    // idle, uploading or analyzing (a reading or rescan)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged) // until the first load ends
    // The screen's one notice line: the flash (ScreenModel), which also belongs to the
    // draft it speaks of and goes once another draft is shown.
    Q_PROPERTY(QString notice READ flash NOTIFY flashChanged)
    // What the main section shows: "analyzing", "draft", "published", "empty" or "".
    Q_PROPERTY(QString mainSection READ mainSection NOTIFY sectionChanged)

    Q_PROPERTY(bool hasVersion READ hasVersion NOTIFY contentChanged)
    Q_PROPERTY(int versionNumber READ versionNumber NOTIFY contentChanged)
    Q_PROPERTY(QVariantList planAreas READ planAreas NOTIFY contentChanged)
    // The source image the published plan was read from ("" for a plan drawn on the map).
    Q_PROPERTY(QString planSourceId READ planSourceId NOTIFY contentChanged)
    Q_PROPERTY(QImage planImage READ planImage NOTIFY contentChanged)
    Q_PROPERTY(bool hasPlanImage READ hasPlanImage NOTIFY contentChanged)
    Q_PROPERTY(double planAspect READ planAspect NOTIFY contentChanged)
    Q_PROPERTY(double drawingRatio READ drawingRatio NOTIFY contentChanged)
    // [{name, typeLabel, tint, count, dimension, notes}], the plan key shown.
    Q_PROPERTY(QVariantList planKey READ planKey NOTIFY contentChanged)
    Q_PROPERTY(QStringList planNotes READ planNotes NOTIFY contentChanged)
    // Rows of the area list: [{key, name, typeLabel, symbol, tint, nested, badge, badgeTint}].
    Q_PROPERTY(QVariantList areaRows READ areaRows NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap live READ live NOTIFY contentChanged)

    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY selectionChanged)
    // The selected area's card: {name, typeLabel, parentName, symbol, tint, figure,
    // figureWord, figureTint, metrc, locationId}; empty without a selection.
    Q_PROPERTY(QVariantMap selectedCard READ selectedCard NOTIFY selectionChanged)

    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY contentChanged)
    // The draft is shown for review (not only as the banner over the published plan).
    Q_PROPERTY(bool reviewingDraft READ reviewingDraft NOTIFY contentChanged)
    Q_PROPERTY(QString draftId READ draftId NOTIFY contentChanged)
    Q_PROPERTY(double draftRevision READ draftRevision NOTIFY contentChanged)
    Q_PROPERTY(QString draftTitle READ draftTitle NOTIFY contentChanged)
    Q_PROPERTY(QString draftSummary READ draftSummary NOTIFY contentChanged)
    Q_PROPERTY(QVariantList draftAreas READ draftAreas NOTIFY draftAreasChanged)
    Q_PROPERTY(QImage draftImage READ draftImage NOTIFY contentChanged)
    Q_PROPERTY(bool hasDraftImage READ hasDraftImage NOTIFY contentChanged)
    Q_PROPERTY(double draftAspect READ draftAspect NOTIFY contentChanged)

    Q_PROPERTY(bool hasScanStatus READ hasScanStatus NOTIFY scanStatusChanged)
    Q_PROPERTY(int rescansRemaining READ rescansRemaining NOTIFY scanStatusChanged)
    // Rescans the controls offer: the quota's, or the usual allowance while it is unknown.
    Q_PROPERTY(int rescansLeft READ rescansLeft NOTIFY scanStatusChanged)

    // The lingering job's banner: "processing", "failed" or "" (none shown).
    Q_PROPERTY(QString jobBanner READ jobBanner NOTIFY jobChanged)
    Q_PROPERTY(QString jobMessage READ jobMessage NOTIFY jobChanged)

    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString publishedMode READ publishedMode WRITE setPublishedMode NOTIFY publishedModeChanged)

public:
    enum class Phase { Idle, Uploading, Analyzing };
    static constexpr int kPollSeconds = 20;
    static constexpr int kExtractSeconds = 240;
    static constexpr int kSignSeconds = 3600;

    explicit SitePlanViewModel(QObject *parent = nullptr);

    QString premisesId() const { return m_premisesId; }
    bool canUploadPlan() const { return can(QStringLiteral("siteplans.create"), m_premisesId); }
    bool canEditPlan() const { return can(QStringLiteral("siteplans.update"), m_premisesId); }
    void setPremisesId(const QString &id);
    QString phase() const;
    Phase phaseValue() const;
    bool loading() const { return m_loading; }
    QString notice() const { return flash(); }
    QString mainSection() const;

    bool hasVersion() const { return m_version.has_value(); }
    int versionNumber() const { return m_version ? int(m_version->version_number) : 0; }
    QVariantList planAreas() const;
    QString planSourceId() const { return m_version ? m_version->plan_data.source_id.value_or(QString()) : QString(); }
    QImage planImage() const { return m_planImage; }
    bool hasPlanImage() const { return !m_planImage.isNull(); }
    double planAspect() const;
    double drawingRatio() const;
    QVariantList planKey() const;
    QStringList planNotes() const;
    QVariantList areaRows() const;
    QVariantMap live() const;
    QString selectedKey() const { return m_selectedKey; }
    QVariantMap selectedCard() const;

    bool hasDraft() const { return m_draft.has_value(); }
    bool reviewingDraft() const;
    QString draftId() const { return m_draft ? m_draft->id : QString(); }
    double draftRevision() const { return m_draft ? double(m_draft->revision) : -1; }
    QString draftTitle() const { return m_draft ? m_draft->title : QString(); }
    QString draftSummary() const { return m_draft ? m_draft->draft_data.summary.value_or(QString()) : QString(); }
    QVariantList draftAreas() const;
    QList<PlanArea> draftAreaList() const { return m_draftAreas; }
    QImage draftImage() const { return m_draftImage; }
    bool hasDraftImage() const { return !m_draftImage.isNull(); }
    double draftAspect() const;

    bool hasScanStatus() const { return m_scanStatus.has_value(); }
    int rescansRemaining() const { return m_scanStatus ? int(m_scanStatus->rescans_remaining) : 0; }
    int rescansLeft() const { return int(DraftReview::rescansLeft(m_scanStatus)); }
    std::optional<SitePlanScanStatus> scanStatus() const { return m_scanStatus; }

    QString jobBanner() const;
    QString jobMessage() const;
    std::optional<SitePlanProcessingJobStatus> lingeringJob() const { return m_lingeringJob; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    QString publishedMode() const { return m_publishedMode; }
    void setPublishedMode(const QString &mode);

    Q_INVOKABLE void load();
    Q_INVOKABLE void reloadDraft(const QString &id);
    // The draft left review (published or discarded elsewhere on the screen): drop it and load again.
    Q_INVOKABLE void closeDraft();
    // The published plan was tapped on an area ("" outside every area).
    Q_INVOKABLE void tapPublished(const QString &key);
    Q_INVOKABLE void zoomIn() { setZoom(m_zoom + 1); }
    Q_INVOKABLE void zoomOut() { setZoom(m_zoom - 1); }
    Q_INVOKABLE void dismissJob();
    // A picked photo or file (PDF or image) is read and sent for reading.
    Q_INVOKABLE void uploadPhoto(const QUrl &file);
    Q_INVOKABLE void uploadFile(const QUrl &file);
    // The plan's source read again into a new draft, which replaces the draft shown.
    Q_INVOKABLE void rescan(const QString &sourceId);
    // Stops waiting for the upload, reading or rescan under way; the server may still finish it.
    Q_INVOKABLE void cancelExtraction();
    // The draft waiting behind its banner is opened for review.
    Q_INVOKABLE void reviewDraft();
    // A line of the draft review, about draft `draftId` (empty: about none), for the
    // screen's one notice line ("" clears it).
    Q_INVOKABLE void showNotice(const QString &notice, const QString &draftId);
    // A failure of the embedded review, on the screen's one error line.
    Q_INVOKABLE void showError(const QString &error);
    // The tap-scan screen handed over the draft it built: show it for review.
    Q_INVOKABLE void takeCapturedDraft(const QString &draftId, int areaCount);

    // The awaitable forms, for tests and for the flows that chain them.
    QCoro::Task<> loadNow();
    QCoro::Task<> loadDraft(QString id);
    QCoro::Task<> loadScanStatus();
    QCoro::Task<> refreshLingeringJob();
    QCoro::Task<> runExtraction(QImage image, QString fileName);
    QCoro::Task<> runRescan(QString sourceId);
    QCoro::Task<> showCapturedDraft(QString draftId, int areaCount);

    // The plan image stored at `path`, or a null image when it can't be fetched or decoded.
    static QCoro::Task<QImage> fetchImage(QString path);
    // The rows of a plan's key card: its stored legend, or one grouped from `areas`.
    static QVariantList keyRows(const PlanData &data, const QList<PlanArea> &areas);
    // The notes under the key: the reading's, and how many stored areas could not be drawn.
    static QStringList notesOf(const PlanData &data);

    // The sentence of a failed or slow reading.
    static QString extractionErrorMessage(std::exception_ptr error) { return PlanReading::errorMessage(error); }

signals:
    void inputsChanged();
    void phaseChanged();
    void contentChanged();
    void sectionChanged();
    void selectionChanged();
    void draftAreasChanged();
    void scanStatusChanged();
    void jobChanged();
    void zoomChanged();
    void publishedModeChanged();

private:
    // The notice, about the draft shown now.
    void setNotice(const QString &notice);
    void setLoading(bool loading);
    void applyDraft(const SitePlanDraft &draft);
    QCoro::Task<> runPicked(QUrl file, bool photo);
    // What a reading or rescan made (not dropped): its draft shown for review, or its failure.
    QCoro::Task<> takeReading(PlanReading::Outcome read, bool rescan);
    QCoro::Task<> showDraft(SitePlanDraft draft);
    void startPolling();

    QString m_premisesId;
    QString m_farmName;
    std::optional<SitePlanVersion> m_version;
    QImage m_planImage;
    QHash<QString, LocationLiveStatus> m_live;
    QString m_selectedKey;
    std::optional<SitePlanDraft> m_draft;
    QList<PlanArea> m_draftAreas;
    QImage m_draftImage;
    std::optional<SitePlanScanStatus> m_scanStatus;
    bool m_loading = true;
    QString m_noticeDraftId; // the draft the notice speaks of, if any
    std::optional<SitePlanProcessingJobStatus> m_lingeringJob;
    QString m_dismissedJobId;
    QTimer m_poll;
    double m_zoom = 1;
    QString m_publishedMode = QStringLiteral("generated");
    bool m_reviewing = false; // the draft was opened here, not only found in review
    PlanReading m_reading;    // the upload, reading or rescan under way
};
