#include "PgValues.h"

#include "ApiError.h"
#include "Values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

// Type oids of the built-in types results are typed by (pg_type.h).
enum Oid : unsigned {
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    OidType = 26,
    Json = 114,
    Float4 = 700,
    Float8 = 701,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700,
    Jsonb = 3802,
    JsonArray = 199,
    BoolArray = 1000,
    Int2Array = 1005,
    Int4Array = 1007,
    TextArray = 1009,
    VarcharArray = 1015,
    Int8Array = 1016,
    Float4Array = 1021,
    Float8Array = 1022,
    TimestampArray = 1115,
    DateArray = 1182,
    TimestampTzArray = 1185,
    NumericArray = 1231,
    UuidArray = 2951,
    JsonbArray = 3807,
};

// The element type of an array type, or 0 when `oid` is no array we type.
unsigned elementType(unsigned oid)
{
    switch (oid) {
    case JsonArray:
        return Json;
    case BoolArray:
        return Bool;
    case Int2Array:
        return Int2;
    case Int4Array:
        return Int4;
    case Int8Array:
        return Int8;
    case Float4Array:
        return Float4;
    case Float8Array:
        return Float8;
    case NumericArray:
        return Numeric;
    case TimestampArray:
        return Timestamp;
    case TimestampTzArray:
        return TimestampTz;
    case DateArray:
        return Date;
    case JsonbArray:
        return Jsonb;
    case TextArray:
    case VarcharArray:
    case UuidArray:
        return 25;
    default:
        return 0;
    }
}

QJsonValue scalarJson(unsigned type, const QString &text)
{
    switch (type) {
    case Bool:
        return text == QLatin1String("t") || text == QLatin1String("true");
    case Int2:
    case Int4:
    case Int8:
    case OidType:
        return QJsonValue(text.toLongLong());
    case Float4:
    case Float8:
    case Numeric: {
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d) ? QJsonValue(d) : QJsonValue();
    }
    case Json:
    case Jsonb:
        return Values::parseJson(text).value_or(QJsonValue(text));
    case TimestampTz:
        return Values::normalizeTimestamp(text).value_or(text);
    case Timestamp:
        return QString(text).replace(QLatin1Char(' '), QLatin1Char('T'));
    default:
        return text;
    }
}

// PostgreSQL's array text form ({a,"b c",NULL,{1,2}}) as a JSON array.
class ArrayParser
{
public:
    ArrayParser(const QString &text, unsigned elementType) : m_text(text), m_type(elementType) {}

    QJsonValue parse()
    {
        // A lower bound other than 1 is written in front: "[0:1]={...}".
        if (m_text.startsWith(QLatin1Char('['))) {
            const qsizetype eq = m_text.indexOf(QLatin1Char('='));
            m_pos = eq < 0 ? m_text.size() : eq + 1;
        }
        if (m_pos >= m_text.size() || m_text.at(m_pos) != QLatin1Char('{'))
            return QJsonValue(m_text);
        return array();
    }

private:
    QJsonArray array()
    {
        QJsonArray out;
        ++m_pos; // '{'
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('}')) {
            ++m_pos;
            return out;
        }
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('{')) {
                out.append(array());
            } else if (c == QLatin1Char('"')) {
                out.append(scalarJson(m_type, quoted()));
            } else {
                const qsizetype start = m_pos;
                while (m_pos < m_text.size() && m_text.at(m_pos) != QLatin1Char(',') &&
                       m_text.at(m_pos) != QLatin1Char('}'))
                    ++m_pos;
                const QString item = m_text.mid(start, m_pos - start);
                out.append(item == QLatin1String("NULL") ? QJsonValue() : scalarJson(m_type, item));
            }
            if (m_pos >= m_text.size())
                break;
            if (m_text.at(m_pos) == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            ++m_pos; // '}'
            break;
        }
        return out;
    }

    QString quoted()
    {
        QString out;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('\\') && m_pos < m_text.size())
                out.append(m_text.at(m_pos++));
            else if (c == QLatin1Char('"'))
                break;
            else
                out.append(c);
        }
        return out;
    }

    const QString &m_text;
    unsigned m_type;
    qsizetype m_pos = 0;
};

QString arrayElement(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    QString s = v.toString();
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString numberText(double d)
{
    if (const auto whole = Values::exactInteger(d))
        return QString::number(*whole);
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(d, 'g', 17);
}

} // namespace

