#include "BulkRemoveTagsModel.h"
#include "shell/DeviceSource.h"

#include "TagReplies.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

BulkRemoveTagsModel::BulkRemoveTagsModel(QObject *parent) : ScreenModel(parent) {}

QString BulkRemoveTagsModel::resultLine(int plants, int stickers)
{
    Translator &t = Translator::shared();
    return t.t(QStringLiteral("Unassigned tags from")) + QLatin1Char(' ') + QString::number(plants) + QLatin1Char(' ') +
           t.t(plants == 1 ? QStringLiteral("plant.") : QStringLiteral("plants.")) + QLatin1Char(' ') +
           QString::number(stickers) + QLatin1Char(' ') +
           t.t(stickers == 1 ? QStringLiteral("sticker returned to inventory.")
                             : QStringLiteral("stickers returned to inventory."));
}

void BulkRemoveTagsModel::loadPreview()
{
    start(runPreview());
}

QCoro::Task<> BulkRemoveTagsModel::runPreview()
{
    QPointer self(this);
    const QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                             {QStringLiteral("p_dry_run"), true}};
    QString error;
    std::optional<QHash<QString, int>> counts;
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("unassign_plant_tags"), params);
        counts = decodeTagCounts(body, {QStringLiteral("individual_count"), QStringLiteral("lot_count"),
                                        QStringLiteral("skipped_untagged"), QStringLiteral("actionable")});
        if (!counts)
            error = unexpectedReplyMessage();
    } catch (...) {
        error = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (counts) {
        m_individual = counts->value(QStringLiteral("individual_count"));
        m_lot = counts->value(QStringLiteral("lot_count"));
        m_skipped = counts->value(QStringLiteral("skipped_untagged"));
        m_actionable = counts->value(QStringLiteral("actionable"));
    }
    setErrorText(error);
    m_loadingPreview = false;
    emit previewChanged();
}

void BulkRemoveTagsModel::submit()
{
    if (busy())
        return;
    setBusy(true);
    setErrorText({});
    runSubmit();
}

QCoro::Task<> BulkRemoveTagsModel::runSubmit()
{
    QPointer self(this);
    const QJsonObject params{{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(m_plantIds)},
                             {QStringLiteral("p_source"), DeviceSource::name()}};
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("unassign_plant_tags"), params);
        const auto result = decodeTagCounts(body, {QStringLiteral("individual_unassigned"),
                                                   QStringLiteral("lot_removed"), QStringLiteral("tags_freed")});
        const int plants = result ? result->value(QStringLiteral("individual_unassigned")) +
                                        result->value(QStringLiteral("lot_removed"))
                                  : 0;
        const int stickers = result ? result->value(QStringLiteral("tags_freed")) : 0;
        if (self) {
            emit unassigned(resultLine(plants, stickers));
            setBusy(false);
        }
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (self) {
            setErrorText(message);
            setBusy(false);
        }
    }
}
