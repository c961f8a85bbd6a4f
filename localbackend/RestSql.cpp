#include "RestSql.h"

#include "ApiError.h"

namespace RestSql {

using namespace RestParse;

namespace {

// How many columns a select list yields at most, so a request's SQL stays small.
constexpr int kMaxOutputs = 200;

[[noreturn]] void unknownColumn(const TableInfo &table, const QString &column)
{
    throw ApiError::postgres(400, QStringLiteral("42703"),
                             QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

} // namespace

const ColumnInfo &columnOf(const TableInfo &table, const QString &column)
{
    const ColumnInfo *c = table.column(column);
    if (!c)
        unknownColumn(table, column);
    return *c;
}

QString tableSql(const TableInfo &table)
{
    return QStringLiteral("public.") + ident(table.name);
}

namespace {

QString singular(const QString &name)
{
    if (name.endsWith(QLatin1String("ies")))
        return name.left(name.size() - 3) + QLatin1Char('y');
    if (name.endsWith(QLatin1String("ses")))
        return name.left(name.size() - 2);
    if (name.endsWith(QLatin1Char('s')))
        return name.left(name.size() - 1);
    return name;
}

bool isTimestamp(const ColumnInfo &c)
{
    return !c.isArray && c.sqlType.startsWith(QLatin1String("timestamp"));
}

// The value of one column as the reply shows it. Timestamps are written in one
// fixed form (UTC, six fraction digits) whatever the session's zone, so every
// reader parses them alike; everything else takes PostgreSQL's own JSON form.
QString outputExpr(const QString &alias, const ColumnInfo &c)
{
    const QString col = qualified(alias, c.name);
    if (isTimestamp(c)) {
        const QString utc =
            c.sqlType.contains(QLatin1String("with time zone")) ? col + QStringLiteral(" AT TIME ZONE 'UTC'") : col;
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"')").arg(utc);
    }
    return col;
}

// A PostgreSQL array literal of `items` (every element quoted, so commas, braces
// and quotes inside a value stay part of it).
QString arrayLiteral(const QStringList &items)
{
    QStringList quoted;
    for (QString item : items) {
        item.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        item.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// An array operand as a PostgreSQL array literal: `{a,b}` as given, or a JSON array.
QString arrayOperand(const QString &operand)
{
    if (operand.startsWith(QLatin1Char('['))) {
        const auto parsed = Values::parseJson(operand);
        if (!parsed || !parsed->isArray())
            parseError(QStringLiteral("\"failed to parse array (%1)\"").arg(operand));
        QStringList items;
        for (const QJsonValue &v : parsed->toArray()) {
            if (v.isArray() || v.isObject() || v.isNull())
                parseError(QStringLiteral("\"failed to parse array (%1)\"").arg(operand));
            items.append(v.isString() ? v.toString() : Values::jsonText(v));
        }
        return arrayLiteral(items);
    }
    if (!operand.startsWith(QLatin1Char('{')) || !operand.endsWith(QLatin1Char('}')))
        parseError(QStringLiteral("\"failed to parse array (%1)\"").arg(operand));
    return operand;
}

// Pattern matching reads text only; other types have no such operator.
bool isTextual(const ColumnInfo &c)
{
    return !c.isArray && (c.sqlType == QLatin1String("text") || c.sqlType.startsWith(QLatin1String("character")) ||
                          c.sqlType == QLatin1String("citext") || c.sqlType == QLatin1String("name"));
}

[[noreturn]] void noOperator(const Rel &rel, const ColumnInfo &column, const QString &op)
{
    throw ApiError::badRequest(QStringLiteral("42883"),
                               QStringLiteral("operator does not exist: %1 %2 unknown").arg(column.sqlType, op),
                               QStringLiteral("column %1.%2").arg(rel.table->name, column.name));
}

} // namespace

Rel Builder::bindRoot(const TableInfo &table, const QString &select)
{
    Rel rel;
    rel.table = &table;
    rel.name = table.name;
    rel.alias = nextAlias();
    bindOutputs(rel, parseSelect(select.isEmpty() ? QStringLiteral("*") : select));
    return rel;
}

bool Builder::addFilter(Rel &root, const QString &key, const QString &value)
{
    QStringList path = key.split(QLatin1Char('.'));
    QString last = path.takeLast();
    bool negateLogic = false;
    if (last == QLatin1String("or") || last == QLatin1String("and")) {
        if (!path.isEmpty() && path.last() == QLatin1String("not")) {
            path.removeLast();
            negateLogic = true;
        }
    }
    Rel *target = &root;
    for (const QString &step : path) {
        Rel *next = nullptr;
        for (Rel &e : target->embeds)
            if (e.name == step)
                next = &e;
        if (!next)
            throw ApiError::badRequest(QStringLiteral("PGRST108"),
                                       QStringLiteral("'%1' is not an embedded resource in this request").arg(step));
        target = next;
    }
    if (target != &root && last == QLatin1String("order")) {
        target->order = value;
        orderBy(*target, value); // checks it now
        return false;
    }
    if (last == QLatin1String("or") || last == QLatin1String("and")) {
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
            parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(value));
        target->filters.append(parseGroup(last == QLatin1String("or") ? Cond::Or : Cond::And, negateLogic,
                                          value.mid(1, value.size() - 2)));
        return target == &root;
    }
    requireIdentifier(last, QStringLiteral("filter (%1)").arg(key));
    target->filters.append(parseLeaf(last, value, false));
    return target == &root;
}

QString Builder::outputs(const Rel &rel) const
{
    QStringList parts;
    for (const auto &out : rel.outputs) {
        QString expr;
        if (out.column) {
            expr = outputExpr(rel.alias, *out.column);
        } else {
            const Rel &e = rel.embeds.at(out.embed);
            expr = e.toMany ? QStringLiteral("coalesce(%1.v, '[]'::json)").arg(e.join)
                            : QStringLiteral("row_to_json(%1)").arg(e.join);
        }
        parts.append(expr + QStringLiteral(" AS ") + ident(out.key));
    }
    if (parts.isEmpty())
        parts.append(QStringLiteral("NULL AS ") + ident(QStringLiteral("_")));
    return parts.join(QStringLiteral(", "));
}

QString Builder::laterals(const Rel &rel, Binder &b)
{
    QString sql;
    for (const Rel &e : rel.embeds) {
        const QString rows = QStringLiteral("SELECT ") + outputs(e) + QStringLiteral(" FROM ") + tableSql(*e.table) +
                             QStringLiteral(" AS ") + e.alias + laterals(e, b) + QStringLiteral(" WHERE ") +
                             joinCondition(rel, e) + QStringLiteral(" AND ") + where(e, b);
        if (e.toMany)
            sql += QStringLiteral(" LEFT JOIN LATERAL (SELECT json_agg(x) AS v FROM (") + rows + orderBy(e, e.order) +
                   (m_maxRows > 0 ? QStringLiteral(" LIMIT ") + QString::number(m_maxRows) : QString()) +
                   QStringLiteral(") x) AS ") + e.join + QStringLiteral(" ON true");
        else
            sql += QStringLiteral(" LEFT JOIN LATERAL (") + rows + QStringLiteral(" LIMIT 1) AS ") + e.join +
                   QStringLiteral(" ON true");
    }
    return sql;
}

QString Builder::where(const Rel &rel, Binder &b)
{
    QStringList parts;
    for (const Cond &c : rel.filters)
        parts.append(condSql(c, rel, b));
    for (const Rel &e : rel.embeds)
        if (e.inner)
            parts.append(QStringLiteral("EXISTS (SELECT 1 FROM ") + tableSql(*e.table) + QStringLiteral(" AS ") +
                         e.alias + QStringLiteral(" WHERE ") + joinCondition(rel, e) + QStringLiteral(" AND ") +
                         where(e, b) + QLatin1Char(')'));
    if (parts.isEmpty())
        return QStringLiteral("true");
    return parts.join(QStringLiteral(" AND "));
}

QString Builder::orderBy(const Rel &rel, const QString &order) const
{
    QStringList parts;
    if (!order.isEmpty()) {
        for (const QString &raw : splitTop(order, QLatin1Char(','))) {
            QStringList bits = raw.trimmed().split(QLatin1Char('.'));
            const QString column = requireIdentifier(bits.takeFirst(), QStringLiteral("order (%1)").arg(order));
            const ColumnInfo &c = columnOf(*rel.table, column);
            if (c.sqlType == QLatin1String("json"))
                throw ApiError::badRequest(QStringLiteral("42883"),
                                           QStringLiteral("could not identify an ordering operator for type json"),
                                           QStringLiteral("column %1.%2").arg(rel.table->name, c.name));
            bool desc = false;
            std::optional<bool> nullsFirst;
            for (const QString &bit : bits) {
                if (bit == QLatin1String("asc"))
                    desc = false;
                else if (bit == QLatin1String("desc"))
                    desc = true;
                else if (bit == QLatin1String("nullsfirst"))
                    nullsFirst = true;
                else if (bit == QLatin1String("nullslast"))
                    nullsFirst = false;
                else
                    parseError(QStringLiteral("\"failed to parse order (%1)\"").arg(order));
            }
            // PostgreSQL puts nulls last when ascending and first when descending.
            const bool first = nullsFirst.value_or(desc);
            parts.append(qualified(rel.alias, c.name) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
                         (first ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST")));
        }
    }
    // Pages of equal sort keys stay stable: the key decides the rest.
    for (const QString &key : tieBreaker(*rel.table))
        parts.append(qualified(rel.alias, key));
    // A view without a key and without an asked order is read in the order it yields.
    if (parts.isEmpty())
        return {};
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

QString Builder::returned(const Rel &rel, const QString &order) const
{
    QStringList columns;
    const auto add = [&columns](const QString &c) {
        if (!c.isEmpty() && !columns.contains(c))
            columns.append(c);
    };
    for (const auto &out : rel.outputs)
        if (out.column)
            add(out.column->name);
    for (const Rel &e : rel.embeds)
        add(e.toMany ? e.fk.refColumn : e.fk.column);
    if (!order.isEmpty())
        for (const QString &raw : splitTop(order, QLatin1Char(',')))
            add(columnOf(*rel.table, raw.trimmed().section(QLatin1Char('.'), 0, 0)).name);
    for (const QString &key : tieBreaker(*rel.table))
        add(key);
    if (columns.isEmpty())
        return QStringLiteral("1 AS ") + ident(QStringLiteral("_"));
    QStringList parts;
    for (const QString &c : std::as_const(columns))
        parts.append(qualified(rel.alias, c));
    return parts.join(QStringLiteral(", "));
}

QStringList Builder::tieBreaker(const TableInfo &table)
{
    if (!table.primaryKey.isEmpty())
        return table.primaryKey;
    if (const ColumnInfo *id = table.column(QStringLiteral("id")); id && !id->isArray)
        return {id->name};
    return {};
}

void Builder::countOutputs(qsizetype added)
{
    m_outputs += added;
    if (m_outputs > kMaxOutputs)
        parseError(QStringLiteral("\"failed to parse select parameter\""),
                   QStringLiteral("the select list yields more than %1 columns").arg(kMaxOutputs));
}

void Builder::bindOutputs(Rel &rel, const QList<SelectItem> &items)
{
    for (const SelectItem &item : items) {
        countOutputs(item.star ? rel.table->columns.size() : 1);
        if (item.star) {
            for (const ColumnInfo &c : rel.table->columns)
                rel.outputs.append({c.name, &c, -1});
            continue;
        }
        if (!item.embed) {
            const ColumnInfo &c = columnOf(*rel.table, item.name);
            rel.outputs.append({item.alias.isEmpty() ? item.name : item.alias, &c, -1});
            continue;
        }
        Rel child = resolveEmbed(rel, item);
        bindOutputs(child, item.children);
        rel.embeds.push_back(std::move(child));
        rel.outputs.append({item.alias.isEmpty() ? item.name : item.alias, nullptr, int(rel.embeds.size() - 1)});
    }
}

Rel Builder::resolveEmbed(const Rel &parent, const SelectItem &item)
{
    const TableInfo *target = m_schema.table(item.name);
    auto noRelationship = [&]() {
        return ApiError::badRequest(
            QStringLiteral("PGRST200"),
            QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                .arg(parent.table->name, item.name));
    };
    if (!target)
        throw noRelationship();
    struct Candidate
    {
        ForeignKey fk;
        bool toMany;
    };
    QList<Candidate> candidates;
    for (const ForeignKey &fk : parent.table->foreignKeys)
        if (fk.refTable == target->name)
            candidates.append({fk, false});
    for (const ForeignKey &fk : target->foreignKeys)
        if (fk.refTable == parent.table->name)
            candidates.append({fk, true});
    for (const QString &hint : item.hints) {
        QList<Candidate> kept;
        for (const Candidate &c : candidates)
            if (c.fk.name == hint || c.fk.column == hint)
                kept.append(c);
        candidates = kept;
    }
    if (candidates.size() > 1) {
        // An unhinted embed with several foreign keys takes the one named after the alias
        // (`location:locations` -> location_id), then the one named after the table.
        // A to-many embed takes the key named after the parent (`locations?select=plants(...)` -> location_id).
        const QString key = item.alias.isEmpty() ? item.name : item.alias;
        const QList<std::pair<QString, bool>> preferred{{key + QStringLiteral("_id"), false},
                                                        {singular(item.name) + QStringLiteral("_id"), false},
                                                        {singular(parent.table->name) + QStringLiteral("_id"), true}};
        for (const auto &[column, toMany] : preferred) {
            QList<Candidate> kept;
            for (const Candidate &c : candidates)
                if (c.toMany == toMany && c.fk.column == column)
                    kept.append(c);
            if (kept.size() == 1) {
                candidates = kept;
                break;
            }
        }
    }
    if (candidates.isEmpty())
        throw noRelationship();
    if (candidates.size() > 1)
        throw ApiError::postgres(
            300, QStringLiteral("PGRST201"),
            QStringLiteral("Could not embed because more than one relationship was found for "
                           "'%1' and '%2'")
                .arg(parent.table->name, item.name),
            {}, QStringLiteral("Try changing '%1' to one of the relationships with a hint").arg(item.name));
    Rel child;
    child.table = target;
    child.name = item.alias.isEmpty() ? item.name : item.alias;
    child.alias = nextAlias();
    child.join = QStringLiteral("j") + child.alias.mid(1);
    child.fk = candidates.first().fk;
    child.toMany = candidates.first().toMany;
    child.inner = item.inner;
    return child;
}

QString Builder::joinCondition(const Rel &parent, const Rel &child) const
{
    if (child.toMany)
        return qualified(child.alias, child.fk.column) + QStringLiteral(" = ") +
               qualified(parent.alias, child.fk.refColumn);
    return qualified(child.alias, child.fk.refColumn) + QStringLiteral(" = ") +
           qualified(parent.alias, child.fk.column);
}

QString Builder::condSql(const Cond &c, const Rel &rel, Binder &b)
{
    if (c.kind != Cond::Leaf) {
        QStringList parts;
        for (const Cond &child : c.children)
            parts.append(condSql(child, rel, b));
        const QString joined =
            parts.isEmpty() ? (c.kind == Cond::And ? QStringLiteral("true") : QStringLiteral("false"))
                            : QLatin1Char('(') +
                                  parts.join(c.kind == Cond::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                                  QLatin1Char(')');
        return c.negate ? QStringLiteral("NOT ") + joined : joined;
    }
    const ColumnInfo &column = columnOf(*rel.table, c.column);
    const QString col = qualified(rel.alias, column.name);
    // Every value is bound and cast to the column's own type, so PostgreSQL
    // parses it (and refuses what does not fit) exactly as it would store it.
    auto typed = [&](const QString &text) { return b.add(text) + QStringLiteral("::") + column.sqlType; };
    QString sql;
    static const QHash<QString, QString> comparisons{
        {QStringLiteral("eq"), QStringLiteral("=")}, {QStringLiteral("neq"), QStringLiteral("<>")},
        {QStringLiteral("gt"), QStringLiteral(">")}, {QStringLiteral("gte"), QStringLiteral(">=")},
        {QStringLiteral("lt"), QStringLiteral("<")}, {QStringLiteral("lte"), QStringLiteral("<=")}};
    if (comparisons.contains(c.op)) {
        if (column.sqlType == QLatin1String("json"))
            noOperator(rel, column, c.op);
        sql = col + QLatin1Char(' ') + comparisons.value(c.op) + QLatin1Char(' ') + typed(c.operand);
    } else if (c.op == QLatin1String("like") || c.op == QLatin1String("ilike")) {
        if (!isTextual(column))
            noOperator(rel, column, c.op);
        QString pattern = c.operand;
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        sql = col + (c.op == QLatin1String("ilike") ? QStringLiteral(" ILIKE ") : QStringLiteral(" LIKE ")) +
              b.add(pattern) + QStringLiteral("::text");
    } else if (c.op == QLatin1String("in")) {
        const QStringList values = parseList(c.operand);
        if (values.isEmpty())
            sql = QStringLiteral("false");
        else if (column.isArray) {
            QStringList each;
            for (const QString &v : values)
                each.append(typed(v));
            sql = col + QStringLiteral(" IN (") + each.join(QStringLiteral(", ")) + QLatin1Char(')');
        } else {
            sql = col + QStringLiteral(" = ANY (") + b.add(arrayLiteral(values)) + QStringLiteral("::") +
                  column.sqlType + QStringLiteral("[])");
        }
    } else if (c.op == QLatin1String("is")) {
        const QString v = c.operand.toLower();
        if (v == QLatin1String("null"))
            sql = col + QStringLiteral(" IS NULL");
        else if (v == QLatin1String("not_null"))
            sql = col + QStringLiteral(" IS NOT NULL");
        else if (v == QLatin1String("true"))
            sql = col + QStringLiteral(" IS TRUE");
        else if (v == QLatin1String("false"))
            sql = col + QStringLiteral(" IS FALSE");
        else if (v == QLatin1String("unknown"))
            sql = col + QStringLiteral(" IS UNKNOWN");
        else
            parseError(QStringLiteral("\"failed to parse filter (is.%1)\"").arg(c.operand));
    } else if (c.op == QLatin1String("cs") || c.op == QLatin1String("cd") || c.op == QLatin1String("ov")) {
        const QString op = c.op == QLatin1String("cs")   ? QStringLiteral(" @> ")
                           : c.op == QLatin1String("cd") ? QStringLiteral(" <@ ")
                                                         : QStringLiteral(" && ");
        if (column.isArray)
            sql = col + op + typed(arrayOperand(c.operand));
        else if (column.type == LogicalType::Json && c.op != QLatin1String("ov"))
            sql = col + QStringLiteral("::jsonb") + op + b.add(c.operand) + QStringLiteral("::jsonb");
        else
            throw ApiError::badRequest(
                QStringLiteral("42883"),
                QStringLiteral("operator does not exist: %1 %2 unknown").arg(column.sqlType, op.trimmed()),
                QStringLiteral("column %1.%2").arg(rel.table->name, column.name));
    }
    return c.negate ? QStringLiteral("NOT (") + sql + QLatin1Char(')') : sql;
}

} // namespace RestSql
