#pragma once

#include "MapProjection.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <coroutine>
#include <unordered_map>
#include <vector>

// The map tiles of every map of the app, by URL: decoded images kept in memory
// (about 64 MB of them, least recently used dropped first), each fetched once at
// a time. A tile that failed is asked again after a pause that doubles with
// each failure (2 s up to a minute), or at once when another tile loads again
// after failures (the source is back). Lives on the main thread.
class TileCache : public QObject
{
    Q_OBJECT
public:
    static TileCache &shared();

    // The URL of one tile of an XYZ template ({z}, {x}, {y}); empty without a template.
    static QString tileUrl(const QString &urlTemplate, MapProjection::TileId id);

    // The cached image, or a null one while it loads (a fetch is started then,
    // unless the tile failed and its pause has not ended).
    QImage tile(const QString &url);
    // The image when it is in memory, else a null one; asks for nothing, so a
    // painter on the render thread may call it while the main thread waits.
    QImage cached(const QString &url);
    // Whether the image is in memory (asks for nothing).
    bool has(const QString &url) const { return m_images.find(url) != m_images.end(); }

    // Waits for one tile: its image, or a null one when it cannot be had. A
    // failed tile is asked again at once. The wait lives in the awaiting
    // coroutine's frame and leaves the queue with it, so a coroutine destroyed
    // mid-load is never resumed. It is awaited as a named local
    // (`Fetch wait = cache.fetch(url); QImage image = co_await wait;`), its
    // awaiter a plain pointer: an awaiter that owns its URL, built in the
    // co_await, is destroyed twice by GCC 12 once its coroutine has suspended.
    class Fetch
    {
    public:
        Fetch(TileCache *cache, QString url) : m_cache(cache), m_url(std::move(url)) {}
        Fetch(const Fetch &) = delete;
        Fetch &operator=(const Fetch &) = delete;
        ~Fetch();

        struct Wait
        {
            Fetch *fetch;
            bool await_ready() const { return fetch->ready(); }
            void await_suspend(std::coroutine_handle<> handle) const { fetch->suspend(handle); }
            QImage await_resume() const { return fetch->m_image; }
        };
        Wait operator co_await() & { return Wait{this}; }

    private:
        bool ready();
        void suspend(std::coroutine_handle<> handle);

        friend class TileCache;
        TileCache *m_cache;
        QString m_url;
        quint64 m_load = 0;
        std::coroutine_handle<> m_handle;
        QImage m_image;
        bool m_queued = false;
    };
    Fetch fetch(QString url) { return Fetch(this, std::move(url)); }

    // Forgets every failure and lets the maps ask again now.
    void retryFailed();
    void clear();

    // How long a tile that failed `failures` times in a row is left alone.
    static int retryDelayMs(int failures);

signals:
    void tileLoaded(const QString &url);
    // Tiles that failed may be asked for again: a map repaints and asks for what it lacks.
    void retryDue();

private:
    explicit TileCache(QObject *parent = nullptr);
    // Not a coroutine itself: the load's work takes its URL by value.
    void load(const QString &url);
    QCoro::Task<> loadAsync(QString url, quint64 number);
    void endLoad(const QString &url, quint64 number, QImage image);
    void queue(Fetch *wait);
    void unqueue(Fetch *wait);
    void noteFailure(const QString &url);
    void scheduleRetry();
    bool waitingOutFailure(const QString &url) const;

    void keep(const QString &url, QImage image);

    // Decoded tiles with the turn each was last used: the least recently used
    // go first past the budget. Not QCache nor QHash: with Qt 6.4 erasing
    // entries (as a cache's trim does) corrupts their table, which a later
    // insert's rehash finds as two equal keys (an assertion, then a crash).
    struct Kept
    {
        QImage image;
        quint64 used = 0;
    };
    std::unordered_map<QString, Kept> m_images;
    qsizetype m_bytes = 0;
    quint64 m_turn = 0;
    // The load under way for each URL, by its number.
    std::unordered_map<QString, quint64> m_loading;
    quint64 m_loads = 0;
    // Tiles whose last load failed: how many times in a row, and when they may be asked again.
    struct Failure
    {
        int count = 0;
        qint64 retryAt = 0;
    };
    std::unordered_map<QString, Failure> m_failed;
    QTimer m_retry;
    // The fetches waiting for a load, in the order they came; each leaves when
    // resumed or when its coroutine is destroyed.
    std::unordered_map<QString, std::vector<Fetch *>> m_waiters;
};
