#pragma once

#include "MapProjection.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <coroutine>
#include <unordered_map>

// The map tiles of every map of the app, by URL: decoded images kept in memory
// (about 64 MB of them, least recently used dropped first), each fetched once at
// a time. A tile that failed is asked again only after the next `retryFailed()`.
// Lives on the main thread.
class TileCache : public QObject
{
    Q_OBJECT
public:
    static TileCache &shared();

    // The URL of one tile of an XYZ template ({z}, {x}, {y}); empty without a template.
    static QString tileUrl(const QString &urlTemplate, MapProjection::TileId id);

    // The cached image, or a null one while it loads (a fetch is started then).
    QImage tile(const QString &url);
    // The image when it is in memory, else a null one; asks for nothing, so a
    // painter on the render thread may call it while the main thread waits.
    QImage cached(const QString &url);
    // Whether the image is in memory (asks for nothing).
    bool has(const QString &url) const { return m_images.find(url) != m_images.end(); }
    // Waits for one tile; a null image when it cannot be had.
    QCoro::Task<QImage> fetch(QString url);
    void retryFailed() { m_failed.clear(); }
    void clear();

signals:
    void tileLoaded(const QString &url);

private:
    explicit TileCache(QObject *parent = nullptr);
    QCoro::Task<> load(QString url);
    struct LoadWait;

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
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    // Fetches suspended until their URL's load ends, resumed once each.
    QHash<QString, QList<std::coroutine_handle<>>> m_waiters;
};
