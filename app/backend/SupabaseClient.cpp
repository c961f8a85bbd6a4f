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
#include <QSslCertificate>
#include <QSslError>
#include <QTimeZone>

#include <qcoronetworkreply.h>

#include <cmath>
#include <coroutine>
#include <limits>
#include <stdexcept>
#include <vector>

#include "TransportError.h"

namespace {

// A reply's property: the subject and issuer of the certificate its TLS handshake refused.
constexpr char kUntrustedCertificate[] = "tl_untrusted_certificate";

QString certificateName(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("?") : names.first();
}

// The reply's send (from the call until the request left, which includes waiting
// for a free connection), first byte and last byte, on the load trace.
void traceReply(QNetworkReply *reply, const QString &path)
{
    struct Marks
    {
        qint64 issued = LoadTrace::now();
        qint64 sent = 0;
        qint64 firstByte = 0;
    };
    auto marks = std::make_shared<Marks>();
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [marks] {
        if (!marks->sent)
            marks->sent = LoadTrace::now();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [marks] {
        if (!marks->firstByte)
            marks->firstByte = LoadTrace::now();
    });
    // Connected before the awaiting coroutine's own connection, so it runs first.
    QObject::connect(reply, &QNetworkReply::finished, reply, [marks, path] {
        const qint64 end = LoadTrace::now();
        const qint64 sent = marks->sent ? marks->sent : marks->issued;
        const qint64 firstByte = marks->firstByte ? marks->firstByte : end;
        LoadTrace::record(QStringLiteral("send"), path, marks->issued, sent);
        LoadTrace::record(QStringLiteral("first byte"), path, sent, firstByte);
        LoadTrace::record(QStringLiteral("last byte"), path, firstByte, end);
    });
}

} // namespace

using namespace supabase_wire;

namespace {
SupabaseClient *g_shared = nullptr;
}

SupabaseClient::SupabaseClient(QUrl baseUrl, QString anonKey)
    : m_baseUrl(checkedBaseUrl(baseUrl)), m_anonKey(std::move(anonKey))
{
}

QUrl SupabaseClient::checkedBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw std::invalid_argument("backend URL is not a valid absolute URL");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        throw std::invalid_argument("backend URL must use https (plain http only for loopback hosts)");
    QUrl clean = url;
    QString path = clean.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    clean.setPath(path);
    return clean;
}

SupabaseClient &SupabaseClient::shared()
{
    if (!g_shared) {
        // Kept for the life of the process on purpose: nothing outlives the event loop that uses it.
        const RuntimeConfig &config = RuntimeConfig::current();
        g_shared = new SupabaseClient(config.backendUrl, config.publishableKey);
    }
    return *g_shared;
}

void SupabaseClient::configureShared(const QUrl &baseUrl, const QString &publishableKey)
{
    if (!g_shared) {
        g_shared = new SupabaseClient(baseUrl, publishableKey);
        return;
    }
    g_shared->m_baseUrl = checkedBaseUrl(baseUrl);
    g_shared->m_anonKey = publishableKey;
}

void SupabaseClient::setSecretStore(std::shared_ptr<SecretStore> store)
{
    m_secrets = std::move(store);
}

SecretStore &SupabaseClient::secrets()
{
    if (!m_secrets)
        m_secrets = std::make_shared<KeychainSecretStore>();
    return *m_secrets;
}

void SupabaseClient::enqueueSecretJob(std::function<QCoro::Task<>(SecretStore &)> job)
{
    m_secretJobs.append(std::move(job));
    if (!m_pumping)
        pumpSecretJobs();
}

QCoro::Task<> SupabaseClient::pumpSecretJobs()
{
    m_pumping = true;
    while (!m_secretJobs.isEmpty()) {
        auto job = m_secretJobs.takeFirst();
        secrets();
        auto store = m_secrets; // the store stays alive while its job runs, even if replaced
        co_await job(*store);
    }
    m_pumping = false;
}

// --- URLs and the request frame ---------------------------------------------------------

