#include "FloweringCapacity.h"
#include "backend/FilterText.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <vector>

namespace FloweringCapacity {

namespace {
const QString kOccupancy = QStringLiteral("in.(flowering,mature,partially_harvested)");
} // namespace

QString warningText(qint64 total, qint64 capacity, const QLocale &locale)
{
    return translated(
        QStringLiteral("This would put ") + NumberFormat::whole(total, locale) +
        QStringLiteral(" flowering plants in this space (capacity ") + NumberFormat::whole(capacity, locale) +
        QStringLiteral("). Immature plants are not limited by this cap — you can continue if you need to."));
}

std::optional<QString> warningFor(qint64 existing, std::optional<qint64> capacity, qint64 adding, const QLocale &locale)
{
    if (!capacity || *capacity < 0 || adding < 1 || existing + adding <= *capacity)
        return std::nullopt;
    return warningText(existing + adding, *capacity, locale);
}

QCoro::Task<std::optional<QString>> check(QString locationId, qint64 adding)
{
    if (locationId.isEmpty() || adding < 1)
        co_return std::nullopt;
    try {
        auto &client = SupabaseClient::shared();
        const SupabaseClient::Query capacityQuery{{QStringLiteral("select"), QStringLiteral("flowering_capacity")},
                                                  {QStringLiteral("id"), QStringLiteral("eq.") + locationId}};
        const QJsonArray rows = co_await client.selectJson(QStringLiteral("locations"), capacityQuery);
        if (rows.isEmpty())
            co_return std::nullopt;
        const QJsonValue capacity = rows.first().toObject().value(QStringLiteral("flowering_capacity"));
        if (!capacity.isDouble())
            co_return std::nullopt;
        // An exact count instead of fetching up to 10,000 ids.
        const SupabaseClient::Query countQuery{{QStringLiteral("select"), QStringLiteral("id")},
                                               {QStringLiteral("location_id"), QStringLiteral("eq.") + locationId},
                                               {QStringLiteral("lifecycle_stage"), kOccupancy},
                                               {QStringLiteral("deleted_at"), QStringLiteral("is.null")}};
        const qint64 current = co_await client.count(QStringLiteral("plants"), countQuery);
        co_return warningFor(current, capacity.toInteger(), adding);
    } catch (...) {
        UserFacingError::log(std::current_exception()); // the check is advisory
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> locationOfPlant(QString plantId)
{
    try {
        const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("location_id")},
                                          {QStringLiteral("id"), QStringLiteral("eq.") + plantId}};
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("plants"), query);
        const QJsonValue location =
            rows.isEmpty() ? QJsonValue() : rows.first().toObject().value(QStringLiteral("location_id"));
        if (location.isString() && !location.toString().isEmpty())
            co_return location.toString();
    } catch (...) {
        UserFacingError::log(std::current_exception()); // the check is advisory
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> floweringAmong(QStringList plantIds)
{
    // Every plant counts; the ids go in slices that keep each address short, all
    // asked at once.
    std::vector<QCoro::Task<qint64>> counts;
    for (qsizetype at = 0; at < plantIds.size(); at += FilterText::kIdsPerRequest) {
        const QStringList slice = plantIds.mid(at, FilterText::kIdsPerRequest);
        const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("lifecycle_stage")},
                                          {QStringLiteral("id"), FilterText::inList(slice)},
                                          {QStringLiteral("lifecycle_stage"), kOccupancy},
                                          {QStringLiteral("deleted_at"), QStringLiteral("is.null")}};
        counts.push_back(SupabaseClient::shared().count(QStringLiteral("plants"), query));
    }
    qint64 total = 0;
    for (auto &count : counts)
        total += co_await std::move(count);
    co_return total;
}

} // namespace FloweringCapacity
