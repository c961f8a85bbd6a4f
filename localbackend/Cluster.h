#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <sys/types.h>

// A private PostgreSQL cluster kept in a folder of its own (DIR/postgres): made
// with initdb on first use, reachable only through a Unix socket inside that
// folder (no TCP port), started by start() and stopped by stop() or the
// destructor. PostgreSQL refuses to run as root, so a root process runs it as the
// unprivileged `postgres` system user, which then owns the folder. Should this
// process die without stopping it, the server gets SIGINT (a fast, clean shutdown)
// from the kernel.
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
    bool launch(const QStringList &args);
    QString logTail() const;

    QString m_root;
    QString m_data;
    QString m_socketDir;
    bool m_ownSocketDir = false;
    Options m_options;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switchUser = false;
    std::unique_ptr<QProcess> m_server;
};
