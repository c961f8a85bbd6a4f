#include "TagReplies.h"

#include "backend/Decoding.h"
#include "backend/UserFacingError.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<QHash<QString, int>> decodeTagCounts(const QByteArray &body, const QStringList &names)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    QHash<QString, int> out;
    for (const QString &name : names) {
        const QJsonValue v = doc.object().value(name);
        if (!v.isDouble() || v.toDouble() != double(v.toInteger()))
            return std::nullopt;
        out.insert(name, int(v.toInteger()));
    }
    return out;
}

QString unexpectedReplyMessage()
{
    return UserFacingError::message(std::make_exception_ptr(
        DecodingError(DecodingError::Kind::DataCorrupted, {}, QStringLiteral("not the expected counts"))));
}
