#include "LocalBackend.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "Database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// The folder tests/support/pgfixture keeps the run's cluster in: the build's,
// unless TL_PG_FIXTURE_DIR names another (a walk run with a cluster of its own).
QString fixtureDir()
{
    static const QString dir = qEnvironmentVariable("TL_PG_FIXTURE_DIR", QStringLiteral(TL_PG_FIXTURE_DIR));
    return dir;
}

// The cluster's socket folder, written by tests/support/pgfixture; empty when
// no test cluster runs.
QString clusterHost()
{
    QFile file(fixtureDir() + QStringLiteral("/host"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString host = QString::fromLocal8Bit(file.readAll()).trimmed();
    return QFile::exists(host + QStringLiteral("/.s.PGSQL.5432")) ? host : QString();
}

QString clusterUser()
{
    return ::geteuid() == 0 ? QStringLiteral("postgres") : qEnvironmentVariable("USER", QStringLiteral("postgres"));
}

QString conninfo(const QString &database)
{
    return QStringLiteral("host=%1 port=5432 user=%2 dbname=%3")
        .arg(Database::conninfoValue(clusterHost()), Database::conninfoValue(clusterUser()),
             Database::conninfoValue(database));
}

// Runs `sql` on the program's one session to the cluster's maintenance
// database, which makes and drops the tests' databases: a session is a server
// process of its own, and starting and ending one costs the server tens of
// milliseconds, twice for every backend a test starts.
void clusterScript(const QString &sql)
{
    static std::mutex mutex;
    static std::unique_ptr<Database> session;
    const std::lock_guard lock(mutex);
    for (int attempt = 0;; ++attempt) {
        try {
            if (!session)
                session = std::make_unique<Database>(conninfo(QStringLiteral("postgres")));
            session->execScript(sql);
            return;
        } catch (const std::exception &) {
            // Once more on a new session: the server may have ended this one.
            session.reset();
            if (attempt > 0)
                throw;
        }
    }
}

} // namespace

LocalBackend::LocalBackend() = default;

LocalBackend::~LocalBackend()
{
    stop();
    m_connection.reset();
    if (!m_database.isEmpty() && !clusterHost().isEmpty()) {
        try {
            clusterScript(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_database));
        } catch (const std::exception &e) {
            qWarning("could not drop the test database %s: %s", qPrintable(m_database), e.what());
        }
    }
}

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

} // namespace

bool LocalBackend::hasTestCluster()
{
    return !clusterHost().isEmpty();
}

QString LocalBackend::clusterConninfo(const QString &database, const QString &user)
{
    if (user.isEmpty())
        return conninfo(database);
    return Database::withConninfo(conninfo(database), {{QStringLiteral("user"), user}});
}

