#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class AnyJSON;
// A JSON object whose members are free-form (queue payloads, audit snapshots, history details).
using AnyJSONObject = QMap<QString, AnyJSON>;

// One JSON value of a shape the app does not fix in advance. Every number is held
// as a double, whole or not; an object keeps all members, null ones included.
class AnyJSON
{
public:
    enum class Kind { String, Number, Bool, Array, Object, Null };

    AnyJSON() = default; // null
    static AnyJSON fromJson(const QJsonValue &value);
    QJsonValue toJson() const { return m_value; }

    // Decodes every member of a JSON object.
    static AnyJSONObject objectFromJson(const QJsonObject &object);
    static QJsonObject objectToJson(const AnyJSONObject &object);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    std::optional<double> numberValue() const;
    QList<AnyJSON> elements() const; // empty unless an array
    AnyJSONObject members() const;   // empty unless an object

    // General text: strings as they are, numbers as number text, "yes"/"no",
    // arrays joined with ", ", objects "…", null "— missing —".
    QString description() const;
    // Text of a scalar for a label-and-value row: readable label of a string,
    // number text, "Yes"/"No". Arrays, objects and null give their description.
    QString displayValue() const;
    // A string trimmed of white space and line breaks, when something is left.
    std::optional<QString> stringValue() const;
    // The trimmed, non-empty descriptions of the elements of an array.
    QStringList stringArray() const;

    // An integer text when the number is whole and inside the signed 64-bit range
    // (3.0 -> "3", -0 -> "0"), otherwise the shortest text that reads back as the same double.
    static QString numberText(double value);

    bool operator==(const AnyJSON &other) const { return m_value == other.m_value; }

private:
    explicit AnyJSON(QJsonValue v) : m_value(std::move(v)) {}
    QJsonValue m_value{QJsonValue::Null};
};
