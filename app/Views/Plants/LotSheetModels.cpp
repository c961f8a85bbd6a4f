#include "LotSheetModels.h"
#include "OwnPlantTags.h"
#include "shell/DeviceSource.h"

#include "PlantsQuery.h"
#include "StageTransitions.h"
#include "TagArithmetic.h"
#include "Tags/TagSource.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/PlantLifecycle.h"
#include "models/ReadableLabel.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

QVariantMap footer(const QString &text, const QString &tone)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("tone"), tone}};
}

struct TagRow
{
    std::optional<QString> official_uid;
    static TagRow fromJson(const QJsonObject &o)
    {
        const QJsonValue v = o.value(QStringLiteral("official_uid"));
        return {v.isString() ? std::optional<QString>(v.toString()) : std::nullopt};
    }
};

// The lot's own plants as the partial harvest's tag suggestions and ranges.
class LotTagSource : public TagSource
{
public:
    explicit LotTagSource(HarvestLotModel *model) : TagSource(model), m_model(model) {}
    QCoro::Task<QStringList> suggest(QString query) override
    {
        if (!m_model)
            co_return QStringList{};
        co_return co_await m_model->suggestTags(std::move(query));
    }
    bool expandsRanges() const override { return true; }
    QCoro::Task<QStringList> expandRange(QString first, std::optional<QString> last) override
    {
        if (!m_model)
            co_return QStringList{};
        co_return co_await m_model->expandTagRange(std::move(first), std::move(last));
    }

private:
    QPointer<HarvestLotModel> m_model;
};

} // namespace

// --- shared -----------------------------------------------------------------------------------

PlantBatch LotSheetModel::readBatch(const QVariantMap &batch)
{
    try {
        return PlantBatch::fromJson(QJsonObject::fromVariantMap(batch));
    } catch (...) {
        return {};
    }
}

void LotSheetModel::setBatch(const QVariantMap &batch)
{
    m_batch = readBatch(batch);
    emit batchChanged();
    emit inputsChanged();
}

bool LotSheetModel::lotTagged() const
{
    return TagArithmetic::batchTagStages().contains(m_batch.lifecycle_stage);
}

