#include "PlantStatusSheetModel.h"
#include "OwnPlantTags.h"
#include "shell/DeviceSource.h"

#include "FloweringCapacity.h"
#include "TagArithmetic.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/NumberText.h"
#include "models/PlantLifecycle.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// A translated pattern with its {0}, {1}, ... put in (names and tags are no
// template values, so they go in after the translation).
QString filled(QString pattern, const QStringList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        pattern.replace(u'{' + QString::number(i) + u'}', values.at(i));
    return pattern;
}

// A stage or an issue inside a sentence: its label, translated, lower-cased.
QString inSentence(const QString &label)
{
    return label.isEmpty() ? label : label.left(1).toLower() + label.mid(1);
}

// Spaces and tabs only: line breaks in a reason stay.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

QString spaced(QString code)
{
    return code.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString optionalText(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

PlantStatusSheetModel::PlantStatusSheetModel(QObject *parent)
    : ScreenModel(parent), m_ownTags(new OwnPlantTags::Count(this))
{
    connect(this, &ScreenModel::busyChanged, this, &PlantStatusSheetModel::formChanged);
    const auto askOwnTags = [this] { m_ownTags->ask(ownTagCountParameters()); };
    connect(this, &PlantStatusSheetModel::inputsChanged, this, askOwnTags);
    connect(this, &PlantStatusSheetModel::formChanged, this, askOwnTags);
    connect(m_ownTags, &OwnPlantTags::Count::changed, this, &PlantStatusSheetModel::formChanged);
}

// ---- inputs and form ------------------------------------------------------------------------------

void PlantStatusSheetModel::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit inputsChanged();
    emit formChanged();
    refreshFloweringWarn();
}

void PlantStatusSheetModel::setPlantIds(const QStringList &ids)
{
    m_plantIds = ids;
    emit inputsChanged();
    emit formChanged();
}

QVariantList PlantStatusSheetModel::batchTargets() const
{
    QVariantList out;
    for (const BatchTarget &t : m_targets)
        out.append(QVariantMap{{QStringLiteral("groupId"), t.groupId},
                               {QStringLiteral("fromLocation"), t.fromLocation},
                               {QStringLiteral("stage"), t.stage},
                               {QStringLiteral("count"), t.count},
                               {QStringLiteral("firstTag"), t.firstTag},
                               {QStringLiteral("lastTag"), t.lastTag}});
    return out;
}

void PlantStatusSheetModel::setBatchTargets(const QVariantList &targets)
{
    m_targets.clear();
    for (const QVariant &v : targets) {
        const QVariantMap m = v.toMap();
        m_targets.append(
            {optionalText(m.value(QStringLiteral("groupId"))), optionalText(m.value(QStringLiteral("fromLocation"))),
             optionalText(m.value(QStringLiteral("stage"))), m.value(QStringLiteral("count")).toLongLong(),
             optionalText(m.value(QStringLiteral("firstTag"))), optionalText(m.value(QStringLiteral("lastTag")))});
    }
    emit inputsChanged();
    setCurrentStages(m_currentStages);
}

void PlantStatusSheetModel::setCurrentStages(const QStringList &stages)
{
    m_currentStages = stages;
    emit inputsChanged();
    emit formChanged();
    refreshFloweringWarn();
}

void PlantStatusSheetModel::setStage(const QString &stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit formChanged();
    refreshFloweringWarn();
}

void PlantStatusSheetModel::setIssue(const QString &issue)
{
    m_issue = issue;
    emit formChanged();
}

void PlantStatusSheetModel::setReason(const QString &reason)
{
    m_reason = reason;
    emit formChanged();
}

void PlantStatusSheetModel::setScope(const QString &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit formChanged();
    refreshFloweringWarn();
}

void PlantStatusSheetModel::setCountText(const QString &text)
{
    m_countText = text;
    emit formChanged();
    refreshFloweringWarn();
}

void PlantStatusSheetModel::setStartTag(const QString &text)
{
    m_startTag = text;
    emit formChanged();
}

void PlantStatusSheetModel::setEndTag(const QString &text)
{
    m_endTag = text;
    emit formChanged();
}

void PlantStatusSheetModel::setPlantStartTag(const QString &text)
{
    m_plantStartTag = text;
    emit formChanged();
}

bool PlantStatusSheetModel::leavesLotTags() const
{
    const auto lot = singleBatch();
    return m_mode == QLatin1String("stage") && lot && OwnPlantTags::asked(lot->stage, m_stage) &&
           !stageChoices().isEmpty();
}

bool PlantStatusSheetModel::asksPlantTags() const
{
    // Asked until the count says none of the plants changed lacks a tag of its own.
    return leavesLotTags() && !m_ownTags->noneNeeded();
}

QString PlantStatusSheetModel::plantTagsFooter() const
{
    return asksPlantTags() ? m_ownTags->footer(m_plantStartTag, stageLabel(m_stage)) : QString();
}

bool PlantStatusSheetModel::plantTagsFooterIsError() const
{
    return asksPlantTags() && m_ownTags->footerIsError(m_plantStartTag);
}

QJsonObject PlantStatusSheetModel::ownTagCountParameters() const
{
    const auto lot = singleBatch();
    if (!leavesLotTags() || rangeBlocksSubmit() || quantityBlocksSubmit())
        return {};
    const QJsonObject change = batchParams(*lot);
    QJsonObject p;
    for (const QString &key : {QStringLiteral("p_group_id"), QStringLiteral("p_from_location"),
                               QStringLiteral("p_stage"), QStringLiteral("p_to_stage"), QStringLiteral("p_count"),
                               QStringLiteral("p_start_tag"), QStringLiteral("p_end_tag")})
        if (change.contains(key))
            p.insert(key, change.value(key));
    return p;
}

// ---- stage choices and texts --------------------------------------------------------------------

QString PlantStatusSheetModel::stageLabel(const QString &stage)
{
    QString s = spaced(stage);
    if (s.isEmpty())
        return s;
    if (s.contains(QLatin1Char(' ')))
        s = s.left(1).toUpper() + s.mid(1);
    else
        s = s.left(1).toUpper() + s.mid(1).toLower();
    return translated(s);
}

QVariantList PlantStatusSheetModel::stageChoices() const
{
    QSet<QString> from(m_currentStages.cbegin(), m_currentStages.cend());
    for (const BatchTarget &t : m_targets)
        from.insert(t.stage);
    QVariantList out;
    for (const QString &stage : PlantLifecycle::legalTargets(from))
        out.append(QVariantMap{{QStringLiteral("value"), stage}, {QStringLiteral("label"), stageLabel(stage)}});
    return out;
}

QVariantList PlantStatusSheetModel::issueOptionsList()
{
    // Labels are translated where they are shown.
    static const QList<QPair<QString, QString>> options{
        {QStringLiteral("disease"), QStringLiteral(QT_TR_NOOP("Disease"))},
        {QStringLiteral("pests"), QStringLiteral(QT_TR_NOOP("Pests"))},
        {QStringLiteral("mold"), QStringLiteral(QT_TR_NOOP("Mold"))},
        {QStringLiteral("nutrient_deficiency"), QStringLiteral(QT_TR_NOOP("Nutrient deficiency"))},
        {QStringLiteral("damage"), QStringLiteral(QT_TR_NOOP("Damage"))},
        {QStringLiteral("other"), QStringLiteral(QT_TR_NOOP("Other"))}};
    QVariantList out;
    for (const auto &[value, label] : options)
        out.append(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}});
    return out;
}

