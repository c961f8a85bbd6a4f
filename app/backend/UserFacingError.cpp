#include "UserFacingError.h"

#include "CrewFailures.h"
#include "Decoding.h"
#include "ErrorLog.h"
#include "TransportError.h"
#include "i18n/Translator.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcErrors, "errors")

namespace {

bool contains(const QString &text, const char *needle)
{
    return text.contains(QLatin1String(needle), Qt::CaseInsensitive);
}

QString networkMessage(const TransportError &error)
{
    if (error.code() == QNetworkReply::SslHandshakeFailedError) {
        // A business's own certificate authority that this computer does not trust (yet).
        if (!error.untrustedSubject().isEmpty())
            return QStringLiteral("This computer does not trust the server's certificate \"%1\", issued by \"%2\". "
                                  "Ask whoever runs your server to install your business's certificate authority on "
                                  "this computer, or to use a publicly trusted certificate.")
                .arg(error.untrustedSubject(), error.untrustedIssuer());
        return QStringLiteral("A secure connection to the server could not be made. Ask whoever runs your server to "
                              "check its certificate.");
    }
    switch (error.code()) {
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The request timed out. Please check your connection and try again.");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("You appear to be offline. Please check your connection and try again.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("We can't reach Tilmora right now. Please try again shortly.");
    default:
        break;
    }
    return QStringLiteral("A network error occurred. Please check your connection and try again.");
}

bool isAuthMessage(const QString &text)
{
    for (const char *marker : {"jwt", "token is expired", "token expired", "invalid token", "not authenticated",
                               "authentication required"}) {
        if (contains(text, marker))
            return true;
    }
    return false;
}

std::optional<QString> cleanedHumanMessage(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const char *marker : {"constraint",   "relation",
                               "violates",     "column",
                               "syntax error", "sqlstate",
                               "pg_",          "select ",
                               "insert ",      "update ",
                               "delete ",      "duplicate key",
                               "null value",   "permission denied for",
                               "function ",    "does not exist",
                               "operator",     "postgrest",
                               "pgrst",        "row-level security"}) {
        if (contains(trimmed, marker))
            return std::nullopt;
    }
    // The first user-perceived character may span two UTF-16 units.
    const qsizetype firstLength = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    QString out = trimmed.left(firstLength).toUpper() + trimmed.mid(firstLength);
    const QChar last = out.back();
    if (last != u'.' && last != u'!' && last != u'?')
        out += u'.';
    return out;
}

