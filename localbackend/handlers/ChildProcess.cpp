#include "ChildProcess.h"

#include <QDir>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ChildProcess {

namespace {

QString &scratchFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void setScratchFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    scratchFolder() = folder;
}

QString scratchTemplate()
{
    const QString &folder = scratchFolder();
    return QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(QStringLiteral("run-XXXXXX"));
}

void startGrouped(QProcess &process, const QString &program, const QStringList &arguments, const Bounds &bounds)
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    const rlim_t memory = rlim_t(std::max<qint64>(bounds.memoryBytes, 1));
    const rlim_t cpu = rlim_t(std::max(bounds.cpuSeconds, 1));
    const pid_t gateway = ::getpid();
    process.setChildProcessModifier([memory, cpu, gateway] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != gateway) // the gateway ended before the line above
            ::_exit(127);
        const rlimit memoryLimit{memory, memory};
        ::setrlimit(RLIMIT_AS, &memoryLimit);
        // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
        const rlimit cpuLimit{cpu, cpu + 1};
        ::setrlimit(RLIMIT_CPU, &cpuLimit);
    });
    process.start(program, arguments);
}

bool finishWithin(QProcess &process, milliseconds timeout)
{
    if (process.waitForFinished(static_cast<int>(std::max<qint64>(timeout.count(), 1))))
        return true;
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.waitForFinished(5'000);
    return false;
}

std::optional<QByteArray> output(const QString &program, const QStringList &arguments, milliseconds timeout,
                                 const QProcessEnvironment &environment, qint64 memoryBytes)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    startGrouped(process, program, arguments,
                 {memoryBytes, int(std::clamp<qint64>((timeout.count() + 999) / 1000, 1, 3600))});
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    if (!finishWithin(process, timeout))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace ChildProcess
