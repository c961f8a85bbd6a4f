#include "Auth.h"

#include "ApiError.h"
#include "Values.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QUuid>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace Auth {

namespace {

QByteArray g_secret;
int g_ttl = 3600;
// A just-replaced refresh token still works this long, so overlapping refreshes
// of one client do not sign it out.
constexpr qint64 kReuseWindowSeconds = 10;
constexpr qint64 kRefreshLifetimeSeconds = 30LL * 24 * 3600;
// argon2id at t=2, 19 MiB: the common interactive minimum. Every hash
// (passwords, PINs, the seed's, the unknown e-mail's dummy) uses these, so a
// sign-in takes the same time whoever is asked about. Test runs set them to the
// least argon2id allows (useTestHashing()).
unsigned long long g_opsLimit = 2;
size_t g_memLimit = 19u * 1024 * 1024;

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

// A user who may sign in: not switched off, banned or deleted.
constexpr const char *kUsable =
    "disabled_at IS NULL AND deleted_at IS NULL AND (banned_until IS NULL OR banned_until <= now())";

// The id a token names, or empty when it is no uuid (so it can be bound as one).
QString uuidOrEmpty(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() || text.size() != 36 ? QString() : id.toString(QUuid::WithoutBraces);
}

[[noreturn]] void unauthorized(const QString &message)
{
    throw ApiError::postgres(401, QStringLiteral("PGRST301"), message);
}

SignInLimiter g_limiter;

// The refresh token that replaces `token`: derived from it with the signing
// secret rather than drawn at random, so any gateway sharing the secret can hand
// the same successor out again to an overlapping refresh within the reuse window,
// with nothing kept in memory. Unguessable without the secret, as a random one.
QString successorToken(const QString &token)
{
    return QString::fromLatin1(base64Url(hmac("refresh token successor\n" + token.toUtf8())));
}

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

void useTestHashing()
{
    g_opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    g_memLimit = crypto_pwhash_MEMLIMIT_MIN;
}

QString hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), utf8.size(), g_opsLimit, g_memLimit) != 0)
        throw ApiError::postgres(500, QStringLiteral("XX000"), QStringLiteral("could not hash the password"));
    return QString::fromLatin1(out);
}

bool needsRehash(const QString &hash)
{
    const QByteArray h = hash.toLatin1();
    return h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES ||
           crypto_pwhash_str_needs_rehash(h.constData(), g_opsLimit, g_memLimit) != 0;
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

// Where a new refresh token comes from: the crew operator it serves, the sign-in
// it continues and the token it replaces.
struct Lineage
{
    QString operatorId;
    QString sessionId;
    QString parentId;
    // The refresh token to hand out; a random one when empty.
    QString refreshToken;
};

// The session answer: a new access token of `sessionId` and the refresh token given.
QJsonObject sessionReply(const QString &userId, const QJsonValue &email, const QString &sessionId,
                         const QString &refreshToken)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 exp = now + g_ttl;
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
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
    QJsonObject user{{QStringLiteral("id"), userId},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")}};
    if (email.isString())
        user.insert(QStringLiteral("email"), email);
    return {{QStringLiteral("access_token"), accessToken},   {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), g_ttl},           {QStringLiteral("expires_at"), exp},
            {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("user"), user}};
}

QJsonObject issue(Database &db, const QString &userId, const Lineage &lineage)
{
    const QJsonValue email = db.scalar(QStringLiteral("SELECT email FROM auth.users WHERE id = $1::uuid"), {userId});
    const QString refreshToken = lineage.refreshToken.isEmpty() ? randomToken() : lineage.refreshToken;
    const QString tokenId = Database::newId();
    QString sessionId = lineage.sessionId;
    if (sessionId.isEmpty()) {
        sessionId = Database::newId();
        db.exec(QStringLiteral("INSERT INTO auth.sessions (id, user_id) VALUES ($1::uuid, $2::uuid)"),
                {sessionId, userId});
    } else {
        db.exec(QStringLiteral("UPDATE auth.sessions SET updated_at = now() WHERE id = $1::uuid"), {sessionId});
    }
    const auto orNull = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    db.exec(QStringLiteral("INSERT INTO auth.refresh_tokens (id, user_id, session_id, parent_id, operator_id, "
                           "token_hash, expires_at) VALUES ($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5::uuid, $6, "
                           "now() + make_interval(secs => $7::bigint))"),
            {tokenId, userId, sessionId, orNull(lineage.parentId), orNull(lineage.operatorId), tokenHash(refreshToken),
             kRefreshLifetimeSeconds});
    return sessionReply(userId, email, sessionId, refreshToken);
}

} // namespace

