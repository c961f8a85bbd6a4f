#pragma once

#include "Database.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <functional>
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
    Database &db;
    std::optional<Caller> caller;
    QJsonObject body;
    QString dataDir;
};
struct FunctionReply
{
    int status = 200;
    QJsonValue body;
};
using FunctionHandler = std::function<FunctionReply(FunctionCall &)>;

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
    bool isPublicFunction(const QString &name) const { return m_publicFunctions.contains(name); }

    const FunctionHandler *function(const QString &name) const
    {
        auto it = m_functions.constFind(name);
        return it == m_functions.constEnd() ? nullptr : &*it;
    }

private:
    QHash<QString, FunctionHandler> m_functions;
    QSet<QString> m_publicFunctions;
};

// Fills the registry with every domain's edge functions.
void registerAllHandlers(Registry &registry);
