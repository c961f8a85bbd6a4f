#include "TileCache.h"

#include "backend/Loopback.h"
#include "backend/NetworkReply.h"
#include "shell/Network.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <qcoronetworkreply.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {
constexpr qsizetype kTileCacheBytes = 64 * 1024 * 1024;
// A tile is 256 pixels square; anything far larger is not a tile and is refused
// before it is decoded, so a hostile server cannot make the app allocate gigabytes.
constexpr int kLargestTileSide = 1024;
constexpr int kFirstRetryMs = 2000;
constexpr int kLongestRetryMs = 60000;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TileCache::Fetch::~Fetch()
{
    if (m_queued)
        m_cache->unqueue(this);
}

bool TileCache::Fetch::ready()
{
    if (m_url.isEmpty())
        return true;
    m_image = m_cache->cached(m_url);
    if (!m_image.isNull())
        return true;
    // Asked for by name: a failed tile is tried again now, not after its pause.
    m_cache->m_failed.erase(m_url);
    if (!m_cache->m_loading.contains(m_url))
        m_cache->load(m_url);
    // A load may end at once (a local file, a refused request).
    if (m_cache->m_loading.contains(m_url))
        return false;
    m_image = m_cache->cached(m_url);
    return true;
}

void TileCache::Fetch::suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    m_cache->queue(this);
}

TileCache &TileCache::shared()
{
    static TileCache *cache = new TileCache;
    return *cache;
}

TileCache::TileCache(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        emit retryDue();
        scheduleRetry();
    });
}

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

int TileCache::retryDelayMs(int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 16);
    return int(std::min<qint64>(qint64(kFirstRetryMs) << doublings, kLongestRetryMs));
}

QImage TileCache::tile(const QString &url)
{
    if (url.isEmpty())
        return {};
    if (const QImage image = cached(url); !image.isNull())
        return image;
    if (!m_loading.contains(url) && !waitingOutFailure(url))
        load(url);
    return {};
}

void TileCache::load(const QString &url)
{
    const quint64 number = ++m_loads;
    m_loading[url] = number;
    loadAsync(url, number);
}

QCoro::Task<> TileCache::loadAsync(QString url, quint64 number)
{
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
    endLoad(url, number, std::move(image));
}

void TileCache::endLoad(const QString &url, quint64 number, QImage image)
{
    if (const auto it = m_loading.find(url); it != m_loading.end() && it->second == number)
        m_loading.erase(it);
    if (image.isNull()) {
        noteFailure(url);
    } else {
        keep(url, image);
        // A tile came after failures: the source is back, so the holes are asked for again now.
        if (!m_failed.empty())
            retryFailed();
    }
    emit tileLoaded(url);
    // One at a time, looked up afresh each time: a resumed fetch may end the
    // coroutines of others (they leave the queue as they go) or start this URL
    // again (its waiters wait for that load, not this one).
    while (true) {
        const auto it = m_waiters.find(url);
        if (it == m_waiters.end())
            return;
        std::vector<Fetch *> &waiters = it->second;
        const auto mine =
            std::find_if(waiters.begin(), waiters.end(), [number](Fetch *w) { return w->m_load == number; });
        if (mine == waiters.end())
            return;
        Fetch *next = *mine;
        waiters.erase(mine);
        if (waiters.empty())
            m_waiters.erase(it);
        next->m_queued = false;
        next->m_image = image;
        next->m_handle.resume();
    }
}

void TileCache::queue(Fetch *wait)
{
    wait->m_load = m_loading.at(wait->m_url);
    m_waiters[wait->m_url].push_back(wait);
    wait->m_queued = true;
}

void TileCache::unqueue(Fetch *wait)
{
    wait->m_queued = false;
    const auto it = m_waiters.find(wait->m_url);
    if (it == m_waiters.end())
        return;
    std::erase(it->second, wait);
    if (it->second.empty())
        m_waiters.erase(it);
}

void TileCache::noteFailure(const QString &url)
{
    Failure &failure = m_failed[url];
    ++failure.count;
    failure.retryAt = nowMs() + retryDelayMs(failure.count);
    scheduleRetry();
}

void TileCache::scheduleRetry()
{
    const qint64 now = nowMs();
    qint64 next = std::numeric_limits<qint64>::max();
    for (const auto &[url, failure] : m_failed)
        if (failure.retryAt > now)
            next = std::min(next, failure.retryAt);
    if (next == std::numeric_limits<qint64>::max()) {
        m_retry.stop();
        return;
    }
    m_retry.start(int(next - now));
}

bool TileCache::waitingOutFailure(const QString &url) const
{
    const auto it = m_failed.find(url);
    return it != m_failed.end() && nowMs() < it->second.retryAt;
}

void TileCache::retryFailed()
{
    m_failed.clear();
    m_retry.stop();
    emit retryDue();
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
    m_retry.stop();
}
