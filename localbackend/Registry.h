#pragma once

#include "ApiError.h"
#include "Database.h"
#include "MemoryRelease.h"
#include "RunLimit.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// Who is calling: the user of the verified bearer token.
struct Caller
{
    QString userId;
    QString email;
    QString sessionId; // the sign-in the token belongs to, when it names one
};

// One edge-function call. `caller` is empty only for functions that take no bearer.
struct FunctionCall
{
    FunctionCall(DatabasePool &pool, std::optional<Caller> who, QJsonObject requestBody, QString folder)
        : caller(std::move(who)), body(std::move(requestBody)), dataDir(std::move(folder)), m_pool(pool)
    {
    }

    std::optional<Caller> caller;
    QJsonObject body;
    QString dataDir;

    // The gateway's own connection for this call: taken from the pool at its first
    // use and kept until releaseDatabase() or the end of the call. Work that takes
    // long (reading a document, an image) hands it back first and takes one again
    // for its writes, so a slow run never holds a connection others wait for.
    Database &db()
    {
        if (!m_lease)
            m_lease.emplace(m_pool.acquire());
        return **m_lease;
    }
    void releaseDatabase() { m_lease.reset(); }

    // For the rest of the open transaction on db(), with the caller's claims:
    // as the signed-in caller, so the row policies decide (actAsCaller), or as
    // the gateway acting for the caller (actForCaller: the service role, whose
    // procedures check the caller's farm themselves). Needs a caller.
    void actAsCaller() { db().actAs(QStringLiteral("authenticated"), claims()); }
    void actForCaller() { db().actAs(QStringLiteral("service_role"), claims()); }

private:
    QJsonObject claims() const
    {
        return caller ? Database::userClaims(caller->userId, caller->email, caller->sessionId) : QJsonObject{};
    }

    DatabasePool &m_pool;
    std::optional<DatabasePool::Lease> m_lease;
};
struct FunctionReply
{
    int status = 200;
    QJsonValue body;
};
using FunctionHandler = std::function<FunctionReply(FunctionCall &)>;

// The status a function answers a procedure's refusal with: a row the caller may
// not see (SQLSTATE P0002) is missing, 404; any other refusal keeps the status of
// its database error. The sentence is the refusal's message.
inline int refusalStatus(const ApiError &refusal)
{
    return refusal.body().value(QStringLiteral("code")).toString() == QLatin1String("P0002") ? 404 : refusal.status();
}
inline QString refusalMessage(const ApiError &refusal)
{
    return refusal.body().value(QStringLiteral("message")).toString();
}

// Edge functions by name (remote procedures are SQL functions, see Rpc.h). Each
// domain file has one `void registerXxx(Registry &)` and is listed once in Handlers.cpp.
class Registry
{
public:
    void addFunction(const QString &name, FunctionHandler handler) { m_functions.insert(name, std::move(handler)); }
    // A function called without a bearer (and without the API key), such as the
    // app's update lookup; it also answers GET with the query items as its body.
    void addPublicFunction(const QString &name, FunctionHandler handler)
    {
        m_publicFunctions.insert(name);
        m_functions.insert(name, std::move(handler));
    }
    // A function whose runs are heavy (reading documents, images): at most a few
    // run at once per person and in all, and a run past the bound is refused with
    // 429 and a Retry-After. It must not hold its database connection while it
    // works (see FunctionCall::releaseDatabase). The memory a run freed goes back
    // to the system when it ends.
    void addHeavyFunction(const QString &name, FunctionHandler handler)
    {
        m_functions.insert(name, [limit = m_heavyRuns, handler = std::move(handler)](FunctionCall &call) {
            const RunLimit::Slot slot = limit->enter(call.caller ? call.caller->userId : QString());
            const MemoryRelease::GiveBackAtEnd giveBack;
            return handler(call);
        });
    }
    bool isPublicFunction(const QString &name) const { return m_publicFunctions.contains(name); }

    // Heavy runs at once: one person's, and everyone's (a run keeps a core busy).
    static constexpr int kHeavyRunsPerPerson = 2;
    static int heavyRunsInAll() { return std::max(2, QThread::idealThreadCount() / 2); }
    static constexpr int kHeavyRetrySeconds = 5;

    const FunctionHandler *function(const QString &name) const
    {
        auto it = m_functions.constFind(name);
        return it == m_functions.constEnd() ? nullptr : &*it;
    }

private:
    QHash<QString, FunctionHandler> m_functions;
    QSet<QString> m_publicFunctions;
    std::shared_ptr<RunLimit> m_heavyRuns =
        std::make_shared<RunLimit>(kHeavyRunsPerPerson, heavyRunsInAll(), kHeavyRetrySeconds);
};

// Fills the registry with every domain's edge functions.
void registerAllHandlers(Registry &registry);