QJsonObject issueSession(Database &db, const QString &userId, const QString &operatorId)
{
    Database::Transaction tx(db);
    QJsonObject session = issue(db, userId, {operatorId, {}, {}, {}});
    tx.commit();
    return session;
}

SignInLimiter::SignInLimiter(std::function<qint64()> clock) : m_clock(std::move(clock)) {}

qint64 SignInLimiter::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

namespace {

// Fixed-size keys: a 2 MB e-mail takes no more room than a short one.
QByteArray digest(const QString &part)
{
    return QCryptographicHash::hash(part.toUtf8(), QCryptographicHash::Sha256);
}

QByteArray pairKey(const QString &account, const QString &address)
{
    return QCryptographicHash::hash(digest(account) + digest(address), QCryptographicHash::Sha256);
}

} // namespace

int SignInLimiter::wait(Table &table, const QByteArray &key, int limit, qint64 now)
{
    auto it = table.find(key);
    if (it == table.end())
        return 0;
    while (!it->isEmpty() && it->first() <= now - kWindowSeconds)
        it->removeFirst();
    if (it->isEmpty()) {
        table.erase(it);
        return 0;
    }
    if (it->size() < limit)
        return 0;
    return int(qMax<qint64>(1, it->at(it->size() - limit) + kWindowSeconds - now));
}

void SignInLimiter::record(Table &table, const QByteArray &key, int keep, qint64 now)
{
    QList<qint64> &times = table[key];
    times.append(now);
    // Only the newest `keep` failures decide a wait.
    while (times.size() > keep)
        times.removeFirst();
}

void SignInLimiter::trim(Table &table, qsizetype keep)
{
    if (table.size() <= keep)
        return;
    // The records whose newest failure is oldest go first, down to 90% of the bound,
    // so the sort runs once per many insertions.
    QList<std::pair<qint64, QByteArray>> byAge;
    byAge.reserve(table.size());
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        byAge.append({it->isEmpty() ? 0 : it->last(), it.key()});
    std::sort(byAge.begin(), byAge.end());
    const qsizetype remove = table.size() - keep * 9 / 10;
    for (qsizetype i = 0; i < remove; ++i)
        table.remove(byAge.at(i).second);
}

void SignInLimiter::sweep(qint64 now)
{
    for (Table *table : {&m_pairs, &m_accounts, &m_addresses})
        for (auto it = table->begin(); it != table->end();)
            it = (it->isEmpty() || it->last() <= now - kWindowSeconds) ? table->erase(it) : std::next(it);
    for (auto it = m_paces.begin(); it != m_paces.end();)
        it = (it->nextTurn <= now && (it->failures.isEmpty() || it->failures.last() <= now - kPaceWindowSeconds))
                 ? m_paces.erase(it)
                 : std::next(it);
    m_lastSweep = now;
}

SignInLimiter::Turn SignInLimiter::takeTurn(const QString &account, const QString &address)
{
    std::lock_guard lock(m_mutex);
    const qint64 t = now();
    if (const int seconds = retryAfterLocked(account, address, t))
        return Turn{0, seconds};
    const auto it = m_paces.find(digest(account));
    if (it == m_paces.end())
        return {};
    QList<qint64> &failures = it->failures;
    while (!failures.isEmpty() && failures.first() <= t - kPaceWindowSeconds)
        failures.removeFirst();
    const int spacing = int(std::clamp<qsizetype>(failures.size() - kPaceFreeFailures, 0, kPaceMaxSeconds));
    QHash<QByteArray, qint64> &turns = it->turnsByAddress;
    for (auto at = turns.begin(); at != turns.end();)
        at = *at < t ? turns.erase(at) : std::next(at);
    const QByteArray from = digest(address);
    if (spacing > 0 && turns.contains(from))
        return Turn{0, int(qMax<qint64>(1, turns.value(from) - t + 1))};
    const qint64 turn = qMax(t, it->nextTurn);
    if (turn - t > kPaceQueueSeconds)
        return Turn{0, kPaceMaxSeconds};
    it->nextTurn = turn + spacing;
    if (spacing > 0)
        turns.insert(from, turn);
    return Turn{int(turn - t), 0};
}

