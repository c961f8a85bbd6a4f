// Crew operators on a shared device: the roster, whether the signed-in person has
// a PIN of their own, setting it, and unlocking an operator's session with a PIN.
// All of these are called with the signed-in administrator's token.

#include "Access.h"
#include "ApiError.h"
#include "Auth.h"
#include "Database.h"
#include "PlantRecords.h"
#include "Registry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

// Wrong PINs allowed before a lock-out; each further lock-out lasts twice as long.
constexpr int kAttemptsPerLockout = 5;
constexpr qint64 kFirstLockoutSeconds = 5 * 60;
constexpr qint64 kLongestLockoutSeconds = 24 * 60 * 60;

const QString kNoMatch = QStringLiteral("That PIN didn't match. Try again.");

// Stored timestamps are UTC with six fraction digits; milliseconds are enough here.
QDateTime parseStamp(const QString &text)
{
    QDateTime t = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

using PlantRecords::textParam;

bool isPin(const QString &pin)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(pin).hasMatch();
}

bool isActiveMember(const Database &db, const QString &userId, const QString &orgId)
{
    return Access::organizationsOf(db, userId).contains(orgId);
}

void audit(Database &db, const QString &orgId, const QString &actorId, const QString &action, const QString &operatorId,
           const QJsonObject &after)
{
    db.exec(
        QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, entity_id, "
                       "source, created_at, after_snapshot) VALUES (?, ?, ?, ?, 'crew_operators', ?, 'crew', ?, ?)"),
        {Database::newId(), orgId, actorId, action, operatorId, Database::now(),
         QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact))});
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

// ---------------------------------------------------------------------------------------

