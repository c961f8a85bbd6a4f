#include "AppInstance.h"

#include "AppInstanceChannel.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {
// How long a caller may take to say what it wants.
constexpr int kRequestWaitMs = 2000;
} // namespace

AppInstance::AppInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_server(this)
{
    // Only this user may connect, wherever the socket lies.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &AppInstance::accept);
}

AppInstance::~AppInstance()
{
    m_server.close();
}

bool AppInstance::listen()
{
    if (m_server.isListening())
        return true;
    m_lock = std::make_unique<QLockFile>(AppInstanceChannel::lockPath(m_socketPath));
    // A lock left by an app that ended without removing it is taken over
    // (the lock file names its process, which no longer runs).
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // Holding the lock, any socket file there is a leftover of a crashed app.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath))
        qWarning("The app could not listen for a second start: %s", qPrintable(m_server.errorString()));
    return true;
}

void AppInstance::bringForward(QWindow *window)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void AppInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A caller that never finishes its line is not waited for.
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { socket->abort(); });
        socket->setReadBufferSize(AppInstanceChannel::kMaxRequestBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > AppInstanceChannel::kMaxRequestBytes)
                    socket->abort();
                return;
            }
            const auto kind =
                AppInstanceChannel::decodeRequest(socket->readLine(AppInstanceChannel::kMaxRequestBytes + 1));
            if (!kind) {
                qWarning("The app ignored a malformed request from a second start");
                socket->abort();
                return;
            }
            socket->write("ok\n");
            socket->disconnectFromServer();
            emit requested(*kind);
        });
    }
}
