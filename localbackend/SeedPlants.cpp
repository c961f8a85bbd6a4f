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
constexpr qsizetype kMaxParameters = 60000; // below PostgreSQL's 65535 parameters per statement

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
        const qsizetype width = m_columns.size();
        QStringList rows;
        rows.reserve(m_rows);
        for (qsizetype r = 0; r < m_rows; ++r) {
            QStringList items;
            for (qsizetype c = 1; c <= width; ++c)
                items.append(QLatin1Char('$') + QString::number(r * width + c));
            rows.append(QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
        // Table and column names come from this file only; values are bound.
        m_db.exec(QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + m_columns.join(QLatin1Char(',')) +
                      QStringLiteral(") VALUES ") + rows.join(QLatin1Char(',')),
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
    const QJsonArray orgs =
        db.query(QStringLiteral("SELECT o.id FROM public.organizations o WHERE EXISTS (SELECT 1 FROM "
                                "public.organization_memberships m WHERE m.organization_id = o.id) "
                                "ORDER BY o.created_at, o.id LIMIT 1"));
    if (orgs.isEmpty())
        throw std::runtime_error("--plants needs the demo organizations: seed with --seed demo");
    const QString org = orgs.first().toObject().value(QStringLiteral("id")).toString();
    const QString actor =
        db.scalar(
              QStringLiteral("SELECT m.user_id FROM public.organization_memberships m "
                             "JOIN public.membership_roles mr ON mr.membership_id = m.id "
                             "JOIN public.roles r ON r.id = mr.role_id "
                             "WHERE m.organization_id = $1 ORDER BY r.name = 'Owner' DESC, m.created_at, m.id LIMIT 1"),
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
                                 "WHERE l.organization_id = $1 AND l.operational_status = 'active' AND f.is_active "
                                 "AND 'growing' = ANY (l.purposes) ORDER BY f.name, l.name"),
                  {org})) {
        const QJsonObject o = v.toObject();
        spaces.append({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("premises_id")).toString()});
    }
    if (spaces.isEmpty())
        throw std::runtime_error("--plants found no growing space in the first organization");
    QHash<QString, QStringList> stock; // farm -> available tag ids and uids, alternating
    for (const QJsonValue &v :
         db.query(QStringLiteral("SELECT id, premises_id, uid FROM tag_inventory WHERE organization_id = $1 AND "
                                 "tag_type = 'plant' AND status = 'available' ORDER BY public.tag_sort_key(uid)"),
                  {org})) {
        const QJsonObject o = v.toObject();
        stock[o.value(QStringLiteral("premises_id")).toString()] << o.value(QStringLiteral("id")).toString()
                                                                 << o.value(QStringLiteral("uid")).toString();
    }
    QHash<QString, qsizetype> used;
    const QString cultivar =
        db.scalar(QStringLiteral("SELECT id FROM cultivars WHERE organization_id = $1 ORDER BY name LIMIT 1"), {org})
            .toString();
    const QString prefix = db.scalar(QStringLiteral("SELECT split_part(internal_code, '-', 1) FROM plants "
                                                    "WHERE organization_id = $1 AND internal_code LIKE '%-%' LIMIT 1"),
                                     {org})
                               .toString();
    qint64 number =
        db.scalar(QStringLiteral("SELECT count(*) FROM plants WHERE organization_id = $1"), {org}).toInteger();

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
    // Every used tag in one statement.
    QStringList tagIds;
    QStringList plantIds;
    for (const QVariantList &a : std::as_const(assignments)) {
        tagIds.append(a.at(0).toString());
        plantIds.append(a.at(1).toString());
    }
    if (!tagIds.isEmpty())
        db.exec(QStringLiteral("UPDATE tag_inventory t SET status = 'assigned', assigned_entity_type = 'plant', "
                               "assigned_entity_id = a.plant_id, assigned_by = $3::uuid, assigned_at = $4::timestamptz "
                               "FROM unnest($1::uuid[], $2::text[]) AS a(tag_id, plant_id) WHERE t.id = a.tag_id"),
                {tagIds, plantIds, actor.isEmpty() ? QVariant() : QVariant(actor), Database::stamp(now)});
}
