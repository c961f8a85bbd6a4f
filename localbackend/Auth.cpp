#include "Auth.h"

#include "ApiError.h"

#include <QDateTime>
#include <QJsonDocument>

#include <sodium.h>

namespace Auth {

namespace {

QByteArray g_secret;
int g_ttl = 3600;
// A just-replaced refresh token still works this long, so overlapping refreshes
// of one client do not sign it out.
constexpr qint64 kReuseWindowSeconds = 10;
constexpr qint64 kRefreshLifetimeSeconds = 30LL * 24 * 3600;
// argon2id at t=2, 19 MiB: the common interactive minimum, quick enough for tests.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19u * 1024 * 1024;

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray hmac(const QByteArray &message)
{
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(g_secret.constData()), g_secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    return mac;
}

QString tokenHash(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), bytes.size());
    return QString::fromLatin1(base64Url(bytes));
}

QString timestampAfter(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("000+00:00");
}

bool isDisabled(const QJsonObject &user)
{
    const QJsonValue v = user.value(QStringLiteral("disabled_at"));
    return !v.isNull() && !v.isUndefined();
}

[[noreturn]] void unauthorized(const QString &message)
{
    throw ApiError::postgres(401, QStringLiteral("PGRST301"), message);
}

} // namespace

void configure(const QByteArray &jwtSecret, int accessTokenSeconds)
{
    g_secret = jwtSecret;
    g_ttl = accessTokenSeconds;
}

QString hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), utf8.size(), kOpsLimit, kMemLimit) != 0)
        throw ApiError::postgres(500, QStringLiteral("XX000"), QStringLiteral("could not hash the password"));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    const QByteArray h = hash.toLatin1();
    const QByteArray p = password.toUtf8();
    if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(h.constData(), p.constData(), p.size()) == 0;
}

namespace {

bool refreshTokensHave(const Database &db, const QString &column)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('refresh_tokens') WHERE name = ?"),
                     {column})
               .toInteger() > 0;
}

// Where a new refresh token comes from: the crew operator it serves, the sign-in
// it continues and the token it replaces.
struct Lineage
{
    QString operatorId;
    QString sessionId;
    QString parentId;
};

QJsonObject issue(Database &db, const QString &userId, const Lineage &lineage);

} // namespace

QJsonObject issueSession(Database &db, const QString &userId, const QString &operatorId)
{
    return issue(db, userId, {operatorId, {}, {}});
}

