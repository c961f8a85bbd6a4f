#include "NewCultivar.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Built outside the coroutine: GCC 12 fails on a braced temporary inside a co_await expression.
QJsonArray cultivarRow(const QString &premisesId, const QString &name)
{
    const AppModel *app = AppModel::instance();
    return QJsonArray{QJsonObject{{QStringLiteral("organization_id"), app ? app->orgId() : QString()},
                                  {QStringLiteral("premises_id"), premisesId},
                                  {QStringLiteral("name"), name}}};
}

} // namespace

namespace NewCultivar {

QCoro::Task<std::optional<QString>> insert(QString premisesId, QString name)
{
    const QJsonArray row = cultivarRow(premisesId, name);
    const QByteArray reply = co_await SupabaseClient::shared().insert(QStringLiteral("cultivars"), row, true);
    const auto rows = Decode::rows<IdRow>(reply);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first().id;
}

QCoro::Task<> add(QString premisesId, QString name)
{
    const QJsonArray row = cultivarRow(premisesId, name);
    co_await SupabaseClient::shared().insert(QStringLiteral("cultivars"), row, false);
}

} // namespace NewCultivar
