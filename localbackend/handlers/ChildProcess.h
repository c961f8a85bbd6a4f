#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Outside programs the gateway runs (translation, document reading): always an
// argument list, never a shell, each run the leader of a process group of its
// own, so that a time-out ends every program it started, and each held to a
// memory and a processor budget, so that a hostile file costs a bounded share
// of the machine whatever the program makes of it.
namespace ChildProcess {

using std::chrono::milliseconds;

// What each process of a run may take besides its time: its address space
// (RLIMIT_AS) and its processor seconds (RLIMIT_CPU).
struct Bounds
{
    qint64 memoryBytes = 1536LL * 1024 * 1024;
    int cpuSeconds = 300;
};

// Starts `program` as the leader of a new process group, within `bounds`.
void startGrouped(QProcess &process, const QString &program, const QStringList &arguments, const Bounds &bounds = {});

// Waits for the run to end; past the time-out the whole group is killed.
bool finishWithin(QProcess &process, milliseconds timeout);

// Runs `program` to its end within `timeout` (and no more processor time than
// that), with `environment` (the gateway's own when empty); its standard output
// when it ended cleanly with exit code 0, else nullopt. Standard error is dropped.
std::optional<QByteArray> output(const QString &program, const QStringList &arguments, milliseconds timeout,
                                 const QProcessEnvironment &environment = {},
                                 qint64 memoryBytes = Bounds{}.memoryBytes);

} // namespace ChildProcess
