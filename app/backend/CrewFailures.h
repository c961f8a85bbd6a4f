#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

// The backend refused a PIN unlock. `message` is the backend's reason, shown as is.
class CrewUnlockFailure : public std::exception
{
public:
    CrewUnlockFailure(int status, QString message, std::optional<QDateTime> lockedUntil,
                      std::optional<qint64> attemptsRemaining);

    int status;
    QString message;
    std::optional<QDateTime> lockedUntil;
    std::optional<qint64> attemptsRemaining;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// A crew administration function failed (error status, or "ok": false).
class CrewManageFailure : public std::exception
{
public:
    CrewManageFailure(int status, std::optional<QString> code, std::optional<QString> detail);

    int status;
    std::optional<QString> code;
    std::optional<QString> detail;

    // The friendly sentence for code and detail, in the session's language.
    QString message() const;
    static QString friendlyMessage(const std::optional<QString> &code, const std::optional<QString> &detail);
    // The same sentence in English (the exception's own description).
    static QString worded(const std::optional<QString> &code, const std::optional<QString> &detail);

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};
