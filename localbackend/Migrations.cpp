#include "Migrations.h"

#include "Database.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <stdexcept>

namespace {

const QString kMigrationDir = QStringLiteral(":/supabase/migrations");
// Any constant both processes agree on: it names the lock that orders migrations.
constexpr qint64 kMigrationLock = 7305142202612140;

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing embedded SQL: " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

namespace Migrations {

bool needsBootstrap(const Database &admin)
{
    // A database bootstrapped before the request's token check moved into the database lacks its function.
    return admin
        .scalar(QStringLiteral(
            "SELECT to_regnamespace('auth') IS NULL OR to_regprocedure('auth.caller_claims(uuid,uuid)') IS NULL"))
        .toBool();
}

bool needsRoles(const Database &admin)
{
    // The owner takes each request role for a request, and requests log in as authenticator,
    // which must be able to take them too.
    return !admin
                .scalar(QStringLiteral(
                    "SELECT CASE WHEN (SELECT count(*) FROM pg_roles WHERE rolname IN ('anon', 'authenticated', "
                    "'service_role', 'authenticator')) < 4 THEN false ELSE "
                    "(SELECT bool_and(pg_has_role(current_user, oid, 'MEMBER') AND "
                    "pg_has_role('authenticator', oid, 'MEMBER')) FROM pg_roles "
                    "WHERE rolname IN ('anon', 'authenticated', 'service_role')) END"))
                .toBool();
}

void bootstrap(Database &admin)
{
    const QString sql = resourceText(QStringLiteral(":/supabase/local/bootstrap.sql"));
    admin.exec(QStringLiteral("SELECT pg_advisory_lock($1)"), {kMigrationLock});
    try {
        if (needsRoles(admin)) {
            // Making roles needs a superuser; the owner of a deployed database is none, so a
            // superuser runs the roles file once, by hand, before the owner loads the rest.
            if (!admin.scalar(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).toBool())
                throw std::runtime_error(
                    "the database lacks the request roles (anon, authenticated, service_role, authenticator) or "
                    "its owner's membership in them: as a superuser, run supabase/local/roles.sql on this "
                    "database first (psql -v ON_ERROR_STOP=1 -d DATABASE -f supabase/local/roles.sql)");
            Database::Transaction tx(admin);
            admin.execScript(resourceText(QStringLiteral(":/supabase/local/roles.sql")));
            tx.commit();
        }
        Database::Transaction tx(admin);
        admin.execScript(sql);
        tx.commit();
    } catch (...) {
        admin.exec(QStringLiteral("SELECT pg_advisory_unlock($1)"), {kMigrationLock});
        throw;
    }
    admin.exec(QStringLiteral("SELECT pg_advisory_unlock($1)"), {kMigrationLock});
}

QStringList files()
{
    QStringList names = QDir(kMigrationDir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    names.sort();
    return names;
}

QStringList apply(Database &admin)
{
    QStringList applied;
    admin.exec(QStringLiteral("SELECT pg_advisory_lock($1)"), {kMigrationLock});
    try {
        admin.execScript(QStringLiteral("CREATE SCHEMA IF NOT EXISTS supabase_migrations; "
                                        "CREATE TABLE IF NOT EXISTS supabase_migrations.schema_migrations "
                                        "(version text PRIMARY KEY NOT NULL, name text, statements text[])"));
        QSet<QString> done;
        for (const QVariantList &row :
             admin.queryRaw(QStringLiteral("SELECT version FROM supabase_migrations.schema_migrations")))
            done.insert(row.at(0).toString());
        // Files loaded by hand without their records would be applied again and fail
        // halfway through the first one; say so instead.
        if (done.isEmpty() &&
            admin.scalar(QStringLiteral("SELECT to_regclass('public.organizations') IS NOT NULL")).toBool())
            throw std::runtime_error(
                "the database holds the schema but supabase_migrations.schema_migrations records none of its "
                "migrations: load them with supabase/local/load or the Supabase tooling, which record each one");
        for (const QString &file : files()) {
            const QString base = file.chopped(4); // ".sql"
            const qsizetype underscore = base.indexOf(QLatin1Char('_'));
            const QString version = underscore < 0 ? base : base.left(underscore);
            const QString name = underscore < 0 ? QString() : base.mid(underscore + 1);
            if (done.contains(version))
                continue;
            const QString sql = resourceText(kMigrationDir + QLatin1Char('/') + file);
            Database::Transaction tx(admin);
            try {
                admin.execScript(sql);
            } catch (const std::exception &e) {
                throw std::runtime_error("migration " + file.toStdString() + " failed: " + e.what());
            }
            admin.exec(
                QStringLiteral("INSERT INTO supabase_migrations.schema_migrations (version, name) VALUES ($1, $2)"),
                {version, name});
            tx.commit();
            applied.append(version);
        }
    } catch (...) {
        admin.exec(QStringLiteral("SELECT pg_advisory_unlock($1)"), {kMigrationLock});
        throw;
    }
    admin.exec(QStringLiteral("SELECT pg_advisory_unlock($1)"), {kMigrationLock});
    return applied;
}

} // namespace Migrations
