#include "Schema.h"

#include "Database.h"

#include <limits>

const ColumnInfo *TableInfo::column(const QString &name) const
{
    for (const ColumnInfo &c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

namespace {

bool truthy(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString();
    return s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1");
}

// The kind of a (base) type by its oid and category.
ArgKind kindOf(qint64 oid, const QString &category, qint64 &min, qint64 &max)
{
    switch (oid) {
    case 16:
        return ArgKind::Boolean;
    case 21:
        min = std::numeric_limits<qint16>::min();
        max = std::numeric_limits<qint16>::max();
        return ArgKind::Integer;
    case 23:
        min = std::numeric_limits<qint32>::min();
        max = std::numeric_limits<qint32>::max();
        return ArgKind::Integer;
    case 20:
        min = std::numeric_limits<qint64>::min();
        max = std::numeric_limits<qint64>::max();
        return ArgKind::Integer;
    case 700:
    case 701:
    case 1700:
        return ArgKind::Number;
    case 2950:
        return ArgKind::Uuid;
    case 114:
    case 3802:
        return ArgKind::Json;
    default:
        break;
    }
    // Strings, dates and times, enums, network and geometric types: PostgreSQL
    // parses each from text. Pseudo-types and composites take no JSON value.
    if (category == QLatin1String("P") || category == QLatin1String("C") || category == QLatin1String("X"))
        return ArgKind::Other;
    if (category == QLatin1String("N") || category == QLatin1String("B"))
        return ArgKind::Other;
    return ArgKind::Text;
}

} // namespace

Schema Schema::load(const Database &db)
{
    Schema schema;
    // Columns of every table and view of the public schema, in column order.
    const auto columns = db.queryRaw(QStringLiteral(
        "SELECT c.relname::text, c.relkind::text, a.attname::text, format_type(a.atttypid, a.atttypmod), "
        "a.attnotnull, a.atthasdef, coalesce(a.attnum = ANY (pk.conkey), false), t.typcategory::text "
        "FROM pg_catalog.pg_class c "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
        "LEFT JOIN pg_catalog.pg_constraint pk ON pk.conrelid = c.oid AND pk.contype = 'p' "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
        "ORDER BY c.relname, a.attnum"));
    for (const QVariantList &row : columns) {
        const QString tableName = row.at(0).toString();
        TableInfo &info = schema.m_tables[tableName];
        info.name = tableName;
        const QString kind = row.at(1).toString();
        info.isView = kind == QLatin1String("v") || kind == QLatin1String("m");
        ColumnInfo col;
        col.name = row.at(2).toString();
        col.sqlType = row.at(3).toString();
        col.isArray = row.at(7).toString() == QLatin1String("A");
        col.type = Values::logicalType(col.sqlType);
        col.notNull = truthy(row.at(4));
        col.hasDefault = truthy(row.at(5));
        col.primaryKey = truthy(row.at(6));
        if (col.primaryKey)
            info.primaryKey.append(col.name);
        info.columns.append(col);
    }

    // Single-column foreign keys between public tables: the relationships embeds follow.
    const auto keys = db.queryRaw(QStringLiteral(
        "SELECT con.conname::text, cl.relname::text, a.attname::text, rc.relname::text, ra.attname::text "
        "FROM pg_catalog.pg_constraint con "
        "JOIN pg_catalog.pg_class cl ON cl.oid = con.conrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = cl.relnamespace "
        "JOIN pg_catalog.pg_class rc ON rc.oid = con.confrelid "
        "JOIN pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace "
        "JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = con.conkey[1] "
        "JOIN pg_catalog.pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = con.confkey[1] "
        "WHERE con.contype = 'f' AND n.nspname = 'public' AND rn.nspname = 'public' "
        "AND cardinality(con.conkey) = 1 "
        "ORDER BY cl.relname, con.conname"));
    for (const QVariantList &row : keys) {
        auto it = schema.m_tables.find(row.at(1).toString());
        if (it == schema.m_tables.end())
            continue;
        ForeignKey fk;
        fk.name = row.at(0).toString();
        fk.table = row.at(1).toString();
        fk.column = row.at(2).toString();
        fk.refTable = row.at(3).toString();
        fk.refColumn = row.at(4).toString();
        it->foreignKeys.append(fk);
    }

    // Input arguments of the public functions the request role may execute,
    // leaving out extension members and trigger functions. A domain is cast to
    // itself and converted as its base type.
    const auto args = db.queryRaw(QStringLiteral(
        "SELECT p.oid::bigint, p.proname::text, p.proretset, p.prorettype = 'void'::regtype, "
        "p.pronargs::int, p.pronargdefaults::int, a.ord::int, coalesce(a.name, ''), "
        "coalesce(format_type(a.typ, NULL), ''), coalesce(bt.oid::bigint, 0), coalesce(bt.typcategory::text, ''), "
        "coalesce(et.oid::bigint, 0), coalesce(et.typcategory::text, ''), coalesce(a.mode::text, 'i') "
        "FROM pg_catalog.pg_proc p "
        "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
        "LEFT JOIN LATERAL unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), p.proargmodes, p.proargnames) "
        "  WITH ORDINALITY AS a(typ, mode, name, ord) ON true "
        "LEFT JOIN pg_catalog.pg_type t ON t.oid = a.typ "
        "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END "
        "LEFT JOIN pg_catalog.pg_type et ON et.oid = bt.typelem AND bt.typcategory = 'A' "
        "WHERE n.nspname = 'public' AND p.prokind = 'f' AND p.prorettype <> 'trigger'::regtype "
        "AND has_function_privilege('authenticated', p.oid, 'EXECUTE') "
        "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_proc'::regclass "
        "  AND d.objid = p.oid AND d.deptype = 'e') "
        "ORDER BY p.oid, a.ord"));
    struct Pending
    {
        FunctionInfo info;
        int inputs = 0;
        int defaults = 0;
        bool usable = true;
    };
    QHash<qint64, Pending> byOid;
    QList<qint64> order;
    for (const QVariantList &row : args) {
        const qint64 oid = row.at(0).toLongLong();
        auto it = byOid.find(oid);
        if (it == byOid.end()) {
            Pending p;
            p.info.name = row.at(1).toString();
            p.info.returnsSet = truthy(row.at(2));
            p.info.returnsVoid = truthy(row.at(3));
            p.inputs = row.at(4).toInt();
            p.defaults = row.at(5).toInt();
            it = byOid.insert(oid, p);
            order.append(oid);
        }
        if (row.at(8).toString().isEmpty())
            continue; // a function without arguments
        const QString mode = row.at(13).toString();
        if (mode == QLatin1String("o") || mode == QLatin1String("t"))
            continue; // output columns
        FunctionArg arg;
        arg.name = row.at(7).toString();
        arg.type.sqlType = row.at(8).toString();
        const QString category = row.at(10).toString();
        if (category == QLatin1String("A")) {
            arg.type.isArray = true;
            arg.type.kind = ArgKind::Json; // unused for arrays
            arg.type.elementKind =
                kindOf(row.at(11).toLongLong(), row.at(12).toString(), arg.type.elementMin, arg.type.elementMax);
        } else {
            arg.type.kind = kindOf(row.at(9).toLongLong(), category, arg.type.min, arg.type.max);
        }
        // Calls name every argument, so an unnamed or variadic one cannot be given.
        if (arg.name.isEmpty() || mode == QLatin1String("v"))
            it->usable = false;
        it->info.args.append(arg);
    }
    for (qint64 oid : order) {
        Pending &p = byOid[oid];
        if (!p.usable)
            continue;
        for (int i = 0; i < p.info.args.size(); ++i)
            p.info.args[i].hasDefault = i >= p.inputs - p.defaults;
        schema.m_functions[p.info.name].append(p.info);
    }
    return schema;
}

const TableInfo *Schema::table(const QString &name) const
{
    const auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

QStringList Schema::tables() const
{
    QStringList names = m_tables.keys();
    names.sort();
    return names;
}

QList<ForeignKey> Schema::referencing(const QString &table) const
{
    QList<ForeignKey> out;
    for (const TableInfo &t : m_tables)
        for (const ForeignKey &fk : t.foreignKeys)
            if (fk.refTable == table)
                out.append(fk);
    return out;
}
