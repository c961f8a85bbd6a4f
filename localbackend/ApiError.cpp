#include "ApiError.h"

#include <QJsonDocument>

ApiError::ApiError(int status, QJsonObject body)
    : m_status(status), m_body(std::move(body)), m_what(QJsonDocument(m_body).toJson(QJsonDocument::Compact))
{
}

ApiError ApiError::postgres(int status, const QString &code, const QString &message, const QString &details,
                            const QString &hint)
{
    QJsonObject b{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    b.insert(QStringLiteral("details"), details.isNull() ? QJsonValue() : QJsonValue(details));
    b.insert(QStringLiteral("hint"), hint.isNull() ? QJsonValue() : QJsonValue(hint));
    return ApiError(status, b);
}

ApiError ApiError::raise(const QString &message)
{
    return postgres(400, QStringLiteral("P0001"), message);
}

ApiError ApiError::forbidden(const QString &message)
{
    return postgres(403, QStringLiteral("42501"), message);
}

ApiError ApiError::badRequest(const QString &code, const QString &message, const QString &details)
{
    return postgres(400, code, message, details);
}

ApiError ApiError::auth(int status, const QString &error, const QString &description)
{
    return ApiError(status, {{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}});
}

ApiError ApiError::function(int status, const QString &message)
{
    return ApiError(status, {{QStringLiteral("error"), message}});
}

ApiError ApiError::internal(const QString &logText)
{
    ApiError e = postgres(500, QStringLiteral("XX000"), QStringLiteral("internal server error"));
    e.m_what = logText.toUtf8();
    return e;
}

ApiError ApiError::tooManyRequests(int seconds, const QString &description)
{
    ApiError e = auth(429, QStringLiteral("over_request_rate_limit"), description);
    e.m_retryAfter = seconds;
    return e;
}
