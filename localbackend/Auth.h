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
QJsonObject passwordGrant(Database &db, const QJsonObject &body);
QJsonObject refreshGrant(Database &db, const QJsonObject &body);

// The caller of a bearer token ("Bearer <jwt>"); throws 401 for a missing, bad or
// expired token.
Caller verifyBearer(const Database &db, const QString &authorization);

} // namespace Auth
