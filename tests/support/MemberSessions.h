#pragma once

#include "ApiError.h"
#include "Database.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>

// Sessions of the database that act as a signed-in member at the same time, as
// the gateway's requests do (its role and claims set), for tests of what two
// people's transactions do to each other's locks.
namespace MemberSessions {

// A member's transaction on a session of its own, open until commit().
class Caller
{
public:
    Caller(const QString &url, const QString &user) : m_db(url), m_tx(m_db)
    {
        m_db.actAs(QStringLiteral("authenticated"), Database::userClaims(user));
    }
    QJsonValue call(const QString &sql, const QVariantList &params) { return m_db.scalar(sql, params); }
    void commit() { m_tx.commit(); }

private:
    Database m_db;
    Database::Transaction m_tx;
};

// What a call answered: its value, or the sentence it was refused with.
struct Outcome
{
    std::optional<QJsonValue> value;
    QString refusal;
};

inline Outcome attempt(const std::function<QJsonValue()> &call)
{
    Outcome out;
    try {
        out.value = call();
    } catch (const ApiError &e) {
        out.refusal = e.body().value(QStringLiteral("message")).toString();
    } catch (const std::exception &e) {
        out.refusal = QString::fromUtf8(e.what());
    }
    return out;
}

// The call on another thread, on its own session, committed when it succeeds.
inline std::future<Outcome> callAside(const QString &url, const QString &user, const QString &sql,
                                      const QVariantList &params)
{
    return std::async(std::launch::async, [url, user, sql, params] {
        return attempt([&] {
            Caller caller(url, user);
            const QJsonValue value = caller.call(sql, params);
            caller.commit();
            return value;
        });
    });
}

// Sessions of `db`'s database waiting for a row lock.
inline int lockWaits(Database &db)
{
    return db
        .scalar(QStringLiteral("SELECT count(*)::int FROM pg_stat_activity WHERE datname = current_database() "
                               "AND wait_event_type = 'Lock'"))
        .toInt();
}

inline bool ready(const std::future<Outcome> &f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace MemberSessions
