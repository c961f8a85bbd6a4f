#pragma once

#include "OwnPlantTags.h"
#include "ScreenModel.h"
#include "shell/LoadGuard.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The stage, destroy and health sheet: for chosen plants (one call with all
// ids) or plant lots (one call per lot, in order; a single lot can be limited to
// an amount of its lowest tags or to a tag range). The backend skips plants that
// may not legally make the change; the sheet adds up what it reports into one
// summary line for `done`.
class PlantStatusSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Inputs, set once by the presenter.
    Q_PROPERTY(QString mode MEMBER m_mode WRITE setMode NOTIFY inputsChanged)
    Q_PROPERTY(QStringList plantIds MEMBER m_plantIds WRITE setPlantIds NOTIFY inputsChanged)
    // Maps with groupId, fromLocation, stage, count, firstTag and lastTag.
    Q_PROPERTY(QVariantList batchTargets READ batchTargets WRITE setBatchTargets NOTIFY inputsChanged)
    Q_PROPERTY(QStringList currentStages MEMBER m_currentStages WRITE setCurrentStages NOTIFY inputsChanged)
    // Form.
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY formChanged)
    Q_PROPERTY(QString issue MEMBER m_issue WRITE setIssue NOTIFY formChanged)
    Q_PROPERTY(QString reason MEMBER m_reason WRITE setReason NOTIFY formChanged)
    Q_PROPERTY(QString scope MEMBER m_scope WRITE setScope NOTIFY formChanged)
    Q_PROPERTY(QString countText MEMBER m_countText WRITE setCountText NOTIFY formChanged)
    Q_PROPERTY(QString startTag MEMBER m_startTag WRITE setStartTag NOTIFY formChanged)
    Q_PROPERTY(QString endTag MEMBER m_endTag WRITE setEndTag NOTIFY formChanged)
    // The first of the tags the lot's plants get when they leave the immature stages.
    Q_PROPERTY(QString plantStartTag MEMBER m_plantStartTag WRITE setPlantStartTag NOTIFY formChanged)
    // Derived.
    Q_PROPERTY(QVariantList stageChoices READ stageChoices NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList issueOptions READ issueOptions CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    Q_PROPERTY(int affectedCount READ affectedCount NOTIFY formChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY formChanged)
    Q_PROPERTY(QString stageFooter READ stageFooter NOTIFY inputsChanged)
    Q_PROPERTY(bool stageFooterIsSummary READ stageFooterIsSummary NOTIFY inputsChanged)
    Q_PROPERTY(bool showsScope READ showsScope NOTIFY inputsChanged)
    Q_PROPERTY(bool allowsTagRange READ allowsTagRange NOTIFY inputsChanged)
    Q_PROPERTY(qint64 lotCount READ lotCount NOTIFY inputsChanged)
    Q_PROPERTY(QString scopeFooter READ scopeFooter NOTIFY formChanged)
    Q_PROPERTY(bool scopeFooterIsError READ scopeFooterIsError NOTIFY formChanged)
    Q_PROPERTY(QString floweringWarn READ floweringWarn NOTIFY floweringWarnChanged)
    // The stage chosen takes the lot's plants out of the immature stages, where they
    // share lot tags: each without a tag of its own gets one, a run from
    // `plantStartTag`. The backend counts those plants for the part chosen; the
    // sheet asks nothing when none needs one.
    Q_PROPERTY(bool asksPlantTags READ asksPlantTags NOTIFY formChanged)
    Q_PROPERTY(QString plantTagsFooter READ plantTagsFooter NOTIFY formChanged)
    Q_PROPERTY(bool plantTagsFooterIsError READ plantTagsFooterIsError NOTIFY formChanged)

public:
    struct BatchTarget
    {
        QString groupId;
        QString fromLocation; // empty: none
        QString stage;
        qint64 count = 0;
        QString firstTag; // empty: none
        QString lastTag;  // empty: none
    };
    struct Result
    {
        qint64 updated = 0;
        qint64 skipped = 0;
        std::optional<QString> firstTag;
        std::optional<QString> lastTag;
    };

    explicit PlantStatusSheetModel(QObject *parent = nullptr);

    void setMode(const QString &mode);
    void setPlantIds(const QStringList &ids);
    QVariantList batchTargets() const;
    void setBatchTargets(const QVariantList &targets);
    void setCurrentStages(const QStringList &stages);
    QString stage() const { return m_stage; }
    void setStage(const QString &stage);
    void setIssue(const QString &issue);
    void setReason(const QString &reason);
    void setScope(const QString &scope);
    void setCountText(const QString &text);
    void setStartTag(const QString &text);
    void setEndTag(const QString &text);
    void setPlantStartTag(const QString &text);

    QVariantList stageChoices() const;
    QVariantList issueOptions() const;
    QString title() const;
    int affectedCount() const;
    bool canConfirm() const;
    QString stageFooter() const;
    bool stageFooterIsSummary() const;
    bool showsScope() const { return singleBatch().has_value(); }
    bool allowsTagRange() const { return singleTaggedBatch().has_value(); }
    qint64 lotCount() const { return singleBatch() ? singleBatch()->count : 0; }
    QString scopeFooter() const;
    bool scopeFooterIsError() const;
    QString floweringWarn() const { return m_floweringWarn; }
    bool asksPlantTags() const;
    QString plantTagsFooter() const;
    bool plantTagsFooterIsError() const;
    // The parameters get_own_tags_needed counts the plants to tag by:
    // the part of the lot the change sends; empty while the stage keeps lot tags
    // or the part is not yet valid.
    QJsonObject ownTagCountParameters() const;

    // The sheet came on screen: checks the flowering capacity once.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void submit();

    // --- rules, free of the backend -------------------------------------------------------
    // A stage as a choice shows it: "moved_to_canopy" -> "Moved to canopy", translated.
    static QString stageLabel(const QString &stage);
    // The reply of update_plant_stage / change_batch_stage; none unless both counts are integers.
    static std::optional<Result> decodeResult(const QByteArray &body);
    // The summary after a change, or none when nothing changed (see zeroUpdatedLine).
    static QString summaryLine(const QString &mode, const QString &stage, qint64 updated, qint64 skipped,
                               const QString &tagLine);
    static QString zeroUpdatedLine(const QString &mode, const QString &stage, qint64 skipped);
    static QString flaggedLine(qint64 count, const QString &issue);
    // " (Tags A0001–A0025.)": the tags a counted change took.
    static QString tagsNote(const QString &label);
    static QVariantList issueOptionsList();

    // The parameters of one lot's change_batch_stage call, as submit sends them.
    QJsonObject batchParams(const BatchTarget &target) const;

signals:
    void inputsChanged();
    void formChanged();
    void floweringWarnChanged();
    void done(const QString &message);

private:
    std::optional<BatchTarget> singleBatch() const;
    std::optional<BatchTarget> singleTaggedBatch() const;
    QString normalizedStart() const;
    QString normalizedEnd() const;
    std::optional<qint64> quantityCount() const;
    bool quantityBlocksSubmit() const;
    std::optional<qint64> rangeTagCount() const;
    bool rangeOutsideBatch() const;
    bool rangeInvalid() const;
    bool rangeBlocksSubmit() const;
    bool usingPartialRange() const;
    QString note() const;
    QString targetStage() const;
    // The stage chosen takes the lot's plants out of the immature stages.
    bool leavesLotTags() const;

    void refreshFloweringWarn();
    QCoro::Task<> runFloweringCheck(LoadGuard::Ticket ticket);
    QCoro::Task<> runSubmit();

    QString m_mode = QStringLiteral("stage");
    QStringList m_plantIds;
    QList<BatchTarget> m_targets;
    QStringList m_currentStages;
    // Empty until the person picks one: no stage is offered as if it were the obvious next one.
    QString m_stage;
    QString m_issue = QStringLiteral("disease");
    QString m_reason;
    QString m_scope = QStringLiteral("wholeLot");
    QString m_countText;
    QString m_startTag;
    QString m_endTag;
    QString m_plantStartTag;
    QString m_floweringWarn;
    OwnPlantTags::Count *m_ownTags = nullptr;
    bool m_appeared = false;
    LoadGuard m_warnChecks;
    // Lots already changed by a submit that then failed: a retry goes on from
    // here instead of sending them again, and keeps what they reported.
    int m_lotsDone = 0;
    qint64 m_doneUpdated = 0;
    qint64 m_doneSkipped = 0;
};
