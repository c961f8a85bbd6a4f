#include "Decoding.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <cmath>
#include <limits>

DecodingError::DecodingError(Kind kind, QString keyPath, QString reason)
    : m_kind(kind), m_keyPath(std::move(keyPath)), m_reason(std::move(reason)), m_what(description().toUtf8())
{
}

QString DecodingError::description() const
{
    return m_keyPath.isEmpty() ? m_reason : m_keyPath + QStringLiteral(": ") + m_reason;
}

DecodingError DecodingError::prefixed(const QString &outer) const
{
    QString path = outer;
    if (!m_keyPath.isEmpty())
        path += m_keyPath.startsWith(u'[') ? m_keyPath : QStringLiteral(".") + m_keyPath;
    return DecodingError(m_kind, path, m_reason);
}

namespace {

using Kind = DecodingError::Kind;

QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void mismatch(const QString &key, const QString &expected, const QJsonValue &v)
{
    throw DecodingError(Kind::TypeMismatch, key, QStringLiteral("expected %1, found %2").arg(expected, typeName(v)));
}

// nullopt for a missing or null key.
std::optional<QJsonValue> present(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

template <typename T>
T need(const QJsonObject &o, const QString &key, std::optional<T> (*opt)(const QJsonObject &, const QString &))
{
    if (!o.contains(key))
        throw DecodingError(Kind::KeyNotFound, key, QStringLiteral("required key is missing"));
    auto v = opt(o, key);
    if (!v)
        throw DecodingError(Kind::ValueNotFound, key, QStringLiteral("required value is null"));
    return *v;
}

std::optional<qint64> readInteger(const QJsonObject &o, const QString &key, qint64 min, qint64 max)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isDouble())
        mismatch(key, QStringLiteral("a whole number"), *v);
    // A whole number in the text is kept as a 64-bit integer; read through a
    // double it would round past 2^53.
    std::optional<qint64> n;
    if (const QVariant exact = v->toVariant(); exact.typeId() == QMetaType::LongLong) {
        if (exact.toLongLong() >= min && exact.toLongLong() <= max)
            n = exact.toLongLong();
    } else {
        n = Decode::exactInteger(v->toDouble(), min, max);
    }
    if (!n)
        throw DecodingError(Kind::DataCorrupted, key,
                            QStringLiteral("number %1 is not a whole number in range").arg(v->toDouble()));
    return n;
}

} // namespace

namespace Decode {

QJsonValue required(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        throw DecodingError(Kind::KeyNotFound, key, QStringLiteral("required key is missing"));
    if (it->isNull() || it->isUndefined())
        throw DecodingError(Kind::ValueNotFound, key, QStringLiteral("required value is null"));
    return *it;
}

std::optional<qint64> exactInteger(double value, qint64 min, qint64 max)
{
    if (!std::isfinite(value) || std::trunc(value) != value)
        return std::nullopt;
    // Compare in double space before converting: a cast of an out-of-range double is undefined.
    if (value < static_cast<double>(min) || value >= std::ldexp(1.0, 63) || value > static_cast<double>(max))
        return std::nullopt;
    return static_cast<qint64>(value);
}

std::optional<QString> optString(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isString())
        mismatch(key, QStringLiteral("a string"), *v);
    return v->toString();
}
QString string(const QJsonObject &o, const QString &key)
{
    return need<QString>(o, key, &optString);
}

std::optional<bool> optBoolean(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isBool())
        mismatch(key, QStringLiteral("a boolean"), *v);
    return v->toBool();
}
bool boolean(const QJsonObject &o, const QString &key)
{
    return need<bool>(o, key, &optBoolean);
}

std::optional<int> optInteger(const QJsonObject &o, const QString &key)
{
    const auto v = readInteger(o, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!v)
        return std::nullopt;
    return static_cast<int>(*v);
}
int integer(const QJsonObject &o, const QString &key)
{
    return need<int>(o, key, &optInteger);
}

std::optional<qint64> optInteger64(const QJsonObject &o, const QString &key)
{
    return readInteger(o, key, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}
qint64 integer64(const QJsonObject &o, const QString &key)
{
    return need<qint64>(o, key, &optInteger64);
}

std::optional<double> optNumber(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isDouble())
        mismatch(key, QStringLiteral("a number"), *v);
    return v->toDouble();
}
double number(const QJsonObject &o, const QString &key)
{
    return need<double>(o, key, &optNumber);
}

std::optional<QDateTime> optDate(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    return flexibleDate(*v, key);
}
QDateTime date(const QJsonObject &o, const QString &key)
{
    return need<QDateTime>(o, key, &optDate);
}
std::optional<QDate> optCalendarDate(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    // A bare date reads as the start of that day in local time, whose date is the day itself.
    return flexibleDate(*v, key).date();
}

