#pragma once

#include "SecretStore.h"

#include <QHash>

// An in-process store for tests and for runs that must not touch the desktop's keyring.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray data) override;
    QCoro::Task<> remove(QString key) override;

    bool contains(const QString &key) const { return m_items.contains(key); }
    QByteArray value(const QString &key) const { return m_items.value(key); }
    void set(const QString &key, const QByteArray &data) { m_items.insert(key, data); }

private:
    QHash<QString, QByteArray> m_items;
};
