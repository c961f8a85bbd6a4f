// Crew operators on a shared device: setting one's own PIN, unlocking an
// operator's session with a PIN, and administering operators. Every rule (who
// may unlock whom, the lock-out count, the roster) is a database procedure run
// with the caller's claims on the gateway's own connection (they read PIN hashes
// and open sessions, which no request role may); here stay the PIN's form, its
// hashing and verification, and the session an unlock opens.

#include "ApiError.h"
#include "Auth.h"
#include "Database.h"
#include "Registry.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {

const QString kNoMatch = QStringLiteral("That PIN didn't match. Try again.");

QString textParam(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString().trimmed() : QString();
}

bool isPin(const QString &pin)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(pin).hasMatch();
}

// An id as the database takes it, or empty for text that is no uuid (which then
// reads like an unknown id rather than a malformed request).
QString uuidOrEmpty(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() || text.size() != 36 ? QString() : id.toString(QUuid::WithoutBraces);
}

FunctionReply refusal(int status, const QString &message, const std::optional<QString> &lockedUntil = std::nullopt,
                      std::optional<int> attemptsRemaining = std::nullopt)
{
    QJsonObject body{{QStringLiteral("error"), message}};
    if (lockedUntil)
        body.insert(QStringLiteral("locked_until"), *lockedUntil);
    if (attemptsRemaining)
        body.insert(QStringLiteral("attempts_remaining"), *attemptsRemaining);
    return {status, body};
}

FunctionReply manageFailure(int status, const QString &code, const QString &detail = {})
{
    QJsonObject body{{QStringLiteral("ok"), false}, {QStringLiteral("error"), code}};
    if (!detail.isEmpty())
        body.insert(QStringLiteral("detail"), detail);
    return {status, body};
}

// Gives the open transaction on the gateway's connection the caller's claims,
// which the crew procedures read as auth.uid().
void claimAsCaller(FunctionCall &call)
{
    call.db().exec(QStringLiteral("SELECT set_config('request.jwt.claims', $1, true)"),
                   {QString::fromUtf8(QJsonDocument(Database::userClaims(call.caller->userId, call.caller->email,
                                                                         call.caller->sessionId))
                                          .toJson(QJsonDocument::Compact))});
}

FunctionReply crewPinUnlock(FunctionCall &call)
{
    if (!call.caller)
        return refusal(401, QStringLiteral("Sign in again to unlock this device."));
    const QString operatorId = uuidOrEmpty(textParam(call.body, QStringLiteral("operator_id")));
    const QJsonValue pinValue = call.body.value(QStringLiteral("pin"));
    if (textParam(call.body, QStringLiteral("operator_id")).isEmpty() || !pinValue.isString())
        return refusal(400, QStringLiteral("Choose an operator and enter a PIN."));
    const QString pin = pinValue.toString();
    // A proof only shows that the signed-in person is at the device (to leave the
    // lock or manage crew): it is checked like an unlock but opens no session.
    const bool proof = call.body.value(QStringLiteral("proof")) == QJsonValue(true);
    const FunctionReply gone = refusal(404, QStringLiteral("That operator no longer exists. Refresh and try again."));
    if (operatorId.isEmpty())
        return gone;

    Database &db = call.db();
    Database::Transaction tx(db);
    claimAsCaller(call);
    // The operator stays locked until the transaction ends, so two unlocks of
    // one operator count their wrong PINs one after the other.
    const QJsonObject candidate =
        db.scalar(QStringLiteral("SELECT public.crew_unlock_candidate($1::uuid, $2::boolean)"), {operatorId, proof})
            .toObject();
    const QString outcome = candidate.value(QStringLiteral("outcome")).toString();
    const QString locked = QStringLiteral("Too many wrong PINs. Try again when the lock-out ends.");
    if (outcome == QLatin1String("off"))
        return refusal(403, QStringLiteral("This operator is turned off. Ask an admin to turn them back on."));
    if (outcome == QLatin1String("locked"))
        return refusal(423, locked, candidate.value(QStringLiteral("locked_until")).toString(), 0);
    if (outcome == QLatin1String("no_pin"))
        return refusal(403, QStringLiteral("This operator has no PIN yet. Ask an admin to set one."));
    if (outcome != QLatin1String("check"))
        return gone;
    const QString pinHash = candidate.value(QStringLiteral("pin_hash")).toString();

    if (!isPin(pin) || !Auth::verifyPassword(pinHash, pin)) {
        const QJsonObject counted =
            db.scalar(QStringLiteral("SELECT public.crew_unlock_failed($1::uuid)"), {operatorId}).toObject();
        tx.commit();
        if (counted.contains(QStringLiteral("locked_until")))
            return refusal(423, locked, counted.value(QStringLiteral("locked_until")).toString(), 0);
        return refusal(403, kNoMatch, std::nullopt, counted.value(QStringLiteral("attempts_remaining")).toInt());
    }

    // A PIN hashed with other settings is replaced while the PIN is at hand
    // (once; the row lock is held for it this one time).
    const QJsonObject unlocked =
        db.scalar(QStringLiteral("SELECT public.crew_unlock_succeeded($1::uuid, $2::boolean, $3)"),
                  {operatorId, proof, Auth::needsRehash(pinHash) ? QVariant(Auth::hashPassword(pin)) : QVariant()})
            .toObject();
    if (unlocked.value(QStringLiteral("ok")) != QJsonValue(true))
        return gone;
    if (proof) {
        tx.commit();
        return {200, QJsonObject{{QStringLiteral("ok"), true}}};
    }
    // The session belongs to this unlock, so deactivating the operator ends it.
    QJsonObject session = Auth::issueSession(db, unlocked.value(QStringLiteral("user_id")).toString(), operatorId);
    tx.commit();
    return {200, session};
}