int SignInLimiter::retryAfter(const QString &account, const QString &address)
{
    std::lock_guard lock(m_mutex);
    return retryAfterLocked(account, address, now());
}

int SignInLimiter::retryAfterLocked(const QString &account, const QString &address, qint64 t)
{
    const QByteArray pair = pairKey(account, address);
    int seconds = wait(m_pairs, pair, kPairFailures, t);
    if (!address.isEmpty())
        seconds = qMax(seconds, wait(m_addresses, digest(address), kAddressFailures, t));
    // An account under attack: an address that already failed for it waits out
    // the account's window; one that has not may still try.
    if (m_pairs.contains(pair))
        seconds = qMax(seconds, wait(m_accounts, digest(account), kAccountFailures, t));
    return seconds;
}

void SignInLimiter::failed(const QString &account, const QString &address)
{
    std::lock_guard lock(m_mutex);
    const qint64 t = now();
    if (t - m_lastSweep >= 60)
        sweep(t);
    record(m_pairs, pairKey(account, address), kPairFailures, t);
    record(m_accounts, digest(account), kAccountFailures, t);
    if (!address.isEmpty())
        record(m_addresses, digest(address), kAddressFailures, t);
    QList<qint64> &paceFailures = m_paces[digest(account)].failures;
    paceFailures.append(t);
    // Past these, more failures space the attempts no further.
    while (paceFailures.size() > kPaceFreeFailures + kPaceMaxSeconds)
        paceFailures.removeFirst();
    for (Table *table : {&m_pairs, &m_accounts, &m_addresses})
        if (table->size() > kMaxEntries) {
            sweep(t);
            trim(*table, kMaxEntries);
        }
    if (m_paces.size() > kMaxEntries) {
        sweep(t);
        // The accounts whose turn and newest failure are oldest go first.
        QList<std::pair<qint64, QByteArray>> byAge;
        for (auto it = m_paces.cbegin(); it != m_paces.cend(); ++it)
            byAge.append({qMax(it->nextTurn, it->failures.isEmpty() ? 0 : it->failures.last()), it.key()});
        std::sort(byAge.begin(), byAge.end());
        for (qsizetype i = 0; i < byAge.size() - kMaxEntries * 9 / 10; ++i)
            m_paces.remove(byAge.at(i).second);
    }
}

void SignInLimiter::succeeded(const QString &account, const QString &address)
{
    std::lock_guard lock(m_mutex);
    m_pairs.remove(pairKey(account, address));
}

qsizetype SignInLimiter::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_pairs.size() + m_accounts.size() + m_addresses.size() + m_paces.size();
}

qsizetype SignInLimiter::keyBytes() const
{
    std::lock_guard lock(m_mutex);
    qsizetype bytes = 0;
    for (const Table *table : {&m_pairs, &m_accounts, &m_addresses})
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            bytes += it.key().size();
    for (auto it = m_paces.cbegin(); it != m_paces.cend(); ++it)
        bytes += it.key().size();
    return bytes;
}

namespace {

// The account a password grant names, as the users table and the limiter key it.
QString signInEmail(const QJsonObject &body)
{
    return body.value(QStringLiteral("email")).toString().trimmed().toLower();
}

} // namespace

void awaitSignInTurn(const QJsonObject &body, const QString &clientAddress)
{
    const QString email = signInEmail(body);
    if (email.isEmpty())
        return;
    const SignInLimiter::Turn turn = g_limiter.takeTurn(email, clientAddress);
    if (turn.refusedSeconds > 0)
        throw ApiError::tooManyRequests(
            turn.refusedSeconds,
            QStringLiteral("Too many sign-in attempts. Try again in %1 seconds.").arg(turn.refusedSeconds));
    if (turn.waitSeconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(turn.waitSeconds));
}

