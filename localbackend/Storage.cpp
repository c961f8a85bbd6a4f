#include "Storage.h"

#include "ApiError.h"
#include "FailureLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

ApiError storageError(int status, const QString &error, const QString &message)
{
    return ApiError(status, {{QStringLiteral("statusCode"), QString::number(status)},
                             {QStringLiteral("error"), error},
                             {QStringLiteral("message"), message}});
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

ApiError refusedByPolicy()
{
    return storageError(403, QStringLiteral("Unauthorized"),
                        QStringLiteral("new row violates row-level security policy"));
}

// The database's refusals in the storage error shape.
template <typename Work> auto translated(Work &&work)
{
    try {
        return work();
    } catch (const ApiError &e) {
        const QString code = e.body().value(QStringLiteral("code")).toString();
        if (code == QLatin1String("42501"))
            throw refusedByPolicy();
        if (code == QLatin1String("23505"))
            throw storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
        throw;
    }
}

HttpResponse jsonResponse(int status, const QJsonValue &value)
{
    HttpResponse r;
    r.status = status;
    r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return r;
}

} // namespace

bool Storage::servedInline(const QByteArray &contentType)
{
    static const QList<QByteArray> kinds{"image/jpeg", "image/png",       "image/gif", "image/webp",
                                         "image/heic", "application/pdf", "text/plain"};
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return kinds.contains(type);
}

StagedFile::StagedFile(const QString &folder)
    : m_file(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QDir().mkpath(folder);
    m_failed = !m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

StagedFile::~StagedFile()
{
    if (!m_placed)
        m_file.remove();
}

bool StagedFile::write(const char *data, size_t length)
{
    m_failed = m_failed || m_file.write(data, qint64(length)) != qint64(length);
    m_size += qint64(length);
    return !m_failed;
}

bool StagedFile::finish()
{
    if (m_file.isOpen()) {
        m_failed = m_failed || !m_file.flush();
        m_file.close();
    }
    return !m_failed;
}

bool StagedFile::placeAt(const QString &target)
{
    finish();
    QDir().mkpath(QFileInfo(target).absolutePath());
    // rename(2) replaces the target at once: a reader sees the old file or the new one.
    m_placed = !m_failed && std::rename(QFile::encodeName(m_file.fileName()).constData(),
                                        QFile::encodeName(target).constData()) == 0;
    return m_placed;
}

std::shared_ptr<StagedFile> Storage::stage() const
{
    return std::make_shared<StagedFile>(m_incoming);
}

namespace {

// A run's staging lock: held (flock) for as long as the run lives, and let go by
// the system however the run ends.
int lockFolder(const QString &folder, bool wait)
{
    const int fd =
        ::open(QFile::encodeName(folder + QStringLiteral("/.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

Storage::Storage(QString dataDir, QByteArray secret)
    : m_root(QDir(dataDir).absoluteFilePath(QStringLiteral("storage"))), m_secret(std::move(secret))
{
    const QString incoming = m_root + QStringLiteral("/.incoming");
    m_incoming = incoming + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(m_incoming);
    m_incomingLock = lockFolder(m_incoming, true);
    // What runs that ended left there are parts of uploads cut short (a gateway
    // killed mid-upload): none of them can ever be committed.
    const QFileInfoList entries =
        QDir(incoming).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir()) {
            QFile::remove(entry.absoluteFilePath());
        } else if (entry.absoluteFilePath() != m_incoming) {
            const int lock = lockFolder(entry.absoluteFilePath(), false);
            if (lock >= 0) {
                QDir(entry.absoluteFilePath()).removeRecursively();
                ::close(lock);
            }
        }
    }
}

Storage::~Storage()
{
    QDir(m_incoming).removeRecursively();
    if (m_incomingLock >= 0)
        ::close(m_incomingLock);
}

QString Storage::normalizePath(const QString &path)
{
    auto bad = [&]() {
        return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: ") + path);
    };
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        throw bad();
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw bad();
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            throw bad();
    // The file system's own limits, as a refusal rather than a failed write.
    if (path.toUtf8().size() > kLongestPath || std::any_of(segments.begin(), segments.end(), [](const QString &s) {
            return s.toUtf8().size() > kLongestName;
        }))
        throw storageError(
            400, QStringLiteral("InvalidKey"),
            QStringLiteral("The file name is too long. Use a name of at most %1 bytes.").arg(kLongestName));
    return segments.join(QLatin1Char('/'));
}

void Storage::checkBucket(const QString &bucket) const
{
    static const QStringList buckets{QStringLiteral("documents"), QStringLiteral("photos"),
                                     QStringLiteral("site-plans")};
    if (!buckets.contains(bucket))
        throw storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
}

void Storage::checkAccess(const Database &db, const QString &bucket, const QString &path, const QString &action) const
{
    // The rule behind the storage policies (the organization's folder, then the
    // permission on the farm of the rows that name the file); asked first so that
    // a refusal reads as one, rather than as a missing object.
    if (!allowed(db, bucket, path, action))
        throw refusedByPolicy();
}

bool Storage::allowed(const Database &db, const QString &bucket, const QString &path, const QString &action) const
{
    return db.scalar(QStringLiteral("SELECT public.tl_object_allowed($1, $2, $3)"), {bucket, path, action}).toBool();
}

QString Storage::filePath(const QString &bucket, const QString &path) const
{
    return m_root + QLatin1Char('/') + bucket + QLatin1Char('/') + path;
}

QByteArray Storage::signature(const QString &bucket, const QString &path, qint64 expires, const QString &signer) const
{
    const QByteArray message =
        bucket.toUtf8() + '\n' + path.toUtf8() + '\n' + QByteArray::number(expires) + '\n' + signer.toLatin1();
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(m_secret.constData()), m_secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    return mac;
}

HttpResponse Storage::upload(Database &db, const Caller &caller, const QString &bucket, const QString &rawPath,
                             const QString &contentType, std::shared_ptr<StagedFile> file, bool upsert) const
{
    checkBucket(bucket);
    const QString path = normalizePath(rawPath);
    checkAccess(db, bucket, path, QStringLiteral("create"));
    if (!file->finish())
        throw storageError(500, QStringLiteral("InternalError"), QStringLiteral("The file could not be stored"));
    const QString type = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
    const QJsonObject metadata{{QStringLiteral("mimetype"), type}, {QStringLiteral("size"), file->size()}};
    const QJsonValue inserted = translated([&] {
        return db.scalar(
            QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, metadata) "
                           "VALUES ($1, $2, $3::uuid, $4::jsonb) ON CONFLICT (bucket_id, name) DO ") +
                (upsert ? QStringLiteral("UPDATE SET metadata = EXCLUDED.metadata, updated_at = now() ")
                        : QStringLiteral("NOTHING ")) +
                QStringLiteral("RETURNING id"),
            {bucket, path, caller.userId, QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact))});
    });
    if (!inserted.isString())
        throw storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
    HttpResponse response = jsonResponse(200, QJsonObject{{QStringLiteral("Key"), bucket + QLatin1Char('/') + path}});
    // Into place only once the row is kept: a request that fails after this
    // point, its commit included, leaves the stored file as its row says.
    response.afterCommit.push_back([target = filePath(bucket, path), file, bucket, path] {
        if (!file->placeAt(target))
            FailureLog::write(QStringLiteral("storage place"),
                              QStringLiteral("the upload of %1/%2 was committed but could not be moved into place")
                                  .arg(bucket, path));
    });
    return response;
}

