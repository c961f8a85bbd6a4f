#include "Database.h"
#include "Seed.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <stdexcept>

namespace {

constexpr int kLotSize = 100;
constexpr qsizetype kMaxParameters = 30000; // below SQLite's 32766 bound variables

// Multi-row inserts of one table with a fixed column list.
class Inserter
{
public:
    Inserter(Database &db, QString table, QStringList columns)
        : m_db(db), m_table(std::move(table)), m_columns(std::move(columns))
    {
    }
    ~Inserter() = default;

    void add(QVariantList row)
    {
        m_values.append(row);
        if (++m_rows * m_columns.size() + m_columns.size() > kMaxParameters)
            flush();
    }

    void flush()
    {
        if (m_rows == 0)
            return;
        const QString one = QLatin1Char('(') +
                            QStringList(m_columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                            QLatin1Char(')');
        // Table and column names come from this file only; values are bound.
        m_db.exec(QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + m_columns.join(QLatin1Char(',')) +
                      QStringLiteral(") VALUES ") + QStringList(m_rows, one).join(QLatin1Char(',')),
                  m_values);
        m_values.clear();
        m_rows = 0;
    }

private:
    Database &m_db;
    QString m_table;
    QStringList m_columns;
    QVariantList m_values;
    qsizetype m_rows = 0;
};

} // namespace

void seedBulkPlants(Database &db, int count)
{
    if (count <= 0)
        return;
    const QJsonArray orgs = db.query(QStringLiteral("SELECT o.id FROM organizations o JOIN organization_memberships m "
                                                    "ON m.organization_id = o.id JOIN users u ON u.id = m.user_id "
                                                    "ORDER BY u.rowid LIMIT 1"));
    if (orgs.isEmpty())
        throw std::runtime_error("--plants needs the demo organizations: seed with --seed demo");
    const QString org = orgs.first().toObject().value(QStringLiteral("id")).toString();
    const QString actor =
        db.scalar(QStringLiteral("SELECT m.user_id FROM organization_memberships m JOIN users u ON u.id = m.user_id "
                                 "WHERE m.organization_id = ? ORDER BY u.rowid LIMIT 1"),
                  {org})
            .toString();

    // Growing spaces of every active farm, and the farm's unused plant tags in stock order.
    struct Space
    {
        QString id;
        QString farm;
    };
    QList<Space> spaces;
    for (const QJsonValue &v :
         db.query(QStringLiteral("SELECT l.id, l.premises_id FROM locations l JOIN premises f ON f.id = l.premises_id "
                                 "WHERE l.organization_id = ? AND l.operational_status = 'active' AND f.is_active = 1 "
                                 "AND l.purposes IS NOT NULL AND EXISTS (SELECT 1 FROM json_each(l.purposes) "
                                 "WHERE value = 'growing') ORDER BY f.name, l.name"),
                  {org})) {
        const QJsonObject o = v.toObject();
        spaces.append({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("premises_id")).toString()});
    }
    if (spaces.isEmpty())
        throw std::runtime_error("--plants found no growing space in the first organization");
    QHash<QString, QStringList> stock; // farm -> available tag ids and uids, alternating
    for (const QJsonValue &v :
         db.query(QStringLiteral("SELECT id, premises_id, uid FROM tag_inventory WHERE organization_id = ? AND "
                                 "tag_type = 'plant' AND status = 'available' ORDER BY uid"),
                  {org})) {
        const QJsonObject o = v.toObject();
        stock[o.value(QStringLiteral("premises_id")).toString()] << o.value(QStringLiteral("id")).toString()
                                                                 << o.value(QStringLiteral("uid")).toString();
    }
    QHash<QString, qsizetype> used;
    const QString cultivar =
        db.scalar(QStringLiteral("SELECT id FROM cultivars WHERE organization_id = ? ORDER BY name LIMIT 1"), {org})
            .toString();
    const QString prefix =
        db.scalar(QStringLiteral("SELECT substr(internal_code, 1, instr(internal_code, '-') - 1) FROM plants "
                                 "WHERE organization_id = ? LIMIT 1"),
                  {org})
            .toString();
    qint64 number =
        db.scalar(QStringLiteral("SELECT count(*) FROM plants WHERE organization_id = ?"), {org}).toInteger();

    static const QStringList stages{QStringLiteral("immature"), QStringLiteral("vegetative"),
                                    QStringLiteral("flowering"), QStringLiteral("clone"), QStringLiteral("seed")};
    Inserter plants(db, QStringLiteral("plants"),
                    {QStringLiteral("id"), QStringLiteral("organization_id"), QStringLiteral("premises_id"),
                     QStringLiteral("location_id"), QStringLiteral("origin_location_id"), QStringLiteral("cultivar_id"),
                     QStringLiteral("batch_id"), QStringLiteral("official_uid"), QStringLiteral("internal_code"),
                     QStringLiteral("lifecycle_stage"), QStringLiteral("source_type"), QStringLiteral("planting_date"),
                     QStringLiteral("created_at")});
    Inserter events(db, QStringLiteral("plant_events"),
                    {QStringLiteral("id"), QStringLiteral("organization_id"), QStringLiteral("premises_id"),
                     QStringLiteral("plant_id"), QStringLiteral("event_type"), QStringLiteral("to_stage"),
                     QStringLiteral("to_location_id"), QStringLiteral("source"), QStringLiteral("actor_id"),
                     QStringLiteral("occurred_at"), QStringLiteral("lot_level"), QStringLiteral("bulk_plant_count")});
    QList<QVariantList> assignments;   // tag id, plant id
    QList<QVariantList> pendingEvents; // written after their plants
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int first = 0, lot = 0; first < count; first += kLotSize, ++lot) {
        const Space &space = spaces.at(lot % spaces.size());
        const QString stage = stages.at(lot % stages.size());
        const QString batch = Database::newId();
        const int daysAgo = 5 + lot % 60;
        const QDateTime planted(now.date().addDays(-daysAgo), QTime(7, 0), Qt::UTC);
        const int size = qMin(kLotSize, count - first);
        for (int i = 0; i < size; ++i) {
            const QString id = Database::newId();
            QVariant uid;
            QStringList &tags = stock[space.farm];
            qsizetype &next = used[space.farm];
            if (next + 1 < tags.size()) {
                assignments.append({tags.at(next), id});
                uid = tags.at(next + 1);
                next += 2;
            }
            const QString at = Database::stamp(planted.addSecs(lot).addMSecs(i));
            plants.add({id, org, space.farm, space.id, space.id, cultivar.isEmpty() ? QVariant() : QVariant(cultivar),
                        batch, uid,
                        QStringLiteral("%1-b%2")
                            .arg(prefix.isEmpty() ? QStringLiteral("x") : prefix)
                            .arg(++number, 6, 10, QLatin1Char('0')),
                        stage, stage == QLatin1String("seed") ? QStringLiteral("seed") : QStringLiteral("clone"),
                        planted.date().toString(Qt::ISODate), at});
            pendingEvents.append({Database::newId(), org, space.farm, id, QStringLiteral("planted"), stage, space.id,
                                  QStringLiteral("mac"), actor.isEmpty() ? QVariant() : QVariant(actor), at, 0, size});
        }
    }
    plants.flush();
    for (QVariantList &e : pendingEvents)
        events.add(std::move(e));
    events.flush();
    for (const QVariantList &a : std::as_const(assignments))
        db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = 'plant', "
                               "assigned_entity_id = ?, assigned_by = ?, assigned_at = ? WHERE id = ?"),
                {a.at(1), actor.isEmpty() ? QVariant() : QVariant(actor), Database::stamp(now), a.at(0)});
}