namespace PgValues {

QJsonValue valueJson(unsigned type, const QString &text)
{
    if (const unsigned element = elementType(type))
        return ArrayParser(text, element).parse();
    return scalarJson(type, text);
}

QVariant valueVariant(unsigned type, const char *raw, int length)
{
    if (type == Bytea) {
        const QByteArray escaped(raw, length);
        return QByteArray::fromHex(escaped.startsWith("\\x") ? escaped.mid(2) : escaped);
    }
    const QString text = QString::fromUtf8(raw, length);
    switch (type) {
    case Bool:
        return text == QLatin1String("t");
    case Int2:
    case Int4:
    case Int8:
    case OidType:
        return QVariant::fromValue<qlonglong>(text.toLongLong());
    case Float4:
    case Float8:
    case Numeric:
        return text.toDouble();
    case Json:
    case Jsonb:
        return text;
    default:
        break;
    }
    if (elementType(type))
        return Values::jsonText(valueJson(type, text));
    return scalarJson(type, text).toVariant();
}

Param toParam(const QVariant &value)
{
    Param p;
    if (!value.isValid() || value.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        p.bytes = value.toBool() ? "true" : "false";
        return p;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        p.bytes = value.toString().toUtf8();
        return p;
    case QMetaType::Double:
    case QMetaType::Float:
        p.bytes = numberText(value.toDouble()).toUtf8();
        return p;
    case QMetaType::QByteArray:
        p.binary = true;
        p.bytes = value.toByteArray();
        return p;
    case QMetaType::QDateTime:
        p.bytes = value.toDateTime().toUTC().toString(Qt::ISODateWithMs).toUtf8();
        return p;
    case QMetaType::QDate:
        p.bytes = value.toDate().toString(Qt::ISODate).toUtf8();
        return p;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &v : value.toList())
            items.append(arrayElement(v));
        p.bytes = (QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
        return p;
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonDocument: {
        const QJsonValue json = value.typeId() == QMetaType::QJsonDocument
                                    ? (value.toJsonDocument().isArray() ? QJsonValue(value.toJsonDocument().array())
                                                                        : QJsonValue(value.toJsonDocument().object()))
                                    : value.toJsonValue();
        if (json.isNull() || json.isUndefined())
            p.null = true;
        else if (json.isBool())
            p.bytes = json.toBool() ? "true" : "false";
        else if (json.isDouble())
            p.bytes = numberText(json.toDouble()).toUtf8();
        else if (json.isString())
            p.bytes = json.toString().toUtf8();
        else
            p.bytes = Values::jsonText(json).toUtf8();
        return p;
    }
    default:
        p.bytes = value.toString().toUtf8();
        return p;
    }
}

Bound::Bound(const std::vector<Param> &bound)
    : values(bound.size()), lengths(bound.size()), formats(bound.size()), types(bound.size())
{
    for (size_t i = 0; i < bound.size(); ++i) {
        values[i] = bound[i].null ? nullptr : bound[i].bytes.constData();
        lengths[i] = int(bound[i].bytes.size());
        formats[i] = bound[i].binary ? 1 : 0;
        types[i] = bound[i].binary ? unsigned(Bytea) : 0;
    }
}

} // namespace PgValues

namespace {

QString field(const PGresult *res, int code)
{
    const char *v = PQresultErrorField(res, code);
    return v ? QString::fromUtf8(v) : QString();
}

// The HTTP status of a failed statement by its SQLSTATE, as the hosted REST
// layer answers it. Anything not the caller's doing is a 500 whose text stays in
// the log.
ApiError errorFor(const QString &state, const QString &message, const QString &detail, const QString &hint)
{
    const QString cls = state.left(2);
    if (state == QLatin1String("42501"))
        return ApiError::postgres(403, state, message, detail, hint);
    // The token check refused the caller (auth.caller_claims).
    if (state == QLatin1String("28000"))
        return ApiError::postgres(401, QStringLiteral("PGRST301"), message);
    if (state == QLatin1String("23505") || state == QLatin1String("23503"))
        return ApiError::postgres(409, state, message, detail, hint);
    // A request's own doing once its identifiers are checked: an operator its
    // column's type lacks (like on a uuid), a mismatched type, an on_conflict
    // naming no unique key, writing a generated column, an input past a limit.
    static const QStringList requestFaults{QStringLiteral("42883"), QStringLiteral("42804"), QStringLiteral("42P10"),
                                           QStringLiteral("428C9"), QStringLiteral("42P18"), QStringLiteral("54000")};
    if (cls == QLatin1String("23") || cls == QLatin1String("22") || cls == QLatin1String("P0") ||
        requestFaults.contains(state))
        return ApiError::postgres(400, state, message, detail, hint);
    if (state == QLatin1String("57014"))
        return ApiError::postgres(503, state, QStringLiteral("canceling statement due to statement timeout"), {},
                                  QStringLiteral("Narrow the request with filters or a smaller limit."));
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03") ||
        cls == QLatin1String("53") || cls == QLatin1String("08") || state == QLatin1String("57P01"))
        return ApiError::postgres(503, state, QStringLiteral("the database is busy, try again"));
    return ApiError::internal(
        QStringLiteral("database error %1: %2").arg(state.isEmpty() ? QStringLiteral("?") : state, message));
}

} // namespace

namespace PgValues {

[[noreturn]] void throwResult(const PGresult *res, pg_conn *conn)
{
    QString state = res ? field(res, PG_DIAG_SQLSTATE) : QString();
    QString message = res ? field(res, PG_DIAG_MESSAGE_PRIMARY) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (state.isEmpty() && PQstatus(conn) != CONNECTION_OK)
        state = QStringLiteral("08006");
    throw errorFor(state, message, res ? field(res, PG_DIAG_MESSAGE_DETAIL) : QString(),
                   res ? field(res, PG_DIAG_MESSAGE_HINT) : QString());
}

} // namespace PgValues
