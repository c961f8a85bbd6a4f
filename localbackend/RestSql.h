#pragma once

#include "RestParse.h"
#include "Schema.h"
#include "Sql.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The SQL of a rest/v1 call: the request's select list bound to the schema's
// tables and foreign keys (embeds as lateral subqueries building their JSON in
// PostgreSQL), its filters, order and the columns a write returns. Identifiers
// come from the schema only; every value is a bound parameter.
namespace RestSql {

using RestParse::Cond;
using RestParse::SelectItem;

// ---- bound relations ---------------------------------------------------------------

struct Rel
{
    const TableInfo *table = nullptr;
    QString name;  // how filters name it (alias or table name)
    QString alias; // SQL alias of its rows (t0, t1, ...)
    QString join;  // SQL alias of its lateral join in the parent (j1, j2, ...)
    struct Out
    {
        QString key;
        const ColumnInfo *column = nullptr;
        int embed = -1;
    };
    QList<Out> outputs;
    std::vector<Rel> embeds;
    ForeignKey fk;
    bool toMany = false;
    bool inner = false;
    QList<Cond> filters;
    QString order; // an embed's own `<name>.order`
};

const ColumnInfo &columnOf(const TableInfo &table, const QString &column);
QString tableSql(const TableInfo &table);

class Builder
{
public:
    // `maxRows` caps each embedded list as it caps the read (none when 0).
    explicit Builder(const Schema &schema, qint64 maxRows = 0) : m_schema(schema), m_maxRows(maxRows) {}

    Rel bindRoot(const TableInfo &table, const QString &select);

    // Adds a filter (or an embed's order) to the root or, for a dotted key, to an
    // embedded resource; true when it filters the root rows.
    bool addFilter(Rel &root, const QString &key, const QString &value);

    // The output columns of a relation's rows, named by their keys.
    QString outputs(const Rel &rel) const;

    // The embeds of a relation as lateral subqueries along their foreign keys.
    QString laterals(const Rel &rel, Binder &b);

    // Filters and the inner embeds of a relation; row-level security adds its own.
    QString where(const Rel &rel, Binder &b);

    // " ORDER BY ..." for a relation, or nothing.
    QString orderBy(const Rel &rel, const QString &order) const;

    // The columns of the root's rows a write hands back to its reply: those the
    // select list shows, joins its embeds on or orders by, and the key. Never
    // every column: the caller may not be allowed to read them all.
    QString returned(const Rel &rel, const QString &order) const;

private:
    static QStringList tieBreaker(const TableInfo &table);

    QString nextAlias() { return QStringLiteral("t%1").arg(m_aliases++); }

    void countOutputs(qsizetype added);

    void bindOutputs(Rel &rel, const QList<SelectItem> &items);

    Rel resolveEmbed(const Rel &parent, const SelectItem &item);

    QString joinCondition(const Rel &parent, const Rel &child) const;

    QString condSql(const Cond &c, const Rel &rel, Binder &b);

    const Schema &m_schema;
    qint64 m_maxRows = 0;
    int m_aliases = 0;
    qsizetype m_outputs = 0;
};

} // namespace RestSql
