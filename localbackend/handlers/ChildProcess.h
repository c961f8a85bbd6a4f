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
// of the machine whatever the program makes of it. A program ends with the
// gateway: killed, the gateway could not end it otherwise. (The signal follows
// the thread that started the run, which waits for it to end.)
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

// The folder the programs' files go in (a scanned page rendered for OCR, the
// labels of a plan), each run's in a folder of its own. Set once at start,
// before serving: what a killed run of the gateway left there is removed.
void setScratchFolder(const QString &folder);

// A QTemporaryDir template in that folder (in the system's temporary folder
// when none was set).
QString scratchTemplate();

// Runs `program` to its end within `timeout` (and no more processor time than
// that), with `environment` (the gateway's own when empty); its standard output
// when it ended cleanly with exit code 0, else nullopt. Standard error is dropped.
std::optional<QByteArray> output(const QString &program, const QStringList &arguments, milliseconds timeout,
                                 const QProcessEnvironment &environment = {},
                                 qint64 memoryBytes = Bounds{}.memoryBytes);

} // namespace ChildProcess
