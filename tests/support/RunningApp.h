#pragma once

#include "shell/AppInstance.h"

#include <QObject>
#include <QStringList>
#include <QThread>

// The session's running app as far as a second start or the widget board can
// tell: an AppInstance listening at `socketPath`, on a thread of its own, so
// a caller on the test's thread may block on the socket as those callers do.
// The widget kinds it was asked for land in `requests` on the test's thread.
class RunningApp : public QObject
{
public:
    explicit RunningApp(const QString &socketPath) : m_instance(new AppInstance(socketPath))
    {
        connect(m_instance, &AppInstance::requested, this, [this](const QString &kind) { requests.append(kind); });
        m_instance->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_instance, [this] { m_listening = m_instance->listen(); }, Qt::BlockingQueuedConnection);
    }
    ~RunningApp() override
    {
        QMetaObject::invokeMethod(
            m_instance, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }

    QStringList requests;

private:
    QThread m_thread;
    AppInstance *m_instance;
    bool m_listening = false;
};
