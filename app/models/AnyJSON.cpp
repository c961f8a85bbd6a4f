#include "AnyJSON.h"

#include "ReadableLabel.h"
#include "backend/Decoding.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <limits>

namespace {

// Integers parsed from JSON text may be held exactly as 64-bit values; the model
// promises doubles, so every number is rebuilt from its double.
QJsonValue normalised(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return QJsonValue(v.toDouble());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue &e : v.toArray())
            out.append(normalised(e));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            out.insert(it.key(), normalised(it.value()));
        return out;
    }
    case QJsonValue::Undefined:
        return QJsonValue(QJsonValue::Null);
    default:
        return v;
    }
}

} // namespace

AnyJSON AnyJSON::fromJson(const QJsonValue &value)
{
    return AnyJSON(normalised(value));
}

AnyJSONObject AnyJSON::objectFromJson(const QJsonObject &object)
{
    AnyJSONObject out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        out.insert(it.key(), fromJson(it.value()));
    return out;
}

QJsonObject AnyJSON::objectToJson(const AnyJSONObject &object)
{
    QJsonObject out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        out.insert(it.key(), it.value().toJson());
    return out;
}

AnyJSON::Kind AnyJSON::kind() const
{
    switch (m_value.type()) {
    case QJsonValue::String:
        return Kind::String;
    case QJsonValue::Double:
        return Kind::Number;
    case QJsonValue::Bool:
        return Kind::Bool;
    case QJsonValue::Array:
        return Kind::Array;
    case QJsonValue::Object:
        return Kind::Object;
    default:
        return Kind::Null;
    }
}

std::optional<double> AnyJSON::numberValue() const
{
    if (kind() != Kind::Number)
        return std::nullopt;
    return m_value.toDouble();
}

QList<AnyJSON> AnyJSON::elements() const
{
    QList<AnyJSON> out;
    if (kind() != Kind::Array)
        return out;
    const QJsonArray a = m_value.toArray();
    out.reserve(a.size());
    for (const QJsonValue &e : a)
        out.append(AnyJSON(e));
    return out;
}

AnyJSONObject AnyJSON::members() const
{
    if (kind() != Kind::Object)
        return {};
    AnyJSONObject out;
    const QJsonObject o = m_value.toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        out.insert(it.key(), AnyJSON(it.value()));
    return out;
}

QString AnyJSON::numberText(double value)
{
    if (const auto n =
            Decode::exactInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
        return QString::number(*n);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString AnyJSON::description() const
{
    switch (kind()) {
    case Kind::String:
        return m_value.toString();
    case Kind::Number:
        return numberText(m_value.toDouble());
    case Kind::Bool:
        return m_value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case Kind::Array: {
        QStringList parts;
        for (const AnyJSON &e : elements())
            parts.append(e.description());
        return parts.join(QStringLiteral(", "));
    }
    case Kind::Object:
        return QStringLiteral("\u2026");
    case Kind::Null:
        break;
    }
    return QStringLiteral("\u2014 missing \u2014");
}

QString AnyJSON::displayValue() const
{
    switch (kind()) {
    case Kind::String:
        return readableLabel(m_value.toString());
    case Kind::Bool:
        return m_value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    default:
        return description();
    }
}

std::optional<QString> AnyJSON::stringValue() const
{
    if (kind() != Kind::String)
        return std::nullopt;
    const QString t = m_value.toString().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QStringList AnyJSON::stringArray() const
{
    QStringList out;
    for (const AnyJSON &e : elements()) {
        const QString t = e.description().trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}
