#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// The broad kind of a column's PostgreSQL type, as format_type() names it.
enum class LogicalType { Text, Uuid, Integer, Real, Boolean, Json, Timestamp, Date };

namespace Values {

LogicalType logicalType(const QString &declaredType);

// `yyyy-MM-ddTHH:mm:ss.ffffff+00:00` from any ISO 8601 instant (Z, offsets, no or
// any fraction width, a space instead of T, a bare date as UTC midnight).
std::optional<QString> normalizeTimestamp(const QString &text);
bool isUuid(const QString &text);

// `value` as a 64-bit integer when it is a whole number inside the range;
// nullopt for fractions, NaN, infinities and magnitudes from 2^63 on (where a
// plain cast would be undefined).
std::optional<qint64> exactInteger(double value);

// JSON text of any JSON value, scalars included.
QString jsonText(const QJsonValue &value);
// Parses JSON text of any JSON value; nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QString &text);

} // namespace Values
