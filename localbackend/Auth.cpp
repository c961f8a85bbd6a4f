#include "Auth.h"

#include "ApiError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>

#include <sodium.h>

#include <mutex>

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

// Failed sign-ins in a sliding window, per account and per client address.
constexpr qint64 kFailureWindowSeconds = 300;
constexpr int kAccountFailures = 5;
constexpr int kAddressFailures = 30;

class SignInLimiter
{
public:
    // Seconds until the next attempt may be made; 0 when it may be made now.
    int retryAfter(const QString &account, const QString &address)
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        return qMax(wait(m_accounts, account, kAccountFailures, now), wait(m_addresses, address, kAddressFailures, now));
    }
    void failed(const QString &account, const QString &address)
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        m_accounts[account].append(now);
        if (!address.isEmpty())
            m_addresses[address].append(now);
    }
    void succeeded(const QString &account)
    {
        std::lock_guard lock(m_mutex);
        m_accounts.remove(account);
    }

private:
    static int wait(QHash<QString, QList<qint64>> &table, const QString &key, int limit, qint64 now)
    {
        auto it = table.find(key);
        if (it == table.end())
            return 0;
        while (!it->isEmpty() && it->first() <= now - kFailureWindowSeconds)
            it->removeFirst();
        if (it->isEmpty()) {
            table.erase(it);
            return 0;
        }
        if (it->size() < limit)
            return 0;
        return int(qMax<qint64>(1, it->at(it->size() - limit) + kFailureWindowSeconds - now));
    }

    std::mutex m_mutex;
    QHash<QString, QList<qint64>> m_accounts;
    QHash<QString, QList<qint64>> m_addresses;
};
SignInLimiter g_limiter;

// The successor session handed out for a just-replaced refresh token (by token
// hash), for the reuse window only.
struct Successor
{
    QJsonObject session;
    qint64 until = 0;
};
std::mutex g_successorsMutex;
QHash<QString, Successor> g_successors;

// A hash of a random password, verified against when no account has the e-mail.
const QString &dummyHash()
{
    static const QString hash = [] {
        QByteArray random(24, Qt::Uninitialized);
        randombytes_buf(random.data(), random.size());
        return hashPassword(QString::fromLatin1(random.toHex()));
    }();
    return hash;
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
    const QString refreshToken = randomToken();
    const QString tokenId = Database::newId();
    const QString sessionId = lineage.sessionId.isEmpty() ? tokenId : lineage.sessionId;
    QJsonObject payload{{QStringLiteral("sub"), userId},
                        {QStringLiteral("session_id"), sessionId},
                        {QStringLiteral("aud"), QStringLiteral("authenticated")},
                        {QStringLiteral("role"), QStringLiteral("authenticated")},
                        {QStringLiteral("iat"), now},
                        {QStringLiteral("exp"), exp}};
    if (email.isString())
        payload.insert(QStringLiteral("email"), email);
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                    base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QString accessToken = QString::fromLatin1(signingInput + '.' + base64Url(hmac(signingInput)));

    db.exec(QStringLiteral("INSERT INTO refresh_tokens (id, user_id, token_hash, created_at, expires_at) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {tokenId, userId, tokenHash(refreshToken), Database::now(), timestampAfter(kRefreshLifetimeSeconds)});
    const QList<std::pair<const char *, QString>> links{
        {"operator_id", lineage.operatorId},
        {"session_id", sessionId},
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

QJsonObject passwordGrant(Database &db, const QJsonObject &body, const QString &clientAddress)
{
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString password = body.value(QStringLiteral("password")).toString();
    auto refused = []() {
        return ApiError::auth(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid login credentials"));
    };
    if (email.isEmpty() || password.isEmpty())
        throw refused();
    if (const int seconds = g_limiter.retryAfter(email, clientAddress))
        throw ApiError::tooManyRequests(
            seconds, QStringLiteral("Too many sign-in attempts. Try again in %1 seconds.").arg(seconds));
    const auto user = db.queryOne(QStringLiteral("SELECT * FROM users WHERE lower(email) = ?"), {email});
    const bool verified =
        verifyPassword(user ? user->value(QStringLiteral("password_hash")).toString() : dummyHash(), password);
    if (!user || !verified || isDisabled(*user)) {
        g_limiter.failed(email, clientAddress);
        throw refused();
    }
    g_limiter.succeeded(email);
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
    const QString hash = tokenHash(token);
    const qint64 nowSeconds = QDateTime::currentSecsSinceEpoch();
    if (!replaced.isNull()) {
        // Within the reuse window the token only ever yields its one successor.
        std::lock_guard lock(g_successorsMutex);
        const auto it = g_successors.constFind(hash);
        if (replaced.toString() < timestampAfter(-kReuseWindowSeconds) || it == g_successors.constEnd() ||
            it->until < nowSeconds)
            throw refused(QStringLiteral("Already Used"));
        return it->session;
    }
    db.exec(QStringLiteral("UPDATE refresh_tokens SET replaced_at = ? WHERE id = ?"),
            {now, row->value(QStringLiteral("id")).toString()});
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
    {
        // Recorded before the commit, so an overlapping refresh waiting for the
        // write lock finds it.
        std::lock_guard lock(g_successorsMutex);
        for (auto it = g_successors.begin(); it != g_successors.end();)
            it = it->until < nowSeconds ? g_successors.erase(it) : std::next(it);
        g_successors.insert(hash, {session, nowSeconds + kReuseWindowSeconds});
    }
    try {
        tx.commit();
    } catch (...) {
        std::lock_guard lock(g_successorsMutex);
        g_successors.remove(hash);
        throw;
    }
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
    return Caller{userId, user->value(QStringLiteral("email")).toString(),
                  payload.value(QStringLiteral("session_id")).toString()};
}

void logout(Database &db, const Caller &caller, const QString &scope)
{
    const QString now = Database::now();
    if (scope == QLatin1String("global") || caller.sessionId.isEmpty() ||
        !refreshTokensHave(db, QStringLiteral("session_id")))
        db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"),
                {now, caller.userId});
    else if (scope == QLatin1String("others"))
        db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL "
                               "AND (session_id IS NULL OR session_id <> ?)"),
                {now, caller.userId, caller.sessionId});
    else
        db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND session_id = ? "
                               "AND revoked_at IS NULL"),
                {now, caller.userId, caller.sessionId});
}

} // namespace Auth
