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

void bootstrap(Database &admin)
{
    const QString sql = resourceText(QStringLiteral(":/supabase/local/bootstrap.sql"));
    admin.exec(QStringLiteral("SELECT pg_advisory_lock($1)"), {kMigrationLock});
    try {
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
