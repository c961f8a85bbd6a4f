#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

// Hands a local file or folder to the desktop's program for it, and says
// whether one took it. On Linux the opener (xdg-open) starts even when no
// program takes the file and tells so only by its exit status, so that is
// awaited, a few seconds at most: an opener still running by then has
// handed the file on.
namespace ExternalOpen {

// `done(opened)` runs once, later, and not at all once `context` is gone.
void open(const QUrl &url, QObject *context, std::function<void(bool opened)> done);

} // namespace ExternalOpen