QJsonValue listCrewOperators(RpcCall &call)
{
    const QString orgId = textParam(call.params, QStringLiteral("p_organization_id"));
    if (orgId.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose an organization to list its crew operators."));
    Access::requireMember(call.db, call.caller, orgId);

    const auto operators = call.db.queryRaw(
        QStringLiteral("SELECT c.id, c.user_id, c.display_name, COALESCE(p.email, u.email), c.avatar_url, "
                       "c.locked_until, c.is_active, c.sort_order "
                       "FROM crew_operators c JOIN users u ON u.id = c.user_id "
                       "LEFT JOIN user_profiles p ON p.id = c.user_id "
                       "WHERE c.organization_id = ? ORDER BY c.sort_order, c.display_name, c.id"),
        {orgId});
    QJsonArray out;
    for (const auto &row : operators) {
        const QString userId = row.at(1).toString();
        // Roles and farm access come from the operator user's own membership.
        const auto grants =
            call.db.queryRaw(QStringLiteral("SELECT mr.role_id, mr.resource_scope_id FROM organization_memberships m "
                                            "JOIN membership_roles mr ON mr.membership_id = m.id "
                                            "WHERE m.organization_id = ? AND m.user_id = ? AND m.status = 'active' "
                                            "ORDER BY mr.role_id, mr.resource_scope_id"),
                             {orgId, userId});
        QStringList roleIds;
        QStringList farmIds;
        bool allFarms = grants.isEmpty();
        for (const auto &g : grants) {
            if (!roleIds.contains(g.at(0).toString()))
                roleIds.append(g.at(0).toString());
            if (g.at(1).isNull())
                allFarms = true;
            else if (!farmIds.contains(g.at(1).toString()))
                farmIds.append(g.at(1).toString());
        }
        const auto nullable = [](const QVariant &v) { return v.isNull() ? QJsonValue() : QJsonValue(v.toString()); };
        out.append(QJsonObject{
            {QStringLiteral("id"), row.at(0).toString()},
            {QStringLiteral("display_name"), row.at(2).toString()},
            {QStringLiteral("email"), nullable(row.at(3))},
            {QStringLiteral("avatar_url"), nullable(row.at(4))},
            {QStringLiteral("locked_until"), nullable(row.at(5))},
            {QStringLiteral("is_active"), row.at(6).toLongLong() != 0},
            {QStringLiteral("sort_order"), row.at(7).toLongLong()},
            {QStringLiteral("role_ids"), QJsonArray::fromStringList(roleIds)},
            {QStringLiteral("farm_ids"), QJsonArray::fromStringList(allFarms ? QStringList() : farmIds)},
            {QStringLiteral("all_farms"), allFarms},
        });
    }
    return out;
}

// Whether the caller has a usable PIN of their own in an organization they belong to.
QJsonValue hasCrewPin(RpcCall &call)
{
    const QStringList orgs = Access::organizationsOf(call.db, call.caller.userId);
    for (const QString &org : orgs) {
        const QJsonValue n = call.db.scalar(
            QStringLiteral("SELECT count(*) FROM crew_operators WHERE organization_id = ? AND user_id = ? "
                           "AND pin_hash IS NOT NULL AND is_active = 1"),
            {org, call.caller.userId});
        if (n.toInteger() > 0)
            return true;
    }
    return false;
}

FunctionReply crewPinUnlock(FunctionCall &call)
{
    if (!call.caller)
        return refusal(401, QStringLiteral("Sign in again to unlock this device."));
    const QString operatorId = textParam(call.body, QStringLiteral("operator_id"));
    const QJsonValue pinValue = call.body.value(QStringLiteral("pin"));
    if (operatorId.isEmpty() || !pinValue.isString())
        return refusal(400, QStringLiteral("Choose an operator and enter a PIN."));
    const QString pin = pinValue.toString();

    Database &db = call.db;
    Database::Transaction tx(db);
    const auto found =
        db.queryRaw(QStringLiteral("SELECT c.organization_id, c.user_id, c.pin_hash, c.failed_attempts, c.lockouts, "
                                   "c.locked_until, c.is_active, u.disabled_at FROM crew_operators c "
                                   "JOIN users u ON u.id = c.user_id WHERE c.id = ?"),
                    {operatorId});
    // An operator of an organization the caller does not belong to looks like no operator at all.
    if (found.isEmpty() || !isActiveMember(db, call.caller->userId, found.first().at(0).toString()))
        return refusal(404, QStringLiteral("That operator no longer exists. Refresh and try again."));
    const auto &op = found.first();
    const QString orgId = op.at(0).toString();
    const QString userId = op.at(1).toString();

    if (op.at(6).toLongLong() == 0 || !op.at(7).isNull() || !isActiveMember(db, userId, orgId))
        return refusal(403, QStringLiteral("This operator is turned off. Ask an admin to turn them back on."));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!op.at(5).isNull()) {
        const QDateTime lockedUntil = parseStamp(op.at(5).toString());
        if (lockedUntil.isValid() && lockedUntil > now)
            return refusal(423, QStringLiteral("Too many wrong PINs. Try again when the lock-out ends."),
                           op.at(5).toString(), 0);
    }
    if (op.at(2).isNull())
        return refusal(403, QStringLiteral("This operator has no PIN yet. Ask an admin to set one."));

    if (!isPin(pin) || !Auth::verifyPassword(op.at(2).toString(), pin)) {
        const int failed = static_cast<int>(std::clamp<qint64>(op.at(3).toLongLong(), 0, kAttemptsPerLockout)) + 1;
        if (failed < kAttemptsPerLockout) {
            db.exec(QStringLiteral("UPDATE crew_operators SET failed_attempts = ?, locked_until = NULL WHERE id = ?"),
                    {failed, operatorId});
            tx.commit();
            return refusal(403, kNoMatch, std::nullopt, kAttemptsPerLockout - failed);
        }
        const qint64 lockouts = std::clamp<qint64>(op.at(4).toLongLong(), 0, 20) + 1;
        const qint64 seconds =
            std::min(kLongestLockoutSeconds, kFirstLockoutSeconds << std::min<qint64>(lockouts - 1, 10));
        const QString until = Database::stamp(now.addSecs(seconds));
        db.exec(QStringLiteral("UPDATE crew_operators SET failed_attempts = 0, lockouts = ?, locked_until = ? "
                               "WHERE id = ?"),
                {lockouts, until, operatorId});
        audit(db, orgId, call.caller->userId, QStringLiteral("crew_operators.lockout"), operatorId,
              QJsonObject{{QStringLiteral("locked_until"), until}});
        tx.commit();
        return refusal(423, QStringLiteral("Too many wrong PINs. Try again when the lock-out ends."), until, 0);
    }

    db.exec(QStringLiteral("UPDATE crew_operators SET failed_attempts = 0, lockouts = 0, locked_until = NULL "
                           "WHERE id = ?"),
            {operatorId});
    QJsonObject session = Auth::issueSession(db, userId);
    // The refresh token just issued belongs to this unlock, so deactivating the operator can revoke it.
    db.exec(QStringLiteral("UPDATE refresh_tokens SET operator_id = ? WHERE rowid = last_insert_rowid()"),
            {operatorId});
    audit(db, orgId, call.caller->userId, QStringLiteral("crew_operators.unlock"), operatorId,
          QJsonObject{{QStringLiteral("user_id"), userId}});
    tx.commit();
    return {200, session};
}

