#pragma once

#include "Views/ScreenModel.h"
#include "models/DraftReview.h"
#include "models/SitePlan.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The review of one site plan draft on a farm's site plan screen: the draft's areas
// as edited on this device (names, types, nesting, outlines, 3D hints) until they are
// published, its key as those edits group it, discarding, publishing as the next
// version, and a revision of the published plan. Edits stay here until publishing
// writes them; only discarding, publishing and revising change the backend.
class SitePlanDraftReviewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY premisesChanged)
    Q_PROPERTY(QString premisesName READ premisesName WRITE setPremisesName NOTIFY premisesChanged)
    // On this farm: changing the draft's areas, rescanning its source, discarding
    // and publishing it. Edits are offered only to those who may change the draft:
    // anyone else's edits could never be kept.
    Q_PROPERTY(bool canAddArea READ canAddArea NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canEditDraft READ canEditDraft NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canRescan READ canRescan NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canDiscard READ canDiscard NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY draftChanged)
    Q_PROPERTY(QString draftId READ draftId NOTIFY draftChanged)
    // The stored revision the review was read at (-1 without a draft).
    Q_PROPERTY(double draftRevision READ draftRevision NOTIFY draftChanged)
    // The first name two areas share (ignoring case and the ends), empty when each is its own.
    Q_PROPERTY(QString duplicateName READ duplicateName NOTIFY areasChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY draftChanged)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY draftChanged)
    // A short-lived address of the draft's image, empty until it is known.
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY imageChanged)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY draftChanged)
    Q_PROPERTY(QString warningText READ warningText NOTIFY areasChanged)
    // [{key, title, typeLine, percent, uncertain, selected}] in stored order
    Q_PROPERTY(QVariantList areaRows READ areaRows NOTIFY areasChanged)
    // The areas as plan JSON, for the canvas and the geometry editor.
    Q_PROPERTY(QVariantList areas READ areasJson NOTIFY areasChanged)
    Q_PROPERTY(int areaCount READ areaCount NOTIFY areasChanged)
    // The key card's rows: the draft's stored legend, or one grouped from the areas as edited.
    Q_PROPERTY(QVariantList planKey READ planKey NOTIFY areasChanged)
    Q_PROPERTY(QStringList planNotes READ planNotes NOTIFY draftChanged)
    // The draft's image once fetched (null until then, or when it can't be).
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // Width over height of the image, 4:3 until it is known.
    Q_PROPERTY(double aspect READ aspect NOTIFY imageChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectionChanged)
    // Position of the selected area, -1 when none.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    // {key, name, location_type, parent_key, footprint, heightFt, roof, floors, typeDefault}, empty without a selection
    Q_PROPERTY(QVariantMap selectedArea READ selectedArea NOTIFY selectionChanged)
    // [{value, label, translate}]: "Top level", then every area not inside the selected one
    Q_PROPERTY(QVariantList parentOptions READ parentOptions NOTIFY selectionChanged)
    // [{value, label, translate}] for the type and roof pickers
    Q_PROPERTY(QVariantList typeOptions READ typeOptions CONSTANT)
    Q_PROPERTY(QVariantList roofOptions READ roofOptions CONSTANT)
    Q_PROPERTY(bool hasGeoFeet READ hasGeoFeet NOTIFY draftChanged)
    Q_PROPERTY(double geoFeetWidth READ geoFeetWidth NOTIFY draftChanged)
    Q_PROPERTY(double geoFeetHeight READ geoFeetHeight NOTIFY draftChanged)
    // "idle" or "approving"
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool revising READ revising NOTIFY revisingChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString publishConfirmationMessage READ publishConfirmationMessage NOTIFY areasChanged)

