#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The store the app writes and the widget board reads: one file per key in the
// user's data folder (owner-only), each replaced whole by an atomic rename, so
// a reader sees the old value or the new one and never half of either. The
// board reads anew at every load and caches nothing. After each change the app
// touches the reload stamp, which the board watches.
namespace WidgetSnapshotStore {
QString folder();
QString reloadStampPath();
// The file of a key; empty for a key that is not a plain lower-case name.
QString path(const QString &key);

bool save(const QString &key, const QByteArray &json);
std::optional<QByteArray> read(const QString &key);
void remove(const QString &key);
// Removes every stored key.
void clearAll();
QStringList keys();
// Tells the board to reload everything.
void touchReloadStamp();

template <typename T> bool save(const T &snapshot)
{
    return save(QString::fromLatin1(T::kKey), QJsonDocument(snapshot.toStored()).toJson(QJsonDocument::Compact));
}

// The stored value of a key, or nothing when it is missing, unreadable or not of
// the type's form.
template <typename T> std::optional<T> load(const QString &key = QString::fromLatin1(T::kKey))
{
    const auto bytes = read(key);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    try {
        return T::fromStored(doc.object());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
} // namespace WidgetSnapshotStore