QVariantList PlantStatusSheetModel::issueOptions() const
{
    return issueOptionsList();
}

int PlantStatusSheetModel::affectedCount() const
{
    if (const auto q = quantityCount())
        return int(*q);
    if (usingPartialRange())
        if (const auto r = rangeTagCount())
            return int(*r);
    if (!m_targets.isEmpty()) {
        qint64 sum = 0;
        for (const BatchTarget &t : m_targets)
            sum += t.count;
        return int(sum);
    }
    return int(m_plantIds.size());
}

QString PlantStatusSheetModel::title() const
{
    const QString n = QString::number(affectedCount());
    if (m_mode == QLatin1String("destroy"))
        return translated(QStringLiteral("Mark ") + n + QStringLiteral(" dead"));
    if (m_mode == QLatin1String("health"))
        return translated(QStringLiteral("Flag issue (") + n + QStringLiteral(")"));
    return translated(QStringLiteral("Change stage (") + n + QStringLiteral(")"));
}

bool PlantStatusSheetModel::canConfirm() const
{
    if (busy() || rangeBlocksSubmit() || quantityBlocksSubmit())
        return false;
    if (m_mode == QLatin1String("destroy") && note().isEmpty())
        return false;
    // A stage the person was never offered, or did not pick, is never sent.
    if (m_mode == QLatin1String("stage")) {
        const QVariantList choices = stageChoices();
        if (std::none_of(choices.cbegin(), choices.cend(), [this](const QVariant &choice) {
                return choice.toMap().value(QStringLiteral("value")).toString() == m_stage;
            }))
            return false;
    }
    // Health flags act on plants only: with none there is nothing to flag.
    if (m_mode == QLatin1String("health") && m_plantIds.isEmpty())
        return false;
    return !asksPlantTags() || m_ownTags->ready(m_plantStartTag);
}

