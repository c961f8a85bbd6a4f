#include "ChildProcess.h"

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace ChildProcess {

void startGrouped(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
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
                                 const QProcessEnvironment &environment)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    startGrouped(process, program, arguments);
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    if (!finishWithin(process, timeout))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace ChildProcess
