#pragma once

// How the backend client writes URLs and bodies and reads small answers; shared by
// its transport, table, storage and session parts.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace supabase_wire {

// Everything outside the unreserved set is percent-encoded, except the characters
// PostgREST reads as syntax ("in.(a,b)", "lot:plant_lots(id)", "ilike.*x*", "!inner").
// "+", "&", "#", "%" and "=" are always encoded so they reach the server literally.
// Inside a double-quoted value (FilterText::quoted) the syntax characters are data,
// so there everything but the unreserved set is encoded too.
inline QByteArray encodeQueryPart(const QString &text)
{
    QByteArray out;
    QString plain;
    bool inQuotes = false;
    const auto flush = [&] {
        out += QUrl::toPercentEncoding(plain, inQuotes ? QByteArray() : QByteArray("(),.*:!"));
        plain.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < text.size()) {
            plain += c;
            plain += text.at(++i);
            continue;
        }
        if (c == QLatin1Char('"')) {
            flush();
            out += "%22";
            inQuotes = !inQuotes;
            continue;
        }
        plain += c;
    }
    flush();
    return out;
}

inline QByteArray encodePath(const QString &path)
{
    QByteArray out;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(segments.at(i));
    }
    return out;
}

inline QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

inline std::optional<QString> textOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// Parses a whole text as a decimal integer with an optional sign.
inline std::optional<qint64> decimal(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace supabase_wire
