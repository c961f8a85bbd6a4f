#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the warnings (and worse) logged while installed, passing every
// message on to the handler that was there before. For the view tests, which
// fail on any QML warning.
class WarningLog
{
public:
    WarningLog() { previous() = qInstallMessageHandler(collect); }
    ~WarningLog() { qInstallMessageHandler(previous()); }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            messages().append(message);
        if (previous())
            previous()(type, context, message);
    }
};
