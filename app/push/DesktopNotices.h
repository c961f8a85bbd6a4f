#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

// Shows the signed-in person's new notices on the desktop while the app runs:
// it looks for notices newer than the newest it has seen once a minute and
// hands each to the freedesktop notification service over D-Bus. Clicking one
// routes its payload as a tapped push would. Without a session bus or a
// notification service (tests, offscreen, a bare window manager) nothing is
// shown and nothing is logged; the inbox still lists every notice.
class DesktopNotices : public QObject
{
    Q_OBJECT

public:
    static DesktopNotices &shared();

    // Starts watching `orgId` for the acting person; the notices that exist now
    // are not shown, only those that arrive later.
    void start(const QString &orgId);
    void stop();
    bool running() const { return m_timer.isActive(); }

    // One look for new notices (the timer's work; tests call it directly).
    QCoro::Task<> poll();

    // Whether a notification service answers on the session bus.
    static bool serviceAvailable();

signals:
    // A notice newer than the last seen: its title, body and routing payload.
    void arrived(const QString &id, const QString &title, const QString &body, const QJsonObject &payload);

private:
    DesktopNotices();
    void show(const QString &title, const QString &body, const QJsonObject &payload);

private slots:
    void actionInvoked(uint id, const QString &action);
    void closed(uint id, uint reason);

private:
    QTimer m_timer;
    QString m_orgId;
    QString m_seenUpTo; // created_at of the newest notice seen, as the backend wrote it
    bool m_primed = false;
    quint64 m_generation = 0;
    QHash<uint, QJsonObject> m_shown;
    bool m_connected = false;
};
