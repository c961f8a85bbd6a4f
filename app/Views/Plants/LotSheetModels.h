#pragma once

#include "OwnPlantTags.h"
#include "ScreenModel.h"
#include "Tags/TagSource.h"
#include "models/PlantBatch.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The work behind the lot sheets: the lot handed over by the presenter, the
// sheet's derived values, and its one backend call. `errorText` holds a
// failure; the sheet's inputs stay as they were.
class LotSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the lot sheet models")
    Q_PROPERTY(QVariantMap batch READ batchMap WRITE setBatch NOTIFY batchChanged)
    Q_PROPERTY(int plantCount READ plantCount NOTIFY batchChanged)
    Q_PROPERTY(bool lotTagged READ lotTagged NOTIFY batchChanged)

public:
    using ScreenModel::ScreenModel;

    // The lot row a presenter hands over as a map; an empty lot when the map is
    // no lot row (a sheet built before its inputs arrive).
    static PlantBatch readBatch(const QVariantMap &batch);

    const PlantBatch &batch() const { return m_batch; }
    QVariantMap batchMap() const { return m_batch.toJson().toVariantMap(); }
    void setBatch(const QVariantMap &batch);
    int plantCount() const { return int(m_batch.plant_count); }
    // Plants of this stage share lot tags.
    bool lotTagged() const;

signals:
    void batchChanged();
    void inputsChanged();

protected:
    // Calls the procedure: its reply body, or nothing after a failure (then in
    // errorText) or while another call runs.
    QCoro::Task<std::optional<QByteArray>> callProcedure(QString name, QJsonObject params);

    PlantBatch m_batch;
};

// Moving or splitting a lot: plants chosen by a tag range or a quantity, a
// destination among the presenter's, an optional new stage and reason.
class SplitLotModel : public LotSheetModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList destinations MEMBER m_destinations NOTIFY inputsChanged)
    Q_PROPERTY(bool useTagRange MEMBER m_useTagRange NOTIFY inputsChanged)
    Q_PROPERTY(QString startTag MEMBER m_startTag NOTIFY inputsChanged)
    Q_PROPERTY(QString endTag MEMBER m_endTag NOTIFY inputsChanged)
    Q_PROPERTY(QString countText MEMBER m_countText NOTIFY inputsChanged)
    Q_PROPERTY(QString destinationId MEMBER m_destinationId NOTIFY inputsChanged)
    Q_PROPERTY(QString newStage MEMBER m_newStage NOTIFY inputsChanged)
    Q_PROPERTY(QString reason MEMBER m_reason NOTIFY inputsChanged)
    Q_PROPERTY(bool hasFirstTag READ hasFirstTag NOTIFY batchChanged)
    Q_PROPERTY(QString fullSpan READ fullSpan NOTIFY batchChanged)
    Q_PROPERTY(QVariantList stageOptions READ stageOptions NOTIFY batchChanged)
    Q_PROPERTY(QVariantMap rangeFooter READ rangeFooter NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap destinationFooter READ destinationFooter NOTIFY inputsChanged)
    Q_PROPERTY(bool canMove READ canMove NOTIFY inputsChanged)
    // A new stage that takes the lot's plants out of the immature stages, where
    // they share lot tags: each moved plant without a tag of its own gets one, a
    // run from `plantStartTag`, as the stage sheet gives them. The backend counts
    // those plants for the part chosen; the sheet asks nothing when none needs one.
    Q_PROPERTY(QString plantStartTag MEMBER m_plantStartTag NOTIFY inputsChanged)
    Q_PROPERTY(bool asksPlantTags READ asksPlantTags NOTIFY inputsChanged)
    Q_PROPERTY(QString plantTagsFooter READ plantTagsFooter NOTIFY inputsChanged)
    Q_PROPERTY(bool plantTagsFooterIsError READ plantTagsFooterIsError NOTIFY inputsChanged)
    // Part of a lot that keeps sharing lot tags becomes a lot of its own (the state
    // system moves a batch whole): it needs a lot tag of its own, from `lotTag`.
    Q_PROPERTY(QString lotTag MEMBER m_lotTag NOTIFY inputsChanged)
    Q_PROPERTY(bool asksLotTag READ asksLotTag NOTIFY inputsChanged)
    Q_PROPERTY(QString lotTagFooter READ lotTagFooter NOTIFY inputsChanged)

