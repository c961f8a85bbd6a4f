#include "BulkAssignTagsModel.h"
#include "shell/DeviceSource.h"

#include "TagArithmetic.h"
#include "TagReplies.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>

namespace {

} // namespace

BulkAssignTagsModel::BulkAssignTagsModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &BulkAssignTagsModel::formChanged);
    connect(this, &BulkAssignTagsModel::previewChanged, this, &BulkAssignTagsModel::formChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit formChanged();
        emit inputsChanged();
    });
}

void BulkAssignTagsModel::setStartTag(const QString &t)
{
    if (m_startTag == t)
        return;
    m_startTag = t;
    emit formChanged();
}

void BulkAssignTagsModel::setEndTag(const QString &t)
{
    if (m_endTag == t)
        return;
    m_endTag = t;
    emit formChanged();
}

void BulkAssignTagsModel::fill(const QString &first, const QString &last)
{
    setStartTag(first);
    setEndTag(last);
}

QString BulkAssignTagsModel::title() const
{
    return translated(QStringLiteral("Assign plant tags")) + QStringLiteral(" (") + QString::number(m_plantIds.size()) +
           QLatin1Char(')');
}

std::optional<qint64> BulkAssignTagsModel::rangeTagCount() const
{
    if (TagArithmetic::trimmedWhitespace(m_endTag).isEmpty())
        return std::nullopt;
    return TagArithmetic::tagCountBetween(m_startTag, m_endTag, kRangeCap);
}

bool BulkAssignTagsModel::rangeInvalid() const
{
    return !TagArithmetic::trimmedWhitespace(m_endTag).isEmpty() && !rangeTagCount();
}

bool BulkAssignTagsModel::rangeMismatch() const
{
    const auto count = rangeTagCount();
    return count && m_tagsNeeded > 0 && *count != m_tagsNeeded;
}

std::optional<QStringList> BulkAssignTagsModel::tagPreview() const
{
    if (m_tagsNeeded < 1 || rangeInvalid() || rangeMismatch())
        return std::nullopt;
    // Tags are stored upper-case: the run shown and sent is upper-cased too.
    return TagArithmetic::tagSequence(m_startTag.toUpper(), m_tagsNeeded);
}

bool BulkAssignTagsModel::guidanceIsError() const
{
    return rangeInvalid() || rangeMismatch() ||
           (!tagPreview() && !TagArithmetic::trimmedWhitespace(m_startTag).isEmpty());
}

QString BulkAssignTagsModel::guidance() const
{
    if (rangeInvalid())
        return translated(QStringLiteral("The last tag must share the first tag's format and come after it."));
    if (rangeMismatch())
        return translatedWith(QStringLiteral("First→last spans {0} {0:tag|tags}, but {1} {1:is|are} needed for these "
                                             "plants. Adjust the range."),
                              {QString::number(*rangeTagCount()), QString::number(m_tagsNeeded)});
    if (const auto run = tagPreview()) {
        const QString first = run->first();
        const QString last = run->last();
        if (m_individual >= 1 && m_batch >= 1)
            return translatedWith(QStringLiteral("Tags {0} through {1}: {2} individual {2:tag|tags}, plus {3} batch "
                                                 "{3:tag|tags} covering {4} immature {4:plant|plants}."),
                                  {first, last, QString::number(m_individual),
                                   QString::number(m_tagsNeeded - m_individual), QString::number(m_batch)});
        if (m_batch < 1) {
            const QLocale locale;
            return translatedWith(
                QStringLiteral("Tags {0} through {1} — {2} {2:tag|tags} for {3} {3:plant|plants} (inclusive range)."),
                {first, last, NumberFormat::whole(m_tagsNeeded, locale), NumberFormat::whole(m_untagged, locale)});
        }
        return translatedWith(QStringLiteral("Immature plants use batch tags — one per 100. Tags {0} through {1} "
                                             "cover {2} {2:plant|plants}."),
                              {first, last, QString::number(m_batch)});
    }
    if (!TagArithmetic::trimmedWhitespace(m_startTag).isEmpty())
        return translated(QStringLiteral("The first tag must end in a number so it can count up."));
    return translated(QStringLiteral("Enter the first tag (and optionally the last). Every tag in between is used, "
                                     "inclusive. Untagged plants keep their creation order."));
}

void BulkAssignTagsModel::loadPreview()
{
    start(runPreview());
}

QCoro::Task<> BulkAssignTagsModel::runPreview()
{
    QPointer self(this);
    const QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                             {QStringLiteral("p_dry_run"), true}};
    QString error;
    std::optional<QHash<QString, int>> counts;
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("bulk_assign_tags"), params);
        counts = decodeTagCounts(body, {QStringLiteral("untagged"), QStringLiteral("already_tagged"),
                                        QStringLiteral("individual_count"), QStringLiteral("batch_count"),
                                        QStringLiteral("tags_needed")});
        if (!counts)
            error = unexpectedReplyMessage();
    } catch (...) {
        error = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (counts) {
        m_untagged = counts->value(QStringLiteral("untagged"));
        m_alreadyTagged = counts->value(QStringLiteral("already_tagged"));
        m_individual = counts->value(QStringLiteral("individual_count"));
        m_batch = counts->value(QStringLiteral("batch_count"));
        m_tagsNeeded = counts->value(QStringLiteral("tags_needed"));
    }
    setErrorText(error);
    m_loadingPreview = false;
    emit previewChanged();
}

void BulkAssignTagsModel::submit()
{
    const auto run = tagPreview();
    if (!run || run->isEmpty() || busy())
        return;
    setBusy(true);
    setErrorText({});
    runSubmit(*run);
}

QCoro::Task<> BulkAssignTagsModel::runSubmit(QStringList run)
{
    QPointer self(this);
    const int fallback = m_untagged;
    const QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                             {QStringLiteral("p_start_tag"), run.first()},
                             {QStringLiteral("p_source"), DeviceSource::name()}};
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("bulk_assign_tags"), params);
        const auto result = decodeTagCounts(body, {QStringLiteral("assigned"), QStringLiteral("tags_used")});
        const int count = result ? result->value(QStringLiteral("assigned")) : fallback;
        const QString line = translated(QStringLiteral("Assigned tags to")) + QLatin1Char(' ') +
                             QString::number(count) + QLatin1Char(' ') +
                             translated(count == 1 ? QStringLiteral("plant.") : QStringLiteral("plants."));
        // The presenter hears of a finished assignment even when the sheet closed meanwhile.
        if (self) {
            emit assigned(line);
            setBusy(false);
        }
    } catch (...) {
        QString message = UserFacingError::message(std::current_exception());
        if (message.contains(QLatin1String("already assigned")))
            message = translated(
                QStringLiteral("One or more of these tags is already assigned. Check the starting tag and try again."));
        if (self) {
            setErrorText(message);
            setBusy(false);
        }
    }
}