QString PlantStatusSheetModel::stageFooter() const
{
    QSet<QString> from(m_currentStages.cbegin(), m_currentStages.cend());
    for (const BatchTarget &t : m_targets)
        from.insert(t.stage);
    if (from.size() == 1)
        if (const auto summary = PlantLifecycle::transitionSummary(*from.cbegin(), Translator::shared()))
            return *summary;
    return translated(QStringLiteral("Plants that can't legally transition to this stage are skipped."));
}

bool PlantStatusSheetModel::stageFooterIsSummary() const
{
    QSet<QString> from(m_currentStages.cbegin(), m_currentStages.cend());
    for (const BatchTarget &t : m_targets)
        from.insert(t.stage);
    return from.size() == 1 && PlantLifecycle::transitionSummary(*from.cbegin(), Translator::shared()).has_value();
}

QString PlantStatusSheetModel::note() const
{
    return trimSpacesAndTabs(m_reason);
}

QString PlantStatusSheetModel::targetStage() const
{
    return m_mode == QLatin1String("destroy") ? QStringLiteral("destroyed") : m_stage;
}

// ---- single-lot scope ---------------------------------------------------------------------------

std::optional<PlantStatusSheetModel::BatchTarget> PlantStatusSheetModel::singleBatch() const
{
    if (m_targets.size() != 1 || (m_mode != QLatin1String("destroy") && m_mode != QLatin1String("stage")))
        return std::nullopt;
    return m_targets.first();
}

std::optional<PlantStatusSheetModel::BatchTarget> PlantStatusSheetModel::singleTaggedBatch() const
{
    const auto lot = singleBatch();
    if (!lot || lot->firstTag.isEmpty())
        return std::nullopt;
    return lot;
}

QString PlantStatusSheetModel::normalizedStart() const
{
    return TagArithmetic::normalizedTag(m_startTag);
}

QString PlantStatusSheetModel::normalizedEnd() const
{
    return TagArithmetic::normalizedTag(m_endTag);
}

std::optional<qint64> PlantStatusSheetModel::quantityCount() const
{
    const auto lot = singleBatch();
    if (m_scope != QLatin1String("quantity") || !lot)
        return std::nullopt;
    const auto n = decimalInteger(trimSpacesAndTabs(m_countText));
    if (!n || *n < 1 || *n > lot->count)
        return std::nullopt;
    return n;
}

bool PlantStatusSheetModel::quantityBlocksSubmit() const
{
    return m_scope == QLatin1String("quantity") && singleBatch() && !quantityCount();
}

std::optional<qint64> PlantStatusSheetModel::rangeTagCount() const
{
    const auto lot = singleTaggedBatch();
    if (!lot || m_scope != QLatin1String("tagRange") || normalizedStart().isEmpty() || normalizedEnd().isEmpty())
        return std::nullopt;
    return TagArithmetic::tagCountBetween(normalizedStart(), normalizedEnd(), lot->count + 1);
}

bool PlantStatusSheetModel::rangeOutsideBatch() const
{
    const auto lot = singleTaggedBatch();
    if (!lot || normalizedStart().isEmpty() || normalizedEnd().isEmpty())
        return false;
    const QString low = TagArithmetic::normalizedTag(lot->firstTag);
    const QString high = TagArithmetic::normalizedTag(lot->lastTag.isEmpty() ? lot->firstTag : lot->lastTag);
    return normalizedStart() < low || normalizedEnd() > high;
}

bool PlantStatusSheetModel::rangeInvalid() const
{
    const auto lot = singleTaggedBatch();
    if (!lot || normalizedStart().isEmpty() || normalizedEnd().isEmpty())
        return false;
    return !TagArithmetic::tagCountBetween(normalizedStart(), normalizedEnd(), lot->count + 1);
}

