#pragma once

#include "Database.h"
#include "HttpTypes.h"
#include "Registry.h"
#include "Schema.h"

// rest/v1/<table>: the PostgREST subset the app uses, over the schema's tables,
// under the caller's row-level security. A read answers at most `maxRows` rows
// (none when 0), whatever range it asks for, and its Content-Range says which
// it gave: a hosted project's cap on rows per request, met without an error.
class Rest
{
public:
    Rest(Database &db, const Schema &schema, const Caller &caller, qint64 maxRows = 0);

    HttpResponse handle(const HttpRequest &request, const QString &table);

private:
    Database &m_db;
    const Schema &m_schema;
    Caller m_caller;
    qint64 m_maxRows = 0;
};