FunctionReply callAsCaller(FunctionCall &call, const QString &sql, const QVariantList &params);

FunctionReply crewSetOwnPin(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const QString orgText = textParam(call.body, QStringLiteral("organization_id"));
    const QJsonValue pinValue = call.body.value(QStringLiteral("pin"));
    if (orgText.isEmpty())
        return manageFailure(400, QStringLiteral("invalid_request"), QStringLiteral("Choose an organization first."));
    if (!pinValue.isString() || !isPin(pinValue.toString()))
        return manageFailure(400, QStringLiteral("invalid_request"),
                             QStringLiteral("The PIN must be exactly 4 digits."));

    const QString orgId = uuidOrEmpty(orgText);
    if (orgId.isEmpty())
        return manageFailure(403, QStringLiteral("forbidden"));
    // Hashing is slow on purpose; it is done before any row is locked.
    return callAsCaller(call, QStringLiteral("SELECT public.crew_set_own_pin($1::uuid, $2)"),
                        {orgId, Auth::hashPassword(pinValue.toString())});
}

// The operator administration functions: the body read and the PIN hashed here,
// every rule in the database procedure, which runs with the caller's claims on
// this connection (nobody reaches the procedures over the API).
int manageStatus(const QString &code)
{
    if (code == QLatin1String("forbidden"))
        return 403;
    if (code == QLatin1String("not_found"))
        return 404;
    if (code == QLatin1String("conflict"))
        return 409;
    if (code == QLatin1String("unauthorized"))
        return 401;
    return 400;
}

// Ids of a JSON array of uuid strings; nullopt when the value is no such array.
std::optional<QStringList> idList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue &v : value.toArray()) {
        const QString id = v.isString() ? uuidOrEmpty(v.toString().trimmed()) : QString();
        if (id.isEmpty())
            return std::nullopt;
        ids.append(id);
    }
    return ids;
}

QVariant idListParam(const std::optional<QStringList> &ids)
{
    return ids ? QVariant(*ids) : QVariant();
}

FunctionReply callAsCaller(FunctionCall &call, const QString &sql, const QVariantList &params)
{
    Database &db = call.db();
    Database::Transaction tx(db);
    claimAsCaller(call);
    const QJsonValue answer = db.scalar(sql, params);
    const QJsonObject object = answer.toObject();
    if (object.value(QStringLiteral("ok")) != QJsonValue(true))
        return {manageStatus(object.value(QStringLiteral("error")).toString()), object};
    tx.commit();
    return {200, object};
}

FunctionReply badPin()
{
    return manageFailure(400, QStringLiteral("invalid_request"), QStringLiteral("The PIN must be exactly 4 digits."));
}

