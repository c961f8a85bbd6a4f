// The one sentence a person sees for each kind of failure, and the log line behind it.
#include "TestMain.h"
#include "backend/ClientError.h"
#include "backend/CrewFailures.h"
#include "backend/Decoding.h"
#include "backend/TransportError.h"
#include "backend/UserFacingError.h"

#include <QTest>

#include <exception>
#include <stdexcept>

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

ServerErrorInfo info(int status, const QString &code, const QString &message)
{
    ServerErrorInfo i;
    i.status = status;
    if (!code.isEmpty())
        i.code = code;
    i.message = message;
    return i;
}

QStringList g_log;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "errors" && type == QtCriticalMsg)
        g_log.append(text);
}

} // namespace

class UserFacingErrorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init() { g_log.clear(); }

    void serverErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
        const QString denied = QStringLiteral("You don't have permission to do that. Ask an admin if you need access.");
        QTest::newRow("raised, cleaned") << 400 << "P0001"
                                         << "  not enough tags left in this run  "
                                         << "Not enough tags left in this run.";
        QTest::newRow("raise_exception code") << 400 << "raise_exception"
                                              << "Keep going!"
                                              << "Keep going!";
        QTest::newRow("raised with technical marker") << 400 << "P0001"
                                                      << "new row violates row-level security policy" << denied;
        QTest::newRow("raised beats 401") << 401 << "P0001"
                                          << "this device is locked"
                                          << "This device is locked.";
        QTest::newRow("401 beats unique code") << 401 << "23505"
                                               << "duplicate key value" << expired;
        QTest::newRow("jwt in any case") << 400 << ""
                                         << "JWT expired" << expired;
        QTest::newRow("invalid token") << 400 << ""
                                       << "Invalid token supplied" << expired;
        QTest::newRow("PGRST301") << 400 << "PGRST301"
                                  << "whatever" << expired;
        QTest::newRow("42501") << 400 << "42501"
                               << "nope" << denied;
        QTest::newRow("403") << 403 << ""
                             << "Nope" << denied;
        QTest::newRow("permission denied text") << 400 << ""
                                                << "Permission denied for table plants" << denied;
        QTest::newRow("tag assigned") << 409 << "23505"
                                      << R"(duplicate key value violates unique constraint "plants_official_uid_key")"
                                      << "That tag is already assigned to another plant. Please enter a different tag.";
        QTest::newRow("space name without code")
            << 409 << ""
            << R"(duplicate key value violates unique constraint "locations_premises_name_key")"
            << "A space with this name already exists on this farm. Please choose a different name.";
        QTest::newRow("cultivar before premises")
            << 409 << "23505"
            << R"(x constraint "cultivars_premises_name_key")"
            << "A cultivar with this name already exists on this farm. Please choose a different name.";
        QTest::newRow("farm name") << 409 << "23505"
                                   << R"(x constraint "premises_org_name_key")"
                                   << "A farm with this name already exists. Please choose a different name.";
        QTest::newRow("license") << 409 << "23505"
                                 << R"(x constraint "licenses_number_key")"
                                 << "That license number is already on file.";
        QTest::newRow("email") << 409 << "23505"
                               << R"(x constraint "invites_email_key")"
                               << "That email address is already in use.";
        QTest::newRow("member") << 409 << "23505"
                                << R"(x constraint "org_members_pkey")"
                                << "That email address is already in use.";
        QTest::newRow("tag") << 409 << "23505"
                             << R"(x constraint "tag_inventory_key")"
                             << "That tag is already in use. Please choose a different one.";
        QTest::newRow("no constraint name: whole message")
            << 409 << "23505"
            << "duplicate in Tag list"
            << "That tag is already in use. Please choose a different one.";
        QTest::newRow("other duplicate") << 409 << "23505"
                                         << R"(x constraint "things_pkey")"
                                         << "This already exists. Please choose a different value.";
        QTest::newRow("foreign key") << 409 << "23503"
                                     << "x"
                                     << "This is still linked to other records, so it can't be changed or removed yet.";
        QTest::newRow("foreign key text")
            << 400 << ""
            << "violates foreign key constraint \"a\""
            << "This is still linked to other records, so it can't be changed or removed yet.";
        QTest::newRow("missing column") << 400 << "23502"
                                        << R"(null value in column "planting_date" violates)"
                                        << "Please fill in the required field: planting date.";
        QTest::newRow("missing, no column") << 400 << "23502"
                                            << "violates not-null constraint"
                                            << "A required field is missing. Please complete the form and try again.";
        QTest::newRow("check") << 400 << "23514"
                               << "x"
                               << "Some of the information isn't valid. Please review your entries and try again.";
        QTest::newRow("other 23") << 400 << "23P01"
                                  << "x"
                                  << "That change conflicts with existing data. Please review and try again.";
        QTest::newRow("PGRST116") << 406 << "PGRST116"
                                  << "x"
                                  << "That item couldn't be found. It may have been changed or removed.";
        QTest::newRow("502 plain message") << 502 << ""
                                           << "upstream is napping"
                                           << "The server ran into a problem. Please try again in a moment.";
        QTest::newRow("commit whose answer was lost")
            << 503 << "08007"
            << "The connection to the database was lost while the change was being saved"
            << "We couldn't confirm whether your change was saved. Reload to check before trying again.";
        QTest::newRow("404 plain message") << 404 << ""
                                           << "upstream is napping"
                                           << "Upstream is napping.";
        QTest::newRow("unknown code decides nothing") << 404 << "XX000"
                                                      << "Gone?"
                                                      << "Gone?";
        QTest::newRow("blank message") << 400 << ""
                                       << "  \n "
                                       << "Something went wrong. Please try again.";
        QTest::newRow("technical message") << 400 << ""
                                           << "relation \"x\" does not exist"
                                           << "Something went wrong. Please try again.";
    }
    void serverErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(UserFacingError::message(info(status, code, message)), expected);
        QVERIFY(g_log.isEmpty());
    }

    void anyError_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");

        const auto url =
            QUrl(QStringLiteral("http://127.0.0.1:54321/storage/v1/object/sign/photos/a.jpg?token=SECRET"));
        // Signed out while a call waited: said on screen, no error in the log.
        QTest::newRow("not signed in") << std::make_exception_ptr(ClientError::notSignedIn())
                                       << "You're signed out. Please sign in again."
                                       << "";
        QTest::newRow("http without text")
            << std::make_exception_ptr(ClientError::http(404, {})) << "Request failed (404)."
            << "Supabase error: HTTP 404: ";
        QTest::newRow("http with text") << std::make_exception_ptr(
                                               ClientError::http(500, QStringLiteral("bad signed URL")))
                                        << "The server ran into a problem. Please try again in a moment."
                                        << "Supabase error: HTTP 500: bad signed URL";
        QTest::newRow("http ending in ?")
            << std::make_exception_ptr(ClientError::http(409, QStringLiteral("Really?"))) << "Really?"
            << "Supabase error: HTTP 409: Really?";
        QTest::newRow("server") << std::make_exception_ptr(ClientError::server(info(404, "PGRST116", "Not found")))
                                << "That item couldn't be found. It may have been changed or removed."
                                << "Supabase error: HTTP 404 | code=PGRST116 | message=Not found";
        QTest::newRow("time-out") << std::make_exception_ptr(TransportError(QNetworkReply::TimeoutError, url,
                                                                            QStringLiteral("Operation canceled")))
                                  << "The request timed out. Please check your connection and try again."
                                  << "Error: Operation canceled";
        QTest::newRow("offline") << std::make_exception_ptr(TransportError(QNetworkReply::TemporaryNetworkFailureError,
                                                                           url, QStringLiteral("Network down")))
                                 << "You appear to be offline. Please check your connection and try again."
                                 << "Error: Network down";
        QTest::newRow("connection lost") << std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError,
                                                                                   url, QStringLiteral("closed")))
                                         << "You appear to be offline. Please check your connection and try again."
                                         << "Error: closed";
        QTest::newRow("host not found") << std::make_exception_ptr(TransportError(QNetworkReply::HostNotFoundError, url,
                                                                                  QStringLiteral("Host x not found")))
                                        << "We can't reach Tilmora right now. Please try again shortly."
                                        << "Error: Host x not found";
        TransportError untrusted(QNetworkReply::SslHandshakeFailedError, url,
                                 QStringLiteral("SSL handshake failed: The issuer certificate of a locally looked up "
                                                "certificate could not be found"));
        untrusted.setUntrustedCertificate(QStringLiteral("gateway.example"), QStringLiteral("Green Acres Root CA"));
        QTest::newRow("certificate of a private authority")
            << std::make_exception_ptr(untrusted)
            << "This computer does not trust the server's certificate \"gateway.example\", issued by \"Green Acres "
               "Root CA\". Ask whoever runs your server to install your business's certificate authority on this "
               "computer, or to use a publicly trusted certificate."
            << "Error: SSL handshake failed: The issuer certificate of a locally looked up certificate could not be "
               "found";
        QTest::newRow("handshake failed otherwise")
            << std::make_exception_ptr(
                   TransportError(QNetworkReply::SslHandshakeFailedError, url, QStringLiteral("SSL handshake failed")))
            << "A secure connection to the server could not be made. Ask whoever runs your server to check its "
               "certificate."
            << "Error: SSL handshake failed";
        QTest::newRow("refused") << std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, url,
                                                                           QStringLiteral("Connection refused")))
                                 << "We can't reach Tilmora right now. Please try again shortly."
                                 << "Error: Connection refused";
        QTest::newRow("signed link never logged with its token")
            << std::make_exception_ptr(TransportError(
                   QNetworkReply::ContentNotFoundError, url,
                   QStringLiteral("Error transferring %1 - server replied: Not Found").arg(url.toString())))
            << "A network error occurred. Please check your connection and try again."
            << "Error: Error transferring http://127.0.0.1:54321/storage/v1/object/sign/photos/a.jpg - server replied: "
               "Not Found";
        QTest::newRow("decoding") << std::make_exception_ptr(DecodingError(
                                         DecodingError::Kind::DataCorrupted, QStringLiteral("[0].planting_date"),
                                         QStringLiteral("Unparseable date: 01/06/2024")))
                                  << "We got an unexpected response from the server. Please try again."
                                  << "Error: [0].planting_date: Unparseable date: 01/06/2024";
        QTest::newRow("crew unlock") << std::make_exception_ptr(
                                            CrewUnlockFailure(403, QStringLiteral("Wrong PIN."), {}, {}))
                                     << "Something went wrong. Please try again."
                                     << "Error: Wrong PIN.";
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("disk full"))
                                       << "Something went wrong. Please try again."
                                       << "Error: disk full";
    }
    void anyError()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        QCOMPARE(UserFacingError::message(error), expected);
        const QStringList lines = logLine.isEmpty() ? QStringList() : QStringList{logLine};
        QCOMPARE(g_log, lines);
        QCOMPARE(UserFacingError::isSignedOut(error), logLine.isEmpty());
        // An error no one is shown leaves the same line, once.
        g_log.clear();
        UserFacingError::log(error);
        QCOMPARE(g_log, lines);
    }

    void userMessageLogsNothingByItself()
    {
        QCOMPARE(ClientError::notSignedIn().userMessage(), QStringLiteral("You're signed out. Please sign in again."));
        QVERIFY(g_log.isEmpty());
    }
};

TL_TEST_GUILESS_MAIN(UserFacingErrorTest)
#include "tst_user_facing_error.moc"
