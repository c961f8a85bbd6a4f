#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The small records the certificate screens read from replies: what the document
// reader answers, the fields it extracted, and where a certificate's document is
// stored. Strict: a listed key that is not text fails, and so does a missing or
// null required key; one bad row fails the whole list (read with Decode::rows).
namespace CertificateReplies {

// The answer of the "extract-document" function.
struct ExtractResponse
{
    std::optional<QString> extraction_id;
    std::optional<QString> document_type;

    static ExtractResponse fromJson(const QJsonObject &o);
    // The reply body; anything but a JSON object fails.
    static ExtractResponse fromBytes(const QByteArray &body);
};

// One row of ai_extraction_fields ("field_key,normalized_value,raw_value").
struct ExtractionField
{
    QString field_key;
    std::optional<QString> normalized_value;
    std::optional<QString> raw_value;

    static ExtractionField fromJson(const QJsonObject &o);
};

// The attachments row of a certificate's document ("storage_path,file_name").
struct DocumentFileRow
{
    QString storage_path;
    std::optional<QString> file_name;

    static DocumentFileRow fromJson(const QJsonObject &o);
};

} // namespace CertificateReplies