std::optional<QStringList> optStringArray(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isArray())
        mismatch(key, QStringLiteral("an array of strings"), *v);
    QStringList out;
    const QJsonArray a = v->toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i).isString())
            mismatch(QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("a string"), a.at(i));
        out.append(a.at(i).toString());
    }
    return out;
}
QStringList stringArray(const QJsonObject &o, const QString &key)
{
    return need<QStringList>(o, key, &optStringArray);
}

std::optional<QList<qint64>> optIntegerArray(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isArray())
        mismatch(key, QStringLiteral("an array of whole numbers"), *v);
    QList<qint64> out;
    const QJsonArray a = v->toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!a.at(i).isDouble())
            mismatch(where, QStringLiteral("a whole number"), a.at(i));
        const auto n =
            exactInteger(a.at(i).toDouble(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        if (!n)
            throw DecodingError(Kind::DataCorrupted, where,
                                QStringLiteral("number %1 is not a whole number in range").arg(a.at(i).toDouble()));
        out.append(*n);
    }
    return out;
}
QList<qint64> integerArray(const QJsonObject &o, const QString &key)
{
    return need<QList<qint64>>(o, key, &optIntegerArray);
}

std::optional<QList<QList<double>>> optNumberRows(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isArray())
        mismatch(key, QStringLiteral("an array of number arrays"), *v);
    QList<QList<double>> out;
    const QJsonArray rows = v->toArray();
    out.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!rows.at(i).isArray())
            mismatch(where, QStringLiteral("an array of numbers"), rows.at(i));
        const QJsonArray row = rows.at(i).toArray();
        QList<double> numbers;
        numbers.reserve(row.size());
        for (qsizetype j = 0; j < row.size(); ++j) {
            if (!row.at(j).isDouble())
                mismatch(QStringLiteral("%1[%2]").arg(where).arg(j), QStringLiteral("a number"), row.at(j));
            numbers.append(row.at(j).toDouble());
        }
        out.append(numbers);
    }
    return out;
}
QList<QList<double>> numberRows(const QJsonObject &o, const QString &key)
{
    return need<QList<QList<double>>>(o, key, &optNumberRows);
}

std::optional<qint64> flexibleIntValue(const QJsonValue &value)
{
    constexpr qint64 lo = std::numeric_limits<qint64>::min();
    constexpr qint64 hi = std::numeric_limits<qint64>::max();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (const auto n = exactInteger(d, lo, hi))
            return n;
        // Cut toward zero; a value beyond the 64-bit range (or not finite) is no count.
        if (!std::isfinite(d))
            return std::nullopt;
        return exactInteger(std::trunc(d), lo, hi);
    }
    if (value.isString()) {
        // Anchored as a whole: "$" alone would let a trailing line break through.
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

qint64 flexibleInt(const QJsonObject &o, const QString &key)
{
    if (const auto n = flexibleIntValue(o.value(key)))
        return *n;
    throw DecodingError(Kind::DataCorrupted, key, QStringLiteral("Expected Int-compatible value"));
}

std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isObject())
        mismatch(key, QStringLiteral("an object"), *v);
    return v->toObject();
}
QJsonObject object(const QJsonObject &o, const QString &key)
{
    return need<QJsonObject>(o, key, &optObject);
}

std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &key)
{
    const auto v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->isArray())
        mismatch(key, QStringLiteral("an array"), *v);
    return v->toArray();
}
QJsonArray array(const QJsonObject &o, const QString &key)
{
    return need<QJsonArray>(o, key, &optArray);
}

std::optional<QDateTime> parseFlexibleDate(const QString &text)
{
    // Offsets are written "+hh:mm" (never "Z") in the backend's timestamp forms.
    static const QRegularExpression stamp(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{6}|\d{9}))?([+-])(\d{2}):(\d{2})$)"));
    static const QRegularExpression day(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));

    if (const auto m = stamp.match(text); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const int msec = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).toInt();
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (!d.isValid() || !t.isValid() || hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = m.captured(8) == QLatin1String("-") ? -1 : 1;
        return QDateTime(d, t, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60)).toLocalTime();
    }
    if (const auto m = day.match(text); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!d.isValid())
            return std::nullopt;
        return d.startOfDay();
    }
    return std::nullopt;
}

QDateTime flexibleDate(const QJsonValue &value, const QString &keyPath)
{
    if (!value.isString())
        mismatch(keyPath, QStringLiteral("a date string"), value);
    const QString text = value.toString();
    if (auto d = parseFlexibleDate(text))
        return *d;
    throw DecodingError(Kind::DataCorrupted, keyPath, QStringLiteral("Unparseable date: ") + text);
}

} // namespace Decode

namespace Encode {

QString timestamp(const QDateTime &dt)
{
    const QDateTime utc = dt.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString calendarDate(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace Encode
