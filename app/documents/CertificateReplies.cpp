#include "CertificateReplies.h"

#include "backend/Decoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace CertificateReplies {

ExtractResponse ExtractResponse::fromJson(const QJsonObject &o)
{
    return {Decode::optString(o, QStringLiteral("extraction_id")),
            Decode::optString(o, QStringLiteral("document_type"))};
}

ExtractResponse ExtractResponse::fromBytes(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
    return fromJson(doc.object());
}

ExtractionField ExtractionField::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("field_key")), Decode::optString(o, QStringLiteral("normalized_value")),
            Decode::optString(o, QStringLiteral("raw_value"))};
}

DocumentFileRow DocumentFileRow::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("storage_path")), Decode::optString(o, QStringLiteral("file_name"))};
}

} // namespace CertificateReplies
