#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcorotask.h>

// Files kept in the backend's storage: the one name cleaner of every upload,
// the upload of a file with its `attachments` row, and the download of a stored
// file into the private preview folder for a preview or a saved copy.
namespace StoredFiles {

// An upload's object name: every user-perceived character (a letter with its
// combining marks, an emoji, CR LF) that is not an ASCII letter, digit, ".", "-"
// or "_" becomes one "_"; nothing is dropped, an empty name stays empty.
QString cleanedName(const QString &name);

// A downloaded file's local name: "/" , "\", control characters and a name of
// only "." or ".." become "_", at most 255 bytes of UTF-8 (cut at a character
// boundary, keeping a short extension); "document" when empty.
QString localName(const QString &name);

// What an upload stores and registers.
struct Upload
{
    QString orgId;
    QString userId;
    QString folder;     // "certificates" or "documents"
    QString entityType; // "certificate" or "document"
    QByteArray data;
    QString name; // as the user's file was named
    QString contentType;
    QString premisesId; // the row's farm; empty for none
};

// Stores the bytes at org/<org>/<folder>/<UPPER-CASE UUID>-<cleaned name> in the
// bucket "documents", then inserts the `attachments` row and gives its id. When
// the row is refused, the stored object is removed again (a failed removal is
// logged, without the link) and the row's error is thrown.
QCoro::Task<QString> upload(Upload file);

// The MIME type of a file name by its extension; "application/octet-stream" when unknown.
QString contentTypeOf(const QString &fileName);

// Whether a storage path lies in the organization's document folder, the only
// paths the client ever deletes.
bool isDocumentPath(const QString &orgId, const QString &path);

// Downloads `path` of `bucket` through a signed link into a fresh folder inside
// the private preview folder (owner-only, file 0600) and gives the local file's
// path. A refused download throws the "Couldn't download the document." error
// with its status; no error text ever carries the link.
QCoro::Task<QString> fetch(QString bucket, QString path, QString fileName);

// Copies a downloaded file to the place a person chose ("Save a copy…"). False,
// with nothing left half-written, when the file cannot be read whole, the place
// is a folder or a file this user may not write (it is not replaced behind the
// person's back), or the copy cannot be completed.
bool saveCopy(const QString &from, const QString &to);

// A row's size: "—" without one, "512 B", "1 KB" (rounded down), "1.5 MB".
QString formatBytes(std::optional<qint64> bytes);
// The symbol of a content type: "doc", "photo", "doc.richtext", "tablecells" or "doc.text".
QString documentSymbol(const std::optional<QString> &contentType);

} // namespace StoredFiles
