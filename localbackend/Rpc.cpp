#include "Rpc.h"

#include "ApiError.h"
#include "RestParse.h"
#include "Sql.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Rpc {

namespace {

[[noreturn]] void wrongType(const QString &name, const QString &expected, const QJsonValue &given)
{
    QString text = Values::jsonText(given);
    if (text.size() > 60)
        text = text.left(57) + QStringLiteral("...");
    throw ApiError::postgres(400, QStringLiteral("22P02"),
                             QStringLiteral("invalid input for argument %1: expected %2").arg(name, expected),
                             QStringLiteral("given %1").arg(text));
}

[[noreturn]] void outOfRange(const QString &name, const QJsonValue &given)
{
    throw ApiError::postgres(400, QStringLiteral("22003"),
                             QStringLiteral("value out of range for argument %1").arg(name),
                             QStringLiteral("given %1").arg(Values::jsonText(given)));
}

QString expectation(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Boolean:
        return QStringLiteral("true or false");
    case ArgKind::Integer:
        return QStringLiteral("a whole number");
    case ArgKind::Number:
        return QStringLiteral("a number");
    case ArgKind::Uuid:
        return QStringLiteral("a uuid string");
    case ArgKind::Json:
        return QStringLiteral("JSON");
    case ArgKind::Text:
        return QStringLiteral("a string");
    case ArgKind::Other:
        break;
    }
    return QStringLiteral("no value of this type");
}

// One scalar (not null) as text of `kind`.
QString scalarText(const QString &name, ArgKind kind, qint64 min, qint64 max, const QJsonValue &value)
{
    switch (kind) {
    case ArgKind::Boolean:
        if (!value.isBool())
            wrongType(name, expectation(kind), value);
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ArgKind::Integer: {
        if (!value.isDouble())
            wrongType(name, expectation(kind), value);
        const QVariant v = value.toVariant();
        std::optional<qint64> whole;
        if (v.typeId() == QMetaType::LongLong)
            whole = v.toLongLong();
        else if (const auto exact = Values::exactInteger(value.toDouble()))
            whole = exact;
        else if (value.toDouble() == std::trunc(value.toDouble()))
            outOfRange(name, value); // integral, but past 64 bits
        else
            wrongType(name, expectation(kind), value);
        if (*whole < min || *whole > max)
            outOfRange(name, value);
        return QString::number(*whole);
    }
    case ArgKind::Number: {
        if (!value.isDouble())
            wrongType(name, expectation(kind), value);
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case ArgKind::Uuid:
        if (!value.isString() || !Values::isUuid(value.toString()))
            wrongType(name, expectation(kind), value);
        return value.toString();
    case ArgKind::Json:
        return Values::jsonText(value);
    case ArgKind::Text:
        if (!value.isString())
            wrongType(name, expectation(kind), value);
        // Bound as a C string, text would end at the NUL: refused, as the database refuses it in JSON.
        if (value.toString().contains(QChar(0)))
            throw ApiError::postgres(400, QStringLiteral("22P05"),
                                     QStringLiteral("argument %1 holds a NUL character (\\u0000), which text cannot "
                                                    "store")
                                         .arg(name));
        return value.toString();
    case ArgKind::Other:
        break;
    }
    wrongType(name, expectation(ArgKind::Other), value);
}

QString arrayElement(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

[[noreturn]] void notFound(const QString &name, const QJsonObject &params)
{
    QStringList keys = params.keys();
    std::sort(keys.begin(), keys.end());
    throw ApiError::postgres(
        404, QStringLiteral("PGRST202"),
        QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, keys.join(u", ")),
        QStringLiteral("Searched for the function public.%1 with the given parameter names, but no matches were "
                       "found in the schema cache.")
            .arg(name));
}

QJsonObject bodyObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    const QJsonDocument doc = RestParse::bodyJson(body);
    if (!doc.isObject())
        throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    return doc.object();
}

// The overload whose argument names take exactly the given keys, every
// argument without a default among them.
const FunctionInfo *pick(const QList<FunctionInfo> &overloads, const QJsonObject &params)
{
    const FunctionInfo *best = nullptr;
    for (const FunctionInfo &f : overloads) {
        bool fits = true;
        for (auto it = params.constBegin(); fits && it != params.constEnd(); ++it)
            fits =
                std::any_of(f.args.cbegin(), f.args.cend(), [&](const FunctionArg &a) { return a.name == it.key(); });
        for (const FunctionArg &a : f.args)
            if (fits && !a.hasDefault && !params.contains(a.name))
                fits = false;
        if (fits && (!best || f.args.size() < best->args.size()))
            best = &f;
    }
    return best;
}

HttpResponse jsonReply(const QByteArray &body)
{
    HttpResponse r;
    r.body = body;
    return r;
}

} // namespace

QString argumentText(const QString &name, const ArgType &type, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!type.isArray)
        return scalarText(name, type.kind, type.min, type.max, value);
    if (!value.isArray())
        wrongType(name, QStringLiteral("an array whose values are each ") + expectation(type.elementKind), value);
    const QJsonArray items = value.toArray();
    if (items.size() > kMaxArrayLength)
        throw ApiError::postgres(400, QStringLiteral("22023"),
                                 QStringLiteral("argument %1 holds %2 values; at most %3 are taken at once")
                                     .arg(name)
                                     .arg(items.size())
                                     .arg(kMaxArrayLength));
    QStringList parts;
    parts.reserve(items.size());
    for (const QJsonValue &item : items) {
        if (item.isNull()) {
            parts.append(QStringLiteral("NULL"));
            continue;
        }
        if (item.isArray() && type.elementKind != ArgKind::Json)
            wrongType(name, QStringLiteral("an array whose values are each ") + expectation(type.elementKind), value);
        parts.append(arrayElement(scalarText(name, type.elementKind, type.elementMin, type.elementMax, item)));
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

HttpResponse call(Database &db, const Schema &schema, const QString &name, const QByteArray &body)
{
    const QJsonObject params = bodyObject(body);
    const QList<FunctionInfo> overloads = schema.functions(name);
    const FunctionInfo *function = pick(overloads, params);
    if (!function)
        notFound(name, params);

    Binder b;
    QStringList arguments;
    for (const FunctionArg &arg : function->args) {
        if (!params.contains(arg.name))
            continue;
        const QString text = argumentText(arg.name, arg.type, params.value(arg.name));
        arguments.append(ident(arg.name) + QStringLiteral(" => ") + b.add(text.isNull() ? QVariant() : QVariant(text)) +
                         QStringLiteral("::") + arg.type.sqlType);
    }
    const QString invocation = QStringLiteral("public.") + ident(function->name) + QLatin1Char('(') +
                               arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (function->returnsVoid) {
        db.queryRaw(QStringLiteral("SELECT ") + invocation, b.params());
        HttpResponse r;
        r.status = 204;
        return r;
    }
    const QString sql = function->returnsSet
                            ? QStringLiteral("SELECT coalesce(json_agg(r), '[]'::json)::text FROM ") + invocation +
                                  QStringLiteral(" AS r")
                            : QStringLiteral("SELECT to_json(") + invocation + QStringLiteral(")::text");
    // The database's JSON text goes out as it came.
    const auto rows = db.queryBytes(sql, b.params());
    const QByteArray v = rows.isEmpty() ? QByteArray() : rows.first().value(0);
    return jsonReply(v.isNull() ? QByteArray("null") : v);
}

} // namespace Rpc
