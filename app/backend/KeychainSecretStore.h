#pragma once

#include "SecretStore.h"

// The desktop's secret service (or the macOS keychain) through QtKeychain,
// items under the service "Tilmora". Where no secret service runs, nothing is
// persisted (logged once); there is no plain-file fallback.
class KeychainSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray data) override;
    QCoro::Task<> remove(QString key) override;

private:
    void reportUnavailable(const QString &why);
    bool m_reported = false;
};
