#pragma once

#include "Database.h"
#include "HttpTypes.h"
#include "Registry.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// storage/v1/object: files kept under DIR/storage/<bucket>/<path>, recorded in
// storage.objects, handed out through HMAC-signed links that expire. Upload,
// sign and remove run as the caller, so the storage policies decide; a download
// through a signed link is checked by its signature and by its signer's access
// as it stands when the link is opened. An upload replaces an
// existing object only when asked (`x-upsert: true`) and allowed to.
// A file received for an upload, kept in the storage folder's `.incoming`
// beside the stored files (so moving it into place is a rename on the same
// file system) until the upload's row is committed; removed when it never is.
class StagedFile
{
public:
    explicit StagedFile(const QString &folder);
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();

    bool write(const char *data, size_t length);
    // Written out whole and closed; false when the disk refused it.
    bool finish();
    qint64 size() const { return m_size; }
    // Moves the file to `target` (replacing what is there); false when it cannot.
    bool placeAt(const QString &target);

private:
    QFile m_file;
    qint64 m_size = 0;
    bool m_failed = false;
    bool m_placed = false;
};

class Storage
{
public:
    // Uploads are staged in a folder of this run's own under `.incoming`, locked
    // while the run lives: at start, the folders of runs that ended (a gateway
    // killed mid-upload) are removed, and those of gateways still running on the
    // same data folder are left alone.
    Storage(QString dataDir, QByteArray secret);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // A new file to receive an upload into.
    std::shared_ptr<StagedFile> stage() const;
    // Records the object; the answer moves `file` into place once the request commits.
    HttpResponse upload(Database &db, const Caller &caller, const QString &bucket, const QString &path,
                        const QString &contentType, std::shared_ptr<StagedFile> file, bool upsert = false) const;
    HttpResponse sign(Database &db, const Caller &caller, const QString &bucket, const QString &path,
                      const QByteArray &body) const;
    HttpResponse download(Database &db, const QString &bucket, const QString &path, const QString &token) const;
    // Removes the objects' rows; the answer removes their files once the request commits.
    HttpResponse remove(Database &db, const Caller &caller, const QString &bucket, const QByteArray &body) const;

    // A clean relative object path, or an error for `..`, `.`, empty segments,
    // absolute paths, backslashes and control characters.
    static QString normalizePath(const QString &path);

    // Whether a stored file of this Content-Type is shown in place (the images,
    // PDFs and plain text the app stores); any other is served as an attachment.
    static bool servedInline(const QByteArray &contentType);

    // The longest name of one path segment, and of a whole path, in UTF-8 bytes.
    static constexpr qsizetype kLongestName = 255;
    static constexpr qsizetype kLongestPath = 1024;

    // A signed link's lifetime when none is asked for, and the longest one given.
    static constexpr qint64 kDefaultLinkSeconds = 3600;
    static constexpr qint64 kLongestLinkSeconds = 7 * 24 * 3600;

private:
    QString filePath(const QString &bucket, const QString &path) const;
    QByteArray signature(const QString &bucket, const QString &path, qint64 expires, const QString &signer) const;
    void checkBucket(const QString &bucket) const;
    // `action`: read, create (also a replacing upload) or delete.
    void checkAccess(const Database &db, const QString &bucket, const QString &path, const QString &action) const;
    bool allowed(const Database &db, const QString &bucket, const QString &path, const QString &action) const;

    QString m_root;
    QByteArray m_secret;
    QString m_incoming; // this run's staging folder
    int m_incomingLock = -1;
};
