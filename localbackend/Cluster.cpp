#include "Cluster.h"

#include "Database.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <libpq-fe.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The socket's path ("<dir>/.s.PGSQL.5432") must fit a sockaddr_un.
constexpr int kSocketPathLimit = 100;
constexpr int kPort = 5432;
constexpr int kStartSeconds = 60;
constexpr int kStopSeconds = 30;

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// Runs in the child between fork and exec: only async-signal-safe calls.
struct ChildSetup
{
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int deathSignal = 0;

    void operator()() const
    {
        // The gateway blocks its stop signals for its own signal thread; the
        // server must receive them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A Ctrl-C at the terminal is for the gateway, which then stops the server itself.
        setpgid(0, 0);
        if (switchUser) {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(126);
        }
        // After the user switch, which would clear it.
        if (deathSignal)
            prctl(PR_SET_PDEATHSIG, deathSignal);
    }
};

} // namespace

Cluster::Cluster(QString root) : Cluster(std::move(root), Options{}) {}

Cluster::Cluster(QString root, Options options)
    : m_root(QDir(root).absolutePath()), m_data(QDir(m_root).filePath(QStringLiteral("data"))), m_options(options)
{
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("postgres");
        if (!pw)
            throw failure(QStringLiteral("running as root, the private database runs as the 'postgres' system user, "
                                         "which does not exist (install postgresql-15)"));
        m_switchUser = true;
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
    } else {
        m_uid = geteuid();
        m_gid = getegid();
    }
}

Cluster::~Cluster()
{
    stop();
    if (m_ownSocketDir)
        QDir(m_socketDir).removeRecursively();
}

QString Cluster::binDir()
{
    const QString fromEnv = qEnvironmentVariable("TL_PG_BINDIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    int best = 0;
    for (const QString &entry : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int v = entry.toInt(&ok);
        if (ok && v >= 15 && v > best &&
            QFileInfo(versions.filePath(entry + QStringLiteral("/bin/postgres"))).isExecutable())
            best = v;
    }
    if (best > 0)
        return versions.filePath(QString::number(best) + QStringLiteral("/bin"));
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!initdb.isEmpty())
        return QFileInfo(initdb).canonicalPath();
    throw failure(QStringLiteral("PostgreSQL 15 or later is not installed (initdb not found)"));
}

void Cluster::runTool(const QString &tool, const QStringList &args, const QString &what) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier(ChildSetup{m_switchUser, m_uid, m_gid, 0});
    p.setWorkingDirectory(m_root);
    p.start(QDir(binDir()).filePath(tool), args);
    if (!p.waitForStarted(10000))
        throw failure(what + QStringLiteral(": cannot run ") + tool);
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw failure(what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()).trimmed());
}

// True when every folder above `path` lets others pass through, so the server's
// user reaches it.
static bool othersCanReach(const QString &path)
{
    QDir dir(QFileInfo(path).absolutePath());
    for (;;) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (dir.isRoot())
            return true;
        dir.cdUp();
    }
}

void Cluster::relocateIfUnreachable()
{
    // Only the data folder's own parent is opened up for the server's user (see
    // prepareFolder()); a private folder higher up (a root home) would keep it
    // out. The cluster then lives in a folder of its own under /var/lib, named
    // after the data folder so that the next run finds it again, and the data
    // folder keeps a link to it.
    const QString parent = QFileInfo(m_root).absolutePath();
    if (!m_switchUser || othersCanReach(parent))
        return;
    const QString base = QStringLiteral("/var/lib/tilmora-localbackend");
    if (!QDir().mkpath(base))
        throw failure(QStringLiteral("cannot create ") + base);
    ::chmod(QFile::encodeName(base).constData(), 0711);
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QFileInfo(m_root).absoluteFilePath()), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const QString moved = base + QLatin1Char('/') + QString::fromLatin1(key);
    const QFileInfo link(m_root);
    if (!link.isSymLink()) {
        if (link.exists())
            throw failure(m_root + QStringLiteral(" is not reachable by the postgres user; move the data folder "
                                                  "out of a private home folder"));
        QDir().mkpath(parent);
        QFile::link(moved, m_root);
    }
    m_root = moved;
    m_data = QDir(m_root).filePath(QStringLiteral("data"));
}