bool PlantStatusSheetModel::rangeBlocksSubmit() const
{
    const auto lot = singleTaggedBatch();
    if (m_scope != QLatin1String("tagRange") || !lot)
        return false;
    const auto count = rangeTagCount();
    return normalizedStart().isEmpty() || normalizedEnd().isEmpty() || !count || *count <= 0 || *count > lot->count ||
           rangeOutsideBatch() || rangeInvalid();
}

bool PlantStatusSheetModel::usingPartialRange() const
{
    return m_scope == QLatin1String("tagRange") && singleTaggedBatch() && !normalizedStart().isEmpty() &&
           !normalizedEnd().isEmpty() && !rangeBlocksSubmit();
}

QString PlantStatusSheetModel::scopeFooter() const
{
    const auto lot = singleBatch();
    if (!lot)
        return {};
    const QLocale locale;
    if (m_scope == QLatin1String("quantity")) {
        const auto q = quantityCount();
        if (!q && trimSpacesAndTabs(m_countText).isEmpty())
            return translated(
                QStringLiteral("Type how many plants to affect — e.g. 25. The lowest-numbered tags go first."));
        if (!q)
            return translated(QStringLiteral("Enter a number between ") + QString::number(1) + QStringLiteral(" and ") +
                              NumberFormat::whole(lot->count, locale) + QStringLiteral("."));
        if (!lot->firstTag.isEmpty())
            return filled(
                translated(QStringLiteral("Applies to the {0} lowest-numbered tags, starting at {1}. The rest of "
                                          "the lot is untouched.")),
                {NumberFormat::whole(*q, locale), lot->firstTag});
        return *q == 1 ? translated(QStringLiteral("Applies to ") + NumberFormat::whole(*q, locale) +
                                    QStringLiteral(" plant from this lot. The rest is untouched."))
                       : translated(QStringLiteral("Applies to ") + NumberFormat::whole(*q, locale) +
                                    QStringLiteral(" plants from this lot. The rest is untouched."));
    }
    if (m_scope == QLatin1String("tagRange") && allowsTagRange()) {
        if (rangeInvalid())
            return translated(QStringLiteral("The last tag must share the first tag's format and come after it."));
        if (rangeOutsideBatch())
            return filled(translated(QStringLiteral("Tags must fall within this lot ({0}–{1}).")),
                          {lot->firstTag, lot->lastTag.isEmpty() ? lot->firstTag : lot->lastTag});
        const auto count = rangeTagCount();
        if (!count)
            return translated(QStringLiteral("Enter the first and last tag to affect only that inclusive span."));
        return filled(*count == 1
                          ? translated(QStringLiteral("Applies to {0} plant with tags {1} through {2} (inclusive)."))
                          : translated(QStringLiteral("Applies to {0} plants with tags {1} through {2} (inclusive).")),
                      {NumberFormat::whole(*count, locale), normalizedStart(), normalizedEnd()});
    }
    return lot->count == 1 ? translated(QStringLiteral("Applies to all ") + NumberFormat::whole(lot->count, locale) +
                                        QStringLiteral(" plant in this lot."))
                           : translated(QStringLiteral("Applies to all ") + NumberFormat::whole(lot->count, locale) +
                                        QStringLiteral(" plants in this lot."));
}

bool PlantStatusSheetModel::scopeFooterIsError() const
{
    if (!singleBatch())
        return false;
    if (m_scope == QLatin1String("quantity"))
        return !quantityCount() && !trimSpacesAndTabs(m_countText).isEmpty();
    if (m_scope == QLatin1String("tagRange") && allowsTagRange())
        return rangeInvalid() || rangeOutsideBatch();
    return false;
}

// ---- replies and messages -----------------------------------------------------------------------

std::optional<PlantStatusSheetModel::Result> PlantStatusSheetModel::decodeResult(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue updated = o.value(QStringLiteral("updated"));
    const QJsonValue skipped = o.value(QStringLiteral("skipped"));
    const auto whole = [](const QJsonValue &v) { return v.isDouble() && v.toDouble() == double(v.toInteger()); };
    if (!whole(updated) || !whole(skipped))
        return std::nullopt;
    Result r{updated.toInteger(), skipped.toInteger(), std::nullopt, std::nullopt};
    if (o.value(QStringLiteral("first_tag")).isString())
        r.firstTag = o.value(QStringLiteral("first_tag")).toString();
    if (o.value(QStringLiteral("last_tag")).isString())
        r.lastTag = o.value(QStringLiteral("last_tag")).toString();
    return r;
}

