#pragma once

#include "Decoding.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

#include <optional>

// How a payload becomes JSON for the cache: records with `toJson()` / `fromJson()`,
// and lists of them.
template <typename T> struct ScreenCacheCodec
{
    static QJsonValue encode(const T &value) { return value.toJson(); }
    static T decode(const QJsonValue &json)
    {
        if (!json.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
        return T::fromJson(json.toObject());
    }
};

template <typename U> struct ScreenCacheCodec<QList<U>>
{
    static QJsonValue encode(const QList<U> &values)
    {
        QJsonArray out;
        for (const U &v : values)
            out.append(ScreenCacheCodec<U>::encode(v));
        return out;
    }
    static QList<U> decode(const QJsonValue &json)
    {
        if (!json.isArray())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
        QList<U> out;
        for (const QJsonValue &v : json.toArray())
            out.append(ScreenCacheCodec<U>::decode(v));
        return out;
    }
};

// The last loaded data of each screen, per screen name and scope (user | organization | farm),
// as JSON in memory (at most 64 entries) and in one file per key under the cache folder.
// Every failure is silent: nothing found, or nothing stored. File work runs on one serial
// background thread, so a clear removes every file written before it.
class ScreenCache
{
public:
    template <typename T> static std::optional<T> load(const QString &screen, const QString &scope)
    {
        const auto json = loadJson(screen, scope);
        if (!json)
            return std::nullopt;
        try {
            return ScreenCacheCodec<T>::decode(*json);
        } catch (const DecodingError &) {
            return std::nullopt; // another shape than asked for: nothing found, the bytes stay
        }
    }

    template <typename T> static void save(const T &value, const QString &screen, const QString &scope)
    {
        saveJson(ScreenCacheCodec<T>::encode(value), screen, scope);
    }
    // As save, but the value is encoded and stored on the background thread, after
    // the file work queued before it: for payloads whose encoding would hold the
    // caller's thread. `value` is the cache's own copy (implicitly shared members are
    // fine); until it is stored a load finds the entry it replaces. Should a save for
    // the same key be asked for meanwhile, that newer one stays and this one is dropped.
    template <typename T> static void saveInBackground(T value, const QString &screen, const QString &scope)
    {
        saveJsonInBackground([value = std::move(value)] { return ScreenCacheCodec<T>::encode(value); }, screen, scope);
    }

    // Where one load keeps what it got: taken when the load begins, it holds the
    // scope (user | organization | farm) of that moment. A save stores under that
    // scope, and stores nothing once the current scope moved on (a crew hand-over
    // while the previous person's list loaded must not leave it for the next).
    class Slot
    {
    public:
        Slot(QString screen, std::function<QString()> currentScope)
            : m_screen(std::move(screen)), m_scope(currentScope ? currentScope() : QString()),
              m_current(std::move(currentScope))
        {
        }
        const QString &scope() const { return m_scope; }
        bool stillCurrent() const { return m_current && m_current() == m_scope; }
        template <typename T> void save(const T &value) const
        {
            if (stillCurrent())
                ScreenCache::save(value, m_screen, m_scope);
        }
        void saveJson(const QJsonValue &value) const
        {
            if (stillCurrent())
                ScreenCache::saveJson(value, m_screen, m_scope);
        }

    private:
        QString m_screen;
        QString m_scope;
        std::function<QString()> m_current;
    };

    // Parsed JSON of the entry (from memory, else from its file), or nothing.
    static std::optional<QJsonValue> loadJson(const QString &screen, const QString &scope);
    // Stores the value in memory at once and queues its file write. A value holding a
    // number that JSON cannot carry (NaN, infinity) stores nothing.
    static void saveJson(const QJsonValue &value, const QString &screen, const QString &scope);
    // Runs `encode` on the background thread and stores its value as saveJson does.
    static void saveJsonInBackground(std::function<QJsonValue()> encode, const QString &screen, const QString &scope);
    // Empties memory and removes every cache file before it returns (after
    // the saves and writes already queued), so no read afterwards finds an old entry.
    static void clearAll();

    // Blocks until every queued file task has run (tests, and the app before it quits).
    static void waitForBackgroundWork();

    // The folder of the cache files (may not exist yet).
    static QString directory();
    // 64-bit FNV-1a of the key's UTF-8 bytes, lower-case hex without leading zeros, ".json".
    static QString fileName(const QString &key);
};
