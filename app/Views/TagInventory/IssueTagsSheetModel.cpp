#include "IssueTagsSheetModel.h"
#include "shell/DeviceSource.h"

#include "TagArithmetic.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

IssueTagsSheetModel::IssueTagsSheetModel(QObject *parent) : ScreenModel(parent) {}

IssueTagsSheetModel::Derivation IssueTagsSheetModel::derive(const QString &startTag, const QString &endTag,
                                                            bool lastTagMode, qint64 quantity)
{
    Derivation d;
    d.cleanStart = TagArithmetic::normalizedTag(startTag);
    if (lastTagMode && !d.cleanStart.isEmpty()) {
        d.resolvedEnd = TagArithmetic::expandEndTag(d.cleanStart, endTag);
        if (d.resolvedEnd) {
            const auto count = TagArithmetic::tagCountBetween(d.cleanStart, *d.resolvedEnd, kMaxQuantity + 1);
            if (count && *count <= kMaxQuantity)
                d.rangeCount = count;
        }
        d.rangeInvalid = !TagArithmetic::trimmedWhitespace(endTag).isEmpty() && !d.rangeCount;
    }
    d.effectiveQuantity = lastTagMode ? d.rangeCount : std::optional<qint64>(quantity);
    d.needsLargeConfirm = lastTagMode && d.effectiveQuantity && *d.effectiveQuantity > kLargeRun;
    if (d.effectiveQuantity) {
        const auto run = TagArithmetic::tagSequence(d.cleanStart, *d.effectiveQuantity);
        if (run && !run->isEmpty())
            d.preview = std::make_pair(run->first(), run->last());
    }
    return d;
}

QString IssueTagsSheetModel::rangeFooter(const Derivation &d, bool lastTagMode, bool *isError)
{
    *isError = false;
    if (d.preview && d.effectiveQuantity)
        return translatedWith(QStringLiteral("Will claim {0} through {1} ({2} tags)."),
                              {d.preview->first, d.preview->second, QString::number(*d.effectiveQuantity)});
    *isError = true;
    if (!d.cleanStart.isEmpty() && !TagArithmetic::endsInDigit(d.cleanStart))
        return translated(QStringLiteral("The starting tag must end in a number so the range can count up."));
    if (d.rangeInvalid)
        return translated(QStringLiteral(
            "The last tag must share the starting tag's format, come after it, and span at most 10,000 tags."));
    *isError = false;
    if (lastTagMode)
        return translated(QStringLiteral("Enter the first and last tags; everything in between is claimed too."));
    return translated(QStringLiteral("Enter the first tag; the rest count up by one."));
}

QString IssueTagsSheetModel::issuedLine(const QByteArray &reply, qint64 sent, const QString &first)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonObject o = doc.object();
    const QJsonValue used = o.value(QStringLiteral("tags_used"));
    const auto count = used.isDouble() ? Decode::exactInteger(used.toDouble(), 0, qint64(1) << 53) : std::nullopt;
    const QJsonValue firstTag = o.value(QStringLiteral("first_tag"));
    const QJsonValue lastTag = o.value(QStringLiteral("last_tag"));
    // The reply reads only when tags_used is a whole number and the tags, where given, are texts.
    const bool readable = doc.isObject() && count &&
                          (firstTag.isUndefined() || firstTag.isNull() || firstTag.isString()) &&
                          (lastTag.isUndefined() || lastTag.isNull() || lastTag.isString());
    QString range = first;
    if (readable && firstTag.isString()) {
        range = firstTag.toString();
        if (lastTag.isString() && lastTag.toString() != firstTag.toString())
            range += QStringLiteral(" – ") + lastTag.toString();
    }
    return translated(QStringLiteral("Issued ") + QString::number(readable ? *count : sent) + QStringLiteral(" tags")) +
           QStringLiteral(" (") + range + QStringLiteral(").");
}

QString IssueTagsSheetModel::refusalLine(const QString &message)
{
    if (message.contains(QLatin1String("already in tag inventory")) ||
        message.contains(QLatin1String("already assigned")))
        return translated(
            QStringLiteral("That range overlaps tags already in use. Check the starting number and try again."));
    return message;
}

IssueTagsSheetModel::Derivation IssueTagsSheetModel::derivation() const
{
    return derive(m_startTag, m_endTag, lastTagMode(), m_quantity.quantity());
}

void IssueTagsSheetModel::setStartTag(const QString &tag)
{
    if (tag == m_startTag)
        return;
    m_startTag = tag;
    m_largeRangeOk = false;
    emit changed();
}

void IssueTagsSheetModel::setEndTag(const QString &tag)
{
    if (tag == m_endTag)
        return;
    m_endTag = tag;
    m_largeRangeOk = false;
    emit changed();
}

void IssueTagsSheetModel::setQuantity(int quantity)
{
    if (m_quantity.setQuantity(quantity))
        emit changed();
}

