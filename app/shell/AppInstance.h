#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QWindow;

// This person's one running app. The first app of a session takes the lock
// beside the socket and listens on it; a second start, or the widget board,
// hands its request to that app (AppInstanceChannel::sendToRunning) instead of
// opening a second, signed-out window. What arrives on the socket is read as
// untrusted: a bounded line, dropped unless it is a well-formed request, and a
// connection that says nothing in time is closed.
class AppInstance : public QObject
{
    Q_OBJECT

public:
    explicit AppInstance(QString socketPath, QObject *parent = nullptr);
    ~AppInstance() override;

    // Becomes the session's app. False when another app holds the lock: hand
    // the request to it. (A socket that cannot be made is said in the log; the
    // app runs on, unreachable.)
    bool listen();
    bool isListening() const { return m_server.isListening(); }

    // Shows the window in front, restored if it was minimized.
    static void bringForward(QWindow *window);

signals:
    // A second start or the board asked for the window: `widgetKind` names the
    // widget whose record to open, "" to only come forward.
    void requested(const QString &widgetKind);

private:
    void accept();

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