HttpResponse Storage::sign(Database &db, const Caller &caller, const QString &bucket, const QString &rawPath,
                           const QByteArray &body) const
{
    checkBucket(bucket);
    const QString path = normalizePath(rawPath);
    checkAccess(db, bucket, path, QStringLiteral("read"));
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QJsonValue expiresIn = request.value(QStringLiteral("expiresIn"));
    if (request.contains(QStringLiteral("expiresIn")) && (!expiresIn.isDouble() || expiresIn.toDouble() <= 0))
        throw storageError(400, QStringLiteral("InvalidRequest"),
                           QStringLiteral("expiresIn must be a positive number"));
    if (db.query(QStringLiteral("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2"), {bucket, path})
            .isEmpty())
        throw storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    // A link works without a session, so it is short-lived: an hour unless asked
    // for longer, a week at most. It names who signed it, and is served only
    // while they may still read the file.
    const double lifetime = request.contains(QStringLiteral("expiresIn"))
                                ? std::min(expiresIn.toDouble(), double(kLongestLinkSeconds))
                                : double(kDefaultLinkSeconds);
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + static_cast<qint64>(std::max(1.0, lifetime));
    const QByteArray token = QByteArray::number(expires) + '.' + caller.userId.toLatin1() + '.' +
                             base64Url(signature(bucket, path, expires, caller.userId));
    QStringList encoded;
    for (const QString &segment : path.split(QLatin1Char('/')))
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    const QString url = QStringLiteral("/object/sign/") + bucket + QLatin1Char('/') + encoded.join(QLatin1Char('/')) +
                        QStringLiteral("?token=") + QString::fromLatin1(token);
    return jsonResponse(200, QJsonObject{{QStringLiteral("signedURL"), url}});
}