QUrl SupabaseClient::urlFor(const QString &path, const Query &query) const
{
    QByteArray text = m_baseUrl.toEncoded(QUrl::FullyEncoded) + '/' + encodePath(path);
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto &[name, value] : query) {
            if (!q.isEmpty())
                q += '&';
            q += encodeQueryPart(name) + '=' + encodeQueryPart(value);
        }
        text += '?' + q;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QByteArray SupabaseClient::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::send(Outgoing out, std::optional<QString> bearer)
{
    const QUrl url = urlFor(out.path, out.query);
    QNetworkRequest request(url);
    request.setTransferTimeout(
        static_cast<int>(std::min<qint64>(out.timeout.count(), std::numeric_limits<int>::max())));
    // One attempt, as written: no redirects followed, no cookies, no HTTP/1.1 upgrade to HTTP/2.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    useHttp2OnLoopback(request);
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    if (!out.contentType.isEmpty())
        request.setRawHeader("Content-Type", out.contentType);
    if (!out.prefer.isEmpty())
        request.setRawHeader("Prefer", out.prefer);

    const auto start = [&] {
        QNetworkAccessManager &network = m_network.current();
        QNetworkReply *raw = nullptr;
        if (out.method == "GET")
            raw = network.get(request);
        else if (out.method == "HEAD")
            raw = network.head(request);
        else
            raw = network.sendCustomRequest(request, out.method, out.body);
        m_network.follow(raw);
        // The certificate a TLS handshake is refused for, kept to name it to the person.
        QObject::connect(raw, &QNetworkReply::sslErrors, raw, [raw](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                if (!error.certificate().isNull()) {
                    raw->setProperty(
                        kUntrustedCertificate,
                        QStringList{certificateName(error.certificate().subjectInfo(QSslCertificate::CommonName)),
                                    certificateName(error.certificate().issuerInfo(QSslCertificate::CommonName))});
                    return;
                }
        });
        if (LoadTrace::enabled())
            traceReply(raw, out.path);
        return NetworkReplyPtr(raw);
    };

    NetworkReplyPtr reply = start();
    co_await reply.get();
    m_network.noteFinished(*reply);
    // Sent once more, on a new connection, when nothing of it reached the server (a
    // GOAWAY crossing it as an idle connection ends, or a connection found dead as
    // it was written), or when its connection broke under a read, which may be
    // repeated. A change whose connection broke is not repeated: it may have been made.
    const bool reads = out.method == "GET" || out.method == "HEAD";
    if (RenewingNetwork::neverSent(*reply) ||
        (reads && (RenewingNetwork::connectionBroke(*reply) || RenewingNetwork::abortedByRenewal(*reply)))) {
        reply = start();
        co_await reply.get();
        m_network.noteFinished(*reply);
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        QNetworkReply::NetworkError code = reply->error();
        if (RenewingNetwork::abortedByRenewal(*reply))
            code = QNetworkReply::RemoteHostClosedError;
        // Qt 6.4 reports an elapsed transfer time-out as a cancelled operation.
        else if (code == QNetworkReply::OperationCanceledError)
            code = QNetworkReply::TimeoutError;
        TransportError failure(code, url, reply->errorString());
        const QStringList certificate = reply->property(kUntrustedCertificate).toStringList();
        if (code == QNetworkReply::SslHandshakeFailedError && certificate.size() == 2)
            failure.setUntrustedCertificate(certificate.at(0), certificate.at(1));
        throw failure;
    }
    Reply result;
    result.status = statusAttr.toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    co_return result;
}

void SupabaseClient::throwIfError(const Reply &reply)
{
    if (reply.status <= 399)
        return;
    throw ClientError::server(serverErrorInfo(reply.body, reply.status));
}

ServerErrorInfo SupabaseClient::serverErrorInfo(const QByteArray &body, int status)
{
    ServerErrorInfo info;
    info.status = status;
    const auto object = parseObject(body);
    if (!object)
        return info;
    for (const char *key : {"message", "msg", "error_description", "error"}) {
        const QString name = QString::fromLatin1(key);
        if (object->contains(name)) {
            info.message = textOf(*object, name).value_or(QString());
            break;
        }
    }
    for (const char *key : {"code", "error_code"}) {
        const QString name = QString::fromLatin1(key);
        if (object->contains(name)) {
            info.code = textOf(*object, name);
            break;
        }
    }
    info.details = textOf(*object, QStringLiteral("details"));
    info.hint = textOf(*object, QStringLiteral("hint"));
    return info;
}

void SupabaseClient::throwIfErrorAuthenticated(const Reply &reply, SessionRole usedRole, const QString &usedToken)
{
    try {
        throwIfError(reply);
    } catch (const ClientError &error) {
        if (UserFacingError::isRefusal(std::make_exception_ptr(error)))
            emit refused();
        if (error.status() == 401) {
            // Only the session whose token was refused ends, and only while it is still
            // the one that was used: a session adopted or dropped meanwhile is left alone.
            const auto &current = slot(usedRole);
            if (current && current->accessToken == usedToken)
                handleAuthFailure(usedRole == SessionRole::Operator);
        }
        throw;
    }
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::authenticated(Outgoing out)
{
    // The role acting when the request began: its token, refreshed if need be, or a failure.
    const SessionRole usedRole = m_operator ? SessionRole::Operator : SessionRole::Master;
    const QString token = co_await tokenFor(usedRole);
    const Reply reply = co_await send(std::move(out), token);
    throwIfErrorAuthenticated(reply, usedRole, token);
    co_return reply;
}

QCoro::Task<SupabaseClient::Reply> SupabaseClient::asMaster(Outgoing out)
{
    const QString token = co_await validMasterToken();
    out.method = "POST";
    out.contentType = "application/json";
    co_return co_await send(std::move(out), token);
}

// --- Date readers -------------------------------------------------------------------------

QDateTime SupabaseClient::decodeFlexibleDate(const QJsonValue &v)
{
    return Decode::flexibleDate(v);
}

std::optional<QDateTime> SupabaseClient::parseTimestamp(const QString &text)
{
    if (text.contains(u'T')) {
        if (auto strict = Decode::parseFlexibleDate(text))
            return strict;
    }
    static const QRegularExpression zulu(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?Z$)"));
    if (const auto m = zulu.match(text); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                      m.captured(7).isEmpty() ? 0 : m.captured(7).toInt());
        if (d.isValid() && t.isValid())
            return QDateTime(d, t, QTimeZone::utc());
    }
    // Full date and time with a zone designator, no fraction.
    static const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
    if (iso.match(text).hasMatch()) {
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (dt.isValid())
            return dt;
    }
    return std::nullopt;
}
