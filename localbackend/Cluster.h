#pragma once

#include <QProcess>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>

// A private PostgreSQL cluster kept in a folder of its own (DIR/postgres): made
// with initdb on first use, reachable only through a Unix socket inside that
// folder (no TCP port), started by start() and stopped by stop() or the
// destructor. PostgreSQL refuses to run as root, so a root process runs it as the
// unprivileged `postgres` system user, which then owns the folder. Should this
// process die without stopping it, the server gets SIGINT (a fast, clean shutdown)
// from the kernel.
//
// Once started, the server is supervised: should it die (killed, out of memory,
// a crash), it is reaped at once, so its lock file names no living process, and
// started again with the reason logged, at most kMaxRestarts times an hour; the
// connections it had are gone, and the pools open new ones.
class Cluster
{
public:
    struct Options
    {
        // Crash safety (fsync and full page writes); only throw-away test clusters turn it off.
        bool durable = true;
        int maxConnections = 200;
    };

    explicit Cluster(QString root);
    Cluster(QString root, Options options);
    ~Cluster();
    Cluster(const Cluster &) = delete;
    Cluster &operator=(const Cluster &) = delete;

    // Creates the cluster when its folder holds none, starts the server and waits
    // until it accepts connections; throws std::runtime_error (with the end of the
    // server's log) when it does not come up.
    void start();
    // Fast shutdown: ends open sessions, writes everything out.
    void stop();
    bool isRunning() const;
    // The server's process id, or 0 when it is not running.
    pid_t serverPid() const;
    // Times the server was started again after it died.
    int restarts() const;

    static constexpr int kMaxRestarts = 5; // within an hour

    // Connection string for `database` as `user` over the socket.
    QString conninfo(const QString &database, const QString &user) const;
    // Creates `database` unless it exists.
    void ensureDatabase(const QString &database) const;

    // The superuser initdb creates.
    static QString superuser() { return QStringLiteral("postgres"); }
    // Where the PostgreSQL 15+ server programs are (TL_PG_BINDIR when set).
    static QString binDir();

private:
    void runTool(const QString &tool, const QStringList &args, const QString &what) const;
    void prepareFolder();
    void relocateIfUnreachable();
    // Starts the server and waits until it answers; false when it exited at once.
    // Called by one reaper at a time: start() before supervision, then the supervisor.
    bool launch();
    // Launches with a few tries (a crashed server's sessions may hold its shared memory for a moment).
    void launchWithRetries();
    pid_t spawn();
    void supervise();
    // Waits until the server process is reaped, up to `ms`; true when it was.
    bool waitForExit(int ms);
    QString logTail() const;

    QString m_root;
    QString m_data;
    QString m_socketDir;
    bool m_ownSocketDir = false;
    Options m_options;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switchUser = false;
    QStringList m_serverArgs;
    mutable std::mutex m_mutex;
    std::condition_variable m_exited;
    pid_t m_pid = 0; // the running server, until it is reaped
    bool m_stopping = false;
    int m_restarts = 0;
    std::deque<std::chrono::steady_clock::time_point> m_recentRestarts;
    std::thread m_supervisor;
};
