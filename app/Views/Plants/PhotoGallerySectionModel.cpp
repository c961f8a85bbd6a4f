#include "PhotoGallerySectionModel.h"

#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/NetworkReply.h"
#include "backend/PrivateFiles.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Network.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QUuid>

#include <vector>

#include <qcoronetworkreply.h>

namespace {

// Built outside the coroutines: GCC 12 cannot keep string-literal arrays of a braced list in a coroutine frame.
SupabaseClient::Query listQuery(const QString &entityType, const QString &entityId)
{
    return {{"select", "id,storage_path,file_name"},
            {"entity_type", QStringLiteral("eq.") + entityType},
            {"entity_id", QStringLiteral("eq.") + entityId},
            {"order", "created_at.desc"}};
}

QJsonArray attachmentRow(const QString &orgId, const QString &entityType, const QString &entityId, const QString &path,
                         const QString &fileName, qint64 size, const QString &userId)
{
    return QJsonArray{QJsonObject{{"organization_id", orgId},
                                  {"entity_type", entityType},
                                  {"entity_id", entityId},
                                  {"storage_path", path},
                                  {"file_name", fileName},
                                  {"content_type", "image/jpeg"},
                                  {"size_bytes", size},
                                  {"uploaded_by", userId}}};
}

// Ids go into a storage path: one that could climb out of its folder is refused.
bool safePathParts(const QString &a, const QString &b, const QString &c)
{
    for (const QString &part : {a, b, c})
        if (part.isEmpty() || part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')) ||
            part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

} // namespace

PhotoGallerySectionModel::Attachment PhotoGallerySectionModel::Attachment::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, "id"), Decode::string(o, "storage_path"), Decode::string(o, "file_name")};
}

PhotoGallerySectionModel::PhotoGallerySectionModel(QObject *parent) : QObject(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &PhotoGallerySectionModel::photosChanged);
}

void PhotoGallerySectionModel::setEntityType(const QString &v)
{
    if (v != m_entityType) {
        m_entityType = v;
        emit inputsChanged();
    }
}

void PhotoGallerySectionModel::setEntityId(const QString &v)
{
    if (v != m_entityId) {
        m_entityId = v;
        emit inputsChanged();
    }
}

void PhotoGallerySectionModel::setStorageFolder(const QString &v)
{
    if (v != m_storageFolder) {
        m_storageFolder = v;
        emit inputsChanged();
    }
}

void PhotoGallerySectionModel::setPreview(const QUrl &url)
{
    if (url != m_preview) {
        m_preview = url;
        emit previewChanged();
    }
}

void PhotoGallerySectionModel::setError(const QString &e)
{
    m_error = e;
    emit stateChanged();
}

QVariantList PhotoGallerySectionModel::photoRows() const
{
    QVariantList out;
    for (const Attachment &a : m_photos)
        out.append(QVariantMap{{QStringLiteral("id"), a.id},
                               {QStringLiteral("fileName"), a.file_name},
                               {QStringLiteral("thumbnail"), m_thumbnails.value(a.id).url}});
    return out;
}

// Fire-and-forget starts: a coroutine that finishes after the section is gone touches nothing.
namespace {
void detach(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning("Photo gallery: %s", e.what());
        }
    }(std::move(task));
}
} // namespace

void PhotoGallerySectionModel::reload()
{
    detach(load());
}

QCoro::Task<> PhotoGallerySectionModel::load()
{
    const LoadGuard::Ticket ticket = m_loads.begin();
    QList<Attachment> rows;
    QString failure;
    try {
        rows = co_await SupabaseClient::shared().select<Attachment>(QStringLiteral("attachments"),
                                                                    listQuery(m_entityType, m_entityId));
    } catch (...) {
        failure = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!ticket)
        co_return;
    m_loading = false;
    if (!failure.isEmpty()) {
        m_loadError = failure;
        emit stateChanged();
        co_return;
    }
    m_photos = rows;
    m_loadError.clear();
    emit stateChanged();
    emit photosChanged();
    co_await loadThumbnails(rows);
}

QCoro::Task<> PhotoGallerySectionModel::loadThumbnails(QList<Attachment> photos)
{
    QPointer self(this);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Attachment> toSign;
    for (const Attachment &a : photos) {
        const auto it = m_thumbnails.constFind(a.id);
        if (it == m_thumbnails.constEnd() || it->at.secsTo(now) > kResignAfterSeconds)
            toSign.append(a);
    }
    if (toSign.isEmpty())
        co_return;
    // All signing requests go out together; each result lands as it arrives.
    std::vector<QCoro::Task<>> children;
    for (const Attachment &a : std::as_const(toSign)) {
        children.push_back([](QPointer<PhotoGallerySectionModel> self, Attachment a) -> QCoro::Task<> {
            try {
                const QUrl url =
                    co_await SupabaseClient::shared().signedURL(QStringLiteral("photos"), a.storage_path, kSignSeconds);
                if (!self)
                    co_return;
                self->m_thumbnails.insert(a.id, {url, QDateTime::currentDateTimeUtc()});
                emit self->photosChanged();
            } catch (...) {
                // Left plain; the next load signs it again.
            }
        }(self, a));
    }
    for (auto &child : children)
        co_await std::move(child);
}

