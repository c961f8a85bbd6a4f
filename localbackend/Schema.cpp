#include "Schema.h"

#include "Database.h"

#include <QRegularExpression>

const ColumnInfo *TableInfo::column(const QString &name) const
{
    for (const ColumnInfo &c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

Schema Schema::load(const Database &db)
{
    Schema schema;
    const auto objects = db.queryRaw(
        QStringLiteral("SELECT name, type, coalesce(sql, '') FROM sqlite_master WHERE type IN ('table', 'view') "
                       "AND name NOT LIKE 'sqlite_%'"));
    static const QRegularExpression tableFkRe(
        QString::fromUtf8(R"re(CONSTRAINT\s+"?(\w+)"?\s+FOREIGN\s+KEY\s*\(\s*"?(\w+)"?\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression columnFkRe(
        QString::fromUtf8(R"re((?:^|[,(])\s*"?(\w+)"?\s[^,]*?CONSTRAINT\s+"?(\w+)"?\s+REFERENCES)re"),
        QRegularExpression::CaseInsensitiveOption);
    for (const auto &object : objects) {
        TableInfo info;
        info.name = object.at(0).toString();
        info.isView = object.at(1).toString() == QLatin1String("view");
        const QString sql = object.at(2).toString();
        info.hasRowid = !info.isView && !sql.contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
        for (const auto &c : db.queryRaw(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                                        "pragma_table_info(?) ORDER BY cid"),
                                         {info.name})) {
            ColumnInfo col;
            col.name = c.at(0).toString();
            col.declaredType = c.at(1).toString();
            col.type = Values::logicalType(col.declaredType);
            col.notNull = c.at(2).toLongLong() != 0;
            col.hasDefault = !c.at(3).isNull();
            col.primaryKey = c.at(4).toLongLong() != 0;
            if (col.primaryKey)
                info.primaryKey.append(col.name);
            info.columns.append(col);
        }
        QHash<QString, QString> namedFks;
        for (auto it = tableFkRe.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            namedFks.insert(m.captured(2), m.captured(1));
        }
        for (auto it = columnFkRe.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            namedFks.insert(m.captured(1), m.captured(2));
        }
        if (!info.isView) {
            for (const auto &f :
                 db.queryRaw(QStringLiteral(
                                 "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY id, seq"),
                             {info.name})) {
                ForeignKey fk;
                fk.table = info.name;
                fk.refTable = f.at(0).toString();
                fk.column = f.at(1).toString();
                fk.refColumn = f.at(2).isNull() ? QStringLiteral("id") : f.at(2).toString();
                fk.name = namedFks.value(fk.column, info.name + QLatin1Char('_') + fk.column + QStringLiteral("_fkey"));
                info.foreignKeys.append(fk);
            }
        }
        schema.m_tables.insert(info.name, info);
    }
    return schema;
}

const TableInfo *Schema::table(const QString &name) const
{
    const auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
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