void IssueTagsSheetModel::setQuantityText(const QString &text)
{
    if (m_quantity.setText(text))
        emit changed();
}

void IssueTagsSheetModel::setQuantityFocused(bool focused)
{
    if (m_quantity.setFocused(focused))
        emit changed();
}

void IssueTagsSheetModel::setRangeMode(const QString &mode)
{
    if (mode == m_rangeMode)
        return;
    m_rangeMode = mode;
    m_largeRangeOk = false;
    emit changed();
}

QVariantList IssueTagsSheetModel::pools() const
{
    QVariantList out;
    for (const TagPool &p : m_pools)
        out.append(QVariantMap{{QStringLiteral("value"), p.id}, {QStringLiteral("label"), p.shownName()}});
    return out;
}

QString IssueTagsSheetModel::rangeFooter() const
{
    bool isError = false;
    return rangeFooter(derivation(), lastTagMode(), &isError);
}

bool IssueTagsSheetModel::rangeFooterIsError() const
{
    bool isError = false;
    rangeFooter(derivation(), lastTagMode(), &isError);
    return isError;
}

QString IssueTagsSheetModel::largeConfirmText() const
{
    const auto d = derivation();
    if (!d.effectiveQuantity)
        return {};
    return translated(QStringLiteral("That's a big run — ") + QString::number(*d.effectiveQuantity) +
                      QStringLiteral(" tags. Confirm the last tag is right before issuing."));
}

QString IssueTagsSheetModel::quantityFooter() const
{
    return translated(QStringLiteral("Issuing for")) + QLatin1Char(' ') +
           (m_farmName.isEmpty() ? translated(QStringLiteral("this farm")) : m_farmName) + QStringLiteral(". ") +
           translated(QStringLiteral("Up to 10,000 tags per run."));
}

bool IssueTagsSheetModel::canIssue() const
{
    if (busy())
        return false;
    const auto d = derivation();
    if (!d.preview || (d.needsLargeConfirm && !m_largeRangeOk))
        return false;
    // The count claimed is the one the field shows: "1,000", "0" or "-5" never claim the last good quantity.
    return lastTagMode() || m_quantity.textMatchesQuantity();
}

void IssueTagsSheetModel::setPools(const QList<TagPool> &pools)
{
    m_pools = pools;
    if (m_tagPoolId.isEmpty() && !m_pools.isEmpty()) {
        const auto fallback =
            std::find_if(m_pools.cbegin(), m_pools.cend(), [](const TagPool &p) { return p.is_default; });
        m_tagPoolId = fallback != m_pools.cend() ? fallback->id : m_pools.first().id;
    }
    emit changed();
}

void IssueTagsSheetModel::loadPools()
{
    runLoadPools();
}

QCoro::Task<> IssueTagsSheetModel::runLoadPools()
{
    QPointer self(this);
    const SupabaseClient::Query query{
        {QStringLiteral("select"),
         QStringLiteral("id,premises_id,license_id,name,is_default,license:licenses(license_number,license_type)")},
        {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_premisesId},
        {QStringLiteral("order"), QStringLiteral("is_default.desc,name.asc")}};
    QList<TagPool> rows;
    try {
        rows = co_await SupabaseClient::shared().select<TagPool>(QStringLiteral("tag_pools"), query);
    } catch (...) {
        UserFacingError::log(std::current_exception()); // the form offers no tag-set choice
        co_return;
    }
    if (self)
        setPools(rows);
}

void IssueTagsSheetModel::submit()
{
    if (!canIssue())
        return;
    submitAsync();
}

QCoro::Task<> IssueTagsSheetModel::submitAsync()
{
    const auto d = derivation();
    if (!d.preview || !d.effectiveQuantity || (d.needsLargeConfirm && !m_largeRangeOk))
        co_return;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    emit changed();
    const qint64 count = std::clamp<qint64>(*d.effectiveQuantity, 1, kMaxQuantity);
    QJsonObject params{{QStringLiteral("p_premises"), m_premisesId},
                       {QStringLiteral("p_start_tag"), d.preview->first},
                       {QStringLiteral("p_quantity"), count},
                       {QStringLiteral("p_kind"), m_kind},
                       {QStringLiteral("p_source"), DeviceSource::name()}};
    if (m_pools.size() > 1 && !m_tagPoolId.isEmpty())
        params.insert(QStringLiteral("p_tag_pool"), m_tagPoolId);
    QByteArray reply;
    std::exception_ptr failure;
    try {
        reply = co_await SupabaseClient::shared().rpc(QStringLiteral("issue_tag_range"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorText(refusalLine(UserFacingError::message(failure)));
    } else {
        emit issued(issuedLine(reply, count, d.preview->first));
    }
    if (self) {
        setBusy(false);
        emit changed();
    }
}