void LocalBackend::createDatabase(bool seeded) const
{
    static std::atomic<int> counter{0};
    // Only [a-z0-9_]: the name is spliced into CREATE DATABASE.
    const QString name = QStringLiteral("tl_%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++counter)
                             .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    // Copied as files: the default strategy writes every page of the template
    // to the write-ahead log as well, about three times the database's CPU time
    // for each test's copy (230 against 73 ms here).
    clusterScript(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE %2 STRATEGY FILE_COPY")
                      .arg(name, seeded ? QStringLiteral("tl_template") : QStringLiteral("tl_template_empty")));
    m_database = name;
    if (seeded) {
        // The seed's sign-ins were written beside the template when it was made.
        const QString from = fixtureDir() + QStringLiteral("/seed/demo-credentials.txt");
        const QString to = QDir(m_dir.path()).absoluteFilePath(QStringLiteral("demo-credentials.txt"));
        QFile::remove(to);
        if (!QFile::copy(from, to))
            qFatal("the test cluster's demo credentials are missing: %s", qPrintable(from));
        // And the demo's stored files (photos), which its rows name.
        copyTree(fixtureDir() + QStringLiteral("/seed/storage"),
                 QDir(m_dir.path()).absoluteFilePath(QStringLiteral("storage")));
    }
}

QString LocalBackend::databaseUrl() const
{
    if (clusterHost().isEmpty())
        qFatal("LocalBackend::databaseUrl() needs the test run's database cluster (run the test through ctest)");
    if (m_database.isEmpty())
        createDatabase(false);
    return conninfo(m_database);
}

Database &LocalBackend::database() const
{
    if (!m_connection)
        m_connection = std::make_unique<Database>(databaseUrl());
    return *m_connection;
}

bool LocalBackend::start(QStringList extraArgs, bool seedDemo)
{
    stop();
    if (!m_dir.isValid())
        return false;
    m_key = QStringLiteral(TL_DEFAULT_PUBLISHABLE_KEY);
    const qsizetype keyIndex = extraArgs.indexOf(QStringLiteral("--publishable-key"));
    if (keyIndex >= 0 && keyIndex + 1 < extraArgs.size())
        m_key = extraArgs.at(keyIndex + 1);
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dir.path()};
    if (!extraArgs.contains(QStringLiteral("--database")) && hasTestCluster()) {
        try {
            // Extra plants are seeded with the demo by the program itself.
            if (m_database.isEmpty())
                createDatabase(seedDemo && !extraArgs.contains(QStringLiteral("--plants")));
        } catch (const std::exception &e) {
            qWarning("could not make the test database: %s", e.what());
            return false;
        }
        args << QStringLiteral("--database") << conninfo(m_database);
    }
    if (seedDemo)
        args << QStringLiteral("--seed") << QStringLiteral("demo");
    // Tests start hundreds of backends and use few of their sessions: warming all of
    // them would cost each start more than it saves. A test of the warm-up asks for it.
    if (!extraArgs.contains(QStringLiteral("--session-warmup")))
        args << QStringLiteral("--session-warmup") << QStringLiteral("off");
    // Thousands of sign-ins in a test run: hashed at argon2id's least cost, as
    // the templates' demo sign-ins were (a sign-in that finds another cost
    // hashes the password again). The benchmark asks for the standard cost.
    if (!extraArgs.contains(QStringLiteral("--password-hashing")))
        args << QStringLiteral("--password-hashing") << QStringLiteral("test");
    args << extraArgs;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that aborts must not leave its backend running (it would hold the
    // test's output open and stall the test runner).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(QStringLiteral(TL_LOCALBACKEND_BIN), args);
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    // A gateway that seeds thousands of added plants under the sanitizers, beside two other tests
    // on two cores, takes well over a minute; a gateway that fails ends its process sooner.
    QDeadlineTimer deadline(180000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        m_process->waitForReadyRead(200);
        output += m_process->readAllStandardOutput();
        const auto m = ready.match(QString::fromUtf8(output));
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return true;
        }
    }
    stop();
    return false;
}

void LocalBackend::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_port = 0;
}

bool LocalBackend::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 LocalBackend::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString LocalBackend::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString LocalBackend::publishableKey() const
{
    return m_key.isEmpty() ? QStringLiteral(TL_DEFAULT_PUBLISHABLE_KEY) : m_key;
}

QString LocalBackend::dataDir() const
{
    return m_dir.path();
}

QString LocalBackend::crewPin() const
{
    QFile file(QDir(m_dir.path()).absoluteFilePath(QStringLiteral("demo-credentials.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        if (parts.size() == 3 && parts.first() == QLatin1String("crew"))
            return parts.last();
    }
    return {};
}

QList<LocalBackend::Credential> LocalBackend::credentials() const
{
    QList<Credential> out;
    QFile file(QDir(m_dir.path()).absoluteFilePath(QStringLiteral("demo-credentials.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // Only sign-ins; the crew operator's line ("crew <name> <pin>") has no e-mail.
        if (parts.size() < 2 || !parts.first().contains(QLatin1Char('@')))
            continue;
        Credential c;
        c.email = parts.takeFirst();
        c.password = parts.takeFirst();
        c.role = parts.join(QLatin1Char(' '));
        out.append(c);
    }
    return out;
}
