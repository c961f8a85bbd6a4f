#include "KeychainSecretStore.h"

#include "ErrorLog.h"

#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Tilmora");

// Starts the job and waits for it; a job that fails at once may finish inside start().
QCoro::Task<QKeychain::Error> finish(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
    job->start();
    if (!done)
        co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}
} // namespace

void KeychainSecretStore::reportUnavailable(const QString &why)
{
    if (m_reported)
        return;
    m_reported = true;
    qCWarning(lcErrors, "Error: no usable secret service (%s); sessions are not kept between launches",
              qUtf8Printable(why));
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    const QKeychain::Error error = co_await finish(&job);
    if (error == QKeychain::NoError)
        co_return job.binaryData();
    if (error != QKeychain::EntryNotFound)
        reportUnavailable(job.errorString());
    co_return std::nullopt;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QByteArray data)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setBinaryData(data);
    if (co_await finish(&job) != QKeychain::NoError)
        reportUnavailable(job.errorString());
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    const QKeychain::Error error = co_await finish(&job);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        reportUnavailable(job.errorString());
}
