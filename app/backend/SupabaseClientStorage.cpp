// The backend client's stored files and functions.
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

// --- Storage and functions ----------------------------------------------------------------

QCoro::Task<> SupabaseClient::uploadStorage(QString bucket, QString path, QByteArray data, QString contentType)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("storage/v1/object/") + bucket + u'/' + path;
    out.contentType = contentType.toUtf8();
    out.body = std::move(data);
    co_await authenticated(std::move(out));
}

QCoro::Task<QUrl> SupabaseClient::signedURL(QString bucket, QString path, int expiresIn)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("storage/v1/object/sign/") + bucket + u'/' + path;
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("expiresIn"), expiresIn}});
    const Reply reply = co_await authenticated(std::move(out));

    const auto object = parseObject(reply.body);
    if (!object)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), QStringLiteral("expected a JSON object"));
    const QString link = Decode::string(*object, QStringLiteral("signedURL"));
    const QString joined = m_baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/storage/v1") + link;
    const QUrl url = QUrl::fromEncoded(joined.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ClientError::http(500, QStringLiteral("bad signed URL"));
    co_return url;
}

QCoro::Task<> SupabaseClient::deleteStorageObjects(QString bucket, QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    Outgoing out;
    out.method = "DELETE";
    out.path = QStringLiteral("storage/v1/object/") + bucket;
    out.contentType = "application/json";
    out.body = jsonBytes(QJsonObject{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}});
    co_await authenticated(std::move(out));
}

QCoro::Task<QByteArray> SupabaseClient::invokeFunction(QString name, QJsonObject body,
                                                       std::chrono::milliseconds timeout)
{
    Outgoing out;
    out.method = "POST";
    out.path = QStringLiteral("functions/v1/") + name;
    out.contentType = "application/json";
    out.body = jsonBytes(body);
    out.timeout = timeout;
    const Reply reply = co_await authenticated(std::move(out));
    co_return reply.body;
}