public:
    explicit SplitLotModel(QObject *parent = nullptr);

    bool hasFirstTag() const { return m_batch.first_tag.has_value(); }
    QString fullSpan() const;
    QVariantList stageOptions() const;
    std::optional<qint64> rangeCount() const;
    bool rangeOutsideBatch() const;
    bool rangeInvalid() const;
    std::optional<qint64> quantityCount() const;
    std::optional<qint64> effectiveCount() const;
    // {text, tone: "red"|"plain"|"muted"}; an empty text shows no footer.
    QVariantMap rangeFooter() const;
    QVariantMap destinationFooter() const;
    bool canMove() const;
    QJsonObject parameters() const;
    bool asksPlantTags() const;
    QString plantTagsFooter() const;
    bool plantTagsFooterIsError() const;
    // The parameters get_own_tags_needed counts the plants to tag by (and those
    // that need a lot tag of their own): the part of the lot the move sends;
    // empty while the part is not yet valid.
    QJsonObject ownTagCountParameters() const;
    bool asksLotTag() const;
    QString lotTagFooter() const;

    // Opens in tag-range mode when the lot has a first tag, with the whole lot as the quantity.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void fillFullLot();
    Q_INVOKABLE void submit();

    // The number of moved plants the reply states, or -1 when it states none.
    static int movedCount(const QByteArray &reply);

signals:
    // `count` is -1 when the reply did not say how many plants moved.
    void moved(int count, const QString &destinationName);

private:
    QCoro::Task<> run();
    // The new stage takes the plants out of the immature stages.
    bool leavesLotTags() const;

    OwnPlantTags::Count *m_ownTags = nullptr;
    QVariantList m_destinations;
    bool m_useTagRange = false;
    QString m_startTag;
    QString m_endTag;
    QString m_countText;
    QString m_destinationId;
    QString m_newStage;
    QString m_reason;
    QString m_plantStartTag;
    QString m_lotTag;
};

// Harvesting a lot: the whole lot, or (partial) its listed tags to harvest or to
// leave. Both take a batch name, an optional drying space and an optional wet weight.
class HarvestLotModel : public LotSheetModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool partial MEMBER m_partial NOTIFY inputsChanged)
    Q_PROPERTY(QString orgId MEMBER m_orgId NOTIFY inputsChanged)
    Q_PROPERTY(QString mode MEMBER m_mode NOTIFY inputsChanged)
    Q_PROPERTY(QStringList tags MEMBER m_tags NOTIFY inputsChanged)
    Q_PROPERTY(QString batchName MEMBER m_batchName NOTIFY inputsChanged)
    Q_PROPERTY(QString harvestLocation MEMBER m_harvestLocation NOTIFY inputsChanged)
    // The wet weight in grams as the wet-weight section reads it; undefined for none.
    Q_PROPERTY(QVariant wetWeightGrams MEMBER m_grams NOTIFY inputsChanged)
    Q_PROPERTY(bool wetIsEstimate MEMBER m_wetIsEstimate NOTIFY inputsChanged)
    Q_PROPERTY(QString title READ title NOTIFY batchChanged)
    Q_PROPERTY(QString nameFooter READ nameFooter NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap countSummary READ countSummary NOTIFY inputsChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY inputsChanged)
    Q_PROPERTY(TagSource *tagSource READ tagSource NOTIFY batchChanged)

public:
    explicit HarvestLotModel(QObject *parent = nullptr);

    QString title() const;
    QString nameFooter() const;
    qint64 estimatedHarvest() const;
    qint64 estimatedLeave() const;
    // {lines: [text...], note, tone: "plain"|"red"}.
    QVariantMap countSummary() const;
    bool valid() const;
    TagSource *tagSource() const;
    QJsonObject parameters() const;

    Q_INVOKABLE void submit();

    // The refusal of a lot whose stage may not become harvested (seed, clone,
    // immature, vegetative...); nothing for a lot that may be harvested.
    std::optional<QString> stageRefusal() const;

    // Tag suggestions and range expansion from the lot's own plants; never fail.
    QCoro::Task<QStringList> suggestTags(QString typed);
    QCoro::Task<QStringList> expandTagRange(QString first, std::optional<QString> last);

signals:
    void created(const QString &message);

private:
    QCoro::Task<> run();

    bool m_partial = false;
    QString m_orgId;
    QString m_mode = QStringLiteral("harvest");
    QStringList m_tags;
    QString m_batchName;
    QString m_harvestLocation;
    QVariant m_grams;
    bool m_wetIsEstimate = false;
    TagSource *m_tagSource = nullptr;
};
