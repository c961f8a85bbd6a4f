#pragma once

#include <QString>

#include <functional>

// Files and memories of the signed-in user that must not outlive the session:
// the copies of opened photos and documents (in a folder only this user can
// read, not the shared temporary folder) and what screens keep in memory
// for the session (geocoded farm addresses).
namespace PrivateFiles {

// The folder opened photos are written to; made (owner-only) on first use.
QString previewFolder();
// The folder exported worksheets are written to, inside the preview folder, so
// they go whenever the previews go (start, sign-out, exit).
QString worksheetFolder();
// The folder the 3D view's AR file is written to, inside the preview folder:
// owner-only, and gone whenever the previews go.
QString arExportFolder();
// Empties the preview folder (at start: what a crash left behind).
void clearPreviews();
// Runs `clear` at every sign-out, after the previews are gone.
void addSignOutClearer(std::function<void()> clear);
// Sign-out: previews and every registered memory go.
void clearAtSignOut();

} // namespace PrivateFiles
