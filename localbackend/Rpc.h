#pragma once

#include "Database.h"
#include "HttpTypes.h"
#include "Schema.h"

#include <QByteArray>
#include <QString>

// rest/v1/rpc/<name>: one call of the public SQL function `name`, its arguments
// named and typed from the catalog, inside the request's transaction (the
// caller's role and claims already set).
namespace Rpc {

// The reply of the call with the JSON object `body` as its arguments; a name or
// a set of argument names no function has is answered 404.
HttpResponse call(Database &db, const Schema &schema, const QString &name, const QByteArray &body);

// The text PostgreSQL reads as the value of an argument of type `type` from the
// JSON `value`, or a null QString for SQL NULL. Only the JSON type that means the
// argument's type is taken (true/false for a boolean, an integral number in range
// for an integer, a string for text, an array of such for an array); anything
// else is refused with 400, never read as absent or as true.
QString argumentText(const QString &name, const ArgType &type, const QJsonValue &value);

// Arrays longer than this are refused (400).
constexpr int kMaxArrayLength = 10000;

} // namespace Rpc