std::optional<QString> pinOf(const QJsonObject &body)
{
    const QJsonValue v = body.value(QStringLiteral("pin"));
    if (!v.isString() || !isPin(v.toString()))
        return std::nullopt;
    return v.toString();
}

FunctionReply crewProvisionOperator(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const auto pin = pinOf(call.body);
    if (!pin)
        return badPin();
    const QString orgId = uuidOrEmpty(textParam(call.body, QStringLiteral("organization_id")));
    if (orgId.isEmpty())
        return manageFailure(403, QStringLiteral("forbidden"));
    const auto roles = idList(call.body.value(QStringLiteral("role_ids")));
    const QJsonValue farmsValue = call.body.value(QStringLiteral("farm_ids"));
    const auto farms = idList(farmsValue);
    if (!roles || (!farmsValue.isNull() && !farmsValue.isUndefined() && !farms))
        return manageFailure(400, QStringLiteral("invalid_request"),
                             QStringLiteral("Choose roles and farms from the lists."));
    const QJsonValue avatar = call.body.value(QStringLiteral("avatar_url"));
    return callAsCaller(call,
                        QStringLiteral("SELECT public.crew_provision_operator($1::uuid, $2, $3, $4, $5::uuid[], "
                                       "$6::uuid[])"),
                        {orgId, call.body.value(QStringLiteral("display_name")).toString(), Auth::hashPassword(*pin),
                         avatar.isString() ? QVariant(avatar.toString()) : QVariant(), idListParam(roles),
                         idListParam(farms)});
}

FunctionReply crewUpdateOperator(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const QString operatorId = uuidOrEmpty(textParam(call.body, QStringLiteral("operator_id")));
    if (operatorId.isEmpty())
        return manageFailure(404, QStringLiteral("not_found"));
    const auto roles = idList(call.body.value(QStringLiteral("role_ids")));
    const QJsonValue farmsValue = call.body.value(QStringLiteral("farm_ids"));
    const auto farms = idList(farmsValue);
    if (!roles || (!farmsValue.isNull() && !farmsValue.isUndefined() && !farms))
        return manageFailure(400, QStringLiteral("invalid_request"),
                             QStringLiteral("Choose roles and farms from the lists."));
    return callAsCaller(call, QStringLiteral("SELECT public.crew_update_operator($1::uuid, $2::uuid[], $3::uuid[])"),
                        {operatorId, idListParam(roles), idListParam(farms)});
}

FunctionReply crewSetPin(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const QString operatorId = uuidOrEmpty(textParam(call.body, QStringLiteral("operator_id")));
    if (operatorId.isEmpty())
        return manageFailure(404, QStringLiteral("not_found"));
    const auto pin = pinOf(call.body);
    if (!pin)
        return badPin();
    return callAsCaller(call, QStringLiteral("SELECT public.crew_set_pin($1::uuid, $2)"),
                        {operatorId, Auth::hashPassword(*pin)});
}

FunctionReply crewDeactivateOperator(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const QString operatorId = uuidOrEmpty(textParam(call.body, QStringLiteral("operator_id")));
    if (operatorId.isEmpty())
        return manageFailure(404, QStringLiteral("not_found"));
    const QJsonValue active = call.body.value(QStringLiteral("active"));
    if (!active.isBool())
        return manageFailure(400, QStringLiteral("invalid_request"),
                             QStringLiteral("Say whether the operator is active."));
    return callAsCaller(call, QStringLiteral("SELECT public.crew_set_operator_active($1::uuid, $2)"),
                        {operatorId, active.toBool()});
}

} // namespace

void registerCrew(Registry &registry)
{
    registry.addFunction(QStringLiteral("crew-pin-unlock"), crewPinUnlock);
    registry.addFunction(QStringLiteral("crew-set-own-pin"), crewSetOwnPin);
    registry.addFunction(QStringLiteral("crew-provision-operator"), crewProvisionOperator);
    registry.addFunction(QStringLiteral("crew-update-operator"), crewUpdateOperator);
    registry.addFunction(QStringLiteral("crew-set-pin"), crewSetPin);
    registry.addFunction(QStringLiteral("crew-deactivate-operator"), crewDeactivateOperator);
}
