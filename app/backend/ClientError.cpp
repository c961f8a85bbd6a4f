#include "ClientError.h"

#include "UserFacingError.h"

#include <QStringList>

ClientError::ClientError(Kind kind, ServerErrorInfo info, QString text)
    : m_kind(kind), m_info(std::move(info)), m_text(std::move(text)), m_what(technicalDescription().toUtf8())
{
}

ClientError ClientError::http(int status, QString text)
{
    ServerErrorInfo info;
    info.status = status;
    return ClientError(Kind::Http, std::move(info), std::move(text));
}

ClientError ClientError::server(ServerErrorInfo info)
{
    return ClientError(Kind::Server, std::move(info), {});
}

ClientError ClientError::notSignedIn()
{
    return ClientError(Kind::NotSignedIn, {}, {});
}

int ClientError::status() const
{
    return m_kind == Kind::NotSignedIn ? 0 : m_info.status;
}

QString ClientError::technicalDescription() const
{
    switch (m_kind) {
    case Kind::NotSignedIn:
        return QStringLiteral("notSignedIn");
    case Kind::Http:
        return QStringLiteral("HTTP %1: %2").arg(m_info.status).arg(m_text);
    case Kind::Server:
        break;
    }
    QStringList parts{QStringLiteral("HTTP %1").arg(m_info.status)};
    if (m_info.code)
        parts << QStringLiteral("code=") + *m_info.code;
    parts << QStringLiteral("message=") + m_info.message;
    if (m_info.details)
        parts << QStringLiteral("details=") + *m_info.details;
    if (m_info.hint)
        parts << QStringLiteral("hint=") + *m_info.hint;
    return parts.join(QStringLiteral(" | "));
}

QString ClientError::userMessage() const
{
    switch (m_kind) {
    case Kind::NotSignedIn:
        return QStringLiteral("You're signed out. Please sign in again.");
    case Kind::Http: {
        ServerErrorInfo info;
        info.status = m_info.status;
        info.message = m_text.isEmpty() ? QStringLiteral("Request failed (%1)").arg(m_info.status) : m_text;
        return UserFacingError::message(info);
    }
    case Kind::Server:
        break;
    }
    return UserFacingError::message(m_info);
}
