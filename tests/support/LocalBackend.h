#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Database;

// Runs tilmora-localbackend on a free loopback port with a fresh data folder and
// a fresh database of its own in the test run's PostgreSQL cluster (made from a
// template that already holds the migrations, and the demo seed when start()
// seeds). The folder exists from construction, so a test may prepare files in it
// before start(); likewise rows written through databaseUrl() before start().
// Without the test cluster (a test program run outside ctest) the program makes
// a private cluster in the data folder, which takes some seconds.
class LocalBackend
{
public:
    LocalBackend();
    ~LocalBackend();
    LocalBackend(const LocalBackend &) = delete;
    LocalBackend &operator=(const LocalBackend &) = delete;

    // Starts the program (with `--seed demo` unless seedDemo is false) and waits
    // until it listens. False when it did not come up.
    bool start(QStringList extraArgs = {}, bool seedDemo = true);
    void stop();
    bool isRunning() const;

    qint64 processId() const;       // the running program's, or 0
    QString url() const;            // "http://127.0.0.1:<port>"
    QString publishableKey() const; // the key the program was started with
    QString dataDir() const;
    // Connection string of this backend's database as the cluster's superuser (no
    // row-level security), for writing fixture rows and checking what is stored
    // (database() below holds one). The database is made at the first call (from
    // the template without the demo seed when that is before start()).
    QString databaseUrl() const;
    // One such connection, opened at the first call and kept while the backend
    // lives: every PostgreSQL session costs the server some 50 ms of CPU time to
    // start and end, and a helper that opens one per query ran hundreds in a test.
    // Leave it as found: no transaction left open, no role taken on. A test that
    // needs a second session at once (a lock held while another waits) opens its own.
    Database &database() const;
    // Whether the test run's cluster is there (ctest starts it for every test).
    static bool hasTestCluster();
    // Connection string of `database` in the test run's cluster as `user` (its
    // superuser when empty), for tests that make databases and roles of their own.
    static QString clusterConninfo(const QString &database, const QString &user = {});

    struct Credential
    {
        QString email;
        QString password;
        QString role;
    };
    // The demo sign-ins written by the seed (DIR/demo-credentials.txt: one
    // "e-mail password role" per line; other lines, such as the crew PIN, are skipped).
    QList<Credential> credentials() const;
    // The demo crew operator's PIN (the "crew <name> <pin>" line), or "".
    QString crewPin() const;

private:
    void createDatabase(bool seeded) const;

    QTemporaryDir m_dir;
    mutable QString m_database;                     // its name, once made
    mutable std::unique_ptr<Database> m_connection; // database(), once opened
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_key;
};
