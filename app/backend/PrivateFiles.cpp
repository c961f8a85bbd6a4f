#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>

namespace PrivateFiles {

namespace {
QList<std::function<void()>> &clearers()
{
    static QList<std::function<void()>> list;
    return list;
}
} // namespace

QString previewFolder()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("previews"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString worksheetFolder()
{
    const QString folder = QDir(previewFolder()).filePath(QStringLiteral("worksheets"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString arExportFolder()
{
    const QString folder = QDir(previewFolder()).filePath(QStringLiteral("site-plan-ar"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void clearPreviews()
{
    QDir(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("previews")))
        .removeRecursively();
}

void addSignOutClearer(std::function<void()> clear)
{
    clearers().append(std::move(clear));
}

void clearAtSignOut()
{
    clearPreviews();
    for (const auto &clear : std::as_const(clearers()))
        clear();
}

} // namespace PrivateFiles
