#pragma once

#include <QString>
#include <QStringList>

class Database;

// The database's SQL as it ships inside the program: the local bootstrap (what a
// hosted project provides and a bare PostgreSQL lacks: request roles, the auth
// and storage schemas) and the migrations, applied in name order. Each applied
// migration is recorded in supabase_migrations.schema_migrations, so an existing
// database takes only the new ones and is upgraded in place.
namespace Migrations {

// Whether the database lacks the bootstrap (no auth schema).
bool needsBootstrap(const Database &admin);
// Whether a request role is missing, or the connecting role may not take one.
bool needsRoles(const Database &admin);
// Applies the bootstrap; it checks for what exists, so applying it again is harmless.
// The request roles come first (supabase/local/roles.sql) when they are missing: a
// superuser applies them here, anyone else is told to have a superuser run that file.
void bootstrap(Database &admin);
// Applies every migration not yet recorded, each in a transaction of its own
// with its record; gives the versions applied. Two processes migrating the same
// database at once take turns.
QStringList apply(Database &admin);
// The embedded migration files ("<version>_<name>.sql"), in the order they apply.
QStringList files();

} // namespace Migrations
