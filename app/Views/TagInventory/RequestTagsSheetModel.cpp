#include "RequestTagsSheetModel.h"
#include "shell/DeviceSource.h"

#include "TagArithmetic.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

RequestTagsSheetModel::RequestTagsSheetModel(QObject *parent) : ScreenModel(parent) {}

void RequestTagsSheetModel::setSuggestedQuantity(int quantity)
{
    if (quantity == m_suggested)
        return;
    m_suggested = quantity;
    m_quantity = TagQuantityEntry(std::min<qint64>(quantity, TagQuantityEntry::kMax));
    emit changed();
}

void RequestTagsSheetModel::setQuantity(int quantity)
{
    if (m_quantity.setQuantity(quantity))
        emit changed();
}

void RequestTagsSheetModel::setQuantityText(const QString &text)
{
    if (m_quantity.setText(text))
        emit changed();
}

void RequestTagsSheetModel::setQuantityFocused(bool focused)
{
    if (m_quantity.setFocused(focused))
        emit changed();
}

QString RequestTagsSheetModel::notesFooter() const
{
    return translated(QStringLiteral("Requesting for")) + QLatin1Char(' ') +
           (m_farmName.isEmpty() ? translated(QStringLiteral("this farm")) : m_farmName);
}

void RequestTagsSheetModel::submit()
{
    if (!canSend())
        return;
    submitAsync();
}

QCoro::Task<> RequestTagsSheetModel::submitAsync()
{
    const auto number = parsedQuantity();
    if (!number)
        co_return;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    m_quantity.settle(*number);
    emit changed();
    QJsonObject params{{QStringLiteral("p_premises"), m_premisesId},
                       {QStringLiteral("p_quantity"), *number},
                       {QStringLiteral("p_kind"), m_kind},
                       {QStringLiteral("p_source"), DeviceSource::name()}};
    const QString note = TagArithmetic::trimmedWhitespaceAndLineBreaks(m_note);
    if (!note.isEmpty())
        params.insert(QStringLiteral("p_note"), note);
    std::exception_ptr failure;
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("request_tags"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(UserFacingError::message(failure));
    else
        emit requested();
    if (self) {
        setBusy(false);
        emit changed();
    }
}