void Cluster::prepareFolder()
{
    relocateIfUnreachable();
    if (!QDir().mkpath(m_root))
        throw failure(QStringLiteral("cannot create ") + m_root);
    const QByteArray root = QFile::encodeName(m_root);
    if (m_switchUser) {
        // The server's user owns its folder and must be able to pass through the
        // data folder above it (which holds nothing it can read).
        if (::chown(root.constData(), m_uid, m_gid) != 0)
            throw failure(QStringLiteral("cannot hand ") + m_root + QStringLiteral(" to the postgres user"));
        const QByteArray parent = QFile::encodeName(QFileInfo(m_root).absolutePath());
        struct stat st
        {
        };
        if (::stat(parent.constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            ::chmod(parent.constData(), (st.st_mode & 07777) | S_IXOTH);
    }
    ::chmod(root.constData(), 0700);

    // The socket lives beside the data unless that path is too long for a socket
    // address; then in a private folder of its own under /tmp.
    m_socketDir = QDir(m_root).filePath(QStringLiteral("run"));
    if (QFile::encodeName(m_socketDir).size() + 16 > kSocketPathLimit) {
        QByteArray pattern = "/tmp/tilmora-pg-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw failure(QStringLiteral("cannot create a socket folder in /tmp"));
        m_socketDir = QString::fromLocal8Bit(pattern);
        m_ownSocketDir = true;
    } else {
        QDir().mkpath(m_socketDir);
    }
    const QByteArray socket = QFile::encodeName(m_socketDir);
    if (m_switchUser && ::chown(socket.constData(), m_uid, m_gid) != 0)
        throw failure(QStringLiteral("cannot hand ") + m_socketDir + QStringLiteral(" to the postgres user"));
    ::chmod(socket.constData(), 0700);
}

void Cluster::start()
{
    if (isRunning())
        return;
    prepareFolder();
    if (!QFileInfo::exists(QDir(m_data).filePath(QStringLiteral("PG_VERSION")))) {
        // A half-made cluster (an initdb cut short) is made again from scratch.
        QDir(m_data).removeRecursively();
        QStringList args{QStringLiteral("-D"),       m_data,
                         QStringLiteral("-U"),       superuser(),
                         QStringLiteral("-A"),       QStringLiteral("trust"),
                         QStringLiteral("-E"),       QStringLiteral("UTF8"),
                         QStringLiteral("--locale"), QStringLiteral("C.UTF-8")};
        if (!m_options.durable)
            args << QStringLiteral("--no-sync");
        try {
            runTool(QStringLiteral("initdb"), args, QStringLiteral("creating the database cluster"));
        } catch (...) {
            QDir(m_data).removeRecursively();
            throw;
        }
    }

    // A server left running by an earlier process that died without stopping it
    // holds the data folder: stop it, then start our own.
    if (QFileInfo::exists(QDir(m_data).filePath(QStringLiteral("postmaster.pid")))) {
        try {
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("stop"), QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"),
                     QStringLiteral("-w"), QStringLiteral("-t"), QString::number(kStopSeconds)},
                    QStringLiteral("stopping an earlier server"));
        } catch (const std::exception &) {
            // No server was running: PostgreSQL clears a stale lock file itself.
        }
    }

    QStringList args{QStringLiteral("-D"), m_data,
                     QStringLiteral("-k"), m_socketDir,
                     QStringLiteral("-p"), QString::number(kPort),
                     QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                     QStringLiteral("-c"), QStringLiteral("unix_socket_permissions=0700"),
                     QStringLiteral("-c"), QStringLiteral("max_connections=%1").arg(m_options.maxConnections)};
    if (!m_options.durable)
        for (const char *setting : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"})
            args << QStringLiteral("-c") << QString::fromLatin1(setting);
    m_serverArgs = args;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    launchWithRetries();
    m_supervisor = std::thread([this] { supervise(); });
}

void Cluster::launchWithRetries()
{
    // After a crash the old server's sessions may hold its shared memory for a
    // moment, and the new server refuses to start until they are gone: try again.
    for (int attempt = 1;; ++attempt) {
        if (launch())
            return;
        if (attempt == 3)
            throw failure(QStringLiteral("the database server did not start:\n") + logTail());
        QThread::sleep(2);
    }
}

pid_t Cluster::spawn()
{
    // Everything the child needs is made before the fork: between fork and exec
    // it may only make async-signal-safe calls.
    QList<QByteArray> words{QFile::encodeName(QDir(binDir()).filePath(QStringLiteral("postgres")))};
    for (const QString &arg : m_serverArgs)
        words.append(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(m_root);
    const QByteArray logPath = QFile::encodeName(QDir(m_root).filePath(QStringLiteral("server.log")));
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        throw failure(QStringLiteral("cannot write the database server's log in ") + m_root);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const ChildSetup setup{m_switchUser, m_uid, m_gid, SIGINT};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (nothing >= 0)
            ::dup2(nothing, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (::chdir(folder.constData()) != 0)
            ::_exit(127);
        setup();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(log);
    if (nothing >= 0)
        ::close(nothing);
    if (pid < 0)
        throw failure(QStringLiteral("cannot run the database server"));
    return pid;
}

bool Cluster::launch()
{
    const pid_t pid = spawn();
    {
        std::lock_guard lock(m_mutex);
        m_pid = pid;
    }
    const auto reaped = [this] {
        std::lock_guard lock(m_mutex);
        m_pid = 0;
        m_exited.notify_all();
    };
    const QByteArray ping = conninfo(QStringLiteral("postgres"), superuser()).toUtf8();
    QDeadlineTimer deadline(kStartSeconds * 1000);
    while (PQping(ping.constData()) != PQPING_OK) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            reaped();
            return false;
        }
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            reaped();
            throw failure(QStringLiteral("the database server did not start within %1 s:\n").arg(kStartSeconds) +
                          logTail());
        }
        QThread::msleep(100);
    }
    return true;
}

