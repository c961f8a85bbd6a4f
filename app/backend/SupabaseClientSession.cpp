// The backend client's sessions: sign-in, tokens and their refresh, sign-out, and the crew.
#include "SupabaseClient.h"
#include "SupabaseClientWire.h"

#include "ChangeNotice.h"
#include "UserFacingError.h"

#include "ErrorLog.h"
#include "FilterText.h"
#include "KeychainSecretStore.h"
#include "LoadTrace.h"
#include "Loopback.h"
#include "NetworkReply.h"
#include "RenewingNetwork.h"
#include "RuntimeConfig.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <qcoronetworkreply.h>

#include <cmath>
#include <coroutine>
#include <limits>
#include <stdexcept>
#include <vector>

#include "TransportError.h"

using namespace supabase_wire;

namespace {

constexpr auto kRefreshMargin = std::chrono::seconds(60);

} // namespace

// One token refresh in flight for one role; every request that needs the token waits on it.
class SupabaseClient::RefreshFlight
{
public:
    QString refreshToken;
    bool done = false;
    std::exception_ptr error;

    void finish(std::exception_ptr failure)
    {
        error = std::move(failure);
        done = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    struct Awaiter
    {
        RefreshFlight &flight;
        bool await_ready() const noexcept { return flight.done; }
        void await_suspend(std::coroutine_handle<> handle) { flight.m_waiters.push_back(handle); }
        void await_resume() const
        {
            if (flight.error)
                std::rethrow_exception(flight.error);
        }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

// --- Sessions -----------------------------------------------------------------------------

QString SupabaseClient::actingUserId() const
{
    if (m_operator)
        return m_operator->userId;
    return m_master ? m_master->userId : QString();
}

QString SupabaseClient::actingEmail() const
{
    if (m_operator)
        return m_operator->email;
    return m_master ? m_master->email : QString();
}

QCoro::Task<> SupabaseClient::signIn(QString email, QString password)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    adoptAuthResponse(reply.body, SessionRole::Master);
}

QCoro::Task<QByteArray> SupabaseClient::refreshTokens(QString refreshToken)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    co_return reply.body;
}

void SupabaseClient::adoptAuthResponse(const QByteArray &body, SessionRole role)
{
    const auto object = parseObject(body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    Session session;
    session.accessToken = Decode::string(*object, QStringLiteral("access_token"));
    session.refreshToken = Decode::string(*object, QStringLiteral("refresh_token"));
    const double expiresIn = Decode::number(*object, QStringLiteral("expires_in"));
    const QJsonObject user = Decode::object(*object, QStringLiteral("user"));
    session.userId = Decode::string(user, QStringLiteral("id"));
    session.email = Decode::optString(user, QStringLiteral("email")).value_or(QString());
    // Range-checked: a huge or non-finite validity must not overflow the clock arithmetic.
    const auto seconds = Decode::exactInteger(std::trunc(expiresIn), -(qint64(1) << 40), qint64(1) << 40);
    if (!seconds)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("expires_in"),
                            QStringLiteral("validity out of range"));
    const double fraction = expiresIn - std::trunc(expiresIn);
    session.expiresAt =
        QDateTime::currentDateTimeUtc().addMSecs(*seconds * 1000 + static_cast<qint64>(std::llround(fraction * 1000)));
    store(session, role);
}

void SupabaseClient::store(const Session &session, SessionRole role)
{
    slot(role) = session;
    const QString key = role == SessionRole::Master ? kMasterKey : kOperatorKey;
    const QByteArray data = session.toStoredJson();
    enqueueSecretJob([key, data](SecretStore &s) { return s.write(key, data); });
}

QCoro::Task<bool> SupabaseClient::restore()
{
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });

    // The read waits behind every earlier stored-item job.
    auto result = std::make_shared<std::optional<QByteArray>>();
    auto flight = std::make_shared<RefreshFlight>();
    enqueueSecretJob([result, flight](SecretStore &s) -> QCoro::Task<> {
        *result = co_await s.read(kMasterKey);
        flight->finish(nullptr);
    });
    co_await *flight;

    if (!*result)
        co_return false;
    const auto session = Session::fromStoredJson(**result);
    if (!session)
        co_return false;
    m_master = *session;
    co_return true;
}

void SupabaseClient::signOut()
{
    m_master.reset();
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kMasterKey); });
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });
}

void SupabaseClient::dropOperatorSession()
{
    m_operator.reset();
    enqueueSecretJob([](SecretStore &s) { return s.remove(kOperatorKey); });
}