void PhotoGallerySectionModel::thumbnailFailed(const QString &attachmentId)
{
    for (const Attachment &a : std::as_const(m_photos))
        if (a.id == attachmentId) {
            m_thumbnails.remove(a.id);
            detach(loadThumbnails({a}));
            return;
        }
}

QImage PhotoGallerySectionModel::decode(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<QByteArray> PhotoGallerySectionModel::downscaledJPEG(const QImage &image, int maxEdge, int quality)
{
    if (image.isNull())
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    const int longest = qMax(w, h);
    QSize size(w, h);
    if (longest > maxEdge)
        size = QSize(qRound(double(w) * maxEdge / longest), qRound(double(h) * maxEdge / longest));
    // Drawn into a new image: no text, colour profile or other metadata of the source is carried over.
    QImage clean(size, QImage::Format_RGB32);
    clean.fill(Qt::white);
    {
        QPainter painter(&clean);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(clean) || out.isEmpty())
        return std::nullopt;
    return out;
}

QString PhotoGallerySectionModel::fileNameFor(const QString &folder, const QDate &utcDay)
{
    return folder + QLatin1Char('-') + utcDay.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jpg");
}

void PhotoGallerySectionModel::pickFile(const QUrl &file)
{
    QFile f(file.toLocalFile());
    if (!f.open(QIODevice::ReadOnly)) {
        setError(f.errorString());
        return;
    }
    detach(handlePicked(f.readAll()));
}

QCoro::Task<> PhotoGallerySectionModel::handlePicked(QByteArray data)
{
    // Busy from the moment a pick is taken, until its upload ends, however many overlap.
    ++m_uploadsInFlight;
    emit stateChanged();
    QPointer self(this);
    const QImage image = decode(data);
    if (image.isNull()) {
        --m_uploadsInFlight;
        setError(translated(QStringLiteral("Couldn't read that photo.")));
        co_return;
    }
    co_await upload(image);
    if (!self)
        co_return;
    --m_uploadsInFlight;
    emit stateChanged();
}

QCoro::Task<> PhotoGallerySectionModel::upload(QImage image)
{
    QPointer self(this);
    const auto jpeg = downscaledJPEG(image, 1600, 75);
    if (!jpeg) {
        setError(translated(QStringLiteral("Couldn't encode the image.")));
        co_return;
    }
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    const QString userId = app ? app->userId() : QString();
    // Copies: the section may be gone when the upload answers, and the record still
    // belongs to the entity it showed.
    const QString entityType = m_entityType;
    const QString entityId = m_entityId;
    const QString folder = m_storageFolder;
    if (!safePathParts(orgId, entityId, folder)) {
        setError(translated(QStringLiteral("Couldn't read that photo.")));
        co_return;
    }
    const QString fileName = fileNameFor(folder, QDateTime::currentDateTimeUtc().date());
    const QString path = QStringLiteral("org/") + orgId + QLatin1Char('/') + folder + QLatin1Char('/') + entityId +
                         QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".jpg");
    SupabaseClient &client = SupabaseClient::shared();
    try {
        co_await client.uploadStorage(QStringLiteral("photos"), path, *jpeg, QStringLiteral("image/jpeg"));
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self)
            setError(message);
        co_return;
    }
    QString insertFailure;
    try {
        co_await client.insert(QStringLiteral("attachments"),
                               attachmentRow(orgId, entityType, entityId, path, fileName, qint64(jpeg->size()), userId),
                               false);
    } catch (...) {
        insertFailure = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!insertFailure.isEmpty()) {
        // A file without its row is found by nobody: take it back out of the bucket.
        try {
            co_await client.deleteStorageObjects(QStringLiteral("photos"), QStringList(1, path));
        } catch (const std::exception &e) {
            qWarning("Photo gallery: an uploaded file without its record stays: %s", e.what());
        }
        if (self)
            setError(insertFailure);
        co_return;
    }
    if (!self)
        co_return;
    setError({});
    co_await load();
}

void PhotoGallerySectionModel::open(const QString &attachmentId)
{
    detach(openAsync(attachmentId));
}

QCoro::Task<> PhotoGallerySectionModel::openAsync(QString attachmentId)
{
    QPointer self(this);
    std::optional<Attachment> photo;
    for (const Attachment &a : std::as_const(m_photos))
        if (a.id == attachmentId)
            photo = a;
    if (!photo)
        co_return;
    try {
        const QString fileName = photo->file_name.isEmpty() ? QStringLiteral("photo.jpg") : photo->file_name;
        const QString file = co_await StoredFiles::fetch(QStringLiteral("photos"), photo->storage_path, fileName);
        if (self)
            self->setPreview(QUrl::fromLocalFile(file));
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self)
            self->setError(message);
    }
}
