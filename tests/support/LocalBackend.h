#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs tilmora-localbackend on a free loopback port with a fresh data folder.
// The folder exists from construction, so a test may prepare files in it before
// start().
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

    QString url() const;            // "http://127.0.0.1:<port>"
    QString publishableKey() const; // the key the program was started with
    QString dataDir() const;
    QString databaseFile() const; // the SQLite file inside dataDir()

    struct Credential
    {
        QString email;
        QString password;
        QString role;
    };
    // The demo sign-ins written by the seed (DIR/demo-credentials.txt: one
    // "e-mail password role" per line; other lines, such as the crew PIN, are skipped).
    QList<Credential> credentials() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_key;
};
