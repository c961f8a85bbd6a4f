#pragma once

#include <QSettings>
#include <QString>

#include <stdexcept>

// Offers, once per location, to copy the running program to its expected
// home so that updates replace one copy: "/Applications/Tilmora.app" on
// macOS. Other platforms have no such home and are never offered the move.
namespace MacAppInstall {

class InstallError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The expected home of this platform (empty where there is none) and the
// running program's location (symbolic links resolved).
QString applicationsTarget();
QString currentLocation();
QString desktopEntryDirectory();

// False for an empty target, at the target, and at a declined location.
bool shouldOfferInstall(const QString &current, const QString &target, const QSettings &settings);

// Replaces `target` by a copy of `source`. Throws InstallError with the file
// system's complaint when the old copy cannot be removed or the new copy not
// made; a failed copy leaves nothing at `target`. Refuses a source and target
// that contain one another, since removing the target would then delete the
// running program. With a `desktopEntryDir`, writes a desktop entry there
// that starts `target`/`executable`.
void install(const QString &source, const QString &target, const QString &executable = {},
             const QString &desktopEntryDir = {});

void dismissForCurrentLocation(const QString &current, QSettings &settings);
} // namespace MacAppInstall