namespace {

QJsonObject issue(Database &db, const QString &userId, const Lineage &lineage)
{
    const QJsonValue email = db.scalar(QStringLiteral("SELECT email FROM users WHERE id = ?"), {userId});
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 exp = now + g_ttl;
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    QJsonObject payload{{QStringLiteral("sub"), userId},
                        {QStringLiteral("aud"), QStringLiteral("authenticated")},
                        {QStringLiteral("role"), QStringLiteral("authenticated")},
                        {QStringLiteral("iat"), now},
                        {QStringLiteral("exp"), exp}};
    if (email.isString())
        payload.insert(QStringLiteral("email"), email);
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                    base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QString accessToken = QString::fromLatin1(signingInput + '.' + base64Url(hmac(signingInput)));

    const QString refreshToken = randomToken();
    const QString tokenId = Database::newId();
    db.exec(QStringLiteral("INSERT INTO refresh_tokens (id, user_id, token_hash, created_at, expires_at) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {tokenId, userId, tokenHash(refreshToken), Database::now(), timestampAfter(kRefreshLifetimeSeconds)});
    const QList<std::pair<const char *, QString>> links{
        {"operator_id", lineage.operatorId},
        {"session_id", lineage.sessionId.isEmpty() ? tokenId : lineage.sessionId},
        {"parent_id", lineage.parentId}};
    for (const auto &[column, value] : links)
        if (!value.isEmpty() && refreshTokensHave(db, QString::fromLatin1(column)))
            db.exec(QStringLiteral("UPDATE refresh_tokens SET %1 = ? WHERE id = ?").arg(QString::fromLatin1(column)),
                    {value, tokenId});

    QJsonObject user{{QStringLiteral("id"), userId},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")}};
    if (email.isString())
        user.insert(QStringLiteral("email"), email);
    return {{QStringLiteral("access_token"), accessToken},   {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), g_ttl},           {QStringLiteral("expires_at"), exp},
            {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("user"), user}};
}

} // namespace

QJsonObject passwordGrant(Database &db, const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString password = body.value(QStringLiteral("password")).toString();
    auto refused = []() {
        return ApiError::auth(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid login credentials"));
    };
    if (email.isEmpty() || password.isEmpty())
        throw refused();
    const auto user = db.queryOne(QStringLiteral("SELECT * FROM users WHERE lower(email) = ?"), {email});
    if (!user || !verifyPassword(user->value(QStringLiteral("password_hash")).toString(), password))
        throw refused();
    if (isDisabled(*user))
        throw refused();
    Database::Transaction tx(db);
    QJsonObject session = issueSession(db, user->value(QStringLiteral("id")).toString());
    tx.commit();
    return session;
}

QJsonObject refreshGrant(Database &db, const QJsonObject &body)
{
    const QString token = body.value(QStringLiteral("refresh_token")).toString();
    auto refused = [](const QString &why) {
        return ApiError::auth(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid Refresh Token: ") + why);
    };
    if (token.isEmpty())
        throw refused(QStringLiteral("Refresh Token Not Found"));
    Database::Transaction tx(db);
    const auto row =
        db.queryOne(QStringLiteral("SELECT * FROM refresh_tokens WHERE token_hash = ?"), {tokenHash(token)});
    if (!row)
        throw refused(QStringLiteral("Refresh Token Not Found"));
    if (!row->value(QStringLiteral("revoked_at")).isNull())
        throw refused(QStringLiteral("Already Used"));
    const QString now = Database::now();
    if (row->value(QStringLiteral("expires_at")).toString() <= now)
        throw refused(QStringLiteral("Expired"));
    const QJsonValue replaced = row->value(QStringLiteral("replaced_at"));
    if (replaced.isNull()) {
        db.exec(QStringLiteral("UPDATE refresh_tokens SET replaced_at = ? WHERE id = ?"),
                {now, row->value(QStringLiteral("id")).toString()});
    } else if (replaced.toString() < timestampAfter(-kReuseWindowSeconds)) {
        throw refused(QStringLiteral("Already Used"));
    }
    const QString userId = row->value(QStringLiteral("user_id")).toString();
    const auto user = db.queryOne(QStringLiteral("SELECT * FROM users WHERE id = ?"), {userId});
    if (!user || isDisabled(*user))
        throw refused(QStringLiteral("User Not Found"));
    // An operator session ends with the operator's deactivation.
    const QString operatorId = row->value(QStringLiteral("operator_id")).toString();
    if (!operatorId.isEmpty() && db.scalar(QStringLiteral("SELECT is_active FROM crew_operators WHERE id = ?"),
                                           {operatorId}) != QJsonValue(true))
        throw refused(QStringLiteral("Operator Not Active"));
    QJsonObject session = issue(
        db, userId,
        {operatorId, row->value(QStringLiteral("session_id")).toString(), row->value(QStringLiteral("id")).toString()});
    tx.commit();
    return session;
}

Caller verifyBearer(const Database &db, const QString &authorization)
{
    if (!authorization.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        unauthorized(QStringLiteral("not authenticated: a bearer token is required"));
    const QByteArray token = authorization.mid(7).trimmed().toLatin1();
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        unauthorized(QStringLiteral("invalid JWT: malformed token"));
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray given =
        QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray expected = hmac(signingInput);
    if (given.size() != expected.size() || sodium_memcmp(given.constData(), expected.constData(), expected.size()) != 0)
        unauthorized(QStringLiteral("invalid JWT: signature mismatch"));
    const QJsonObject header =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            .object();
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        unauthorized(QStringLiteral("invalid JWT: unsupported algorithm"));
    const QJsonObject payload =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            .object();
    const QJsonValue exp = payload.value(QStringLiteral("exp"));
    if (!exp.isDouble() || exp.toDouble() <= double(QDateTime::currentSecsSinceEpoch()))
        unauthorized(QStringLiteral("JWT expired"));
    const QString userId = payload.value(QStringLiteral("sub")).toString();
    const auto user = db.queryOne(QStringLiteral("SELECT * FROM users WHERE id = ?"), {userId});
    if (userId.isEmpty() || !user || isDisabled(*user))
        unauthorized(QStringLiteral("invalid JWT: unknown user"));
    return Caller{userId, user->value(QStringLiteral("email")).toString()};
}

} // namespace Auth
