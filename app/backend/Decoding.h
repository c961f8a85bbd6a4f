#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>

// A reply that does not have the shape a row type expects. `keyPath` names where
// it went wrong ("[3].planting_date"), `reason` what was wrong there.
class DecodingError : public std::exception
{
public:
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };

    DecodingError(Kind kind, QString keyPath, QString reason);

    Kind kind() const { return m_kind; }
    const QString &keyPath() const { return m_keyPath; }
    const QString &reason() const { return m_reason; }
    // "planting_date: Unparseable date: 01/06/2024"
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // The same error seen from one level further out ("[3]" + ".planting_date").
    DecodingError prefixed(const QString &outer) const;

private:
    Kind m_kind;
    QString m_keyPath;
    QString m_reason;
    QByteArray m_what;
};

// Strict readers for row records: a missing or null required key, or a value of
// the wrong JSON type, throws a DecodingError naming the key. Optional readers
// give std::nullopt for a missing or null key but still refuse a wrong type.
// Integer readers refuse fractions, NaN and values outside the target range.
namespace Decode {

QString string(const QJsonObject &o, const QString &key);
std::optional<QString> optString(const QJsonObject &o, const QString &key);

bool boolean(const QJsonObject &o, const QString &key);
std::optional<bool> optBoolean(const QJsonObject &o, const QString &key);

int integer(const QJsonObject &o, const QString &key);
std::optional<int> optInteger(const QJsonObject &o, const QString &key);
qint64 integer64(const QJsonObject &o, const QString &key);
std::optional<qint64> optInteger64(const QJsonObject &o, const QString &key);

double number(const QJsonObject &o, const QString &key);
std::optional<double> optNumber(const QJsonObject &o, const QString &key);

// Timestamps and calendar dates in the backend's formats (see flexibleDate).
QDateTime date(const QJsonObject &o, const QString &key);
std::optional<QDateTime> optDate(const QJsonObject &o, const QString &key);
// A calendar date (a DATE column, an expiry or planting day): "yyyy-MM-dd" is
// that day in any time zone; a timestamp form gives its day in local time.
std::optional<QDate> optCalendarDate(const QJsonObject &o, const QString &key);

QStringList stringArray(const QJsonObject &o, const QString &key);
std::optional<QStringList> optStringArray(const QJsonObject &o, const QString &key);

// A list of whole numbers; any other element fails with its index in the key path.
QList<qint64> integerArray(const QJsonObject &o, const QString &key);
std::optional<QList<qint64>> optIntegerArray(const QJsonObject &o, const QString &key);
// A list of number lists (outline corners, boundaries).
QList<QList<double>> numberRows(const QJsonObject &o, const QString &key);
std::optional<QList<QList<double>>> optNumberRows(const QJsonObject &o, const QString &key);

// A whole number sent either as a JSON number (a fraction is cut toward zero) or
// as an integer text with an optional sign ("+5", "-3"); anything else, a null
// and a missing key fail with DataCorrupted "Expected Int-compatible value".
qint64 flexibleInt(const QJsonObject &o, const QString &key);
// The same reading for one value; nullopt when it is no count.
std::optional<qint64> flexibleIntValue(const QJsonValue &value);

QJsonObject object(const QJsonObject &o, const QString &key);
std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &key);
QJsonArray array(const QJsonObject &o, const QString &key);
std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &key);

// The value at `key`, present and not null, else KeyNotFound / ValueNotFound.
QJsonValue required(const QJsonObject &o, const QString &key);

// Range-checked conversion of a JSON number to an integer type; nullopt when the
// value is not a finite whole number inside the range.
std::optional<qint64> exactInteger(double value, qint64 min, qint64 max);

// Reads one timestamp or calendar date as the backend writes them, trying in order
//   yyyy-MM-ddTHH:mm:ss.ffffff±hh:mm, ...fffffffff±hh:mm, yyyy-MM-ddTHH:mm:ss±hh:mm, yyyy-MM-dd
// (a bare date is the start of that day in local time). A non-string value is a
// TypeMismatch; an unreadable text is DataCorrupted "Unparseable date: <text>".
QDateTime flexibleDate(const QJsonValue &value, const QString &keyPath = {});
std::optional<QDateTime> parseFlexibleDate(const QString &text);

// Decodes a JSON array of objects into rows with `static T fromJson(const QJsonObject &)`.
// Errors carry the element index in their key path.
template <typename T> QList<T> rows(const QJsonArray &array)
{
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("[%1]").arg(i);
        if (!array.at(i).isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, where, QStringLiteral("expected an object"));
        try {
            out.append(T::fromJson(array.at(i).toObject()));
        } catch (const DecodingError &e) {
            throw e.prefixed(where);
        }
    }
    return out;
}

// Parses `bytes` as a JSON array and decodes every element.
template <typename T> QList<T> rows(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    return rows<T>(doc.array());
}

// Decodes one nested object with T::fromJson, prefixing errors with the key.
template <typename T> T nested(const QJsonObject &o, const QString &key)
{
    const QJsonObject inner = object(o, key);
    try {
        return T::fromJson(inner);
    } catch (const DecodingError &e) {
        throw e.prefixed(key);
    }
}

template <typename T> std::optional<T> optNested(const QJsonObject &o, const QString &key)
{
    const auto inner = optObject(o, key);
    if (!inner)
        return std::nullopt;
    try {
        return T::fromJson(*inner);
    } catch (const DecodingError &e) {
        throw e.prefixed(key);
    }
}

} // namespace Decode

// A row read for its id alone.
struct IdRow
{
    QString id;
    static IdRow fromJson(const QJsonObject &o) { return {Decode::string(o, QStringLiteral("id"))}; }
};

// Writers for encoding: absent optionals are left out of the object.
namespace Encode {
inline void put(QJsonObject &o, const QString &key, const QJsonValue &v)
{
    o.insert(key, v);
}
template <typename T> void putOpt(QJsonObject &o, const QString &key, const std::optional<T> &v)
{
    if (v)
        o.insert(key, QJsonValue(*v));
}
// Timestamps as the backend writes them: UTC, six fraction digits, "+00:00".
QString timestamp(const QDateTime &dt);
// Instants in records written for our own storage, read back by Decode::date.
inline void putOptDate(QJsonObject &o, const QString &key, const std::optional<QDateTime> &v)
{
    if (v)
        o.insert(key, timestamp(*v));
}
inline void putOptStrings(QJsonObject &o, const QString &key, const std::optional<QStringList> &v)
{
    if (v)
        o.insert(key, QJsonArray::fromStringList(*v));
}
// Calendar dates as "yyyy-MM-dd".
QString calendarDate(const QDate &d);
// Calendar dates in records written for our own storage: "yyyy-MM-dd", so the
// day stays the same when the time zone changes before it is read back.
inline void putOptCalendarDate(QJsonObject &o, const QString &key, const std::optional<QDate> &v)
{
    if (v)
        o.insert(key, calendarDate(*v));
}
} // namespace Encode
