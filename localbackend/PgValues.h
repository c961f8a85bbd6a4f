#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <vector>

// Values between Qt and libpq's wire forms: a bound parameter in libpq's text
// form, a result cell as JSON or as a QVariant by its type, and a failed
// statement as the error the client is answered with.
namespace PgValues {

// One bound parameter in libpq's text form (bytea in binary form).
struct Param
{
    bool null = false;
    bool binary = false;
    QByteArray bytes;
};

Param toParam(const QVariant &value);

// What one statement's sending needs from libpq.
struct Bound
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<unsigned> types;
    explicit Bound(const std::vector<Param> &bound);
};

QJsonValue valueJson(unsigned type, const QString &text);
QVariant valueVariant(unsigned type, const char *raw, int length);
[[noreturn]] void throwResult(const PGresult *res, pg_conn *conn);

} // namespace PgValues
