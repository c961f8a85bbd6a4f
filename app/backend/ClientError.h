#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// The error reply of the backend, read from its JSON body. `message` is empty
// when the body gives none.
struct ServerErrorInfo
{
    int status = 0;
    std::optional<QString> code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;
};

// The one error type for failures the client detects itself: an error status
// (server), a reply the app finds unusable (http), or no session (notSignedIn).
// Transport failures are TransportError; bodies that do not decode are DecodingError.
class ClientError : public std::exception
{
public:
    enum class Kind { Http, Server, NotSignedIn };

    static ClientError http(int status, QString text);
    static ClientError server(ServerErrorInfo info);
    static ClientError notSignedIn();

    Kind kind() const { return m_kind; }
    // The HTTP status of an Http or Server error; 0 for NotSignedIn.
    int status() const;
    // The sentence of an Http error.
    const QString &text() const { return m_text; }
    // The parsed reply of a Server error (status only for the other kinds).
    const ServerErrorInfo &info() const { return m_info; }

    // The line written to the error log.
    QString technicalDescription() const;
    // The sentence a person sees.
    QString userMessage() const;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    ClientError(Kind kind, ServerErrorInfo info, QString text);

    Kind m_kind;
    ServerErrorInfo m_info;
    QString m_text;
    QByteArray m_what;
};
