#pragma once

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <optional>

// Where sessions are kept between launches, by key. Failures never reach the
// caller: a read that fails finds nothing, a write or remove that fails is dropped.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QByteArray data) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
