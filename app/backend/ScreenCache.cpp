#include "ScreenCache.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <cmath>

namespace {

constexpr qsizetype kMemoryLimit = 64;

// Least recently used first; guarded by its mutex. Every save takes a generation
// when it is asked for; a store older than the one the key already had is
// dropped, so a background save that finishes late cannot undo a newer one. The
// generations outlive the entries the size limit pushes out.
struct Memory
{
    QMutex mutex;
    QList<QPair<QString, QByteArray>> entries;
    QHash<QString, quint64> generations;
    quint64 lastGeneration = 0;

    quint64 nextGeneration()
    {
        QMutexLocker lock(&mutex);
        return ++lastGeneration;
    }
    std::optional<QByteArray> get(const QString &key)
    {
        QMutexLocker lock(&mutex);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).first == key) {
                auto entry = entries.takeAt(i);
                entries.append(entry);
                return entry.second;
            }
        }
        return std::nullopt;
    }
    // False, storing nothing, when the key holds a newer save.
    bool put(const QString &key, const QByteArray &bytes, quint64 generation)
    {
        QMutexLocker lock(&mutex);
        quint64 &newest = generations[key];
        if (generation < newest)
            return false;
        newest = generation;
        store(key, bytes);
        return true;
    }
    // What the file holds, read after the key missed in memory: it takes no generation.
    void putRead(const QString &key, const QByteArray &bytes)
    {
        QMutexLocker lock(&mutex);
        store(key, bytes);
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        entries.clear();
        generations.clear();
    }

private:
    void store(const QString &key, const QByteArray &bytes)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).first == key) {
                entries.removeAt(i);
                break;
            }
        }
        entries.append({key, bytes});
        while (entries.size() > kMemoryLimit)
            entries.removeFirst();
    }
};

Memory &memory()
{
    static Memory instance;
    return instance;
}

// One worker: file tasks run in the order they were queued.
QThreadPool &writer()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

QString key(const QString &screen, const QString &scope)
{
    return screen + u'|' + scope;
}

bool finiteEverywhere(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return std::isfinite(v.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue &e : v.toArray()) {
            if (!finiteEverywhere(e))
                return false;
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!finiteEverywhere(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

QByteArray encode(const QJsonValue &value)
{
    // Wrapped in an array so that any JSON value, scalars included, serialises; the
    // brackets are cut off again.
    QByteArray bytes = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return bytes.mid(1, bytes.size() - 2);
}

std::optional<QJsonValue> decode(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

} // namespace

QString ScreenCache::directory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/TLScreenCache");
}

QString ScreenCache::fileName(const QString &key)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : key.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 1099511628211ULL;
    }
    return QString::number(hash, 16) + QStringLiteral(".json");
}

std::optional<QJsonValue> ScreenCache::loadJson(const QString &screen, const QString &scope)
{
    const QString k = key(screen, scope);
    if (const auto bytes = memory().get(k)) {
        if (auto value = decode(*bytes))
            return value;
    }
    const QString dir = directory();
    if (dir.isEmpty())
        return std::nullopt;
    QDir().mkpath(dir);
    QFile file(dir + u'/' + fileName(k));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    memory().putRead(k, bytes);
    return decode(bytes);
}

namespace {

void writeFile(const QString &dir, const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

} // namespace

void ScreenCache::saveJson(const QJsonValue &value, const QString &screen, const QString &scope)
{
    if (value.isUndefined() || !finiteEverywhere(value))
        return;
    const QString k = key(screen, scope);
    const QByteArray bytes = encode(value);
    if (!memory().put(k, bytes, memory().nextGeneration()))
        return;
    const QString dir = directory();
    if (dir.isEmpty())
        return;
    const QString path = dir + u'/' + fileName(k);
    writer().start([dir, path, bytes] { writeFile(dir, path, bytes); });
}

void ScreenCache::saveJsonInBackground(std::function<QJsonValue()> encodeValue, const QString &screen,
                                       const QString &scope)
{
    const QString k = key(screen, scope);
    // The folder is found here: the standard paths are the caller's thread's business.
    const QString dir = directory();
    // Taken now, not when the encoding ends: a save asked for later is newer.
    const quint64 generation = memory().nextGeneration();
    writer().start([encodeValue = std::move(encodeValue), k, dir, generation] {
        const QJsonValue value = encodeValue();
        if (value.isUndefined() || !finiteEverywhere(value))
            return;
        const QByteArray bytes = encode(value);
        // A newer save's file write is queued behind this task: writing here would
        // only be overwritten, and the memory entry must not go back in time.
        if (!memory().put(k, bytes, generation))
            return;
        if (!dir.isEmpty())
            writeFile(dir, dir + u'/' + fileName(k), bytes);
    });
}

void ScreenCache::clearAll()
{
    // Synchronously, after the saves and writes queued before it: a read right
    // after (the next user's first screen) must not find the previous user's entries.
    writer().waitForDone();
    memory().clear();
    const QString dir = directory();
    if (dir.isEmpty())
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

void ScreenCache::waitForBackgroundWork()
{
    writer().waitForDone();
}
