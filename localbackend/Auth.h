#pragma once

#include "Database.h"
#include "Registry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Password sign-in, rotating refresh tokens and HS256 access tokens signed with
// the secret kept in the data folder.
namespace Auth {

// Set once at start, before serving.
void configure(const QByteArray &jwtSecret, int accessTokenSeconds);

// argon2id hashes for passwords and PINs.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);

// A new session for the user: {access_token, token_type, expires_in, expires_at,
// refresh_token, user{id, email}}. Used by the token grants and by functions that
// open a session for another user: crew unlock passes the operator, whose
// session then refreshes only while the operator stays active.
QJsonObject issueSession(Database &db, const QString &userId, const QString &operatorId = {});

// auth/v1/token grants; throw ApiError with the auth error shape.
// Wrong passwords are limited per account and per client address (429 with a
// Retry-After); an unknown e-mail costs the same hashing time as a known one.
QJsonObject passwordGrant(Database &db, const QJsonObject &body, const QString &clientAddress = {});
// A just-replaced token, used again within a few seconds (two overlapping
// refreshes of one client), answers the same successor session rather than a new one.
QJsonObject refreshGrant(Database &db, const QJsonObject &body);
// Revokes the refresh tokens of the caller's sign-in ("local"), of all the
// user's sign-ins ("global") or of all but this one ("others").
void logout(Database &db, const Caller &caller, const QString &scope);

// The caller of a bearer token ("Bearer <jwt>"); throws 401 for a missing, bad or
// expired token.
Caller verifyBearer(const Database &db, const QString &authorization);

} // namespace Auth