public:
    explicit SitePlanDraftReviewModel(QObject *parent = nullptr);

    QString premisesId() const { return m_premisesId; }
    bool canEditDraft() const { return can(QStringLiteral("siteplans.update"), m_premisesId); }
    bool canAddArea() const { return canEditDraft(); }
    bool canRescan() const { return can(QStringLiteral("siteplans.create"), m_premisesId); }
    bool canDiscard() const { return can(QStringLiteral("siteplans.update"), m_premisesId); }
    bool canPublish() const { return can(QStringLiteral("siteplans.approve"), m_premisesId); }
    void setPremisesId(const QString &id);
    QString premisesName() const { return m_premisesName; }
    void setPremisesName(const QString &name);
    bool hasDraft() const { return m_draft.has_value(); }
    QString draftId() const { return m_draft ? m_draft->id : QString(); }
    double draftRevision() const { return m_draft ? double(m_draft->revision) : -1; }
    QString duplicateName() const;
    QString summaryText() const;
    QString imagePath() const;
    QUrl imageUrl() const { return m_imageUrl; }
    QString sourceId() const;
    QString warningText() const;
    QVariantList areaRows() const;
    QVariantList areasJson() const;
    int areaCount() const { return int(m_areas.size()); }
    QVariantList planKey() const;
    QStringList planNotes() const;
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    double aspect() const;
    QString selectedKey() const { return m_selectedKey; }
    void setSelectedKey(const QString &key);
    int selectedIndex() const;
    QVariantMap selectedArea() const;
    QVariantList parentOptions() const;
    static QVariantList typeOptions();
    static QVariantList roofOptions();
    bool hasGeoFeet() const { return geoFeet().has_value(); }
    double geoFeetWidth() const;
    double geoFeetHeight() const;
    QString phase() const { return m_phase; }
    bool revising() const { return m_revising; }
    QString notice() const { return m_notice; }
    QString publishConfirmationMessage() const;

    // The draft the screen shows (a row as read), or none; edits made so far are dropped.
    void setDraft(const std::optional<SitePlanDraft> &draft);
    // Reads one draft by id and shows it; a failed read or no row changes nothing.
    Q_INVOKABLE void loadDraft(const QString &id);
    // A tap on the plan or a row: the same key again, or no key, deselects.
    Q_INVOKABLE void toggleSelection(const QString &key);
    // The key of the smallest area under a point of a canvas of `size`, or empty.
    Q_INVOKABLE QString areaAt(const QPointF &point, const QSizeF &size) const;
    Q_INVOKABLE void addDraftArea();
    Q_INVOKABLE void removeDraftArea(const QString &key);
    Q_INVOKABLE void setAreaName(int index, const QString &name);
    Q_INVOKABLE void setAreaType(int index, const QString &type);
    Q_INVOKABLE void setAreaParent(int index, const QString &parentKey);
    Q_INVOKABLE void stepHeight(int index, int delta);
    Q_INVOKABLE void setRoof(int index, const QString &roof);
    Q_INVOKABLE void stepFloors(int index, int delta);
    // The areas as the geometry editor left them (plan JSON).
    Q_INVOKABLE void replaceAreas(const QVariantList &areas);
    Q_INVOKABLE void discardDraft();
    Q_INVOKABLE void approveDraft();
    // A new draft copying the published plan (`version`: {id, version_number, plan_data});
    // with `editingAreaKey`, the geometry editor opens on that area.
    Q_INVOKABLE void startRevision(const QVariantMap &version, const QString &editingAreaKey = QString());
    // The same for the farm's newest published plan, read afresh.
    Q_INVOKABLE void reviseLatest(const QString &editingAreaKey = QString());

    // For tests and the screen.
    const QList<PlanArea> &draftAreas() const { return m_areas; }
    const std::optional<SitePlanDraft> &draft() const { return m_draft; }
    std::optional<AreaGeometry::Feet> geoFeet() const;

signals:
    void premisesChanged();
    void draftChanged();
    void areasChanged();
    void selectionChanged();
    void phaseChanged();
    void revisingChanged();
    void noticeChanged();
    void imageChanged();
    // The draft left review (published or discarded): the screen reloads.
    void draftClosed();
    // Open the geometry editor on the selected area.
    void geometryEditorRequested();
    // A revision made a new draft under review: the screen shows it.
    void draftOpened(const QString &id);
    // A light confirmation of an edit.
    void edited();

private:
    QCoro::Task<> runLoadDraft(QString id);
    QCoro::Task<> runFetchImage(QString path);
    QCoro::Task<> runDiscard();
    QCoro::Task<> runApprove();
    QCoro::Task<> runRevision(QVariantMap version, QString editingAreaKey);
    QCoro::Task<> runReviseLatest(QString editingAreaKey);
    void editArea(int index, const std::function<void(PlanArea &)> &change);
    void editScene3D(int index, const std::function<void(Scene3D &)> &change);
    void setPhase(const QString &phase);
    void setNotice(const QString &notice);
    void setRevising(bool revising);

    QString m_premisesId;
    QString m_premisesName;
    std::optional<SitePlanDraft> m_draft;
    // Counts the draft reads started: a read that a later one overtook is dropped.
    quint64 m_loadGeneration = 0;
    QList<PlanArea> m_areas;
    QString m_selectedKey;
    QString m_phase = QStringLiteral("idle");
    bool m_revising = false;
    QString m_notice;
    QUrl m_imageUrl;
    QImage m_image;
};
