#include "RemoveTagRangeSheetModel.h"
#include "shell/DeviceSource.h"

#include "TagArithmetic.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

RemoveTagRangeSheetModel::RemoveTagRangeSheetModel(QObject *parent) : ScreenModel(parent) {}

RemoveTagRangeSheetModel::Derivation RemoveTagRangeSheetModel::derive(const QString &startTag, const QString &endTag)
{
    Derivation d;
    d.cleanStart = TagArithmetic::normalizedTag(startTag);
    if (d.cleanStart.isEmpty())
        return d;
    const bool typedEnd = !TagArithmetic::trimmedWhitespace(endTag).isEmpty();
    d.resolvedEnd = typedEnd ? TagArithmetic::expandEndTag(d.cleanStart, endTag) : std::optional(d.cleanStart);
    if (d.resolvedEnd) {
        const auto count = TagArithmetic::tagCountBetween(d.cleanStart, *d.resolvedEnd, kMaxRange + 1);
        if (count && *count <= kMaxRange)
            d.rangeCount = count;
    }
    d.rangeInvalid = typedEnd && !d.rangeCount;
    return d;
}

QString RemoveTagRangeSheetModel::rangeFooter(const Derivation &d, bool *isError)
{
    *isError = false;
    if (d.resolvedEnd && d.rangeCount) {
        if (d.cleanStart == *d.resolvedEnd)
            return translated(QStringLiteral("Will remove")) + QLatin1Char(' ') + d.cleanStart + QLatin1Char('.');
        return translatedWith(QStringLiteral("Will remove up to {0} unused tags ({1} through {2})."),
                              {QString::number(*d.rangeCount), d.cleanStart, *d.resolvedEnd});
    }
    if (d.rangeInvalid) {
        *isError = true;
        return translated(QStringLiteral(
            "The last tag must share the first tag's format, come after it, and span at most 20,000 tags."));
    }
    return translated(QStringLiteral("Leave the last tag empty to remove a single tag."));
}

QString RemoveTagRangeSheetModel::confirmTitle(const Derivation &d)
{
    if (!d.rangeCount)
        return translated(QStringLiteral("Remove tags?"));
    if (*d.rangeCount == 1)
        return translated(QStringLiteral("Remove")) + QLatin1Char(' ') + d.cleanStart + QLatin1Char('?');
    return translated(QStringLiteral("Remove up to ") + QString::number(*d.rangeCount) +
                      QStringLiteral(" unused tags?"));
}

QString RemoveTagRangeSheetModel::resultLine(const QByteArray &reply)
{
    qint64 deleted = 0;
    qint64 kept = 0;
    std::optional<QString> first;
    std::optional<QString> last;
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    try {
        if (!doc.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
        const QJsonObject o = doc.object();
        const qint64 d = Decode::integer64(o, QStringLiteral("deleted"));
        const qint64 keptAssigned = Decode::integer64(o, QStringLiteral("kept_assigned"));
        const qint64 keptOther = Decode::integer64(o, QStringLiteral("kept_other"));
        const auto f = Decode::optString(o, QStringLiteral("first_tag"));
        const auto l = Decode::optString(o, QStringLiteral("last_tag"));
        deleted = d;
        kept = keptAssigned + keptOther;
        first = f;
        last = l;
    } catch (const DecodingError &) {
        // The removal happened; an unreadable reply only loses its numbers.
    }
    const QString n = QString::number(deleted);
    QString line = deleted == 1 ? translated(QStringLiteral("Removed ") + n + QStringLiteral(" unused tag"))
                                : translated(QStringLiteral("Removed ") + n + QStringLiteral(" unused tags"));
    if (first && last) {
        line += QStringLiteral(" (") + *first;
        if (*first != *last)
            line += QStringLiteral(" – ") + *last;
        line += QLatin1Char(')');
    }
    line += QLatin1Char('.');
    if (kept > 0) {
        const QString k = QString::number(kept);
        line += QLatin1Char(' ') + (kept == 1 ? translated(k + QStringLiteral(" tag in use was kept."))
                                              : translated(k + QStringLiteral(" tags in use were kept.")));
    }
    return line;
}

QString RemoveTagRangeSheetModel::rangeFooter() const
{
    bool isError = false;
    return rangeFooter(derive(m_startTag, m_endTag), &isError);
}

bool RemoveTagRangeSheetModel::rangeFooterIsError() const
{
    bool isError = false;
    rangeFooter(derive(m_startTag, m_endTag), &isError);
    return isError;
}

void RemoveTagRangeSheetModel::setStartTag(const QString &tag)
{
    if (tag == m_startTag)
        return;
    m_startTag = tag;
    emit changed();
}

void RemoveTagRangeSheetModel::setEndTag(const QString &tag)
{
    if (tag == m_endTag)
        return;
    m_endTag = tag;
    emit changed();
}

void RemoveTagRangeSheetModel::fillRun(const QString &first, const QString &last)
{
    m_startTag = first;
    m_endTag = last;
    emit changed();
}

void RemoveTagRangeSheetModel::submit()
{
    if (busy())
        return;
    submitAsync();
}

QCoro::Task<> RemoveTagRangeSheetModel::submitAsync()
{
    const Derivation d = derive(m_startTag, m_endTag);
    if (!d.resolvedEnd)
        co_return;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    emit changed();
    const QJsonObject params{{QStringLiteral("p_premises"), m_premisesId},
                             {QStringLiteral("p_first_tag"), d.cleanStart},
                             {QStringLiteral("p_last_tag"), *d.resolvedEnd},
                             {QStringLiteral("p_source"), DeviceSource::name()}};
    QByteArray reply;
    std::exception_ptr failure;
    try {
        reply = co_await SupabaseClient::shared().rpc(QStringLiteral("delete_tag_range"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(UserFacingError::message(failure));
    else
        emit removed(resultLine(reply));
    if (self) {
        setBusy(false);
        emit changed();
    }
}