FunctionReply crewSetOwnPin(FunctionCall &call)
{
    if (!call.caller)
        return manageFailure(401, QStringLiteral("unauthorized"));
    const QString orgId = textParam(call.body, QStringLiteral("organization_id"));
    const QJsonValue pinValue = call.body.value(QStringLiteral("pin"));
    if (orgId.isEmpty())
        return manageFailure(400, QStringLiteral("invalid_request"), QStringLiteral("Choose an organization first."));
    if (!pinValue.isString() || !isPin(pinValue.toString()))
        return manageFailure(400, QStringLiteral("invalid_request"),
                             QStringLiteral("The PIN must be exactly 4 digits."));

    Database &db = call.db;
    const QString userId = call.caller->userId;
    if (!isActiveMember(db, userId, orgId))
        return manageFailure(403, QStringLiteral("forbidden"));

    QString name = textParam(call.body, QStringLiteral("display_name"));
    if (name.isEmpty())
        name = db.scalar(QStringLiteral("SELECT COALESCE(NULLIF(trim(p.display_name), ''), u.email) FROM users u "
                                        "LEFT JOIN user_profiles p ON p.id = u.id WHERE u.id = ?"),
                         {userId})
                   .toString();
    // Hashing is slow on purpose; do it before taking the write lock.
    const QString hash = Auth::hashPassword(pinValue.toString());

    Database::Transaction tx(db);
    const QJsonValue clash = db.scalar(QStringLiteral("SELECT count(*) FROM crew_operators WHERE organization_id = ? "
                                                      "AND display_name = ? AND user_id <> ?"),
                                       {orgId, name, userId});
    if (clash.toInteger() > 0)
        return manageFailure(409, QStringLiteral("conflict"));
    const auto existing = db.queryRaw(
        QStringLiteral("SELECT id FROM crew_operators WHERE organization_id = ? AND user_id = ?"), {orgId, userId});
    QString operatorId;
    if (existing.isEmpty()) {
        operatorId = Database::newId();
        const qint64 order =
            db.scalar(QStringLiteral(
                          "SELECT COALESCE(max(sort_order), 0) + 1 FROM crew_operators WHERE organization_id = ?"),
                      {orgId})
                .toInteger();
        db.exec(QStringLiteral("INSERT INTO crew_operators (id, organization_id, user_id, display_name, pin_hash, "
                               "is_active, sort_order, created_by, created_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)"),
                {operatorId, orgId, userId, name, hash, order, userId, Database::now()});
    } else {
        operatorId = existing.first().at(0).toString();
        db.exec(QStringLiteral("UPDATE crew_operators SET display_name = ?, pin_hash = ?, failed_attempts = 0, "
                               "lockouts = 0, locked_until = NULL WHERE id = ?"),
                {name, hash, operatorId});
    }
    audit(db, orgId, userId, QStringLiteral("crew_operators.set_own_pin"), operatorId,
          QJsonObject{{QStringLiteral("display_name"), name}});
    tx.commit();
    return {200, QJsonObject{{QStringLiteral("ok"), true}}};
}

} // namespace

void registerCrew(Registry &registry)
{
    registry.addRpc(QStringLiteral("list_crew_operators"), listCrewOperators);
    registry.addRpc(QStringLiteral("has_crew_pin"), hasCrewPin);
    registry.addFunction(QStringLiteral("crew-pin-unlock"), crewPinUnlock);
    registry.addFunction(QStringLiteral("crew-set-own-pin"), crewSetOwnPin);
}
