#include "WidgetSnapshotStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString kSuffix = QStringLiteral(".json");

bool ensureFolder()
{
    const QString dir = WidgetSnapshotStore::folder();
    if (!QDir().mkpath(dir))
        return false;
    // Member names, water and queue counts are the organization's: nobody else on the machine reads them.
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

QString WidgetSnapshotStore::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tilmora-shared");
}

QString WidgetSnapshotStore::reloadStampPath()
{
    return folder() + QStringLiteral("/reload.stamp");
}

QString WidgetSnapshotStore::path(const QString &key)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    if (!plain.match(key).hasMatch())
        return {};
    return folder() + u'/' + key + kSuffix;
}

bool WidgetSnapshotStore::save(const QString &key, const QByteArray &json)
{
    const QString file = path(key);
    if (file.isEmpty() || !ensureFolder())
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before the first byte lands, not after the rename.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (out.write(json) != json.size())
        return false;
    return out.commit();
}

std::optional<QByteArray> WidgetSnapshotStore::read(const QString &key)
{
    const QString file = path(key);
    if (file.isEmpty())
        return std::nullopt;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return in.readAll();
}

void WidgetSnapshotStore::remove(const QString &key)
{
    const QString file = path(key);
    if (!file.isEmpty())
        QFile::remove(file);
}

QStringList WidgetSnapshotStore::keys()
{
    QStringList out;
    const QStringList files = QDir(folder()).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString key = name.chopped(kSuffix.size());
        if (!path(key).isEmpty())
            out.append(key);
    }
    return out;
}

void WidgetSnapshotStore::clearAll()
{
    for (const QString &key : keys())
        remove(key);
}

void WidgetSnapshotStore::touchReloadStamp()
{
    if (!ensureFolder())
        return;
    QSaveFile stamp(reloadStampPath());
    if (!stamp.open(QIODevice::WriteOnly))
        return;
    stamp.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    stamp.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8());
    stamp.commit();
}