QCoro::Task<std::optional<QByteArray>> LotSheetModel::callProcedure(QString name, QJsonObject params)
{
    if (busy())
        co_return std::nullopt;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    QString failure;
    QByteArray reply;
    try {
        reply = co_await SupabaseClient::shared().rpc(name, params);
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    setBusy(false);
    if (!failure.isEmpty()) {
        setErrorText(failure);
        co_return std::nullopt;
    }
    co_return reply;
}

// --- move or split ----------------------------------------------------------------------------

SplitLotModel::SplitLotModel(QObject *parent) : LotSheetModel(parent), m_ownTags(new OwnPlantTags::Count(this))
{
    connect(this, &LotSheetModel::batchChanged, this, &SplitLotModel::reset);
    connect(this, &LotSheetModel::inputsChanged, this, [this] { m_ownTags->ask(ownTagCountParameters()); });
    connect(m_ownTags, &OwnPlantTags::Count::changed, this, &LotSheetModel::inputsChanged);
}

void SplitLotModel::reset()
{
    m_useTagRange = m_batch.first_tag.has_value();
    m_countText = QString::number(m_batch.plant_count);
    emit inputsChanged();
}

QString SplitLotModel::fullSpan() const
{
    if (!m_batch.first_tag)
        return {};
    if (m_batch.last_tag && *m_batch.last_tag != *m_batch.first_tag)
        return *m_batch.first_tag + QStringLiteral("–") + *m_batch.last_tag;
    return *m_batch.first_tag;
}

void SplitLotModel::fillFullLot()
{
    if (!m_batch.first_tag)
        return;
    m_startTag = *m_batch.first_tag;
    m_endTag = m_batch.last_tag.value_or(*m_batch.first_tag);
    emit inputsChanged();
}

QVariantList SplitLotModel::stageOptions() const
{
    QVariantList out;
    for (const QString &stage : PlantLifecycle::legalTargets(m_batch.lifecycle_stage))
        out.append(
            QVariantMap{{QStringLiteral("value"), stage}, {QStringLiteral("label"), translated(readableLabel(stage))}});
    return out;
}

std::optional<qint64> SplitLotModel::rangeCount() const
{
    const QString first = TagArithmetic::normalizedTag(m_startTag);
    const QString last = TagArithmetic::normalizedTag(m_endTag);
    if (!m_useTagRange || first.isEmpty() || last.isEmpty())
        return std::nullopt;
    return TagArithmetic::tagCountBetween(first, last, m_batch.plant_count + 1);
}

bool SplitLotModel::rangeOutsideBatch() const
{
    const QString first = TagArithmetic::normalizedTag(m_startTag);
    const QString last = TagArithmetic::normalizedTag(m_endTag);
    if (!m_useTagRange || !m_batch.first_tag || first.isEmpty() || last.isEmpty())
        return false;
    const QString lotFirst = m_batch.first_tag->toUpper();
    const QString lotLast = m_batch.last_tag.value_or(*m_batch.first_tag).toUpper();
    return TagArithmetic::tagBefore(first, lotFirst) || TagArithmetic::tagBefore(lotLast, last);
}

bool SplitLotModel::rangeInvalid() const
{
    const QString first = TagArithmetic::normalizedTag(m_startTag);
    const QString last = TagArithmetic::normalizedTag(m_endTag);
    return m_useTagRange && !first.isEmpty() && !last.isEmpty() && !rangeCount();
}

std::optional<qint64> SplitLotModel::quantityCount() const
{
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]{1,15}")));
    const QString text = DecimalInput::trimHorizontal(m_countText);
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

std::optional<qint64> SplitLotModel::effectiveCount() const
{
    const auto n = m_useTagRange ? (rangeOutsideBatch() ? std::nullopt : rangeCount()) : quantityCount();
    if (!n || *n <= 0 || *n > m_batch.plant_count)
        return std::nullopt;
    return n;
}

QVariantMap SplitLotModel::rangeFooter() const
{
    if (rangeInvalid())
        return footer(translated(QStringLiteral("The last tag must share the first tag's format and come after it.")),
                      QStringLiteral("red"));
    if (rangeOutsideBatch())
        return footer(translated(QStringLiteral("Tags must fall within this lot")) + QStringLiteral(" (") +
                          m_batch.tagLabel().value_or(QString()) + QStringLiteral(")."),
                      QStringLiteral("red"));
    const auto count = rangeCount();
    if (!count)
        return footer(
            translated(QStringLiteral("Enter the first and last tag to move. Inclusive — every living plant in this "
                                      "lot whose tag falls between them is moved.")),
            QStringLiteral("plain"));
    if (*count > m_batch.plant_count)
        return footer(translatedWith(QStringLiteral("That range is {0} tags, but this lot only has {1}."),
                                     {NumberFormat::whole(*count), NumberFormat::whole(m_batch.plant_count)}),
                      QStringLiteral("red"));
    return footer(translatedWith(QStringLiteral("Moves {0} {0:plant|plants} with tags {1} through {2} (inclusive). "
                                                "Narrower than the full lot splits it."),
                                 {NumberFormat::whole(*count), TagArithmetic::normalizedTag(m_startTag),
                                  TagArithmetic::normalizedTag(m_endTag)}),
                  QStringLiteral("plain"));
}

QVariantMap SplitLotModel::destinationFooter() const
{
    if (!m_batch.location_id)
        return footer(
            translated(QStringLiteral("This batch has no assigned grow space. Plants must be in a space before they "
                                      "can be moved or split.")),
            QStringLiteral("red"));
    if (!m_destinations.isEmpty())
        return footer(
            PlantLifecycle::transitionSummary(m_batch.lifecycle_stage, Translator::shared()).value_or(QString()),
            QStringLiteral("muted"));
    return footer(translated(QStringLiteral("No other grow spaces on this farm. Create one first.")),
                  QStringLiteral("red"));
}

bool SplitLotModel::canMove() const
{
    const auto count = effectiveCount();
    if (!m_batch.location_id || m_destinationId.isEmpty() || !count)
        return false;
    if (asksLotTag() && TagArithmetic::normalizedTag(m_lotTag).isEmpty())
        return false;
    return !asksPlantTags() || m_ownTags->ready(m_plantStartTag);
}

bool SplitLotModel::asksLotTag() const
{
    // Once the count has come, the backend's answer: which plants leave part of their lot behind
    // (other plants of it, of any stage group, stay on its tag). A whole lot of a merged batch keeps
    // its tag; every clone of a lot with immature plants does not. Until then, part of the group.
    if (const auto part = m_ownTags->lotPart())
        return *part > 0;
    const auto count = effectiveCount();
    const QString stage = m_newStage.isEmpty() ? m_batch.lifecycle_stage : m_newStage;
    return lotTagged() && m_batch.first_tag && count && *count < m_batch.plant_count &&
           OwnPlantTags::sharesLotTags(stage);
}

QString SplitLotModel::lotTagFooter() const
{
    if (!asksLotTag())
        return {};
    return translatedWith(QStringLiteral("The {0} plants moved become a lot of their own: enter its lot tag."),
                          {NumberFormat::whole(m_ownTags->lotPart().value_or(*effectiveCount()))});
}

bool SplitLotModel::leavesLotTags() const
{
    return !m_newStage.isEmpty() && OwnPlantTags::asked(m_batch.lifecycle_stage, m_newStage);
}

bool SplitLotModel::asksPlantTags() const
{
    // Asked until the count says none of the plants moved lacks a tag of its own.
    return leavesLotTags() && !m_ownTags->noneNeeded();
}

QString SplitLotModel::plantTagsFooter() const
{
    return asksPlantTags() ? m_ownTags->footer(m_plantStartTag, translated(readableLabel(m_newStage))) : QString();
}

bool SplitLotModel::plantTagsFooterIsError() const
{
    return asksPlantTags() && m_ownTags->footerIsError(m_plantStartTag);
}

QJsonObject SplitLotModel::ownTagCountParameters() const
{
    if (!effectiveCount() || !m_batch.location_id)
        return {};
    const QJsonObject move = parameters();
    QJsonObject p{{QStringLiteral("p_to_stage"), m_newStage.isEmpty() ? m_batch.lifecycle_stage : m_newStage},
                  {QStringLiteral("p_move"), true}};
    for (const QString &key :
         {QStringLiteral("p_group_id"), QStringLiteral("p_from_location"), QStringLiteral("p_stage"),
          QStringLiteral("p_count"), QStringLiteral("p_start_tag"), QStringLiteral("p_end_tag")})
        if (move.contains(key))
            p.insert(key, move.value(key));
    return p;
}

QJsonObject SplitLotModel::parameters() const
{
    QJsonObject p{{QStringLiteral("p_group_id"), m_batch.group_id},
                  {QStringLiteral("p_from_location"), m_batch.location_id.value_or(QString())},
                  {QStringLiteral("p_stage"), m_batch.lifecycle_stage},
                  {QStringLiteral("p_count"), effectiveCount().value_or(0)},
                  {QStringLiteral("p_to_location"), m_destinationId},
                  {QStringLiteral("p_source"), DeviceSource::name()}};
    if (m_useTagRange) {
        p.insert(QStringLiteral("p_start_tag"), TagArithmetic::normalizedTag(m_startTag));
        p.insert(QStringLiteral("p_end_tag"), TagArithmetic::normalizedTag(m_endTag));
    }
    if (!m_newStage.isEmpty())
        p.insert(QStringLiteral("p_new_stage"), m_newStage);
    if (asksPlantTags())
        p.insert(QStringLiteral("p_plant_start_tag"), TagArithmetic::normalizedTag(m_plantStartTag));
    if (asksLotTag())
        p.insert(QStringLiteral("p_lot_tag"), TagArithmetic::normalizedTag(m_lotTag));
    const QString reason = TagArithmetic::trimmedWhitespaceAndLineBreaks(m_reason);
    if (!reason.isEmpty())
        p.insert(QStringLiteral("p_reason"), reason);
    return p;
}

void SplitLotModel::submit()
{
    start(run());
}

int SplitLotModel::movedCount(const QByteArray &reply)
{
    // Without a count in the reply the banner says none rather than the one asked for.
    const QJsonValue moved = QJsonDocument::fromJson(reply).object().value(QStringLiteral("moved"));
    const double n = moved.toDouble(-1);
    if (!moved.isDouble() || n < 0 || n != std::floor(n) || n > double(std::numeric_limits<int>::max()))
        return -1;
    return int(n);
}

QCoro::Task<> SplitLotModel::run()
{
    const auto count = effectiveCount();
    if (!count || m_destinationId.isEmpty())
        co_return;
    if (!m_batch.location_id) {
        setErrorText(
            translated(QStringLiteral("This batch has no assigned grow space. Plants must be in a space before they "
                                      "can be moved or split.")));
        co_return;
    }
    QString name = translated(QStringLiteral("its new space"));
    for (const QVariant &d : std::as_const(m_destinations)) {
        const QVariantMap m = d.toMap();
        if (m.value(QStringLiteral("id")).toString() == m_destinationId) {
            name = m.value(QStringLiteral("name")).toString();
            break;
        }
    }
    QPointer self(this);
    const auto body = co_await callProcedure(QStringLiteral("split_plant_batch"), parameters());
    if (!self || !body)
        co_return;
    emit this->moved(movedCount(*body), name);
}

// --- harvest ----------------------------------------------------------------------------------

HarvestLotModel::HarvestLotModel(QObject *parent) : LotSheetModel(parent), m_tagSource(new LotTagSource(this)) {}

TagSource *HarvestLotModel::tagSource() const
{
    // Lot tags are typed only: no suggestions and no ranges.
    return lotTagged() ? nullptr : m_tagSource;
}

QString HarvestLotModel::title() const
{
    if (m_partial)
        return translated(QStringLiteral("Harvest partial"));
    // "plants" also for one plant, as the title always reads.
    return translated(QStringLiteral("Harvest ") + QString::number(m_batch.plant_count) + QStringLiteral(" plants"));
}

QString HarvestLotModel::nameFooter() const
{
    // A source text: the section's footer translates it.
    return Translator::fill(
        m_batch.plant_count == 1
            ? QStringLiteral(QT_TR_NOOP("Creates a harvest batch from the {0} plant in this lot."))
            : QStringLiteral(QT_TR_NOOP("Creates a harvest batch from the {0} plants in this lot.")),
        {QString::number(m_batch.plant_count)});
}

qint64 HarvestLotModel::estimatedHarvest() const
{
    return m_mode == QLatin1String("leave") ? std::max<qint64>(0, m_batch.plant_count - m_tags.size())
                                            : qint64(m_tags.size());
}

qint64 HarvestLotModel::estimatedLeave() const
{
    return m_mode == QLatin1String("leave") ? qint64(m_tags.size())
                                            : std::max<qint64>(0, m_batch.plant_count - m_tags.size());
}

QVariantMap HarvestLotModel::countSummary() const
{
    const bool leave = m_mode == QLatin1String("leave");
    auto summary = [](const QStringList &lines, const QString &note, const QString &tone) {
        return QVariantMap{
            {QStringLiteral("lines"), lines}, {QStringLiteral("note"), note}, {QStringLiteral("tone"), tone}};
    };
    const QString lotSize = QString::number(m_batch.plant_count);
    if (m_tags.isEmpty())
        return summary({translated(QStringLiteral("Creates a partial harvest from this ") + lotSize +
                                   QStringLiteral(" plant lot."))},
                       {}, QStringLiteral("plain"));
    if (lotTagged()) {
        const QString n = QString::number(m_tags.size());
        const bool one = m_tags.size() == 1;
        QString line;
        if (leave)
            line = one ? translated(QStringLiteral("Leaving ") + n +
                                    QStringLiteral(" tagged group. Everything else is harvested."))
                       : translated(QStringLiteral("Leaving ") + n +
                                    QStringLiteral(" tagged groups. Everything else is harvested."));
        else
            line = one ? translated(QStringLiteral("Harvesting ") + n +
                                    QStringLiteral(" tagged group. The rest stay on the lot."))
                       : translated(QStringLiteral("Harvesting ") + n +
                                    QStringLiteral(" tagged groups. The rest stay on the lot."));
        return summary(
            {line},
            translated(QStringLiteral("One immature tag can cover up to 100 plants — exact counts are confirmed on "
                                      "save.")),
            QStringLiteral("plain"));
    }
    if (estimatedHarvest() < m_batch.plant_count)
        return summary({translated(QStringLiteral("Harvesting ") + QString::number(estimatedHarvest()) +
                                   QStringLiteral(" of ") + lotSize + QStringLiteral(" · leaving ") +
                                   QString::number(estimatedLeave()) + QStringLiteral("."))},
                       {}, QStringLiteral("plain"));
    return summary({translated(QStringLiteral("That's the whole lot — use “Harvest entire lot” instead."))}, {},
                   QStringLiteral("red"));
}

bool HarvestLotModel::valid() const
{
    if (DecimalInput::trimHorizontal(m_batchName).isEmpty())
        return false;
    if (!m_partial)
        return true;
    return !m_tags.isEmpty() && (lotTagged() || m_tags.size() < m_batch.plant_count);
}

QJsonObject HarvestLotModel::parameters() const
{
    QJsonObject p{{QStringLiteral("p_group_id"), m_batch.group_id},
                  {QStringLiteral("p_batch_name"), DecimalInput::trimHorizontal(m_batchName)}};
    if (m_partial) {
        p.insert(QStringLiteral("p_tags"), QJsonArray::fromStringList(m_tags));
        p.insert(QStringLiteral("p_mode"), m_mode);
    }
    p.insert(QStringLiteral("p_stage"), m_batch.lifecycle_stage);
    if (m_partial)
        p.insert(QStringLiteral("p_source"), DeviceSource::name());
    if (m_batch.location_id)
        p.insert(QStringLiteral("p_from_location"), *m_batch.location_id);
    if (!m_harvestLocation.isEmpty())
        p.insert(QStringLiteral("p_harvest_location"), m_harvestLocation);
    // Only a weight above zero is a weight: zero, a negative or a non-finite number is none.
    bool ok = false;
    const double grams = m_grams.toDouble(&ok);
    if (m_grams.isValid() && !m_grams.isNull() && ok && std::isfinite(grams) && grams > 0) {
        p.insert(QStringLiteral("p_wet_weight_g"), grams);
        p.insert(QStringLiteral("p_wet_weight_is_estimate"), m_wetIsEstimate);
    }
    return p;
}

void HarvestLotModel::submit()
{
    start(run());
}

std::optional<QString> HarvestLotModel::stageRefusal() const
{
    const QString &stage = m_batch.lifecycle_stage;
    if (stage.isEmpty() || StageTransitions::isLegal(stage, QStringLiteral("harvested")))
        return std::nullopt;
    // Worded as the backend words it, so the sheet reads the same whichever side refuses.
    return translatedWith(
        QStringLiteral("Only flowering or mature plants can be harvested; some selected plants are {0}."),
        {QString(stage).replace(u'_', u' ')});
}

QCoro::Task<> HarvestLotModel::run()
{
    if (m_partial && m_tags.isEmpty())
        co_return;
    if (const auto refusal = stageRefusal()) {
        setErrorText(*refusal);
        co_return;
    }
    QPointer self(this);
    const bool partial = m_partial;
    const QString procedure = partial ? QStringLiteral("harvest_batch_tags") : QStringLiteral("harvest_batch");
    const auto body = co_await callProcedure(procedure, parameters());
    if (!self || !body)
        co_return;
    if (!partial) {
        emit created(QString());
        co_return;
    }
    const QJsonObject o = QJsonDocument::fromJson(*body).object();
    const QJsonValue h = o.value(QStringLiteral("harvested"));
    const QJsonValue l = o.value(QStringLiteral("leaving"));
    if (!h.isDouble() || !l.isDouble()) {
        emit created(translated(QStringLiteral("Partial harvest created.")));
        co_return;
    }
    const QString harvested = QString::number(h.toInteger());
    const QString leaving = QString::number(l.toInteger());
    emit created(h.toInteger() == 1
                     ? translated(QStringLiteral("Harvested ") + harvested + QStringLiteral(" plant · ") + leaving +
                                  QStringLiteral(" left on the lot."))
                     : translated(QStringLiteral("Harvested ") + harvested + QStringLiteral(" plants · ") + leaving +
                                  QStringLiteral(" left on the lot.")));
}

QCoro::Task<QStringList> HarvestLotModel::suggestTags(QString typed)
{
    const auto query = PlantsQuery::lotTagSuggestions(m_orgId, m_batch, typed);
    if (!query)
        co_return QStringList{};
    QStringList out;
    try {
        const QList<TagRow> rows = co_await SupabaseClient::shared().select<TagRow>(QStringLiteral("plants"), *query);
        for (const TagRow &r : rows)
            if (r.official_uid)
                out.append(*r.official_uid);
    } catch (...) {
        co_return QStringList{};
    }
    co_return out;
}

QCoro::Task<QStringList> HarvestLotModel::expandTagRange(QString first, std::optional<QString> last)
{
    const auto bounds = PlantsQuery::rangeBounds(first, last.value_or(QString()));
    if (!bounds)
        co_return QStringList{};
    QPointer self(this);
    const QString org = m_orgId;
    const PlantBatch batch = m_batch;
    constexpr int kPage = 1000;
    QStringList out;
    for (int offset = 0;; offset += kPage) {
        QList<TagRow> rows;
        try {
            rows = co_await SupabaseClient::shared().select<TagRow>(
                QStringLiteral("plants"), PlantsQuery::lotTagRange(org, batch, *bounds, offset, kPage));
        } catch (...) {
            break; // what was gathered so far stands
        }
        for (const TagRow &r : std::as_const(rows))
            if (r.official_uid)
                out.append(*r.official_uid);
        if (rows.size() < kPage || !self)
            break;
    }
    co_return out;
}
