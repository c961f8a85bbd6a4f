#pragma once

#include "ScreenModel.h"
#include "SitePlan/PlanReading.h"
#include "VariantRowsModel.h"
#include "models/SitePlan.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The new-farm setup: the step machine from the new farm's summary to the done
// step, the site map read into areas, the review of those areas, the spaces made
// from them (and the reviewed plan published), a first space typed by hand, and
// a first cultivar. Every step moves on only through advance(); the setup ends
// only through finish(), which selects the farm. `errorText` is the line of the
// space and extras steps, `scanError` the scan step's.
class FarmOnboardingViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // The farm just created: {id, name, city, state, ...}.
    Q_PROPERTY(QVariantMap farm READ farm WRITE setFarm NOTIFY farmChanged)
    Q_PROPERTY(QString cityState READ cityState NOTIFY farmChanged)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY farmChanged)
    Q_PROPERTY(QString leaveMessage READ leaveMessage NOTIFY farmChanged)

    Q_PROPERTY(int step READ step NOTIFY stepChanged) // 0 summary … 4 done
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(bool mustAddSpace READ mustAddSpace NOTIFY stepChanged)
    Q_PROPERTY(QString readyMessage READ readyMessage NOTIFY stepChanged)

    Q_PROPERTY(QString scanPhase READ scanPhase NOTIFY scanChanged) // idle, uploading, analyzing, creating
    // What the scan step shows: "analyzing", "review" or "intro".
    Q_PROPERTY(QString scanView READ scanView NOTIFY scanChanged)
    Q_PROPERTY(QString scanError READ scanError NOTIFY scanChanged)
    Q_PROPERTY(QString draftId READ draftId NOTIFY scanChanged)
    // Rows {key, name, locationType, included, confidence ("87%" or ""), confident}
    // in draft order; an edit changes its row in place.
    Q_PROPERTY(VariantRowsModel *areaRows READ areaRows CONSTANT)
    Q_PROPERTY(int includedCount READ includedCount NOTIFY scanChanged)
    // Some area was read with less than 70% confidence: every area starts
    // included, and the review asks for a look at the marked ones.
    Q_PROPERTY(bool uncertainRead READ uncertainRead NOTIFY scanChanged)
    Q_PROPERTY(QString createLabel READ createLabel NOTIFY scanChanged)
    // Shown on the extras step when the spaces exist but the plan was not published.
    Q_PROPERTY(QString publishNote READ publishNote NOTIFY scanChanged)

    Q_PROPERTY(QString spaceName READ spaceName WRITE setSpaceName NOTIFY spaceChanged)
    Q_PROPERTY(QString spaceType READ spaceType WRITE setSpaceType NOTIFY spaceChanged)
    Q_PROPERTY(QStringList purposes READ purposes NOTIFY spaceChanged)
    Q_PROPERTY(bool canAddSpace READ canAddSpace NOTIFY spaceChanged)
    Q_PROPERTY(QString createdLocationId READ createdLocationId NOTIFY spaceChanged)
    Q_PROPERTY(int createdSpaceCount READ createdSpaceCount NOTIFY spaceChanged)
    Q_PROPERTY(QString spaceAddedTitle READ spaceAddedTitle NOTIFY spaceChanged)
    // [{value, label}] of the 20 types and of the four purposes, in picker order.
    Q_PROPERTY(QVariantList typeChoices READ typeChoices CONSTANT)
    Q_PROPERTY(QVariantList purposeChoices READ purposeChoices CONSTANT)

    Q_PROPERTY(QString cultivarName READ cultivarName WRITE setCultivarName NOTIFY cultivarChanged)
    Q_PROPERTY(bool canAddCultivar READ canAddCultivar NOTIFY cultivarChanged)
    Q_PROPERTY(bool createdCultivar READ createdCultivar NOTIFY cultivarChanged)
    Q_PROPERTY(QString cultivarAddedText READ cultivarAddedText NOTIFY cultivarChanged)