QJsonObject passwordGrant(Database &db, const QJsonObject &body, const QString &clientAddress)
{
    const QString email = signInEmail(body);
    const QString password = body.value(QStringLiteral("password")).toString();
    auto refused = []() {
        return ApiError::auth(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid login credentials"));
    };
    if (email.isEmpty() || password.isEmpty())
        throw refused();
    if (const int seconds = g_limiter.retryAfter(email, clientAddress))
        throw ApiError::tooManyRequests(
            seconds, QStringLiteral("Too many sign-in attempts. Try again in %1 seconds.").arg(seconds));
    // No stored address is longer than this; a longer one is looked up as no one.
    constexpr qsizetype kLongestEmail = 320;
    const auto user = email.size() > kLongestEmail
                          ? std::nullopt
                          : db.queryOne(QStringLiteral("SELECT id, encrypted_password, (%1) AND "
                                                       "public.tl_member_may_sign_in(id) AS usable FROM auth.users "
                                                       "WHERE email = $1")
                                            .arg(QLatin1String(kUsable)),
                                        {email});
    const bool verified =
        verifyPassword(user ? user->value(QStringLiteral("encrypted_password")).toString() : dummyHash(), password);
    if (!user || !verified || !user->value(QStringLiteral("usable")).toBool()) {
        g_limiter.failed(email, clientAddress);
        throw refused();
    }
    g_limiter.succeeded(email, clientAddress);
    const QString userId = user->value(QStringLiteral("id")).toString();
    // A hash made with other settings (an older build's, another tool's) is
    // replaced while the password is at hand.
    const QString rehashed =
        needsRehash(user->value(QStringLiteral("encrypted_password")).toString()) ? hashPassword(password) : QString();
    Database::Transaction tx(db);
    db.exec(QStringLiteral("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid"), {userId});
    if (!rehashed.isEmpty())
        db.exec(QStringLiteral("UPDATE auth.users SET encrypted_password = $2 WHERE id = $1::uuid"),
                {userId, rehashed});
    QJsonObject session = issue(db, userId, {});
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
    const QString hash = tokenHash(token);
    Database::Transaction tx(db);
    // The row lock makes overlapping refreshes of one token take turns: the
    // second then finds it replaced and answers the first one's successor.
    const auto row =
        db.queryOne(QStringLiteral("SELECT id, user_id, session_id, operator_id, revoked_at IS NOT NULL AS revoked, "
                                   "expires_at <= now() AS expired, replaced_at IS NOT NULL AS replaced, "
                                   "replaced_at > now() - make_interval(secs => $2::bigint) AS recently_replaced "
                                   "FROM auth.refresh_tokens WHERE token_hash = $1 FOR UPDATE"),
                    {hash, kReuseWindowSeconds});
    if (!row)
        throw refused(QStringLiteral("Refresh Token Not Found"));
    if (row->value(QStringLiteral("revoked")).toBool())
        throw refused(QStringLiteral("Already Used"));
    if (row->value(QStringLiteral("expired")).toBool())
        throw refused(QStringLiteral("Expired"));
    const QString id = row->value(QStringLiteral("id")).toString();
    const QString successor = successorToken(token);
    if (row->value(QStringLiteral("replaced")).toBool()) {
        // Within the reuse window the token only ever yields its one successor
        // (again, with a new access token), whichever gateway made it.
        if (!row->value(QStringLiteral("recently_replaced")).toBool())
            throw refused(QStringLiteral("Already Used"));
        const auto next = db.queryOne(
            QStringLiteral(
                "SELECT t.session_id, u.email FROM auth.refresh_tokens t JOIN auth.users u ON u.id = t.user_id "
                "WHERE t.token_hash = $1 AND t.parent_id = $2::uuid AND t.revoked_at IS NULL AND %1")
                .arg(QLatin1String(kUsable)),
            {tokenHash(successor), id});
        if (!next)
            throw refused(QStringLiteral("Already Used"));
        return sessionReply(row->value(QStringLiteral("user_id")).toString(), next->value(QStringLiteral("email")),
                            next->value(QStringLiteral("session_id")).toString(), successor);
    }
    db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET replaced_at = now(), updated_at = now() "
                           "WHERE id = $1::uuid"),
            {id});
    const QString userId = row->value(QStringLiteral("user_id")).toString();
    if (!db.scalar(QStringLiteral("SELECT %1 FROM auth.users WHERE id = $1::uuid").arg(QLatin1String(kUsable)),
                   {userId})
             .toBool())
        throw refused(QStringLiteral("User Not Found"));
    // An operator session ends with the operator's deactivation.
    const QString operatorId = row->value(QStringLiteral("operator_id")).toString();
    if (!operatorId.isEmpty() &&
        db.scalar(QStringLiteral("SELECT is_active FROM public.crew_operators WHERE id = $1::uuid"), {operatorId}) !=
            QJsonValue(true))
        throw refused(QStringLiteral("Operator Not Active"));
    QJsonObject session =
        issue(db, userId, {operatorId, row->value(QStringLiteral("session_id")).toString(), id, successor});
    tx.commit();
    return session;
}