QString PlantStatusSheetModel::summaryLine(const QString &mode, const QString &stage, qint64 updated, qint64 skipped,
                                           const QString &tagLine)
{
    const QString target =
        inSentence(stageLabel(mode == QLatin1String("destroy") ? QStringLiteral("destroyed") : stage));
    const QString n = QString::number(updated);
    QString line;
    if (mode == QLatin1String("destroy"))
        line =
            updated == 1
                ? translated(QStringLiteral("Marked ") + n + QStringLiteral(" plant destroyed — queued for Metrc."))
                : translated(QStringLiteral("Marked ") + n + QStringLiteral(" plants destroyed — queued for Metrc."));
    else
        line = filled(updated == 1 ? translated(QStringLiteral("Updated {0} plant to {1}."))
                                   : translated(QStringLiteral("Updated {0} plants to {1}.")),
                      {n, target});
    line += tagLine;
    if (skipped > 0)
        line += QLatin1Char(' ') + filled(translated(QStringLiteral("{0} skipped (can't move to {1}).")),
                                          {QString::number(skipped), target});
    return line;
}

QString PlantStatusSheetModel::tagsNote(const QString &label)
{
    return QLatin1Char(' ') + filled(translated(QStringLiteral("(Tags {0}.)")), {label});
}

QString PlantStatusSheetModel::zeroUpdatedLine(const QString &mode, const QString &stage, qint64 skipped)
{
    const QString target =
        inSentence(stageLabel(mode == QLatin1String("destroy") ? QStringLiteral("destroyed") : stage));
    return filled(
        translated(QStringLiteral("No plants were updated — {0} can't move to {1} from their current stage.")),
        {QString::number(skipped), target});
}

QString PlantStatusSheetModel::flaggedLine(qint64 count, const QString &issue)
{
    QString label;
    for (const QVariant &option : issueOptionsList())
        if (option.toMap().value(QStringLiteral("value")).toString() == issue)
            label = option.toMap().value(QStringLiteral("label")).toString();
    const QString words = inSentence(label.isEmpty() ? spaced(issue) : translated(label));
    return filled(count == 1 ? translated(QStringLiteral("Flagged {0} plant for {1}."))
                             : translated(QStringLiteral("Flagged {0} plants for {1}.")),
                  {QString::number(count), words});
}

QJsonObject PlantStatusSheetModel::batchParams(const BatchTarget &target) const
{
    QJsonObject params{{QStringLiteral("p_group_id"), target.groupId},
                       {QStringLiteral("p_to_stage"), targetStage()},
                       {QStringLiteral("p_stage"), target.stage},
                       {QStringLiteral("p_source"), DeviceSource::name()}};
    if (!target.fromLocation.isEmpty())
        params.insert(QStringLiteral("p_from_location"), target.fromLocation);
    if (!note().isEmpty())
        params.insert(QStringLiteral("p_reason"), note());
    if (usingPartialRange()) {
        params.insert(QStringLiteral("p_start_tag"), normalizedStart());
        params.insert(QStringLiteral("p_end_tag"), normalizedEnd());
    }
    if (const auto q = quantityCount())
        params.insert(QStringLiteral("p_count"), *q);
    if (asksPlantTags())
        params.insert(QStringLiteral("p_plant_start_tag"), TagArithmetic::normalizedTag(m_plantStartTag));
    return params;
}

// ---- flowering capacity -------------------------------------------------------------------------

void PlantStatusSheetModel::appear()
{
    m_appeared = true;
    refreshFloweringWarn();
}

void PlantStatusSheetModel::refreshFloweringWarn()
{
    if (!m_appeared)
        return;
    // A newer check supersedes any still running.
    const LoadGuard::Ticket ticket = m_warnChecks.begin();
    if (m_mode != QLatin1String("stage") || !PlantLifecycle::floweringOccupancyStages().contains(m_stage)) {
        if (!m_floweringWarn.isEmpty()) {
            m_floweringWarn.clear();
            emit floweringWarnChanged();
        }
        return;
    }
    runFloweringCheck(ticket);
}

