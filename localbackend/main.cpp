#include "Admin.h"
#include "Auth.h"
#include "ClientAddress.h"
#include "MemoryRelease.h"
#include "RequestBudget.h"
#include "Server.h"
#include "codecs/AsanDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    // The data folder holds password hashes, tokens and stored files: owner only.
    umask(0077);
    MemoryRelease::configure();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tilmora-localbackend"));
    if (argc > 1 && qstrcmp(argv[1], "admin") == 0)
        return runAdmin(app.arguments().mid(1));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the Tilmora backend. Administration of a deployed database: "
                       "tilmora-localbackend admin create-organization|add-member|set-password --database URL ..."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                  QStringLiteral("port"), QStringLiteral("54321"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("dir"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed an empty database (demo)."),
                                  QStringLiteral("kind"));
    const QCommandLineOption key(QStringLiteral("publishable-key"), QStringLiteral("API key every request must carry."),
                                 QStringLiteral("key"), QStringLiteral(TL_DEFAULT_PUBLISHABLE_KEY));
    const QCommandLineOption ttl(QStringLiteral("token-ttl"), QStringLiteral("Access token lifetime in seconds."),
                                 QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption readTimeout(QStringLiteral("request-timeout"),
                                         QStringLiteral("Seconds a client has to send a whole request."),
                                         QStringLiteral("seconds"), QStringLiteral("15"));
    const QCommandLineOption plants(
        QStringLiteral("plants"), QStringLiteral("With --seed demo: that many more plants in the first organization."),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption tagStock(
        QStringLiteral("tag-stock"),
        QStringLiteral("With --plants: the plant tags stocked on the farm that receives the most of them."),
        QStringLiteral("count"), QStringLiteral("30000"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Use this existing PostgreSQL 15+ database (URL or connection string, as a role that may "
                       "create the schema) instead of a private one under the data folder. Requests log in as "
                       "'authenticator' to the same database (its password from TILMORA_AUTHENTICATOR_PASSWORD "
                       "or ~/.pgpass)."),
        QStringLiteral("url"));
    const QCommandLineOption bootstrap(
        QStringLiteral("bootstrap"),
        QStringLiteral("With --database: apply the local bootstrap (roles, auth and storage schemas) even though "
                       "the auth schema exists. Without --database it is always applied."));
    const QCommandLineOption prepareOnly(
        QStringLiteral("prepare-only"),
        QStringLiteral("Prepare the database (bootstrap, migrations, seed), then exit."));
    const QCommandLineOption portal(
        QStringLiteral("portal-origin"),
        QStringLiteral("The web portal that invitation links open: https://host[:port] (plain http only for a "
                       "loopback host), no path."),
        QStringLiteral("origin"), QStringLiteral(TL_DEFAULT_PORTAL_ORIGIN));
    const QCommandLineOption smtp(QStringLiteral("smtp-url"),
                                  QStringLiteral("Send e-mail through this SMTP server (smtp://host:port, upgraded "
                                                 "to TLS when the server offers it, or smtps://host:port) instead "
                                                 "of writing .eml files into DIR/mail. The password, if any, comes "
                                                 "from TILMORA_SMTP_PASSWORD."),
                                  QStringLiteral("url"));
    const QCommandLineOption smtpUser(QStringLiteral("smtp-user"), QStringLiteral("SMTP login name."),
                                      QStringLiteral("name"));
    const QCommandLineOption mailFrom(QStringLiteral("mail-from"), QStringLiteral("Sender of the e-mails."),
                                      QStringLiteral("address"), QStringLiteral("Tilmora <no-reply@tilmora.example>"));
    const QCommandLineOption warmup(
        QStringLiteral("session-warmup"),
        QStringLiteral("on: open every database connection at start and warm each new session (its caches, the "
                       "row-level-security helpers) before it serves, so the first requests after a start are as "
                       "quick as the rest; off: a session is opened cold when a request first needs it, which "
                       "costs the database less."),
        QStringLiteral("on|off"), QStringLiteral("on"));
    const QCommandLineOption hashing(
        QStringLiteral("password-hashing"),
        QStringLiteral("standard: passwords and PINs are hashed with argon2id at 2 passes over 19 MiB; test: at the "
                       "least argon2id allows, for test runs only (a stolen hash is then cheap to guess at)."),
        QStringLiteral("standard|test"), QStringLiteral("standard"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A reverse proxy in front of the gateway (ADDRESS or ADDRESS/BITS; repeat for more): from "
                       "such a peer the client's address is the right-most X-Forwarded-For entry that is not itself "
                       "a trusted proxy, and the per-address sign-in limits count that address. Without it the "
                       "header is ignored."),
        QStringLiteral("address"));
    const QCommandLineOption perPerson(
        QStringLiteral("requests-per-person"),
        QStringLiteral("Requests one person (a token's user, or a client address without one) may have in flight; "
                       "past it a request is answered 429."),
        QStringLiteral("count"), QString::number(RequestBudget::kPerPerson));
    const QCommandLineOption maxRows(
        QStringLiteral("max-rows"),
        QStringLiteral("Most rows a table read answers, as a hosted project caps them; the range it gave is in its "
                       "Content-Range (0: no cap)."),
        QStringLiteral("count"), QString::number(ServerOptions{}.maxRows));
    parser.addOptions({port,     data,     seed,      key,          ttl,       readTimeout, plants,
                       tagStock, database, bootstrap, prepareOnly,  portal,    smtp,        smtpUser,
                       mailFrom, warmup,   hashing,   trustedProxy, perPerson, maxRows});
    parser.process(app);

    ServerOptions options;
    bool ok = false;
    options.port = parser.value(port).toInt(&ok);
    if (!ok || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "invalid --port\n");
        return 2;
    }
    options.dataDir = parser.value(data);
    if (options.dataDir.isEmpty()) {
        std::fprintf(stderr, "--data DIR is required\n");
        return 2;
    }
    options.seed = parser.value(seed);
    if (!options.seed.isEmpty() && options.seed != QLatin1String("demo")) {
        std::fprintf(stderr, "unknown --seed kind (only: demo)\n");
        return 2;
    }
    options.plants = parser.value(plants).toInt(&ok);
    if (!ok || options.plants < 0 || options.plants > 10000000) {
        std::fprintf(stderr, "invalid --plants\n");
        return 2;
    }
    options.tagStock = parser.value(tagStock).toInt(&ok);
    if (!ok || options.tagStock < 0 || options.tagStock > 1000000) {
        std::fprintf(stderr, "invalid --tag-stock\n");
        return 2;
    }
    options.publishableKey = parser.value(key);
    options.tokenTtlSeconds = parser.value(ttl).toInt(&ok);
    if (!ok || options.tokenTtlSeconds <= 0) {
        std::fprintf(stderr, "invalid --token-ttl\n");
        return 2;
    }
    options.requestReadSeconds = parser.value(readTimeout).toInt(&ok);
    if (!ok || options.requestReadSeconds <= 0) {
        std::fprintf(stderr, "invalid --request-timeout\n");
        return 2;
    }
    options.requestsPerPerson = parser.value(perPerson).toInt(&ok);
    if (!ok || options.requestsPerPerson <= 0) {
        std::fprintf(stderr, "invalid --requests-per-person\n");
        return 2;
    }
    options.maxRows = parser.value(maxRows).toInt(&ok);
    if (!ok || options.maxRows < 0) {
        std::fprintf(stderr, "invalid --max-rows\n");
        return 2;
    }
    const QString warm = parser.value(warmup);
    if (warm != QLatin1String("on") && warm != QLatin1String("off")) {
        std::fprintf(stderr, "invalid --session-warmup (on or off)\n");
        return 2;
    }
    options.warmSessions = warm == QLatin1String("on");
    const QString hashCost = parser.value(hashing);
    if (hashCost != QLatin1String("standard") && hashCost != QLatin1String("test")) {
        std::fprintf(stderr, "invalid --password-hashing (standard or test)\n");
        return 2;
    }
    if (hashCost == QLatin1String("test"))
        Auth::useTestHashing();
    for (const QString &given : parser.values(trustedProxy)) {
        const std::optional<ClientAddress::Subnet> subnet = ClientAddress::parseProxy(given);
        if (!subnet) {
            std::fprintf(stderr, "invalid --trusted-proxy %s (ADDRESS or ADDRESS/BITS)\n", qPrintable(given));
            return 2;
        }
        options.trustedProxies.append(*subnet);
    }
    options.databaseUrl = parser.value(database);
    options.bootstrap = parser.isSet(bootstrap);
    options.prepareOnly = parser.isSet(prepareOnly);
    options.portalOrigin = parser.value(portal);
    const QUrl origin(options.portalOrigin, QUrl::StrictMode);
    const bool loopback = origin.host() == QLatin1String("127.0.0.1") || origin.host() == QLatin1String("localhost");
    if (!origin.isValid() || origin.host().isEmpty() || !origin.path().isEmpty() || origin.hasQuery() ||
        origin.hasFragment() || !origin.userInfo().isEmpty() ||
        !(origin.scheme() == QLatin1String("https") || (origin.scheme() == QLatin1String("http") && loopback))) {
        std::fprintf(stderr, "invalid --portal-origin (https://host, no path)\n");
        return 2;
    }
    options.smtpUrl = parser.value(smtp);
    if (!options.smtpUrl.isEmpty()) {
        const QUrl server(options.smtpUrl, QUrl::StrictMode);
        if (!server.isValid() || server.host().isEmpty() || !server.userInfo().isEmpty() ||
            (server.scheme() != QLatin1String("smtp") && server.scheme() != QLatin1String("smtps"))) {
            std::fprintf(stderr, "invalid --smtp-url (smtp://host:port or smtps://host:port, no login in it)\n");
            return 2;
        }
    }
    options.smtpUser = parser.value(smtpUser);
    options.smtpPassword = qEnvironmentVariable("TILMORA_SMTP_PASSWORD");
    options.mailFrom = parser.value(mailFrom);
    if (options.mailFrom.contains(QLatin1Char('\r')) || options.mailFrom.contains(QLatin1Char('\n')) ||
        !options.mailFrom.contains(QLatin1Char('@'))) {
        std::fprintf(stderr, "invalid --mail-from\n");
        return 2;
    }
    return runServer(options);
}
