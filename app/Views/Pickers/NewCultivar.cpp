#include "NewCultivar.h"

#include "backend/Decoding.h"
#include "backend/FilterText.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QString cultivarOrgId()
{
    const AppModel *app = AppModel::instance();
    return app ? app->orgId() : QString();
}

// Built outside the coroutine: GCC 12 fails on a braced temporary inside a co_await expression.
QJsonArray cultivarRow(const QString &premisesId, const QString &name)
{
    return QJsonArray{QJsonObject{{QStringLiteral("organization_id"), cultivarOrgId()},
                                  {QStringLiteral("premises_id"), premisesId},
                                  {QStringLiteral("name"), name}}};
}

SupabaseClient::Query sameNameQuery(const QString &name)
{
    // Stored names may carry spaces at their ends: the pattern finds them, sameName() decides.
    return {{QStringLiteral("select"), QStringLiteral("id,name,category,is_active,premises_id")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + cultivarOrgId()},
            {QStringLiteral("name"), FilterText::ilikeContains(name)},
            {QStringLiteral("order"), QStringLiteral("created_at.asc,id.asc")}};
}

} // namespace

namespace NewCultivar {

std::optional<Cultivar> sameName(const QList<Cultivar> &rows, const QString &name, const QString &premisesId)
{
    const QString wanted = DecimalInput::trimHorizontal(name);
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<Cultivar> best;
    int bestRank = -1;
    for (const Cultivar &c : rows) {
        if (DecimalInput::trimHorizontal(c.name).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const bool active = c.is_active.value_or(true);
        const bool here = !c.premises_id || c.premises_id->isEmpty() || *c.premises_id == premisesId;
        const int rank = (active ? 2 : 0) + (here ? 1 : 0);
        if (rank > bestRank) {
            best = c;
            bestRank = rank;
        }
    }
    return best;
}

QCoro::Task<std::optional<Cultivar>> existing(QString premisesId, QString name)
{
    const QString wanted = DecimalInput::trimHorizontal(name);
    if (wanted.isEmpty())
        co_return std::nullopt;
    const auto query = sameNameQuery(wanted);
    const QList<Cultivar> rows = co_await SupabaseClient::shared().select<Cultivar>(QStringLiteral("cultivars"), query);
    co_return sameName(rows, wanted, premisesId);
}

QCoro::Task<std::optional<QString>> insert(QString premisesId, QString name)
{
    if (const std::optional<Cultivar> found = co_await existing(premisesId, name))
        co_return found->id;
    const QJsonArray row = cultivarRow(premisesId, DecimalInput::trimHorizontal(name));
    const QByteArray reply = co_await SupabaseClient::shared().insert(QStringLiteral("cultivars"), row, true);
    const auto rows = Decode::rows<IdRow>(reply);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first().id;
}

QCoro::Task<QString> add(QString premisesId, QString name)
{
    const std::optional<Cultivar> found = co_await existing(premisesId, name);
    if (found)
        co_return DecimalInput::trimHorizontal(found->name);
    const QString trimmed = DecimalInput::trimHorizontal(name);
    const QJsonArray row = cultivarRow(premisesId, trimmed);
    co_await SupabaseClient::shared().insert(QStringLiteral("cultivars"), row, false);
    co_return trimmed;
}

} // namespace NewCultivar
