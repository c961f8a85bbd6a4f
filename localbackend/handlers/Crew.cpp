// Crew operators on a shared device: setting one's own PIN, unlocking an
// operator's session with a PIN, and administering operators. The first two are called with the signed-in
// administrator's token and run on the gateway's own connection (they read PIN
// hashes and open sessions, which no request role may), so they check
// membership themselves. The roster and PIN status are database procedures.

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

// Wrong PINs allowed before a lock-out; each further lock-out lasts twice as long.
constexpr int kAttemptsPerLockout = 5;
constexpr qint64 kFirstLockoutSeconds = 5 * 60;
constexpr qint64 kLongestLockoutSeconds = 24 * 60 * 60;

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

bool isActiveMember(const Database &db, const QString &userId, const QString &orgId)
{
    return db
        .scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM public.organization_memberships WHERE "
                               "organization_id = $1::uuid AND user_id = $2::uuid AND status = 'active')"),
                {orgId, userId})
        .toBool();
}

void audit(Database &db, const QString &orgId, const QString &actorId, const QString &action, const QString &operatorId,
           const QJsonObject &after)
{
    db.exec(
        QStringLiteral("INSERT INTO public.audit_events (organization_id, actor_id, action, entity_type, entity_id, "
                       "source, after_snapshot) VALUES ($1::uuid, $2::uuid, $3, 'crew_operators', $4, 'crew', "
                       "$5::jsonb)"),
        {orgId, actorId, action, operatorId, QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact))});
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

