#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// How a declared column type is stored and shown: the schema keeps PostgreSQL's
// logical type names as SQLite declared types, and the REST layer types its JSON
// by them.
enum class LogicalType { Text, Uuid, Integer, Real, Boolean, Json, Timestamp, Date };

namespace Values {

LogicalType logicalType(const QString &declaredType);

// `yyyy-MM-ddTHH:mm:ss.ffffff+00:00` from any ISO 8601 instant (Z, offsets, no or
// any fraction width, a space instead of T, a bare date as UTC midnight).
std::optional<QString> normalizeTimestamp(const QString &text);
// `yyyy-MM-dd` from a date or the date part of a timestamp.
std::optional<QString> normalizeDate(const QString &text);
bool isUuid(const QString &text);

// A stored SQLite value as JSON of the logical type.
QJsonValue toJson(LogicalType type, const QVariant &stored);

// A JSON body value as the value to store; throws ApiError (400, 22P02-style) when
// it does not fit the column.
QVariant fromJson(LogicalType type, const QJsonValue &value, const QString &column);
// A filter value given as text (query string) as the value to compare with.
QVariant fromText(LogicalType type, const QString &text, const QString &column);

// `value` as a 64-bit integer when it is a whole number inside the range;
// nullopt for fractions, NaN, infinities and magnitudes from 2^63 on (where a
// plain cast would be undefined).
std::optional<qint64> exactInteger(double value);

// JSON text of any JSON value, scalars included.
QString jsonText(const QJsonValue &value);
// Parses JSON text of any JSON value; nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QString &text);

} // namespace Values