public:
    explicit FarmOnboardingViewModel(QObject *parent = nullptr);

    QVariantMap farm() const { return m_farm; }
    void setFarm(const QVariantMap &farm);
    QString farmId() const { return m_farm.value(QStringLiteral("id")).toString(); }
    QString farmName() const { return m_farm.value(QStringLiteral("name")).toString(); }
    QString cityState() const;
    QString summaryTitle() const;
    QString leaveMessage() const;

    int step() const { return m_step; }
    int stepCount() const;
    bool mustAddSpace() const;
    QString readyMessage() const;

    QString scanPhase() const;
    QString scanView() const;
    QString scanError() const { return m_scanError; }
    QString draftId() const { return m_draftId; }
    VariantRowsModel *areaRows() { return &m_areaRows; }
    int includedCount() const;
    bool uncertainRead() const { return m_uncertainRead; }
    QString createLabel() const;
    QString publishNote() const { return m_publishNote; }

    QString spaceName() const { return m_spaceName; }
    void setSpaceName(const QString &name);
    QString spaceType() const { return m_spaceType; }
    void setSpaceType(const QString &type);
    QStringList purposes() const;
    bool canAddSpace() const;
    QString createdLocationId() const { return m_createdLocationId; }
    int createdSpaceCount() const { return m_createdSpaceCount; }
    QString spaceAddedTitle() const;
    QVariantList typeChoices() const;
    QVariantList purposeChoices() const;

    QString cultivarName() const { return m_cultivarName; }
    void setCultivarName(const QString &name);
    bool canAddCultivar() const;
    bool createdCultivar() const { return m_createdCultivar; }
    QString cultivarAddedText() const;

    // Moves to `step` and clears the error line; nothing else changes.
    void advance(int step);
    // The summary's "Continue": the scan for those who may read plans, else the space step.
    Q_INVOKABLE void continueFromSummary();
    Q_INVOKABLE void addSpaceByHand() { advance(int(2)); }
    // Cancel and Escape: ends the setup, or asks first while the farm has no space.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void finish();

    Q_INVOKABLE void uploadPhoto(const QUrl &file);
    Q_INVOKABLE void uploadFile(const QUrl &file);
    Q_INVOKABLE void resetScan();
    Q_INVOKABLE void toggleArea(const QString &key);
    Q_INVOKABLE void setAreaName(const QString &key, const QString &name);
    Q_INVOKABLE void setAreaType(const QString &key, const QString &type);
    Q_INVOKABLE void createSpacesFromScan();

    Q_INVOKABLE void togglePurpose(const QString &purpose);
    Q_INVOKABLE void createSpace();
    Q_INVOKABLE void continueToExtras() { advance(int(3)); }

    Q_INVOKABLE void createCultivar();
    Q_INVOKABLE void finishSetup() { advance(int(4)); }

    // The awaitable forms, for tests.
    QCoro::Task<> runScanExtraction(QImage image, QString fileName);
    // A draft read by id taken as the scan, as a reading hands one over.
    QCoro::Task<> loadScanDraft(QString id);
    QCoro::Task<> createSpacesFromScanNow();
    QCoro::Task<> createSpaceNow();
    QCoro::Task<> createCultivarNow();

signals:
    void farmChanged();
    void stepChanged();
    void scanChanged();
    void spaceChanged();
    void cultivarChanged();
    void leaveConfirmationRequested();
    // The setup ended; the presenter closes it.
    void complete();

private:
    void setCreating(bool creating);
    void setScanError(const QString &text);
    // The scan's areas and what is kept of them changed: the rows and the counts follow.
    void scanAreasChanged();
    QCoro::Task<> runPicked(QUrl file, bool photo);
    // The reading's draft (not dropped) becomes the scan under review; the one it replaces leaves review.
    QCoro::Task<> takeReading(PlanReading::Outcome read);
    QCoro::Task<> discardScannedPast(QString draftId);
    // Empty when published; otherwise the line that says why not.
    QCoro::Task<QString> publishScanDraft(SitePlanDraft read, QList<PlanArea> confirmed);
    void addCreated(int count);

    QVariantMap m_farm;
    int m_step = 0;
    bool m_creating = false; // spaces being made from the scan
    QString m_scanError;
    QString m_draftId;
    std::optional<SitePlanDraft> m_scanDraft; // as read, for the write over it
    QList<PlanArea> m_scanAreas;
    QSet<QString> m_excludedKeys;
    bool m_uncertainRead = false;
    VariantRowsModel m_areaRows;
    // Spaces made from this draft's areas, by area key: a second run after a failure
    // skips them and puts the areas inside them under their ids.
    QHash<QString, QString> m_createdIds;
    QString m_publishNote;
    QString m_spaceName;
    QString m_spaceType = QStringLiteral("greenhouse");
    QSet<QString> m_purposes{QStringLiteral("growing")};
    QString m_createdLocationId;
    int m_createdSpaceCount = 0;
    QString m_cultivarName;
    bool m_createdCultivar = false;
    PlanReading m_reading; // the upload and reading under way: dropped when the setup closes
};