QString uniqueViolationMessage(const ServerErrorInfo &info)
{
    static const QRegularExpression constraint(QStringLiteral(R"re(constraint "([^"]+)")re"));
    QString target = info.message;
    if (const auto m = constraint.match(info.message); m.hasMatch() && m.lastCapturedIndex() >= 1)
        target = m.captured(1);
    target = target.toLower();
    const auto has = [&](const char *needle) { return target.contains(QLatin1String(needle)); };
    if (has("official_uid") || has("plants_org"))
        return QStringLiteral("That tag is already assigned to another plant. Please enter a different tag.");
    if (has("locations") && has("name"))
        return QStringLiteral("A space with this name already exists on this farm. Please choose a different name.");
    if (has("cultivar"))
        return QStringLiteral("A cultivar with this name already exists on this farm. Please choose a different name.");
    if (has("premises") && has("name"))
        return QStringLiteral("A farm with this name already exists. Please choose a different name.");
    if (has("license"))
        return QStringLiteral("That license number is already on file.");
    if (has("email") || has("member"))
        return QStringLiteral("That email address is already in use.");
    if (has("tag"))
        return QStringLiteral("That tag is already in use. Please choose a different one.");
    return QStringLiteral("This already exists. Please choose a different value.");
}

QString missingFieldMessage(const QString &message)
{
    static const QRegularExpression column(QStringLiteral(R"re(null value in column "([^"]+)")re"));
    const auto m = column.match(message);
    if (!m.hasMatch() || m.lastCapturedIndex() < 1)
        return QStringLiteral("A required field is missing. Please complete the form and try again.");
    QString name = m.captured(1);
    name.replace(u'_', u' ');
    return QStringLiteral("Please fill in the required field: ") + name + u'.';
}

void logTechnical(const QString &line)
{
    // Signed links and similar carry live tokens in their query strings.
    qCCritical(lcErrors, "%s", qUtf8Printable(TransportError::withoutQueries(line)));
}

} // namespace

namespace {
QString wordedFor(const ServerErrorInfo &info);
} // namespace

QString UserFacingError::message(const ServerErrorInfo &info)
{
    // The server's sentence or the app's, in the session's language.
    return Translator::shared().reviewed(wordedFor(info));
}

namespace {
QString wordedFor(const ServerErrorInfo &info)
{
    const QString code = info.code.value_or(QString());
    const QString &text = info.message;

    if (code == QLatin1String("P0001") || code == QLatin1String("raise_exception")) {
        if (auto cleaned = cleanedHumanMessage(text))
            return *cleaned;
    }
    if (info.status == 401 || isAuthMessage(text) || code == QLatin1String("PGRST301"))
        return QStringLiteral("Your session has expired. Please sign in again.");
    if (code == QLatin1String("42501") || contains(text, "row-level security") || contains(text, "permission denied") ||
        info.status == 403)
        return QStringLiteral("You don't have permission to do that. Ask an admin if you need access.");
    if (code == QLatin1String("23505") || contains(text, "duplicate key value"))
        return uniqueViolationMessage(info);
    if (code == QLatin1String("23503") || contains(text, "foreign key constraint"))
        return QStringLiteral("This is still linked to other records, so it can't be changed or removed yet.");
    if (code == QLatin1String("23502") || contains(text, "not-null constraint"))
        return missingFieldMessage(text);
    if (code == QLatin1String("23514") || contains(text, "check constraint"))
        return QStringLiteral("Some of the information isn't valid. Please review your entries and try again.");
    if (code.startsWith(QLatin1String("23")))
        return QStringLiteral("That change conflicts with existing data. Please review and try again.");
    if (code == QLatin1String("PGRST116"))
        return QStringLiteral("That item couldn't be found. It may have been changed or removed.");
    // The connection to the database was lost while it committed: the change may have been kept.
    if (code == QLatin1String("08007"))
        return QStringLiteral(
            "We couldn't confirm whether your change was saved. Reload to check before trying again.");
    if (info.status >= 500)
        return QStringLiteral("The server ran into a problem. Please try again in a moment.");
    if (auto cleaned = cleanedHumanMessage(text))
        return *cleaned;
    return QStringLiteral("Something went wrong. Please try again.");
}

} // namespace

QString UserFacingError::message(std::exception_ptr error)
{
    return Translator::shared().reviewed(worded(error));
}

QString UserFacingError::worded(std::exception_ptr error)
{
    try {
        if (!error)
            throw std::logic_error("no error");
        std::rethrow_exception(error);
    } catch (const ClientError &e) {
        if (e.kind() == ClientError::Kind::NotSignedIn)
            qCInfo(lcErrors, "Supabase error: notSignedIn");
        else
            logTechnical(QStringLiteral("Supabase error: ") + e.technicalDescription());
        return e.userMessage();
    } catch (const TransportError &e) {
        logTechnical(QStringLiteral("Error: ") + e.description());
        return networkMessage(e);
    } catch (const DecodingError &e) {
        logTechnical(QStringLiteral("Error: ") + e.description());
        return QStringLiteral("We got an unexpected response from the server. Please try again.");
    } catch (const std::exception &e) {
        logTechnical(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logTechnical(QStringLiteral("Error: unknown error"));
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

bool UserFacingError::isSignedOut(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ClientError &e) {
        return e.kind() == ClientError::Kind::NotSignedIn;
    } catch (...) {
    }
    return false;
}

bool UserFacingError::isRefusal(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ClientError &e) {
        if (e.kind() != ClientError::Kind::Server)
            return e.status() == 403;
        const ServerErrorInfo &info = e.info();
        return info.status == 403 || info.code.value_or(QString()) == QLatin1String("42501") ||
               contains(info.message, "row-level security") || contains(info.message, "permission denied");
    } catch (...) {
    }
    return false;
}

QString UserFacingError::localizedDescription(std::exception_ptr error)
{
    try {
        if (!error)
            throw std::logic_error("no error");
        std::rethrow_exception(error);
    } catch (const ClientError &e) {
        return e.userMessage();
    } catch (const TransportError &e) {
        return e.description();
    } catch (const DecodingError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

void UserFacingError::log(std::exception_ptr error)
{
    // The same line as the wording's; only the sentence is not wanted.
    (void)worded(error);
}
