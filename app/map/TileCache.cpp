#include "TileCache.h"

#include "backend/Loopback.h"
#include "backend/NetworkReply.h"
#include "shell/Network.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <qcoronetworkreply.h>

namespace {
constexpr qsizetype kTileCacheBytes = 64 * 1024 * 1024;
// A tile is 256 pixels square; anything far larger is not a tile and is refused
// before it is decoded, so a hostile server cannot make the app allocate gigabytes.
constexpr int kLargestTileSide = 1024;
} // namespace

// Suspends a fetch until its URL's load ends. Not a wait on `tileLoaded`:
// loads of several tiles can end in one turn, and a signal awaiter that has
// already resumed would still receive the later queued emissions.
struct TileCache::LoadWait
{
    TileCache *cache;
    QString url;
    bool await_ready() const noexcept { return !cache->m_loading.contains(url); }
    void await_suspend(std::coroutine_handle<> handle) { cache->m_waiters[url].append(handle); }
    void await_resume() const noexcept {}
};

TileCache &TileCache::shared()
{
    static TileCache *cache = new TileCache;
    return *cache;
}

TileCache::TileCache(QObject *parent) : QObject(parent) {}

QString TileCache::tileUrl(const QString &urlTemplate, MapProjection::TileId id)
{
    if (urlTemplate.isEmpty())
        return {};
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(id.z));
    url.replace(QLatin1String("{x}"), QString::number(id.x));
    url.replace(QLatin1String("{y}"), QString::number(id.y));
    return url;
}

QImage TileCache::tile(const QString &url)
{
    if (url.isEmpty())
        return {};
    if (const QImage image = cached(url); !image.isNull())
        return image;
    if (!m_loading.contains(url) && !m_failed.contains(url))
        load(url);
    return {};
}

QCoro::Task<QImage> TileCache::fetch(QString url)
{
    if (url.isEmpty())
        co_return QImage();
    if (const QImage image = cached(url); !image.isNull())
        co_return image;
    m_failed.remove(url);
    if (!m_loading.contains(url))
        load(url);
    co_await LoadWait{this, url};
    co_return cached(url);
}

QCoro::Task<> TileCache::load(QString url)
{
    m_loading.insert(url);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(30000);
    useHttp2OnLoopback(request);
    const NetworkReplyPtr reply(appNetwork().get(request));
    co_await qCoro(reply.get()).waitForFinished();
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        QByteArray bytes = reply->readAll();
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && size.width() <= kLargestTileSide && size.height() <= kLargestTileSide)
            image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    m_loading.remove(url);
    if (image.isNull()) {
        m_failed.insert(url);
    } else {
        keep(url, std::move(image));
    }
    emit tileLoaded(url);
    // Taken before resuming: a resumed fetch may start the same URL again.
    const auto waiters = m_waiters.take(url);
    for (const auto handle : waiters)
        handle.resume();
}

QImage TileCache::cached(const QString &url)
{
    const auto it = m_images.find(url);
    if (it == m_images.end())
        return {};
    it->second.used = ++m_turn;
    return it->second.image;
}

void TileCache::keep(const QString &url, QImage image)
{
    m_bytes += image.sizeInBytes();
    Kept &kept = m_images[url];
    m_bytes -= kept.image.sizeInBytes();
    kept = Kept{std::move(image), ++m_turn};
    // A few hundred tiles at most: a scan for the oldest costs less than a list.
    while (m_bytes > kTileCacheBytes && m_images.size() > 1) {
        auto oldest = m_images.begin();
        for (auto it = m_images.begin(); it != m_images.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        m_bytes -= oldest->second.image.sizeInBytes();
        m_images.erase(oldest);
    }
}

void TileCache::clear()
{
    m_images.clear();
    m_bytes = 0;
    m_failed.clear();
}