QCoro::Task<> PlantStatusSheetModel::runFloweringCheck(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    const qint64 affected = affectedCount();
    QString space;
    for (const BatchTarget &t : std::as_const(m_targets))
        if (!t.fromLocation.isEmpty()) {
            space = t.fromLocation;
            break;
        }
    if (space.isEmpty() && !m_plantIds.isEmpty()) {
        const auto found = co_await FloweringCapacity::locationOfPlant(m_plantIds.first());
        if (!self)
            co_return;
        space = found.value_or(QString());
    }
    const auto warning = co_await FloweringCapacity::check(space, affected);
    if (!ticket)
        co_return;
    m_floweringWarn = warning.value_or(QString());
    emit floweringWarnChanged();
}

// ---- submit ---------------------------------------------------------------------------------------

void PlantStatusSheetModel::submit()
{
    if (!canConfirm())
        return;
    setBusy(true);
    setErrorText({});
    emit formChanged();
    runSubmit();
}

QCoro::Task<> PlantStatusSheetModel::runSubmit()
{
    QPointer self(this);
    auto &client = SupabaseClient::shared();
    const QString mode = m_mode;
    const QString stage = m_stage;
    const QString noteText = note();
    const qint64 affected = affectedCount();
    QString message;
    std::optional<QString> failure;
    try {
        if (mode == QLatin1String("health")) {
            QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                               {QStringLiteral("p_issue"), m_issue},
                               {QStringLiteral("p_source"), DeviceSource::name()}};
            if (!noteText.isEmpty())
                params.insert(QStringLiteral("p_note"), noteText);
            const qint64 ids = m_plantIds.size();
            const QString issue = m_issue;
            const QByteArray body = co_await client.rpc(QStringLiteral("flag_plant_health"), params);
            const auto count = decimalInteger(QString::fromUtf8(body));
            message = flaggedLine(count.value_or(ids), issue);
        } else if (!m_targets.isEmpty()) {
            // One lot after the other; a retry after a failure goes on with the lots not yet changed.
            QString tagLine;
            const bool partial = quantityCount().has_value() || usingPartialRange();
            const bool quantity = quantityCount().has_value();
            const QList<BatchTarget> targets = m_targets;
            for (int i = m_lotsDone; i < targets.size(); ++i) {
                const BatchTarget target = targets.at(i);
                const QByteArray body = co_await client.rpc(QStringLiteral("change_batch_stage"), batchParams(target));
                if (!self)
                    co_return;
                const auto result = decodeResult(body);
                m_doneUpdated += result ? result->updated : (partial ? affected : target.count);
                m_doneSkipped += result ? result->skipped : 0;
                m_lotsDone = i + 1;
                if (quantity && result && result->firstTag) {
                    const QString label = (!result->lastTag || *result->lastTag == *result->firstTag)
                                              ? *result->firstTag
                                              : *result->firstTag + QStringLiteral("–") + *result->lastTag;
                    tagLine = tagsNote(label);
                }
            }
            const qint64 updated = m_doneUpdated, skipped = m_doneSkipped;
            m_lotsDone = 0;
            m_doneUpdated = m_doneSkipped = 0;
            if (updated > 0)
                message = summaryLine(mode, stage, updated, skipped, tagLine);
            else
                failure = zeroUpdatedLine(mode, stage, skipped);
        } else {
            QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                               {QStringLiteral("p_to_stage"), targetStage()},
                               {QStringLiteral("p_source"), DeviceSource::name()}};
            if (!noteText.isEmpty())
                params.insert(QStringLiteral("p_reason"), noteText);
            const QByteArray body = co_await client.rpc(QStringLiteral("update_plant_stage"), params);
            const auto result = decodeResult(body);
            const qint64 updated = result ? result->updated : affected;
            const qint64 skipped = result ? result->skipped : 0;
            if (updated > 0)
                message = summaryLine(mode, stage, updated, skipped, {});
            else
                failure = zeroUpdatedLine(mode, stage, skipped);
        }
    } catch (...) {
        QString line = UserFacingError::message(std::current_exception());
        if (self && m_lotsDone > 0)
            line +=
                QLatin1Char(' ') +
                translated(QString::number(m_lotsDone) + QStringLiteral(" of ") + QString::number(m_targets.size()) +
                           QStringLiteral(" lots were already changed; trying again goes on with "
                                          "the rest."));
        failure = line;
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorText(*failure);
        setBusy(false);
        emit formChanged();
        co_return;
    }
    emit done(message);
    setBusy(false);
    emit formChanged();
}
