#pragma once

#include <QString>

struct ServerOptions
{
    int port = 54321;
    QString dataDir;
    QString seed; // "demo" seeds an empty database
    int plants = 0; // with the demo seed: that many more plants in the first organization
    QString publishableKey;
    int tokenTtlSeconds = 3600;
    // A client must send each whole request (headers and body) within this time.
    int requestReadSeconds = 15;
};

// Prepares the data folder (database, schema, secrets, seed), then serves on
// 127.0.0.1 until SIGINT/SIGTERM. Returns the process exit code.
int runServer(const ServerOptions &options);
