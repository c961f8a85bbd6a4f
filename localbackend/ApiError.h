#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <exception>

// An error answer of the local backend: the HTTP status and the JSON body in the
// shape the hosted service uses for that kind of endpoint.
class ApiError : public std::exception
{
public:
    ApiError(int status, QJsonObject body);

    int status() const { return m_status; }
    const QJsonObject &body() const { return m_body; }
    const char *what() const noexcept override { return m_what.constData(); }

    // Database / REST errors: {"code","message","details","hint"}.
    static ApiError postgres(int status, const QString &code, const QString &message, const QString &details = {},
                             const QString &hint = {});
    // A procedure's own refusal: 400, code P0001, a plain sentence for the user.
    static ApiError raise(const QString &message);
    // Not allowed: 403, code 42501.
    static ApiError forbidden(const QString &message = QStringLiteral("permission denied"));
    // Bad request shape (unknown column, malformed filter): 400 with a PGRST code.
    static ApiError badRequest(const QString &code, const QString &message, const QString &details = {});
    // Auth endpoints: {"error","error_description"}.
    static ApiError auth(int status, const QString &error, const QString &description);
    // Edge functions: {"error": "..."}.
    static ApiError function(int status, const QString &message);
    // A fault of the server: 500 with a generic body; `logText` (the cause, such as
    // a database message) is only for the log, through what().
    static ApiError internal(const QString &logText);
    // Too many attempts: 429 with a Retry-After of `seconds`, in the auth error shape.
    static ApiError tooManyRequests(int seconds, const QString &description);

    // Seconds for a Retry-After header; 0 when the answer has none.
    int retryAfter() const { return m_retryAfter; }
    void setRetryAfter(int seconds) { m_retryAfter = seconds; }

private:
    int m_status;
    QJsonObject m_body;
    QByteArray m_what;
    int m_retryAfter = 0;
};
