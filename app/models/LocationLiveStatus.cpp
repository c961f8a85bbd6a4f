#include "LocationLiveStatus.h"

#include "backend/Decoding.h"

namespace {

std::optional<qint64> optCount(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return Decode::flexibleInt(o, key);
}

} // namespace

LocationLiveStatus LocationLiveStatus::fromJson(const QJsonObject &o)
{
    LocationLiveStatus s;
    s.location_id = Decode::string(o, QStringLiteral("location_id"));
    s.location_name = Decode::string(o, QStringLiteral("location_name"));
    s.plant_count = Decode::flexibleInt(o, QStringLiteral("plant_count"));
    s.drying_count = Decode::flexibleInt(o, QStringLiteral("drying_count"));
    s.open_queue_items = Decode::flexibleInt(o, QStringLiteral("open_queue_items"));
    s.active_harvests = optCount(o, QStringLiteral("active_harvests"));
    s.flowering_capacity = optCount(o, QStringLiteral("flowering_capacity"));
    s.flowering_count = optCount(o, QStringLiteral("flowering_count"));

    if (const auto stages = Decode::optObject(o, QStringLiteral("lifecycle_stages"))) {
        QMap<QString, qint64> table;
        for (auto it = stages->constBegin(); it != stages->constEnd(); ++it) {
            if (it.value().isNull())
                continue;
            try {
                table.insert(it.key(), Decode::flexibleInt(*stages, it.key()));
            } catch (const DecodingError &e) {
                throw e.prefixed(QStringLiteral("lifecycle_stages"));
            }
        }
        s.lifecycle_stages = table;
    }

    if (const auto names = Decode::optArray(o, QStringLiteral("cultivars"))) {
        QStringList list;
        for (qsizetype i = 0; i < names->size(); ++i) {
            const QJsonValue v = names->at(i);
            if (v.isNull())
                continue;
            if (!v.isString())
                throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("cultivars[%1]").arg(i),
                                    QStringLiteral("expected a string or null"));
            list.append(v.toString());
        }
        s.cultivars = list;
    }
    return s;
}