Caller decodeBearer(const QString &authorization)
{
    if (!authorization.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        unauthorized(QStringLiteral("not authenticated: a bearer token is required"));
    const QByteArray token = authorization.mid(7).trimmed().toLatin1();
    // A request's token is read twice on its worker (its admission, then its handler), and a
    // client's next requests carry the same one: the last token this thread verified is kept
    // with what it said, and only its expiry is checked again.
    struct Verified
    {
        QByteArray token;
        QByteArray secret;
        Caller caller;
        double expires = 0;
    };
    thread_local Verified last;
    // Compared in constant time, as the signature is: how long the comparison takes
    // must not tell a client how much of a token it guessed matches the cached one.
    const bool cached = !token.isEmpty() && token.size() == last.token.size() && g_secret == last.secret &&
                        sodium_memcmp(token.constData(), last.token.constData(), size_t(token.size())) == 0;
    if (cached) {
        if (last.expires <= double(QDateTime::currentSecsSinceEpoch()))
            unauthorized(QStringLiteral("JWT expired"));
        return last.caller;
    }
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
    const QString userId = uuidOrEmpty(payload.value(QStringLiteral("sub")).toString());
    if (userId.isEmpty())
        unauthorized(QStringLiteral("invalid JWT: unknown user"));
    last = Verified{token, g_secret,
                    Caller{userId, {}, uuidOrEmpty(payload.value(QStringLiteral("session_id")).toString())},
                    exp.toDouble()};
    return last.caller;
}

namespace {

// The statement of the token check: the caller's claims, or 28000 (see auth.caller_claims).
const QString kCallerClaims = QStringLiteral("SELECT auth.caller_claims($1::uuid, $2::uuid)");

QVariantList callerArguments(const Caller &caller)
{
    return {caller.userId, caller.sessionId.isEmpty() ? QVariant() : QVariant(caller.sessionId)};
}

} // namespace

Caller verifyBearer(const Database &db, const QString &authorization)
{
    Caller caller = decodeBearer(authorization);
    const QJsonValue claims = db.scalar(kCallerClaims, callerArguments(caller));
    caller.email = Values::parseJson(claims.toString())
                       .value_or(QJsonValue())
                       .toObject()
                       .value(QStringLiteral("email"))
                       .toString();
    return caller;
}

void enterAsCaller(Database &db, const Caller &caller)
{
    // The check first and the role after: once the role is the caller's, the check's function is closed to it.
    db.runAhead(QStringLiteral("SELECT set_config('request.jwt.claims', auth.caller_claims($1::uuid, $2::uuid), true)"),
                callerArguments(caller));
    db.runAhead(QStringLiteral("SELECT set_config('role', 'authenticated', true)"));
}

void warmSession(const Database &db)
{
    try {
        db.scalar(kCallerClaims, {QUuid().toString(QUuid::WithoutBraces), QVariant()});
    } catch (const ApiError &) {
        // Nobody has the nil id: the check refuses it, and is planned now.
    }
}

void logout(Database &db, const Caller &caller, const QString &scope)
{
    if (scope == QLatin1String("global") || caller.sessionId.isEmpty())
        db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now() "
                               "WHERE user_id = $1::uuid AND revoked_at IS NULL"),
                {caller.userId});
    else if (scope == QLatin1String("others"))
        db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now() "
                               "WHERE user_id = $1::uuid AND revoked_at IS NULL "
                               "AND session_id IS DISTINCT FROM $2::uuid"),
                {caller.userId, caller.sessionId});
    else
        db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now() "
                               "WHERE user_id = $1::uuid AND session_id = $2::uuid AND revoked_at IS NULL"),
                {caller.userId, caller.sessionId});
}

} // namespace Auth
