#include "ExternalOpen.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace ExternalOpen {

void open(const QUrl &url, QObject *context, std::function<void(bool opened)> done)
{
    QPointer<QObject> guard(context);
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [guard, answer](bool opened) {
        if (!*answer)
            return;
        const auto callback = std::exchange(*answer, {});
        if (guard)
            callback(opened);
    };
#ifdef Q_OS_LINUX
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !url.isValid()) {
        QTimer::singleShot(0, context, [finish] { finish(false); });
        return;
    }
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        finish(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QTimer::singleShot(4000, process, [finish] { finish(true); });
    process->start();
#else
    const bool opened = QDesktopServices::openUrl(url);
    QTimer::singleShot(0, context, [finish, opened] { finish(opened); });
#endif
}

} // namespace ExternalOpen
