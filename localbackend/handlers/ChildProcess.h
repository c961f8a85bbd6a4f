#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Outside programs the gateway runs (translation, document reading): always an
// argument list, never a shell, each run the leader of a process group of its
// own, so that a time-out ends every program it started.
namespace ChildProcess {

using std::chrono::milliseconds;

// Starts `program` as the leader of a new process group.
void startGrouped(QProcess &process, const QString &program, const QStringList &arguments);

// Waits for the run to end; past the time-out the whole group is killed.
bool finishWithin(QProcess &process, milliseconds timeout);

// Runs `program` to its end within `timeout`, with `environment` (the
// gateway's own when empty); its standard output when it ended cleanly with
// exit code 0, else nullopt. Standard error is dropped.
std::optional<QByteArray> output(const QString &program, const QStringList &arguments, milliseconds timeout,
                                 const QProcessEnvironment &environment = {});

} // namespace ChildProcess