void Cluster::supervise()
{
    for (;;) {
        pid_t pid = 0;
        {
            std::lock_guard lock(m_mutex);
            pid = m_pid;
        }
        if (pid == 0)
            return;
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        const QString reason = r < 0                 ? QStringLiteral("it could not be watched")
                               : WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                                     : QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
        {
            std::lock_guard lock(m_mutex);
            m_pid = 0;
            m_exited.notify_all();
            if (m_stopping)
                return;
            const auto now = std::chrono::steady_clock::now();
            while (!m_recentRestarts.empty() && m_recentRestarts.front() + std::chrono::hours(1) <= now)
                m_recentRestarts.pop_front();
            if (int(m_recentRestarts.size()) >= kMaxRestarts) {
                std::fprintf(stderr,
                             "the database server stopped (%s) after %d restarts within an hour; "
                             "it is not started again\n",
                             qPrintable(reason), kMaxRestarts);
                return;
            }
            m_recentRestarts.push_back(now);
            ++m_restarts;
        }
        std::fprintf(stderr, "the database server stopped (%s); starting it again\n", qPrintable(reason));
        try {
            launchWithRetries();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the database server did not start again: %s\n", e.what());
            return;
        }
        std::fprintf(stderr, "the database server is back\n");
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_pid)
            ::kill(m_pid, SIGINT); // stop() came while it started: reaped on the next round
    }
}

bool Cluster::waitForExit(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (m_supervisor.joinable()) {
        std::unique_lock lock(m_mutex);
        return m_exited.wait_until(lock, until, [this] { return m_pid == 0; });
    }
    // No supervisor (start() failed half-way): reaped here.
    for (;;) {
        pid_t pid = 0;
        {
            std::lock_guard lock(m_mutex);
            pid = m_pid;
        }
        int status = 0;
        const pid_t r = pid == 0 ? 0 : ::waitpid(pid, &status, WNOHANG);
        if (pid == 0 || r == pid || (r < 0 && errno == ECHILD)) {
            std::lock_guard lock(m_mutex);
            m_pid = 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QThread::msleep(50);
    }
}

void Cluster::stop()
{
    const auto signal = [this](int sig) {
        std::lock_guard lock(m_mutex);
        if (m_pid)
            ::kill(m_pid, sig);
    };
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    signal(SIGINT);
    if (!waitForExit(kStopSeconds * 1000)) {
        // Immediate shutdown: the next start replays the write-ahead log.
        signal(SIGQUIT);
        if (!waitForExit(5000)) {
            signal(SIGKILL);
            waitForExit(5000);
        }
    }
    if (m_supervisor.joinable())
        m_supervisor.join();
}

bool Cluster::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_pid != 0;
}

pid_t Cluster::serverPid() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

int Cluster::restarts() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

QString Cluster::conninfo(const QString &database, const QString &user) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 application_name=tilmora-localbackend")
        .arg(Database::conninfoValue(m_socketDir), QString::number(kPort), Database::conninfoValue(database),
             Database::conninfoValue(user));
}

void Cluster::ensureDatabase(const QString &database) const
{
    Database admin(conninfo(QStringLiteral("postgres"), superuser()));
    if (!admin.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {database}).isNull())
        return;
    // A name is no parameter: quote it as an identifier.
    QString quoted = database;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    admin.execScript(QStringLiteral("CREATE DATABASE \"%1\"").arg(quoted));
}

QString Cluster::logTail() const
{
    QFile log(QDir(m_root).filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = log.readAll();
    return QString::fromLocal8Bit(all.right(2000)).trimmed();
}
