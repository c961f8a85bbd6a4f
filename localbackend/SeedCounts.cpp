#include "Database.h"
#include "Seed.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>

#include <stdexcept>

namespace {

struct CountSpace
{
    QString id;
    QString name;
    int expected = 0;
};

QString farmId(Database &db, const QString &name)
{
    const QString id = db.scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = $1"), {name}).toString();
    if (id.isEmpty())
        throw std::runtime_error("the count demo refers to an unknown farm");
    return id;
}

// The farm's active spaces by name, each with the living plants standing in it now.
QList<CountSpace> spacesOf(Database &db, const QString &farm)
{
    QList<CountSpace> out;
    const QJsonArray rows =
        db.query(QStringLiteral("SELECT l.id::text AS id, l.name, "
                                "(SELECT count(*) FROM plants p WHERE p.location_id = l.id AND p.deleted_at IS NULL "
                                "AND p.lifecycle_stage <> ALL (public.tl_gone_stages()))::int AS living "
                                "FROM locations l WHERE l.premises_id = $1 AND l.operational_status = 'active' "
                                "ORDER BY l.name"),
                 {farm});
    for (const QJsonValue &row : rows) {
        const QJsonObject o = row.toObject();
        out.append({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("name")).toString(),
                    o.value(QStringLiteral("living")).toInt()});
    }
    return out;
}

QString startCount(Database &db, const QString &farm, const QString &starter, const QDateTime &startedAt,
                   const QString &note)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO physical_count_sessions (id, organization_id, premises_id, title, status, "
                           "started_by, started_at, notes) "
                           "SELECT $1, f.organization_id, f.id, f.name || ' count ' || $2, 'in_progress', $3, $4, $5 "
                           "FROM premises f WHERE f.id = $6"),
            {id, startedAt.toString(QStringLiteral("yyyy-MM-dd")), starter, Database::stamp(startedAt),
             note.isEmpty() ? QVariant() : QVariant(note), farm});
    return id;
}

void addEntry(Database &db, const QString &session, const CountSpace &space, const QVariant &counted,
              const QString &counter, const QDateTime &countedAt)
{
    db.exec(QStringLiteral("INSERT INTO physical_count_entries (session_id, location_id, expected_count, "
                           "counted_count, counted_at, counted_by) VALUES ($1, $2, $3, $4, $5, $6)"),
            {session, space.id, space.expected, counted, counted.isNull() ? QVariant() : Database::stamp(countedAt),
             counted.isNull() ? QVariant() : QVariant(counter)});
}

} // namespace

void seedPhysicalCounts(Database &db)
{
    const QString starter =
        db.scalar(QStringLiteral("SELECT id::text FROM auth.users WHERE email = 'manager@greenvalley.example'"))
            .toString();
    if (starter.isEmpty())
        throw std::runtime_error("the count demo needs the Green Valley manager");
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Last week's count of North Field Farm, completed, with three spaces off and one of them resolved.
    const QString north = farmId(db, QStringLiteral("North Field Farm"));
    const QList<CountSpace> northSpaces = spacesOf(db, north);
    const QDateTime started = now.addDays(-8).addSecs(-3 * 3600);
    const QDateTime completed = started.addSecs(5 * 3600);
    const QString done = startCount(db, north, starter, started, QStringLiteral("Monthly count"));
    // Space name -> plants found beyond (or short of) the records.
    const QHash<QString, int> offBy{
        {QStringLiteral("Bed A"), -2}, {QStringLiteral("Nursery"), -12}, {QStringLiteral("Mother Room"), 1}};
    for (const CountSpace &space : northSpaces)
        addEntry(db, done, space, qMax(0, space.expected + offBy.value(space.name, 0)), starter, started.addSecs(3600));
    db.exec(QStringLiteral("UPDATE physical_count_sessions SET status = 'completed', completed_at = $2 WHERE id = $1"),
            {done, Database::stamp(completed)});
    const QString recon = Database::newId();
    db.exec(
        QStringLiteral("INSERT INTO reconciliation_sessions (id, organization_id, premises_id, "
                       "physical_count_session_id, created_at) "
                       "SELECT $1, organization_id, premises_id, id, $3 FROM physical_count_sessions WHERE id = $2"),
        {recon, done, Database::stamp(completed)});
    int order = 0;
    for (const CountSpace &space : northSpaces) {
        const int counted = qMax(0, space.expected + offBy.value(space.name, 0));
        const QString entry = Database::newId();
        db.exec(QStringLiteral("INSERT INTO reconciliation_entries (id, session_id, entity_type, entity_ref, "
                               "expected_value, physical_value) VALUES ($1, $2, 'location', $3, $4, $5)"),
                {entry, recon, space.id, space.expected, counted});
        if (counted == space.expected)
            continue;
        const int difference = counted - space.expected;
        const bool resolved = space.name == QLatin1String("Mother Room");
        db.exec(QStringLiteral("INSERT INTO discrepancies (organization_id, premises_id, session_id, entry_id, title, "
                               "expected_value, physical_value, difference, severity, status, root_cause, "
                               "resolved_at, resolved_by, created_at) "
                               "SELECT s.organization_id, s.premises_id, s.id, $2, $3, $4, $5, $6::int, "
                               "public.tl_count_severity($6::int), $7, $8, $9, $10, $11 "
                               "FROM reconciliation_sessions s WHERE s.id = $1"),
                {recon, entry,
                 space.name + QStringLiteral(": counted ") + QString::number(counted) + QStringLiteral(", expected ") +
                     QString::number(space.expected),
                 space.expected, counted, difference, resolved ? QStringLiteral("resolved") : QStringLiteral("open"),
                 resolved ? QVariant(QStringLiteral("A clone was moved in from Propagation before it was recorded."))
                          : QVariant(),
                 resolved ? QVariant(Database::stamp(completed.addDays(1))) : QVariant(),
                 resolved ? QVariant(starter) : QVariant(), Database::stamp(completed.addSecs(++order))});
    }

    // Today's count of Hillside Greenhouses, in progress with one space still to count.
    const QString hill = farmId(db, QStringLiteral("Hillside Greenhouses"));
    const QList<CountSpace> hillSpaces = spacesOf(db, hill);
    const QDateTime begun = now.addSecs(-2 * 3600);
    const QString open = startCount(db, hill, starter, begun, QString());
    for (qsizetype i = 0; i < hillSpaces.size(); ++i)
        addEntry(db, open, hillSpaces.at(i),
                 i + 1 < hillSpaces.size() ? QVariant(hillSpaces.at(i).expected) : QVariant(), starter,
                 begun.addSecs(1800 * (i + 1)));
}
