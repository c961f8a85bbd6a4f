#include "CrewFailures.h"

#include "i18n/Translator.h"

CrewUnlockFailure::CrewUnlockFailure(int status_, QString message_, std::optional<QDateTime> lockedUntil_,
                                     std::optional<qint64> attemptsRemaining_)
    : status(status_), message(std::move(message_)), lockedUntil(std::move(lockedUntil_)),
      attemptsRemaining(attemptsRemaining_), m_what(message.toUtf8())
{
}

CrewManageFailure::CrewManageFailure(int status_, std::optional<QString> code_, std::optional<QString> detail_)
    : status(status_), code(std::move(code_)), detail(std::move(detail_)), m_what(worded(code, detail).toUtf8())
{
}

QString CrewManageFailure::message() const
{
    return friendlyMessage(code, detail);
}

QString CrewManageFailure::friendlyMessage(const std::optional<QString> &code, const std::optional<QString> &detail)
{
    // The server's sentence or the app's, in the session's language.
    return Translator::shared().reviewed(worded(code, detail));
}

QString CrewManageFailure::worded(const std::optional<QString> &code, const std::optional<QString> &detail)
{
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    if (!code)
        return detail.value_or(generic);
    if (*code == QLatin1String("conflict"))
        return QStringLiteral("An operator with that name already exists. Pick a different name.");
    if (*code == QLatin1String("forbidden"))
        return QStringLiteral("You don't have permission to manage crew operators.");
    if (*code == QLatin1String("unauthorized"))
        return QStringLiteral("Your session has expired. Please sign in again.");
    if (*code == QLatin1String("not_found"))
        return QStringLiteral("That operator no longer exists. Refresh and try again.");
    if (*code == QLatin1String("invalid_request"))
        return detail.value_or(QStringLiteral("Please check the details and try again."));
    return detail.value_or(generic);
}
