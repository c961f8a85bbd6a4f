#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include "shell/LoadGuard.h"

#include <optional>

// The photos attached to one record (a plant, a space or a harvest): listed newest
// first with signed thumbnails, added from an image file (shrunk, re-encoded as JPEG
// without any metadata, uploaded, then recorded), and opened full size.
class PhotoGallerySectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entityType READ entityType WRITE setEntityType NOTIFY inputsChanged)
    Q_PROPERTY(QString entityId READ entityId WRITE setEntityId NOTIFY inputsChanged)
    Q_PROPERTY(QString storageFolder READ storageFolder WRITE setStorageFolder NOTIFY inputsChanged)
    // [{id, fileName, thumbnail}] newest first; thumbnail is empty until signed.
    Q_PROPERTY(QVariantList photos READ photoRows NOTIFY photosChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(QUrl preview READ preview WRITE setPreview NOTIFY previewChanged)

public:
    struct Attachment
    {
        QString id;
        QString storage_path;
        QString file_name;
        static Attachment fromJson(const QJsonObject &o);
    };

    static constexpr int kSignSeconds = 3600;
    // A thumbnail older than this is signed again before it is shown.
    static constexpr int kResignAfterSeconds = 55 * 60;

    explicit PhotoGallerySectionModel(QObject *parent = nullptr);

    QString entityType() const { return m_entityType; }
    void setEntityType(const QString &v);
    QString entityId() const { return m_entityId; }
    void setEntityId(const QString &v);
    QString storageFolder() const { return m_storageFolder; }
    void setStorageFolder(const QString &v);
    QVariantList photoRows() const;
    const QList<Attachment> &photos() const { return m_photos; }
    bool loading() const { return m_loading; }
    bool uploading() const { return m_uploadsInFlight > 0; }
    QString error() const { return m_error; }
    QString loadError() const { return m_loadError; }
    QUrl preview() const { return m_preview; }
    void setPreview(const QUrl &url);

    Q_INVOKABLE void reload();
    // A file picked in the file dialog.
    Q_INVOKABLE void pickFile(const QUrl &file);
    Q_INVOKABLE void open(const QString &attachmentId);
    // A thumbnail failed to load (its link may have expired): sign it again.
    Q_INVOKABLE void thumbnailFailed(const QString &attachmentId);

    QCoro::Task<> load();
    QCoro::Task<> handlePicked(QByteArray data);
    QCoro::Task<> upload(QImage image);
    QCoro::Task<> openAsync(QString attachmentId);

    // The image at most `maxEdge` on its longest side, drawn afresh (nothing of the
    // original file's metadata, such as its location, survives) and encoded as JPEG.
    static std::optional<QByteArray> downscaledJPEG(const QImage &image, int maxEdge, int quality);
    // Reads picked bytes into an image, turned upright as its orientation says.
    static QImage decode(const QByteArray &data);
    static QString fileNameFor(const QString &folder, const QDate &utcDay);

signals:
    void inputsChanged();
    void photosChanged();
    void stateChanged();
    void previewChanged();

private:
    QCoro::Task<> loadThumbnails(QList<Attachment> photos);
    void setError(const QString &e);

    QString m_entityType;
    QString m_entityId;
    QString m_storageFolder;
    // Loads overlap (two picks at once each read the list when their upload
    // ends): the newest applies, for the record shown now.
    LoadGuard m_loads{[this] { return m_entityType + u'/' + m_entityId; }};
    QList<Attachment> m_photos;
    struct Signed
    {
        QUrl url;
        QDateTime at;
    };
    QHash<QString, Signed> m_thumbnails;
    bool m_loading = true;
    int m_uploadsInFlight = 0;
    QString m_error;
    QString m_loadError;
    QUrl m_preview;
};
