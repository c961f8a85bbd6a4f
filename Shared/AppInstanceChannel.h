#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// How a second start of the app, or a click on the widget board, reaches the
// app already running in this person's session: a local socket in the user's
// own runtime folder (owner-only, so no other user's session is reached, and
// nobody else's reaches ours). A request is one line of JSON naming the widget
// whose record to open ({"open": "PlantCensusWidget"}, or an empty name to only
// bring the window forward); the app answers "ok" once it took it.
//
// The app also leaves the backend settings it runs with beside the widget
// snapshots, so the board starts an app against the same backend when none
// runs.
namespace AppInstanceChannel {
// Longest request line the app reads; anything longer is dropped unread.
inline constexpr int kMaxRequestBytes = 256;

// The socket of this user's app.
QString socketPath();
// The lock an app holds for as long as it runs, beside the socket.
QString lockPath(const QString &socketPath);

QByteArray encodeRequest(const QString &widgetKind);
// The widget kind a request line names ("" for none), or nothing when the line
// is not a request: too long, not a JSON object, or a name other than a plain
// identifier of at most 64 letters and digits.
std::optional<QString> decodeRequest(const QByteArray &line);

// Hands the request to the app listening at `path` and waits for its answer.
// False when no app answers there within `timeoutMs`.
bool sendToRunning(const QString &widgetKind, const QString &path = socketPath(), int timeoutMs = 2000);

// The command-line options that start an app against the backend the running
// one uses ("--backend-url=…" and the like); empty when no app stored any.
QStringList launchArguments();
// Stores those options for the board: the backend URL, the publishable key
// (public by design) and the update lookup URL.
void saveLaunchSettings(const QString &backendUrl, const QString &publishableKey, const QString &updateLookupUrl);
// Where they are kept (tests point the snapshot folder elsewhere).
QString launchSettingsPath();
} // namespace AppInstanceChannel
