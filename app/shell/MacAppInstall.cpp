#include "MacAppInstall.h"

#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool contains(const QString &outer, const QString &inner)
{
    return inner == outer || inner.startsWith(outer + u'/');
}

[[noreturn]] void fail(const QString &message)
{
    throw MacAppInstall::InstallError(message.toStdString());
}

void copyTree(const QString &source, const QString &target)
{
    if (!QDir().mkpath(target))
        fail(QCoreApplication::translate("MacAppInstall", "Couldn't create %1.").arg(target));
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir from(source);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString destination = target + u'/' + from.relativeFilePath(path);
        bool ok = true;
        if (info.isSymLink())
            ok = QFile::link(info.symLinkTarget(), destination);
        else if (info.isDir())
            ok = QDir().mkpath(destination);
        else
            ok = QFile::copy(path, destination);
        if (!ok)
            fail(QCoreApplication::translate("MacAppInstall", "Couldn't copy %1 to %2.").arg(path, destination));
    }
}

void writeDesktopEntry(const QString &directory, const QString &executable)
{
    if (!QDir().mkpath(directory))
        fail(QCoreApplication::translate("MacAppInstall", "Couldn't create %1.").arg(directory));
    QSaveFile file(directory + QStringLiteral("/tilmora.desktop"));
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // Exec takes the path quoted, with the characters the format reserves escaped.
    QString quoted = executable;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tilmora\nExec=\"%1\"\n"
                                         "Terminal=false\nCategories=Office;\n")
                              .arg(quoted);
    file.write(entry.toUtf8());
    if (!file.commit())
        fail(file.errorString());
}

} // namespace

QString MacAppInstall::applicationsTarget()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Applications/Tilmora.app");
#else
    // Only the Mac build is an application bundle with one expected home.
    return {};
#endif
}

QString MacAppInstall::desktopEntryDirectory()
{
#ifdef Q_OS_MACOS
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
#endif
}

QString MacAppInstall::currentLocation()
{
#ifdef Q_OS_MACOS
    // The bundle: three levels above Contents/MacOS/<program>.
    return resolved(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
#else
    return resolved(QCoreApplication::applicationDirPath());
#endif
}

bool MacAppInstall::shouldOfferInstall(const QString &current, const QString &target, const QSettings &settings)
{
    if (target.isEmpty() || current == target)
        return false;
    const QVariant dismissed = settings.value(SettingsKeys::kMacInstallDismissedBundlePath);
    if (!dismissed.isValid())
        return true;
    return dismissed.toString() != current;
}

void MacAppInstall::install(const QString &source, const QString &target, const QString &executable,
                            const QString &desktopEntryDir)
{
    const QString from = resolved(source);
    const QString to = resolved(target);
    if (contains(from, to) || contains(to, from))
        fail(QCoreApplication::translate("MacAppInstall", "Tilmora can't be copied into its own folder."));

    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink()) {
        const bool removed =
            existing.isDir() && !existing.isSymLink() ? QDir(target).removeRecursively() : QFile::remove(target);
        if (!removed)
            fail(QCoreApplication::translate("MacAppInstall", "Couldn't remove the old copy at %1.").arg(target));
    }
    try {
        copyTree(from, target);
    } catch (const InstallError &) {
        QDir(target).removeRecursively();
        throw;
    }
    if (!desktopEntryDir.isEmpty() && !executable.isEmpty())
        writeDesktopEntry(desktopEntryDir, target + u'/' + executable);
}

void MacAppInstall::dismissForCurrentLocation(const QString &current, QSettings &settings)
{
    settings.setValue(SettingsKeys::kMacInstallDismissedBundlePath, current);
}