void SupabaseClient::handleAuthFailure(bool wasOperator)
{
    if (wasOperator) {
        dropOperatorSession();
        if (onOperatorSessionExpired)
            onOperatorSessionExpired();
        return;
    }
    signOut();
    if (onSessionExpired)
        onSessionExpired();
}

QCoro::Task<QString> SupabaseClient::validToken()
{
    const SessionRole role = m_operator ? SessionRole::Operator : SessionRole::Master;
    co_return co_await tokenFor(role);
}

QCoro::Task<QString> SupabaseClient::validMasterToken()
{
    co_return co_await tokenFor(SessionRole::Master);
}

QCoro::Task<QString> SupabaseClient::tokenFor(SessionRole role)
{
    const std::optional<Session> session = slot(role);
    if (!session)
        throw ClientError::notSignedIn();
    if (QDateTime::currentDateTimeUtc().addSecs(kRefreshMargin.count()) < session->expiresAt)
        co_return session->accessToken;

    // One refresh per role at a time: with rotating refresh tokens a second refresh of
    // the same token would be refused and end the session for nothing.
    auto &inFlight = role == SessionRole::Master ? m_masterRefresh : m_operatorRefresh;
    std::shared_ptr<RefreshFlight> flight = inFlight;
    if (!flight || flight->refreshToken != session->refreshToken) {
        flight = std::make_shared<RefreshFlight>();
        flight->refreshToken = session->refreshToken;
        inFlight = flight;
        runRefresh(flight, role);
    }
    co_await *flight;

    // The request goes out as the person it began with, or not at all: a crew
    // hand-over or a sign-out while the refresh travelled must not send an
    // operator's write with the administrator's token (nor the reverse).
    const auto &now = slot(role);
    if (!now || now->userId != session->userId)
        throw ClientError::notSignedIn();
    co_return now->accessToken;
}

QCoro::Task<> SupabaseClient::runRefresh(std::shared_ptr<RefreshFlight> flight, SessionRole role)
{
    std::exception_ptr failure;
    try {
        const QByteArray body = co_await refreshTokens(flight->refreshToken);
        // A session dropped or replaced while the refresh travelled stays dropped:
        // the answer is discarded and never written back to the stored item.
        const auto &current = slot(role);
        if (current && current->refreshToken == flight->refreshToken)
            adoptAuthResponse(body, role);
    } catch (const ClientError &error) {
        failure = std::current_exception();
        const auto &current = slot(role);
        const bool stillCurrent = current && current->refreshToken == flight->refreshToken;
        if (stillCurrent && error.kind() == ClientError::Kind::Server &&
            (error.status() == 400 || error.status() == 401))
            handleAuthFailure(role == SessionRole::Operator);
    } catch (...) {
        failure = std::current_exception();
    }
    auto &inFlight = role == SessionRole::Master ? m_masterRefresh : m_operatorRefresh;
    if (inFlight == flight)
        inFlight.reset();
    flight->finish(failure);
}

// --- Crew ---------------------------------------------------------------------------------

QCoro::Task<QByteArray> SupabaseClient::listCrewOperators(QString organizationId)
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/rpc/list_crew_operators");
    out.body = jsonBytes(QJsonObject{{QStringLiteral("p_organization_id"), organizationId}});
    const Reply reply = co_await asMaster(std::move(out));
    throwIfError(reply);
    co_return reply.body;
}

QCoro::Task<bool> SupabaseClient::masterHasCrewPin()
{
    Outgoing out;
    out.path = QStringLiteral("rest/v1/rpc/has_crew_pin");
    out.body = jsonBytes(QJsonObject{});
    const Reply reply = co_await asMaster(std::move(out));
    throwIfError(reply);
    QJsonParseError err{};
    // Wrapped so that a bare JSON scalar parses with every Qt version.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.body + "]", &err);
    if (err.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isBool())
        co_return doc.array().at(0).toBool();
    const QString text = QString::fromUtf8(reply.body);
    co_return text.trimmed().toLower() == QLatin1String("true");
}

QCoro::Task<> SupabaseClient::crewPinUnlock(QString operatorId, QString pin)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/crew-pin-unlock");
    out.body = jsonBytes(QJsonObject{{QStringLiteral("operator_id"), operatorId}, {QStringLiteral("pin"), pin}});
    const Reply reply = co_await asMaster(std::move(out));
    if (reply.status > 399)
        throw crewFailure(reply.body, reply.status);
    store(sessionFromUnlockAnswer(reply.body), SessionRole::Operator);
}

