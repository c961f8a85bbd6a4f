#pragma once

#include "Database.h"
#include "HttpTypes.h"
#include "Registry.h"
#include "Schema.h"

// rest/v1/<table>: the PostgREST subset the app uses, over the schema's tables,
// under the caller's row-level security.
class Rest
{
public:
    Rest(Database &db, const Schema &schema, const Caller &caller);

    HttpResponse handle(const HttpRequest &request, const QString &table);

private:
    Database &m_db;
    const Schema &m_schema;
    Caller m_caller;
};
