#include "Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    // The data folder holds password hashes, tokens and stored files: owner only.
    umask(0077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tilmora-localbackend"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Tilmora backend."));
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
    parser.addOptions({port, data, seed, key, ttl, readTimeout, plants, database, bootstrap, prepareOnly});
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
    options.databaseUrl = parser.value(database);
    options.bootstrap = parser.isSet(bootstrap);
    options.prepareOnly = parser.isSet(prepareOnly);
    return runServer(options);
}
