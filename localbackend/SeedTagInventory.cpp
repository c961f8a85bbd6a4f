#include "Seed.h"

#include "Database.h"

#include <stdexcept>

// The large demo's one big tag inventory: the first organization's farm with the
// most growing spaces (so it also receives the most of the added plants) is
// stocked up to `stock` plant tags, a run the added plants then take their tags
// from. Runs before the plants are added, in the caller's transaction.
void seedLargeTagInventory(Database &db, int stock)
{
    const QString org =
        db.scalar(QStringLiteral("SELECT id FROM organizations ORDER BY created_at, id LIMIT 1")).toString();
    if (org.isEmpty())
        throw std::runtime_error("the large tag inventory found no organization");
    const auto farm =
        db.queryOne(QStringLiteral("SELECT f.id, f.organization_id, "
                                   "(SELECT count(*) FROM tag_inventory t WHERE t.premises_id = f.id) AS stock "
                                   "FROM premises f JOIN locations l ON l.premises_id = f.id "
                                   "WHERE f.organization_id = $1 AND f.is_active AND l.operational_status = 'active' "
                                   "AND 'growing' = ANY (l.purposes) "
                                   "GROUP BY f.id ORDER BY count(*) DESC, f.name LIMIT 1"),
                    {org});
    if (!farm)
        throw std::runtime_error("the large tag inventory found no farm with a growing space");
    const int missing = stock - int(farm->value(QStringLiteral("stock")).toVariant().toLongLong());
    if (missing <= 0)
        return;
    const QString owner =
        db.scalar(QStringLiteral("SELECT m.user_id FROM organization_memberships m WHERE m.organization_id = $1 "
                                 "ORDER BY m.created_at, m.id LIMIT 1"),
                  {org})
            .toString();
    db.exec(
        QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, "
                       "received_date, issued_by, issued_at) "
                       "SELECT $1, $2, '1A4FF0100' || lpad(n::text, 7, '0'), 'plant', 'available', "
                       "current_date - 30, $3::uuid, now() - interval '30 days' "
                       "FROM generate_series(1, $4::int) n"),
        {org, farm->value(QStringLiteral("id")).toString(), owner.isEmpty() ? QVariant() : QVariant(owner), missing});
}
