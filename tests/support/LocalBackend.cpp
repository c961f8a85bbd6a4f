#include "LocalBackend.h"

#include <csignal>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

LocalBackend::LocalBackend() = default;

LocalBackend::~LocalBackend()
{
    stop();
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
    if (seedDemo)
        args << QStringLiteral("--seed") << QStringLiteral("demo");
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
    QDeadlineTimer deadline(60000);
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

QString LocalBackend::databaseFile() const
{
    return QDir(m_dir.path()).absoluteFilePath(QStringLiteral("tilmora.sqlite3"));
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
