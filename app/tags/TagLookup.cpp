#include "TagLookup.h"

#include "backend/FilterText.h"
#include "backend/SupabaseClient.h"

namespace TagLookup {

namespace {

const QString kPlantColumns = QStringLiteral(
    "id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,lot:plant_lots(official_uid)");
const QString kLotColumns = QStringLiteral(
    "id,official_uid,lifecycle_stage,premises_id,location_id,planting_date,lot:plant_lots!inner(official_uid)");

// "Ends with" as a like pattern that reads the code as text.
QString endsWith(const QString &code)
{
    return QStringLiteral("ilike.%") + FilterText::likeLiteral(code);
}

QCoro::Task<std::optional<Plant>> first(QString select, QString orgId, QString column, QString value)
{
    const SupabaseClient::Query query{{QStringLiteral("select"), select},
                                      {QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId},
                                      {column, value},
                                      {QStringLiteral("limit"), QStringLiteral("1")}};
    const QList<Plant> rows = co_await SupabaseClient::shared().select<Plant>(QStringLiteral("plants"), query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

// User-perceived characters of the code.
qsizetype characterCount(const QString &code)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c.isLowSurrogate() || c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing ||
            c.category() == QChar::Mark_SpacingCombining || c.unicode() == 0x200D ||
            (c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F))
            continue;
        ++n;
    }
    return n;
}

} // namespace

QCoro::Task<std::optional<Plant>> findPlant(QString code, QString orgId)
{
    const bool longEnough = characterCount(code) > 3;
    const QString tag = QStringLiteral("official_uid");
    const QString lotTag = QStringLiteral("lot.official_uid");
    if (auto p = co_await first(kPlantColumns, orgId, tag, QStringLiteral("eq.") + code))
        co_return p;
    if (longEnough)
        if (auto p = co_await first(kPlantColumns, orgId, tag, endsWith(code)))
            co_return p;
    if (auto p = co_await first(kLotColumns, orgId, lotTag, QStringLiteral("eq.") + code))
        co_return p;
    if (longEnough)
        if (auto p = co_await first(kLotColumns, orgId, lotTag, endsWith(code)))
            co_return p;
    co_return co_await first(kPlantColumns, orgId, QStringLiteral("internal_code"),
                             QStringLiteral("eq.") + code.toLower());
}

} // namespace TagLookup
