#pragma once

#include "Database.h"
#include "Registry.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// Password sign-in, rotating refresh tokens and HS256 access tokens signed with
// the secret kept in the data folder.
namespace Auth {

// Set once at start, before serving.
void configure(const QByteArray &jwtSecret, int accessTokenSeconds);

// The one argon2id hashing of the backend, with one set of settings, for
// passwords, PINs, the demo seed, the admin commands that set passwords and the
// dummy hash an unknown e-mail is checked against.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);
// Hashes at the least cost argon2id allows, from then on: for test runs, whose
// thousands of sign-ins would otherwise spend a minute of CPU time hashing. Set
// before serving (the dummy hash takes the settings of the first sign-in).
void useTestHashing();
// Whether a stored hash was made with other settings than hashPassword's (and
// is replaced at the next successful sign-in).
bool needsRehash(const QString &hash);

// A new sign-in (a row in auth.sessions) for the user: {access_token,
// token_type, expires_in, expires_at, refresh_token, user{id, email}}. Used by
// the token grants and by functions that open a session for another user: crew
// unlock passes the operator, whose session then refreshes only while the
// operator stays active. `db` is the gateway's own connection (the auth schema
// is closed to request roles).
QJsonObject issueSession(Database &db, const QString &userId, const QString &operatorId = {});

// Failed sign-ins in a sliding window. An address that keeps failing for one
// account, or fails for many, waits (429 with a Retry-After); an account under
// attack from many addresses makes each failing address wait after one wrong
// guess. An address that has not been failing may always try the right
// password, so nobody can lock an account out by guessing at it. Records hold
// digests of the e-mail and address (a fixed size, however long the e-mail), are
// swept once their window has passed, and are bounded in number: when full,
// the oldest go first.
class SignInLimiter
{
public:
    static constexpr qint64 kWindowSeconds = 300;
    static constexpr int kPairFailures = 5;     // one address, one account
    static constexpr int kAccountFailures = 5;  // one account, any address: it is under attack
    static constexpr int kAddressFailures = 30; // one address, any account
    static constexpr qsizetype kMaxEntries = 20000;

    // `clock` gives the current second; the tests move it.
    explicit SignInLimiter(std::function<qint64()> clock = {});

    // Seconds until this address may try this account again; 0 when it may now.
    int retryAfter(const QString &account, const QString &address);
    void failed(const QString &account, const QString &address);
    // The right password: this address's failures for the account are forgotten.
    void succeeded(const QString &account, const QString &address);

    // Over every address together, the attempts at one account are spaced out by
    // its failures of the last hour: past the first kPaceFreeFailures, each adds a
    // second between one attempt and the next, up to kPaceMaxSeconds. Spread over
    // any number of addresses, guesses at one account stay at most one per
    // kPaceMaxSeconds (900 an hour), while its owner, from any address, waits at
    // most a few seconds before the right password is checked. An attempt this
    // address may not make now (retryAfter), or made while the address's last
    // turn has not come yet, is refused before it takes a turn, so an address
    // that keeps failing holds no more than one turn ahead of the account's
    // owner. Otherwise reserves this attempt's turn.
    struct Turn
    {
        int waitSeconds = 0;    // before its password is checked
        int refusedSeconds = 0; // > 0: refused, to be tried again after this many seconds
    };
    Turn takeTurn(const QString &account, const QString &address);
    static constexpr qint64 kPaceWindowSeconds = 3600;
    static constexpr int kPaceFreeFailures = 5;
    static constexpr int kPaceMaxSeconds = 4;
    static constexpr int kPaceQueueSeconds = 8;

    // Records held, and the bytes their keys take.
    qsizetype entries() const;
    qsizetype keyBytes() const;

private:
    using Table = QHash<QByteArray, QList<qint64>>;
    qint64 now() const;
    void sweep(qint64 now);
    // retryAfter() under the lock.
    int retryAfterLocked(const QString &account, const QString &address, qint64 now);
    static int wait(Table &table, const QByteArray &key, int limit, qint64 now);
    static void record(Table &table, const QByteArray &key, int keep, qint64 now);
    static void trim(Table &table, qsizetype keep);

    std::function<qint64()> m_clock;
    mutable std::mutex m_mutex;
    Table m_pairs;
    Table m_accounts;
    Table m_addresses;
    // Per account over every address: failures of the last hour (the newest few),
    // and when its next attempt's turn comes.
    struct Pace
    {
        QList<qint64> failures;
        qint64 nextTurn = 0;
        // Turns reserved and not yet come, by address: one address holds one at a time.
        QHash<QByteArray, qint64> turnsByAddress;
    };
    QHash<QByteArray, Pace> m_paces;
    qint64 m_lastSweep = 0;
};

// auth/v1/token grants; throw ApiError with the auth error shape.
// Wrong passwords are limited as SignInLimiter says; an unknown e-mail costs the
// same hashing time as a known one.
QJsonObject passwordGrant(Database &db, const QJsonObject &body, const QString &clientAddress = {});
// Before a password grant takes a database connection: waits for the account's
// turn (SignInLimiter::takeTurn), or throws 429 when this address may not try
// now or too many attempts at the account wait.
void awaitSignInTurn(const QJsonObject &body, const QString &clientAddress);
// A just-replaced token, used again within a few seconds (two overlapping
// refreshes of one client), answers the same successor session rather than a new one.
QJsonObject refreshGrant(Database &db, const QJsonObject &body);
// Revokes the refresh tokens of the caller's sign-in ("local"), of all the
// user's sign-ins ("global") or of all but this one ("others").
void logout(Database &db, const Caller &caller, const QString &scope);

// The caller a bearer token ("Bearer <jwt>") names, from the token alone (its
// signature and expiry); throws 401 for a missing, bad or expired token. Whether
// that user may still act is the database's check: verifyBearer() or enterAsCaller().
Caller decodeBearer(const QString &authorization);
// decodeBearer() and the database's check of the user, on the gateway's own
// connection; throws 401 for a user who may no longer act (signed out, switched
// off, its operator turned off, its person removed: public.tl_token_user decides).
Caller verifyBearer(const Database &db, const QString &authorization);
// Queues, ahead of the open transaction's first statement, the database's check
// of `caller` and the switch to the caller's role with the caller's claims (as
// Database::actAs does): a request pays no round trip of its own for either,
// and a refused caller (401) runs nothing.
void enterAsCaller(Database &db, const Caller &caller);
// Runs the token check's statement once for nobody, so a new session of the
// gateway's own pool has it planned before the first request waits on it.
void warmSession(const Database &db);

} // namespace Auth
