// extract-document: reads a stored certificate or document (its text layer, or
// OCR of a scan or photo) and records the labelled values it finds as an
// ai_extractions row with its ai_extraction_fields, which the add-certificate
// form prefills from. Honest and local: no value is ever guessed.

#include "ApiError.h"
#include "Database.h"
#include "DocumentReader.h"
#include "Registry.h"
#include "Storage.h"

#include <QDir>
#include <QJsonObject>
#include <QUuid>

namespace {

FunctionReply extractDocument(FunctionCall &call)
{
    if (!call.caller)
        return {401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Sign in again to read this document.")}}};
    const FunctionReply missing{
        404, QJsonObject{{QStringLiteral("error"), QStringLiteral("That document could not be found.")}}};
    const QString given = call.body.value(QStringLiteral("attachment_id")).toString();
    const QUuid id = QUuid::fromString(given);
    if (id.isNull() || given.size() != 36)
        return missing;

    // The row as the caller sees it: a document of another organization, or one
    // the caller may not read, is missing.
    std::optional<QJsonObject> row;
    {
        Database &db = call.db();
        Database::Transaction tx(db);
        call.actAsCaller();
        row = db.queryOne(QStringLiteral("SELECT id, organization_id, storage_path, entity_type "
                                         "FROM attachments WHERE id = $1::uuid AND deleted_at IS NULL"),
                          {id.toString(QUuid::WithoutBraces)});
    }
    // Reading may take up to a minute: the connection goes back to the pool
    // meanwhile, and the writes below take one again.
    call.releaseDatabase();
    if (!row)
        return missing;

    const QString entityType = row->value(QStringLiteral("entity_type")).toString();
    const QString bucket = entityType == QLatin1String("certificate") || entityType == QLatin1String("document")
                               ? QStringLiteral("documents")
                               : QStringLiteral("photos");
    QString path;
    try {
        path = Storage::normalizePath(row->value(QStringLiteral("storage_path")).toString());
    } catch (const ApiError &) {
        return missing;
    }
    const QString file = QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/") + bucket + u'/' + path);

    // The programs run outside any transaction and without a connection: a slow
    // scan holds no lock and keeps no one waiting for the database.
    std::optional<QString> text;
    try {
        text = DocumentReader::readText(file);
    } catch (const DocumentReader::Unreadable &unreadable) {
        // Nothing is recorded for a file that is itself at fault: the form is
        // not prefilled from an empty reading as if the document said nothing.
        return {422, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(unreadable.what())}}};
    }
    const DocumentReader::Findings found = DocumentReader::find(text.value_or(QString()));

    Database &db = call.db();
    Database::Transaction tx(db);
    const QString orgId = row->value(QStringLiteral("organization_id")).toString();
    const QString extractionId =
        db.scalar(QStringLiteral("INSERT INTO ai_extractions (organization_id, attachment_id, document_type) "
                                 "VALUES ($1::uuid, $2::uuid, NULLIF($3, '')) RETURNING id::text"),
                  {orgId, row->value(QStringLiteral("id")).toString(), found.documentType})
            .toString();
    for (const DocumentReader::Field &f : found.fields) {
        db.exec(QStringLiteral("INSERT INTO ai_extraction_fields (organization_id, extraction_id, field_key, "
                               "normalized_value, raw_value) VALUES ($1::uuid, $2::uuid, $3, $4, $5)"),
                {orgId, extractionId, f.key, f.normalized, f.raw});
    }
    tx.commit();

    QJsonObject reply{{QStringLiteral("extraction_id"), extractionId}};
    if (!found.documentType.isEmpty())
        reply.insert(QStringLiteral("document_type"), found.documentType);
    return {200, reply};
}

} // namespace

void registerDocuments(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("extract-document"), &extractDocument);
}