HttpResponse Storage::download(Database &db, const QString &bucket, const QString &rawPath, const QString &token) const
{
    checkBucket(bucket);
    const QString path = normalizePath(rawPath);
    const QStringList parts = token.split(QLatin1Char('.'));
    bool ok = parts.size() == 3;
    const qint64 expires = ok ? parts[0].toLongLong(&ok) : 0;
    const QUuid signerId = ok ? QUuid::fromString(parts[1]) : QUuid();
    const QString signer = signerId.toString(QUuid::WithoutBraces);
    ok = ok && !signerId.isNull() && parts[1] == signer;
    const QByteArray given =
        ok ? QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
           : QByteArray();
    const QByteArray expected = signature(bucket, path, expires, signer);
    if (!ok || given.size() != expected.size() ||
        sodium_memcmp(given.constData(), expected.constData(), expected.size()) != 0)
        throw storageError(400, QStringLiteral("InvalidSignature"), QStringLiteral("invalid signature"));
    if (expires <= QDateTime::currentSecsSinceEpoch())
        throw storageError(400, QStringLiteral("InvalidJWT"), QStringLiteral("The signed URL has expired"));
    const auto row =
        db.queryOne(QStringLiteral("SELECT coalesce(metadata->>'mimetype', 'application/octet-stream') "
                                   "AS content_type FROM storage.objects WHERE bucket_id = $1 AND name = $2"),
                    {bucket, path});
    if (row) {
        // The signer's access as it stands now: a member removed since, or who
        // lost the right to the file, no longer hands it out.
        Database::Transaction tx(db);
        db.actAs(QStringLiteral("authenticated"), Database::userClaims(signer));
        if (!db.scalar(QStringLiteral("SELECT public.tl_object_allowed($1, $2, 'read')"), {bucket, path}).toBool())
            throw storageError(400, QStringLiteral("InvalidJWT"),
                               QStringLiteral("The signed URL is no longer valid: its signer may not read the file"));
    }
    QFile file(filePath(bucket, path));
    if (!row || !file.open(QIODevice::ReadOnly))
        throw storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    HttpResponse r;
    r.body = file.readAll();
    r.contentType = row->value(QStringLiteral("content_type")).toString().toUtf8();
    // A stored file never runs as a page of this origin: only the kinds the app
    // stores show inline, everything else downloads, and nothing is sniffed.
    if (!servedInline(r.contentType)) {
        r.contentType = "application/octet-stream";
        r.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment")));
    }
    r.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    r.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("sandbox")));
    return r;
}

HttpResponse Storage::remove(Database &db, const Caller &, const QString &bucket, const QByteArray &body) const
{
    checkBucket(bucket);
    const QJsonValue prefixes = QJsonDocument::fromJson(body).object().value(QStringLiteral("prefixes"));
    if (!prefixes.isArray())
        throw storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("prefixes must be a list of paths"));
    QStringList paths;
    for (const QJsonValue &v : prefixes.toArray()) {
        const QString path = normalizePath(v.toString());
        // A name with no file (removed already, or never stored) where the caller
        // may keep files has nothing to remove: the others go, and the answer
        // lists what went. A file the caller may not remove, or a name outside
        // their reach, refuses the whole removal.
        if (!allowed(db, bucket, path, QStringLiteral("delete"))) {
            const bool none =
                db.query(QStringLiteral("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2"),
                         {bucket, path})
                    .isEmpty();
            if (none && allowed(db, bucket, path, QStringLiteral("create")))
                continue;
            throw refusedByPolicy();
        }
        paths.append(path);
    }
    Database::Transaction tx(db);
    QJsonArray removed;
    QStringList gone;
    for (const QString &path : paths) {
        const bool deleted = translated([&] {
            return !db.query(
                          QStringLiteral("DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2 RETURNING id"),
                          {bucket, path})
                        .isEmpty();
        });
        if (!deleted)
            continue;
        gone.append(path);
        removed.append(QJsonObject{{QStringLiteral("bucket_id"), bucket}, {QStringLiteral("name"), path}});
    }
    tx.commit();
    HttpResponse response = jsonResponse(200, removed);
    // Files go only once the removal is committed: a failed statement or
    // commit leaves every object whole.
    for (const QString &path : gone)
        response.afterCommit.push_back([file = filePath(bucket, path)] { QFile::remove(file); });
    return response;
}
