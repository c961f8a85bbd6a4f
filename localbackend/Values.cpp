#include "Values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace Values {

LogicalType logicalType(const QString &declaredType)
{
    const QString t = declaredType.trimmed().toUpper();
    if (t.endsWith(QLatin1String("[]")) || t == QLatin1String("JSONB") || t == QLatin1String("JSON"))
        return LogicalType::Json;
    if (t == QLatin1String("BOOLEAN") || t == QLatin1String("BOOL"))
        return LogicalType::Boolean;
    if (t.startsWith(QLatin1String("TIMESTAMP")))
        return LogicalType::Timestamp;
    if (t == QLatin1String("DATE"))
        return LogicalType::Date;
    if (t == QLatin1String("UUID"))
        return LogicalType::Uuid;
    if (t == QLatin1String("INT") || t == QLatin1String("INTEGER") || t == QLatin1String("BIGINT") ||
        t == QLatin1String("SMALLINT") || t == QLatin1String("INT4") || t == QLatin1String("INT8"))
        return LogicalType::Integer;
    if (t == QLatin1String("FLOAT8") || t == QLatin1String("REAL") || t.startsWith(QLatin1String("DOUBLE")) ||
        t == QLatin1String("FLOAT") || t.startsWith(QLatin1String("NUMERIC")) || t == QLatin1String("FLOAT4"))
        return LogicalType::Real;
    return LogicalType::Text;
}

std::optional<QString> normalizeTimestamp(const QString &text)
{
    static const QRegularExpression re(QString::fromUtf8(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    qint64 micros = 0;
    if (m.capturedLength(4) > 0) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        if (!time.isValid())
            return std::nullopt;
        const QString fraction = m.captured(7);
        if (!fraction.isEmpty())
            micros = (fraction + QStringLiteral("000000")).left(6).toLongLong();
    }
    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone.toUpper() != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    QDateTime dt(date, time, Qt::UTC);
    dt = dt.addSecs(-offsetSeconds);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
           QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0')) + QStringLiteral("+00:00");
}

bool isUuid(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(text).hasMatch();
}

QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<QJsonValue> parseJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

std::optional<qint64> exactInteger(double value)
{
    // 2^63 is exact as a double; every double below it converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value < -kLimit || value >= kLimit)
        return std::nullopt;
    const auto whole = static_cast<qint64>(value);
    if (static_cast<double>(whole) != value)
        return std::nullopt;
    return whole;
}

} // namespace Values
