#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

struct ServerOptions
{
    int port = 54321;
    QString dataDir;
    QString seed;         // "demo" seeds an empty database
    int plants = 0;       // with the demo seed: that many more plants in the first organization
    int tagStock = 30000; // with those plants: the plant tags of the farm that receives the most of them
    QString publishableKey;
    int tokenTtlSeconds = 3600;
    // A client must send each whole request (headers and body) within this time.
    int requestReadSeconds = 15;
    // An existing PostgreSQL 15+ database (libpq URL or connection string) as its
    // owner; empty: a private cluster under dataDir/postgres.
    QString databaseUrl;
    // Apply the local bootstrap to databaseUrl even when its auth schema exists.
    bool bootstrap = false;
    // Stop once the database is prepared (bootstrap, migrations, seed).
    bool prepareOnly = false;
    // The web portal that invitation links open ("https://host", no trailing slash).
    QString portalOrigin;
    // E-mail: an SMTP server ("smtp://host:port", "smtps://...") with its login
    // (the password from TILMORA_SMTP_PASSWORD), and the sender. Without a
    // server, messages are written as .eml files into dataDir/mail/.
    QString smtpUrl;
    QString smtpUser;
    QString smtpPassword;
    QString mailFrom;
    // Open every database connection at start and warm each new session (see
    // warmRequestSession in Server.cpp) before it serves; off, the request
    // connections open cold and the gateway's own as needed: a start that costs
    // the database less, for the test backends, which start by the hundred.
    bool warmSessions = true;
    // The reverse proxies in front (address and prefix length): only from these
    // is a request's X-Forwarded-For believed (see ClientAddress.h).
    QList<QPair<QHostAddress, int>> trustedProxies;
    // Requests one person may have in flight (see RequestBudget.h).
    int requestsPerPerson = 16;
    // The most rows a table read answers, as a hosted project's API caps them
    // (1,000 unless its owner changed it); 0: no cap.
    int maxRows = 1000;
};

// Prepares the data folder (secrets, the private cluster unless a database is
// given) and the database (bootstrap, migrations, seed), then serves on
// 127.0.0.1 until SIGINT/SIGTERM. Returns the process exit code.
int runServer(const ServerOptions &options);
