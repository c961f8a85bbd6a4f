#include "MemorySecretStore.h"

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString key)
{
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecretStore::write(QString key, QByteArray data)
{
    m_items.insert(key, data);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    m_items.remove(key);
    co_return;
}
