#include "StoredFiles.h"

#include "backend/ClientError.h"
#include "backend/Loopback.h"
#include "backend/NetworkReply.h"
#include "backend/PrivateFiles.h"
#include "backend/SupabaseClient.h"
#include "shell/Network.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <qcoronetworkreply.h>

namespace StoredFiles {

namespace {

constexpr int kSignSeconds = 3600;
constexpr qsizetype kMaxNameBytes = 255;

bool keptAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' ||
           u == u'_';
}

QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString cleanedName(const QString &name)
{
    QString out;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const QStringView cluster = QStringView(name).mid(start, end - start);
        out += cluster.size() == 1 && keptAscii(cluster.front()) ? cluster.front() : QChar(u'_');
        start = end;
    }
    return out;
}

QString localName(const QString &name)
{
    QString out;
    for (const QChar c : name)
        out += c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ? QChar(u'_') : c;
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    if (out.isEmpty())
        return QStringLiteral("document");
    if (out.toUtf8().size() <= kMaxNameBytes)
        return out;
    // Too long for the file system: keep a short extension and cut the stem at a
    // character boundary.
    const qsizetype dot = out.lastIndexOf(u'.');
    const QString extension = dot > 0 && out.size() - dot <= 16 ? out.mid(dot) : QString();
    QString stem = out.left(out.size() - extension.size());
    const qsizetype budget = kMaxNameBytes - extension.toUtf8().size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype cut = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (stem.left(end).toUtf8().size() > budget)
            break;
        cut = end;
    }
    return stem.left(cut) + extension;
}

bool saveCopy(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || bytes.size() != in.size())
        return false;
    const QFileInfo target(to);
    if (target.exists() && (!target.isFile() || !target.isWritable()))
        return false;
    if (!QFileInfo(target.absolutePath()).isWritable())
        return false;
    QSaveFile out(to);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QString formatBytes(std::optional<qint64> bytes)
{
    if (!bytes)
        return QStringLiteral("\u2014");
    if (*bytes <= 1023)
        return QString::number(*bytes) + QStringLiteral(" B");
    if (*bytes < 1024 * 1024)
        return QString::number(*bytes / 1024) + QStringLiteral(" KB");
    return QString::asprintf("%.1f MB", double(*bytes) / (1024.0 * 1024.0));
}

QString documentSymbol(const std::optional<QString> &contentType)
{
    if (!contentType)
        return QStringLiteral("doc");
    if (contentType->startsWith(QLatin1String("image/")))
        return QStringLiteral("photo");
    if (*contentType == QLatin1String("application/pdf"))
        return QStringLiteral("doc.richtext");
    if (contentType->contains(QLatin1String("spreadsheet")) || contentType->contains(QLatin1String("csv")) ||
        contentType->contains(QLatin1String("excel")))
        return QStringLiteral("tablecells");
    return QStringLiteral("doc.text");
}

QString contentTypeOf(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return QStringLiteral("application/octet-stream");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

bool isDocumentPath(const QString &orgId, const QString &path)
{
    const QString prefix = QStringLiteral("org/") + orgId + QStringLiteral("/documents/");
    return !orgId.isEmpty() && path.startsWith(prefix) && path.size() > prefix.size() &&
           !path.split(u'/').contains(QStringLiteral("..")) && !path.contains(QStringLiteral("//"));
}

// Built outside the coroutine: GCC 12 cannot keep the literals of a braced list in a coroutine frame.
QJsonArray documentAttachmentRow(const Upload &file, const QString &path)
{
    QJsonObject row{{QStringLiteral("organization_id"), file.orgId},
                    {QStringLiteral("entity_type"), file.entityType},
                    {QStringLiteral("entity_id"), upperUuid()},
                    {QStringLiteral("storage_path"), path},
                    {QStringLiteral("file_name"), file.name},
                    {QStringLiteral("content_type"), file.contentType},
                    {QStringLiteral("size_bytes"), qint64(file.data.size())},
                    {QStringLiteral("uploaded_by"), file.userId}};
    if (!file.premisesId.isEmpty())
        row.insert(QStringLiteral("premises_id"), file.premisesId);
    return QJsonArray{row};
}

QCoro::Task<QString> upload(Upload file)
{
    SupabaseClient &client = SupabaseClient::shared();
    const QString path =
        QStringLiteral("org/") + file.orgId + u'/' + file.folder + u'/' + upperUuid() + u'-' + cleanedName(file.name);
    co_await client.uploadStorage(QStringLiteral("documents"), path, file.data, file.contentType);
    const QJsonArray rows = documentAttachmentRow(file, path);

    std::exception_ptr refused;
    QString id;
    try {
        const QByteArray body = co_await client.insert(QStringLiteral("attachments"), rows, true);
        const QJsonArray inserted = QJsonDocument::fromJson(body).array();
        id = inserted.isEmpty() ? QString() : inserted.first().toObject().value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            throw ClientError::http(500, QStringLiteral("Couldn't register the upload."));
    } catch (...) {
        refused = std::current_exception();
    }
    if (!refused)
        co_return id;
    // A file without its row is found by nobody: take it back out of the bucket.
    try {
        co_await client.deleteStorageObjects(QStringLiteral("documents"), QStringList(1, path));
    } catch (const std::exception &e) {
        qWarning("Documents: an uploaded file without its record stays in storage: %s", e.what());
    }
    std::rethrow_exception(refused);
}

QCoro::Task<QString> fetch(QString bucket, QString path, QString fileName)
{
    const QUrl url = co_await SupabaseClient::shared().signedURL(bucket, path, kSignSeconds);
    QNetworkRequest request(url);
    request.setTransferTimeout(60'000);
    useHttp2OnLoopback(request);
    const NetworkReplyPtr reply(appNetwork().get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only the status is kept: the reply's own error text names the signed link.
    if (status < 200 || status > 299)
        throw ClientError::http(status, QStringLiteral("Couldn't download the document."));
    const QByteArray bytes = reply->readAll();

    const QString folder = QDir(PrivateFiles::previewFolder()).filePath(upperUuid());
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Couldn't save the document on this computer.");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile out(QDir(folder).filePath(localName(fileName)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(bytes) != bytes.size())
        throw std::runtime_error("Couldn't save the document on this computer.");
    out.close();
    co_return out.fileName();
}

} // namespace StoredFiles