QCoro::Task<> SupabaseClient::crewProveOwnPin(QString operatorId, QString pin)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/crew-pin-unlock");
    out.body = jsonBytes(QJsonObject{
        {QStringLiteral("operator_id"), operatorId}, {QStringLiteral("pin"), pin}, {QStringLiteral("proof"), true}});
    const Reply reply = co_await asMaster(std::move(out));
    if (reply.status > 399)
        throw crewFailure(reply.body, reply.status);
}

QCoro::Task<> SupabaseClient::checkMasterPassword(QString password)
{
    if (!m_master || m_master->email.isEmpty())
        throw ClientError::notSignedIn();
    const QString userId = m_master->userId;
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("auth/v1/token");
    out.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    out.contentType = "application/json";
    out.body =
        jsonBytes(QJsonObject{{QStringLiteral("email"), m_master->email}, {QStringLiteral("password"), password}});
    const Reply reply = co_await send(std::move(out), std::nullopt);
    throwIfError(reply);
    const auto object = parseObject(reply.body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    const QString accessToken = Decode::string(*object, QStringLiteral("access_token"));
    const QString checkedId = Decode::string(Decode::object(*object, QStringLiteral("user")), QStringLiteral("id"));

    // The check's own session is never used: ended at once, so no refresh token of it stays valid.
    Outgoing end;
    end.method = "POST";
    end.path = QStringLiteral("auth/v1/logout");
    end.query = {{QStringLiteral("scope"), QStringLiteral("local")}};
    const Reply ended = co_await send(std::move(end), accessToken);
    if (ended.status > 399)
        qCWarning(lcErrors) << "Ending the password check's session failed with status" << ended.status;
    // Another account's password proves nothing about this one.
    if (checkedId != userId)
        throw ClientError::notSignedIn();
}

QCoro::Task<QByteArray> SupabaseClient::crewManage(QString function, QJsonObject body)
{
    Outgoing out;
    out.path = QStringLiteral("functions/v1/") + function;
    out.body = jsonBytes(body);
    const Reply reply = co_await asMaster(std::move(out));
    co_return crewManageAnswer(reply);
}

QCoro::Task<QByteArray> SupabaseClient::crewAdminister(QString function, QJsonObject body)
{
    Outgoing out;
    out.method = "POST";
    out.contentType = "application/json";
    out.path = QStringLiteral("functions/v1/") + function;
    out.body = jsonBytes(body);
    const QString token = co_await validToken();
    const Reply reply = co_await send(std::move(out), token);
    if (reply.status == 401 && m_operator && m_operator->accessToken == token)
        handleAuthFailure(true);
    co_return crewManageAnswer(reply);
}

QByteArray SupabaseClient::crewManageAnswer(const Reply &reply)
{
    const auto object = parseObject(reply.body);
    const bool okFalse =
        object && object->value(QStringLiteral("ok")).isBool() && !object->value(QStringLiteral("ok")).toBool();
    if (reply.status > 399 || okFalse) {
        throw CrewManageFailure(reply.status, object ? textOf(*object, QStringLiteral("error")) : std::nullopt,
                                object ? textOf(*object, QStringLiteral("detail")) : std::nullopt);
    }
    return reply.body;
}

QCoro::Task<> SupabaseClient::crewSetOwnPin(QString organizationId, QString displayName, QString pin)
{
    QJsonObject body;
    body.insert(QStringLiteral("organization_id"), organizationId);
    body.insert(QStringLiteral("display_name"), displayName);
    body.insert(QStringLiteral("pin"), pin);
    co_await crewManage(QStringLiteral("crew-set-own-pin"), std::move(body));
}

CrewUnlockFailure SupabaseClient::crewFailure(const QByteArray &body, int status)
{
    const QString fallback = QStringLiteral("That PIN didn't match. Try again.");
    const auto object = parseObject(body);
    if (!object)
        return CrewUnlockFailure(status, fallback, std::nullopt, std::nullopt);

    const auto firstPresent = [&](std::initializer_list<const char *> keys) -> std::optional<QJsonValue> {
        for (const char *key : keys) {
            const QString name = QString::fromLatin1(key);
            if (object->contains(name))
                return object->value(name);
        }
        return std::nullopt;
    };
    QString message = fallback;
    if (const auto v = firstPresent({"error", "message", "msg"}); v && v->isString())
        message = v->toString();
    std::optional<QDateTime> lockedUntil;
    if (const auto v = firstPresent({"locked_until", "lockedUntil"}); v && v->isString())
        lockedUntil = parseTimestamp(v->toString());
    std::optional<qint64> attempts;
    if (const auto v = firstPresent({"attempts_remaining", "attemptsRemaining"}); v && v->isDouble())
        attempts =
            Decode::exactInteger(v->toDouble(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    return CrewUnlockFailure(status, message, lockedUntil, attempts);
}

namespace {

// The lenient reading of one level of an unlock answer: null counts as absent,
// a present value of another type makes the answer undecodable.
struct FlexibleLevel
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;
    std::optional<double> expiresAt;
    std::optional<QJsonObject> user;
    std::optional<QString> userId;
    std::optional<QString> userEmail;

    static FlexibleLevel read(const QJsonObject &o)
    {
        FlexibleLevel level;
        level.accessToken = Decode::optString(o, QStringLiteral("access_token"));
        level.refreshToken = Decode::optString(o, QStringLiteral("refresh_token"));
        level.expiresIn = Decode::optNumber(o, QStringLiteral("expires_in"));
        level.expiresAt = Decode::optNumber(o, QStringLiteral("expires_at"));
        level.user = Decode::optObject(o, QStringLiteral("user"));
        if (level.user) {
            try {
                level.userId = Decode::optString(*level.user, QStringLiteral("id"));
                level.userEmail = Decode::optString(*level.user, QStringLiteral("email"));
            } catch (const DecodingError &e) {
                throw e.prefixed(QStringLiteral("user"));
            }
        }
        return level;
    }
};

std::optional<QDateTime> unixSeconds(double seconds)
{
    const auto ms = Decode::exactInteger(std::trunc(seconds * 1000.0), -(qint64(1) << 52), qint64(1) << 52);
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
}

std::optional<QDateTime> secondsFromNow(double seconds)
{
    const auto ms = Decode::exactInteger(std::trunc(seconds * 1000.0), -(qint64(1) << 52), qint64(1) << 52);
    if (!ms)
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(*ms);
}

} // namespace

Session SupabaseClient::sessionFromUnlockAnswer(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an object"));
    const QJsonObject top = doc.object();
    const FlexibleLevel outer = FlexibleLevel::read(top);
    std::optional<FlexibleLevel> nested;
    if (const auto inner = Decode::optObject(top, QStringLiteral("session"))) {
        try {
            nested = FlexibleLevel::read(*inner);
        } catch (const DecodingError &e) {
            throw e.prefixed(QStringLiteral("session"));
        }
    }

    const auto pick = [&](auto member) {
        auto value = outer.*member;
        if (!value && nested)
            value = (*nested).*member;
        return value;
    };
    const auto access = pick(&FlexibleLevel::accessToken);
    const auto refresh = pick(&FlexibleLevel::refreshToken);
    if (!access || !refresh)
        throw ClientError::http(500, QStringLiteral("Unlock response was missing a session."));

    const auto claims = decodeJWTClaims(*access);
    const auto claimText = [&](const char *name) -> std::optional<QString> {
        if (claims && claims->value(QString::fromLatin1(name)).isString())
            return claims->value(QString::fromLatin1(name)).toString();
        return std::nullopt;
    };

    // The top-level user object, when present, decides alone; its missing id falls to the claim.
    const FlexibleLevel *userLevel = outer.user ? &outer : (nested && nested->user ? &*nested : nullptr);
    Session session;
    session.accessToken = *access;
    session.refreshToken = *refresh;
    session.userId = (userLevel ? userLevel->userId : std::nullopt).value_or(claimText("sub").value_or(QString()));
    session.email = (userLevel ? userLevel->userEmail : std::nullopt).value_or(claimText("email").value_or(QString()));

    std::optional<QDateTime> expiresAt;
    if (outer.expiresAt)
        expiresAt = unixSeconds(*outer.expiresAt);
    else if (nested && nested->expiresAt)
        expiresAt = unixSeconds(*nested->expiresAt);
    else if (claims && claims->value(QStringLiteral("exp")).isDouble())
        expiresAt = unixSeconds(claims->value(QStringLiteral("exp")).toDouble());
    else if (outer.expiresIn)
        expiresAt = secondsFromNow(*outer.expiresIn);
    else if (nested && nested->expiresIn)
        expiresAt = secondsFromNow(*nested->expiresIn);
    else
        expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    if (!expiresAt)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("expires_at"),
                            QStringLiteral("expiry out of range"));
    session.expiresAt = *expiresAt;
    return session;
}

std::optional<QJsonObject> SupabaseClient::decodeJWTClaims(const QString &token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QString payload = pieces.at(1);
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto object = parseObject(*decoded);
    return object;
}