// A timestamp as the app reads it: UTC with six fraction digits.
#define TL_STAMP(expr) "to_char((" expr ") AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"')"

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
    // Locked, so two unlocks of one operator count their wrong PINs one after the other.
    const auto op = db.queryOne(
        QStringLiteral("SELECT c.organization_id, c.user_id, c.pin_hash, c.failed_attempts, c.lockouts, "
                       "c.locked_until > now() AS locked, " TL_STAMP(
                           "c.locked_until") " AS locked_until, "
                                             "c.is_active AND u.disabled_at IS NULL AND u.deleted_at IS NULL AS usable "
                                             "FROM public.crew_operators c JOIN auth.users u ON u.id = c.user_id "
                                             "WHERE c.id = $1::uuid FOR UPDATE OF c"),
        {operatorId});
    // An operator of an organization the caller does not belong to looks like no operator at all.
    if (!op || !isActiveMember(db, call.caller->userId, op->value(QStringLiteral("organization_id")).toString()))
        return gone;
    const QString orgId = op->value(QStringLiteral("organization_id")).toString();
    const QString userId = op->value(QStringLiteral("user_id")).toString();
    // Someone else's PIN proves nothing about the caller.
    if (proof && userId != call.caller->userId)
        return gone;

    if (!op->value(QStringLiteral("usable")).toBool() || !isActiveMember(db, userId, orgId))
        return refusal(403, QStringLiteral("This operator is turned off. Ask an admin to turn them back on."));
    if (op->value(QStringLiteral("locked")).toBool())
        return refusal(423, QStringLiteral("Too many wrong PINs. Try again when the lock-out ends."),
                       op->value(QStringLiteral("locked_until")).toString(), 0);
    const QJsonValue pinHash = op->value(QStringLiteral("pin_hash"));
    if (!pinHash.isString())
        return refusal(403, QStringLiteral("This operator has no PIN yet. Ask an admin to set one."));

    if (!isPin(pin) || !Auth::verifyPassword(pinHash.toString(), pin)) {
        const int failed = static_cast<int>(std::clamp<qint64>(op->value(QStringLiteral("failed_attempts")).toInteger(),
                                                               0, kAttemptsPerLockout)) +
                           1;
        if (failed < kAttemptsPerLockout) {
            db.exec(
                QStringLiteral("UPDATE public.crew_operators SET failed_attempts = $1::integer, locked_until = NULL "
                               "WHERE id = $2::uuid"),
                {failed, operatorId});
            tx.commit();
            return refusal(403, kNoMatch, std::nullopt, kAttemptsPerLockout - failed);
        }
        const qint64 lockouts = std::clamp<qint64>(op->value(QStringLiteral("lockouts")).toInteger(), 0, 20) + 1;
        const qint64 seconds =
            std::min(kLongestLockoutSeconds, kFirstLockoutSeconds << std::min<qint64>(lockouts - 1, 10));
        const QString until =
            db.scalar(QStringLiteral("UPDATE public.crew_operators SET failed_attempts = 0, lockouts = $1::integer, "
                                     "locked_until = now() + make_interval(secs => $2::bigint) WHERE id = $3::uuid "
                                     "RETURNING " TL_STAMP("locked_until")),
                      {lockouts, seconds, operatorId})
                .toString();
        audit(db, orgId, call.caller->userId, QStringLiteral("crew_operators.lockout"), operatorId,
              QJsonObject{{QStringLiteral("locked_until"), until}});
        tx.commit();
        return refusal(423, QStringLiteral("Too many wrong PINs. Try again when the lock-out ends."), until, 0);
    }

    db.exec(QStringLiteral("UPDATE public.crew_operators SET failed_attempts = 0, lockouts = 0, locked_until = NULL "
                           "WHERE id = $1::uuid"),
            {operatorId});
    // A PIN hashed with other settings is replaced while the PIN is at hand
    // (once; the row lock is held for it this one time).
    if (Auth::needsRehash(pinHash.toString()))
        db.exec(QStringLiteral("UPDATE public.crew_operators SET pin_hash = $2 WHERE id = $1::uuid"),
                {operatorId, Auth::hashPassword(pin)});
    if (proof) {
        audit(db, orgId, call.caller->userId, QStringLiteral("crew_operators.proof"), operatorId, QJsonObject{});
        tx.commit();
        return {200, QJsonObject{{QStringLiteral("ok"), true}}};
    }
    // The session belongs to this unlock, so deactivating the operator ends it.
    QJsonObject session = Auth::issueSession(db, userId, operatorId);
    audit(db, orgId, call.caller->userId, QStringLiteral("crew_operators.unlock"), operatorId,
          QJsonObject{{QStringLiteral("user_id"), userId}});
    tx.commit();
    return {200, session};
}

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

    Database &db = call.db();
    const QString userId = call.caller->userId;
    const QString orgId = uuidOrEmpty(orgText);
    if (orgId.isEmpty() || !isActiveMember(db, userId, orgId))
        return manageFailure(403, QStringLiteral("forbidden"));

    // One's own tile carries one's own profile name, whatever name the request
    // holds: nobody puts a teammate's name on their tile.
    QString name =
        db.scalar(QStringLiteral("SELECT COALESCE(NULLIF(btrim(p.display_name), ''), u.email) FROM auth.users u "
                                 "LEFT JOIN public.user_profiles p ON p.id = u.id WHERE u.id = $1::uuid"),
                  {userId})
            .toString();
    // Hashing is slow on purpose; do it before taking any row lock.
    const QString hash = Auth::hashPassword(pinValue.toString());

    Database::Transaction tx(db);
    const auto taken = [&](const QString &candidate) {
        return db.scalar(QStringLiteral("SELECT count(*) FROM public.crew_operators WHERE organization_id = $1::uuid "
                                        "AND display_name = $2 AND user_id <> $3::uuid"),
                         {orgId, candidate, userId})
                   .toInteger() > 0;
    };
    // A teammate with the same name: the tile tells the two apart by the account
    // (the part of the e-mail before "@"), so the person is never stuck on the
    // PIN screen with a name they cannot change here.
    if (taken(name)) {
        const QString account =
            db.scalar(QStringLiteral("SELECT split_part(email, '@', 1) FROM auth.users WHERE id = $1::uuid"), {userId})
                .toString();
        name = name + QStringLiteral(" (") + account + u')';
        if (account.isEmpty() || taken(name))
            return manageFailure(409, QStringLiteral("conflict"));
    }
    // One statement, so two devices setting the same person's PIN at once make one operator.
    const QString operatorId =
        db.scalar(QStringLiteral(
                      "INSERT INTO public.crew_operators (organization_id, user_id, display_name, pin_hash, is_active, "
                      "sort_order, created_by, pin_set_by) VALUES ($1::uuid, $2::uuid, $3, $4, true, "
                      "(SELECT COALESCE(max(sort_order), 0) + 1 FROM public.crew_operators WHERE organization_id = "
                      "$1::uuid), $2::uuid, $2::uuid) "
                      "ON CONFLICT (organization_id, user_id) DO UPDATE SET display_name = EXCLUDED.display_name, "
                      "pin_hash = EXCLUDED.pin_hash, pin_set_by = EXCLUDED.pin_set_by, failed_attempts = 0, "
                      "lockouts = 0, locked_until = NULL RETURNING id"),
                  {orgId, userId, name, hash})
            .toString();
    audit(db, orgId, userId, QStringLiteral("crew_operators.set_own_pin"), operatorId,
          QJsonObject{{QStringLiteral("display_name"), name}});
    tx.commit();
    return {200, QJsonObject{{QStringLiteral("ok"), true}}};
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
    db.exec(QStringLiteral("SELECT set_config('request.jwt.claims', $1, true)"),
            {QString::fromUtf8(
                QJsonDocument(Database::userClaims(call.caller->userId, call.caller->email, call.caller->sessionId))
                    .toJson(QJsonDocument::Compact))});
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
