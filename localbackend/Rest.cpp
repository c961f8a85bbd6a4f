#include "Rest.h"

#include "ApiError.h"
#include "Sql.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Limits that keep a request's SQL small: how deep embeds and and/or groups nest,
// how many columns a select list yields, and how many values an `in` list holds.
constexpr int kMaxEmbedDepth = 4;
constexpr int kMaxLogicDepth = 8;
constexpr int kMaxOutputs = 200;
constexpr int kMaxListValues = 10000;
// A client's PATCH or DELETE changes at most this many rows at once, so that no
// request holds row locks on a large part of a table.
constexpr int kMaxAffectedRows = 5000;

bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

[[noreturn]] void parseError(const QString &message, const QString &details = {})
{
    throw ApiError::badRequest(QStringLiteral("PGRST100"), message, details);
}

QString requireIdentifier(const QString &s, const QString &context)
{
    const QString t = s.trimmed();
    if (!isIdentifier(t))
        parseError(QStringLiteral("\"failed to parse %1\"").arg(context), QStringLiteral("unexpected \"%1\"").arg(t));
    return t;
}

// Splits at `sep` outside parentheses and double quotes.
QStringList splitTop(const QString &s, QChar sep)
{
    QStringList parts;
    int depth = 0;
    bool quoted = false;
    QString current;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < s.size())
                current += s.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (depth < 0)
            parseError(QStringLiteral("unbalanced parentheses"), s);
        if (c == sep && depth == 0) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (depth != 0 || quoted)
        parseError(QStringLiteral("unbalanced parentheses or quotes"), s);
    parts.append(current);
    return parts;
}

QString unquote(const QString &s)
{
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) {
        QString out;
        for (qsizetype i = 1; i + 1 < s.size(); ++i) {
            if (s.at(i) == QLatin1Char('\\') && i + 2 < s.size())
                ++i;
            out += s.at(i);
        }
        return out;
    }
    return s;
}

// ---- select lists -----------------------------------------------------------------

struct SelectItem
{
    bool star = false;
    bool embed = false;
    QString alias;
    QString name; // column or table
    QStringList hints;
    bool inner = false;
    QList<SelectItem> children;
};

QList<SelectItem> parseSelect(const QString &text, int depth = 0)
{
    if (depth > kMaxEmbedDepth)
        parseError(QStringLiteral("\"failed to parse select parameter\""),
                   QStringLiteral("embedded resources nest more than %1 levels deep").arg(kMaxEmbedDepth));
    QList<SelectItem> items;
    for (QString part : splitTop(text, QLatin1Char(','))) {
        part = part.trimmed();
        if (part.isEmpty())
            parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
        SelectItem item;
        if (part == QLatin1String("*")) {
            item.star = true;
            items.append(item);
            continue;
        }
        const qsizetype paren = part.indexOf(QLatin1Char('('));
        QString head = paren >= 0 ? part.left(paren) : part;
        if (paren >= 0) {
            if (!part.endsWith(QLatin1Char(')')))
                parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
            item.embed = true;
            item.children = parseSelect(part.mid(paren + 1, part.size() - paren - 2), depth + 1);
        }
        const qsizetype colon = head.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.alias = requireIdentifier(head.left(colon), QStringLiteral("select parameter (%1)").arg(text));
            head = head.mid(colon + 1);
        }
        QStringList pieces = head.split(QLatin1Char('!'));
        item.name = requireIdentifier(pieces.takeFirst(), QStringLiteral("select parameter (%1)").arg(text));
        if (!pieces.isEmpty() && !item.embed)
            parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
        for (const QString &hint : pieces) {
            const QString h = requireIdentifier(hint, QStringLiteral("select parameter (%1)").arg(text));
            if (h == QLatin1String("inner"))
                item.inner = true;
            else if (h != QLatin1String("left"))
                item.hints.append(h);
        }
        items.append(item);
    }
    return items;
}

// ---- filters -----------------------------------------------------------------------

struct Cond
{
    enum Kind { Leaf, And, Or } kind = Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString operand;
    QList<Cond> children;
};

const QSet<QString> &knownOperators()
{
    static const QSet<QString> ops{QStringLiteral("eq"),   QStringLiteral("neq"),   QStringLiteral("gt"),
                                   QStringLiteral("gte"),  QStringLiteral("lt"),    QStringLiteral("lte"),
                                   QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("in"),
                                   QStringLiteral("is"),   QStringLiteral("cs"),    QStringLiteral("cd"),
                                   QStringLiteral("ov")};
    return ops;
}

Cond parseLeaf(const QString &column, QString text, bool inLogic)
{
    Cond c;
    c.column = column;
    if (text.startsWith(QLatin1String("not."))) {
        c.negate = true;
        text = text.mid(4);
    }
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    c.op = dot >= 0 ? text.left(dot) : text;
    if (!knownOperators().contains(c.op) || dot < 0)
        parseError(QStringLiteral("\"failed to parse filter (%1)\"").arg(text));
    c.operand = text.mid(dot + 1);
    if (inLogic && c.op != QLatin1String("in"))
        c.operand = unquote(c.operand);
    return c;
}

Cond parseLogicItem(const QString &raw, int depth);

Cond parseGroup(Cond::Kind kind, bool negate, const QString &inner, int depth = 0)
{
    if (depth >= kMaxLogicDepth)
        parseError(QStringLiteral("\"failed to parse logic tree\""),
                   QStringLiteral("and/or groups nest more than %1 levels deep").arg(kMaxLogicDepth));
    Cond c;
    c.kind = kind;
    c.negate = negate;
    for (const QString &part : splitTop(inner, QLatin1Char(',')))
        c.children.append(parseLogicItem(part.trimmed(), depth + 1));
    return c;
}

Cond parseLogicItem(const QString &raw, int depth)
{
    QString s = raw;
    bool negate = false;
    if (s.startsWith(QLatin1String("not.and(")) || s.startsWith(QLatin1String("not.or("))) {
        negate = true;
        s = s.mid(4);
    }
    for (const auto &[prefix, kind] :
         {std::pair{QStringLiteral("and("), Cond::And}, std::pair{QStringLiteral("or("), Cond::Or}}) {
        if (s.startsWith(prefix)) {
            if (!s.endsWith(QLatin1Char(')')))
                parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(raw));
            return parseGroup(kind, negate, s.mid(prefix.size(), s.size() - prefix.size() - 1), depth);
        }
    }
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(raw));
    return parseLeaf(requireIdentifier(s.left(dot), QStringLiteral("logic tree (%1)").arg(raw)), s.mid(dot + 1), true);
}

QStringList parseList(const QString &operand)
{
    if (!operand.startsWith(QLatin1Char('(')) || !operand.endsWith(QLatin1Char(')')))
        parseError(QStringLiteral("\"failed to parse filter (in.%1)\"").arg(operand));
    const QString inner = operand.mid(1, operand.size() - 2);
    QStringList out;
    if (inner.trimmed().isEmpty())
        return out;
    for (const QString &v : splitTop(inner, QLatin1Char(',')))
        out.append(unquote(v.trimmed()));
    if (out.size() > kMaxListValues)
        parseError(QStringLiteral("\"failed to parse filter (in)\""),
                   QStringLiteral("a list holds more than %1 values").arg(kMaxListValues));
    return out;
}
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

[[noreturn]] void unknownColumn(const TableInfo &table, const QString &column)
{
    throw ApiError::postgres(400, QStringLiteral("42703"),
                             QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

const ColumnInfo &columnOf(const TableInfo &table, const QString &column)
{
    const ColumnInfo *c = table.column(column);
    if (!c)
        unknownColumn(table, column);
    return *c;
}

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

QString tableSql(const TableInfo &table)
{
    return QStringLiteral("public.") + ident(table.name);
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

class Builder
{
public:
    explicit Builder(const Schema &schema) : m_schema(schema) {}

    Rel bindRoot(const TableInfo &table, const QString &select)
    {
        Rel rel;
        rel.table = &table;
        rel.name = table.name;
        rel.alias = nextAlias();
        bindOutputs(rel, parseSelect(select.isEmpty() ? QStringLiteral("*") : select));
        return rel;
    }

    // Adds a filter (or an embed's order) to the root or, for a dotted key, to an
    // embedded resource; true when it filters the root rows.
    bool addFilter(Rel &root, const QString &key, const QString &value)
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
                throw ApiError::badRequest(
                    QStringLiteral("PGRST108"),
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

    // The output columns of a relation's rows, named by their keys.
    QString outputs(const Rel &rel) const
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

    // The embeds of a relation as lateral subqueries along their foreign keys.
    QString laterals(const Rel &rel, Binder &b)
    {
        QString sql;
        for (const Rel &e : rel.embeds) {
            const QString rows = QStringLiteral("SELECT ") + outputs(e) + QStringLiteral(" FROM ") +
                                 tableSql(*e.table) + QStringLiteral(" AS ") + e.alias + laterals(e, b) +
                                 QStringLiteral(" WHERE ") + joinCondition(rel, e) + QStringLiteral(" AND ") +
                                 where(e, b);
            if (e.toMany)
                sql += QStringLiteral(" LEFT JOIN LATERAL (SELECT json_agg(x) AS v FROM (") + rows +
                       orderBy(e, e.order) + QStringLiteral(") x) AS ") + e.join + QStringLiteral(" ON true");
            else
                sql += QStringLiteral(" LEFT JOIN LATERAL (") + rows + QStringLiteral(" LIMIT 1) AS ") + e.join +
                       QStringLiteral(" ON true");
        }
        return sql;
    }

    // Filters and the inner embeds of a relation; row-level security adds its own.
    QString where(const Rel &rel, Binder &b)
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

    // " ORDER BY ..." for a relation, or nothing.
    QString orderBy(const Rel &rel, const QString &order) const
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

    // The columns of the root's rows a write hands back to its reply: those the
    // select list shows, joins its embeds on or orders by, and the key. Never
    // every column: the caller may not be allowed to read them all.
    QString returned(const Rel &rel, const QString &order) const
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

private:
    static QStringList tieBreaker(const TableInfo &table)
    {
        if (!table.primaryKey.isEmpty())
            return table.primaryKey;
        if (const ColumnInfo *id = table.column(QStringLiteral("id")); id && !id->isArray)
            return {id->name};
        return {};
    }

    QString nextAlias() { return QStringLiteral("t%1").arg(m_aliases++); }

    void countOutputs(qsizetype added)
    {
        m_outputs += added;
        if (m_outputs > kMaxOutputs)
            parseError(QStringLiteral("\"failed to parse select parameter\""),
                       QStringLiteral("the select list yields more than %1 columns").arg(kMaxOutputs));
    }

    void bindOutputs(Rel &rel, const QList<SelectItem> &items)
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

    Rel resolveEmbed(const Rel &parent, const SelectItem &item)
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
            const QList<std::pair<QString, bool>> preferred{
                {key + QStringLiteral("_id"), false},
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

    QString joinCondition(const Rel &parent, const Rel &child) const
    {
        if (child.toMany)
            return qualified(child.alias, child.fk.column) + QStringLiteral(" = ") +
                   qualified(parent.alias, child.fk.refColumn);
        return qualified(child.alias, child.fk.refColumn) + QStringLiteral(" = ") +
               qualified(parent.alias, child.fk.column);
    }

    QString condSql(const Cond &c, const Rel &rel, Binder &b)
    {
        if (c.kind != Cond::Leaf) {
            QStringList parts;
            for (const Cond &child : c.children)
                parts.append(condSql(child, rel, b));
            const QString joined =
                parts.isEmpty()
                    ? (c.kind == Cond::And ? QStringLiteral("true") : QStringLiteral("false"))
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

    const Schema &m_schema;
    int m_aliases = 0;
    qsizetype m_outputs = 0;
};

// ---- request helpers ------------------------------------------------------------------

struct Prefer
{
    bool representation = false;
    bool countExact = false;
    QString resolution;
};

Prefer parsePrefer(const QString &header)
{
    Prefer p;
    for (QString token : header.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        token = token.trimmed();
        if (token == QLatin1String("return=representation"))
            p.representation = true;
        else if (token.startsWith(QLatin1String("count=")))
            p.countExact = true;
        else if (token.startsWith(QLatin1String("resolution=")))
            p.resolution = token.mid(11);
    }
    return p;
}

const QSet<QString> &reservedKeys()
{
    static const QSet<QString> keys{QStringLiteral("select"), QStringLiteral("order"),       QStringLiteral("limit"),
                                    QStringLiteral("offset"), QStringLiteral("on_conflict"), QStringLiteral("columns")};
    return keys;
}

std::optional<qint64> nonNegative(const HttpRequest &request, const QString &key)
{
    if (!request.hasQuery(key))
        return std::nullopt;
    bool ok = false;
    const qint64 v = request.queryValue(key).toLongLong(&ok);
    if (!ok || v < 0)
        parseError(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(key, request.queryValue(key)));
    return v;
}

QList<QJsonObject> bodyRows(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                                   error.errorString());
    QList<QJsonObject> rows;
    if (doc.isObject()) {
        rows.append(doc.object());
    } else {
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
            rows.append(v.toObject());
        }
    }
    return rows;
}

QString jsonBytes(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
QString jsonBytes(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// One cell of a statement's single row as the server's text of it (the JSON the
// statement built), passed on without decoding.
QByteArray cellText(const QList<QByteArrayList> &rows, int column)
{
    return rows.isEmpty() ? QByteArray() : rows.first().value(column);
}

qint64 cellNumber(const QList<QByteArrayList> &rows, int column)
{
    return rows.isEmpty() ? 0 : rows.first().value(column).toLongLong();
}

} // namespace

Rest::Rest(Database &db, const Schema &schema, const Caller &caller) : m_db(db), m_schema(schema), m_caller(caller) {}

HttpResponse Rest::handle(const HttpRequest &request, const QString &tableName)
{
    const TableInfo *table = isIdentifier(tableName) ? m_schema.table(tableName) : nullptr;
    if (!table)
        throw ApiError::postgres(
            404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));

    Builder builder(m_schema);
    const Prefer prefer = parsePrefer(request.header(QStringLiteral("prefer")));
    const QString method = request.method;
    const bool wantsObject =
        request.header(QStringLiteral("accept")).contains(QLatin1String("application/vnd.pgrst.object+json"));

    Rel root = builder.bindRoot(*table, request.queryValue(QStringLiteral("select")));
    bool hasRootFilters = false;
    QString embeddedFilter;
    int rootFilters = 0;
    QString idList;
    for (const auto &[key, value] : request.query) {
        if (reservedKeys().contains(key))
            continue;
        if (builder.addFilter(root, key, value)) {
            hasRootFilters = true;
            ++rootFilters;
            if (key == QLatin1String("id") && value.startsWith(QLatin1String("in.")))
                idList = value.mid(3);
        } else if (embeddedFilter.isEmpty()) {
            embeddedFilter = key;
        }
    }
    // The rows a write names by id alone (a plain `id=in.(...)`), counted once
    // each: such a write changes every one of them or none.
    std::optional<qsizetype> namedRows;
    if (rootFilters == 1 && !idList.isEmpty()) {
        QSet<QString> ids;
        for (const QString &v : parseList(idList)) {
            const QUuid uuid = QUuid::fromString(v);
            ids.insert(uuid.isNull() ? v : uuid.toString(QUuid::WithoutBraces));
        }
        namedRows = ids.size();
    }
    const auto limit = nonNegative(request, QStringLiteral("limit"));
    const auto offset = nonNegative(request, QStringLiteral("offset"));
    const QString rootOrder = builder.orderBy(root, request.queryValue(QStringLiteral("order")));

    // The rows of `from` (the table, or the rows a write returned) as one JSON
    // array built by PostgreSQL, with the number of rows beside it: a subquery
    // `pgrst_page` of the columns n and body.
    auto page = [&](const QString &from, const QString &condition, bool paged, Binder &b) {
        QString sql = QStringLiteral("SELECT ") + builder.outputs(root) + QStringLiteral(" FROM ") + from +
                      QStringLiteral(" AS ") + root.alias + builder.laterals(root, b);
        if (!condition.isEmpty())
            sql += QStringLiteral(" WHERE ") + condition;
        sql += rootOrder;
        if (paged && limit)
            sql += QStringLiteral(" LIMIT ") + b.add(*limit) + QStringLiteral("::bigint");
        if (paged && offset)
            sql += QStringLiteral(" OFFSET ") + b.add(*offset) + QStringLiteral("::bigint");
        return QStringLiteral("(SELECT count(*) AS n, coalesce(json_agg(s), '[]'::json)::text AS body FROM (") + sql +
               QStringLiteral(") s) AS pgrst_page");
    };
    auto reply = [&](HttpResponse &response, qint64 rows, const QByteArray &body) {
        if (!wantsObject) {
            response.body = body;
            return;
        }
        if (rows != 1)
            throw ApiError::postgres(406, QStringLiteral("PGRST116"),
                                     QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                     QStringLiteral("The result contains %1 rows").arg(rows));
        const auto parsed = Values::parseJson(QString::fromUtf8(body));
        response.body = parsed && parsed->isArray()
                            ? QJsonDocument(parsed->toArray().at(0).toObject()).toJson(QJsonDocument::Compact)
                            : QByteArray("{}");
    };

    if (method == QLatin1String("GET") || method == QLatin1String("HEAD")) {
        const bool head = method == QLatin1String("HEAD");
        HttpResponse response;
        Binder b;
        const QString filter = builder.where(root, b);
        const qint64 first = offset.value_or(0);
        auto contentRange = [&](qint64 shown, std::optional<qint64> total) {
            const QByteArray range =
                shown > 0 ? QByteArray::number(first) + '-' + QByteArray::number(first + shown - 1) : QByteArray("*");
            response.headers.append(
                {"Content-Range", range + '/' + (total ? QByteArray::number(*total) : QByteArray("*"))});
        };
        const QString count = QStringLiteral("(SELECT count(*) FROM ") + tableSql(*table) + QStringLiteral(" AS ") +
                              root.alias + QStringLiteral(" WHERE ") + filter + QLatin1Char(')');
        if (head) {
            const qint64 total = cellNumber(m_db.queryBytes(QStringLiteral("SELECT ") + count, b.params()), 0);
            contentRange(qMax<qint64>(0, qMin(total - first, limit.value_or(total))), total);
            return response;
        }
        // One statement: the page as JSON, its row count and, when asked, the total.
        const QString sql = QStringLiteral("SELECT pgrst_page.n, pgrst_page.body") +
                            (prefer.countExact ? QStringLiteral(", ") + count : QString()) + QStringLiteral(" FROM ") +
                            page(tableSql(*table), filter, true, b);
        const auto rows = m_db.queryBytes(sql, b.params());
        const qint64 shown = cellNumber(rows, 0);
        reply(response, shown, cellText(rows, 1));
        contentRange(shown, prefer.countExact ? std::optional<qint64>(cellNumber(rows, 2)) : std::nullopt);
        return response;
    }

    if (table->isView)
        throw ApiError::postgres(405, QStringLiteral("42809"),
                                 QStringLiteral("cannot change rows of the view \"%1\"").arg(table->name));
    auto checkColumns = [&](const QJsonObject &row) {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            if (!table->hasColumn(it.key()))
                throw ApiError::badRequest(QStringLiteral("PGRST204"),
                                           QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                               .arg(it.key(), table->name));
    };
    // A write's statement returns its rows as `pgrst_w`; the reply shows them
    // through the request's select list, embeds included: columns n, body and `extraColumns`.
    auto written = [&](const QString &write, const QString &extraCtes, const QString &extraColumns, Binder &b) {
        return QStringLiteral("WITH ") + extraCtes + QStringLiteral("pgrst_w AS (") + write +
               QStringLiteral(" RETURNING ") + builder.returned(root, request.queryValue(QStringLiteral("order"))) +
               QStringLiteral(") SELECT pgrst_page.n, pgrst_page.body") + extraColumns + QStringLiteral(" FROM ") +
               page(QStringLiteral("pgrst_w"), {}, false, b);
    };

    if (method == QLatin1String("POST")) {
        const bool upsert = prefer.resolution == QLatin1String("merge-duplicates") ||
                            prefer.resolution == QLatin1String("ignore-duplicates");
        QStringList conflictColumns;
        if (upsert) {
            const QString onConflict = request.queryValue(QStringLiteral("on_conflict"));
            for (const QString &c : onConflict.isEmpty() ? table->primaryKey : onConflict.split(QLatin1Char(',')))
                conflictColumns.append(columnOf(*table, requireIdentifier(c, QStringLiteral("on_conflict"))).name);
            if (conflictColumns.isEmpty())
                parseError(QStringLiteral("\"failed to parse on_conflict\""),
                           QStringLiteral("the table has no primary key"));
        }
        const QList<QJsonObject> rows = bodyRows(request.body);
        // Rows with the same keys go in one statement; a row leaving a column out
        // gets the column's default, as it would alone.
        QList<QStringList> shapes;
        QList<QJsonArray> groups;
        for (const QJsonObject &row : rows) {
            checkColumns(row);
            const QStringList keys = row.keys();
            const qsizetype at = shapes.indexOf(keys);
            if (at < 0) {
                shapes.append(keys);
                groups.append(QJsonArray{row});
            } else {
                groups[at].append(row);
            }
        }
        QJsonArray representation;
        QByteArray singleBody;
        qint64 total = 0;
        for (qsizetype g = 0; g < shapes.size(); ++g) {
            const QStringList &keys = shapes.at(g);
            QStringList cols;
            for (const QString &k : keys)
                cols.append(ident(k));
            Binder b;
            QString insert = QStringLiteral("INSERT INTO ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias;
            // Rows of defaults only take PostgreSQL's own form, once per row.
            if (keys.isEmpty())
                insert += QStringLiteral(" DEFAULT VALUES");
            else
                insert += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                          cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM jsonb_populate_recordset(NULL::") +
                          tableSql(*table) + QStringLiteral(", ") + b.add(jsonBytes(groups.at(g))) +
                          QStringLiteral("::jsonb)");
            if (upsert) {
                QStringList conflict;
                for (const QString &c : conflictColumns)
                    conflict.append(ident(c));
                QStringList sets;
                for (const QString &k : keys)
                    if (!conflictColumns.contains(k))
                        sets.append(ident(k) + QStringLiteral(" = EXCLUDED.") + ident(k));
                insert += QStringLiteral(" ON CONFLICT (") + conflict.join(QStringLiteral(", ")) +
                          QStringLiteral(") DO ") +
                          (prefer.resolution == QLatin1String("ignore-duplicates") || sets.isEmpty()
                               ? QStringLiteral("NOTHING")
                               : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
            }
            const int repeat = keys.isEmpty() ? int(groups.at(g).size()) : 1;
            for (int r = 0; r < repeat; ++r) {
                if (!prefer.representation) {
                    total += m_db.exec(insert, b.params());
                    continue;
                }
                Binder rb = b;
                const auto result = m_db.queryBytes(written(insert, {}, {}, rb), rb.params());
                total += cellNumber(result, 0);
                const QByteArray body = cellText(result, 1);
                if (shapes.size() == 1 && repeat == 1) {
                    singleBody = body;
                } else if (const auto parsed = Values::parseJson(QString::fromUtf8(body));
                           parsed && parsed->isArray()) {
                    for (const QJsonValue &v : parsed->toArray())
                        representation.append(v);
                }
            }
        }
        HttpResponse response;
        response.status = 201;
        if (prefer.representation)
            reply(response, total, singleBody.isNull() ? jsonBytes(representation).toUtf8() : singleBody);
        return response;
    }

    if (method == QLatin1String("PATCH") || method == QLatin1String("DELETE")) {
        const bool patch = method == QLatin1String("PATCH");
        // A filter on an embedded resource only narrows what is shown of that
        // resource, never which rows change: it would read as a narrowing filter
        // while the write reaches every row.
        if (!embeddedFilter.isEmpty())
            throw ApiError::badRequest(QStringLiteral("PGRST100"),
                                       QStringLiteral("\"failed to parse filter (%1)\"").arg(embeddedFilter),
                                       QStringLiteral("%1 filters only the table's own columns")
                                           .arg(patch ? QStringLiteral("UPDATE") : QStringLiteral("DELETE")));
        if (!hasRootFilters)
            throw ApiError::badRequest(QStringLiteral("21000"),
                                       QStringLiteral("%1 requires a WHERE clause")
                                           .arg(patch ? QStringLiteral("UPDATE") : QStringLiteral("DELETE")));
        Binder b;
        const QString filter = builder.where(root, b);
        QString write;
        if (patch) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            const QJsonObject body = doc.object();
            checkColumns(body);
            QStringList sets;
            for (auto it = body.constBegin(); it != body.constEnd(); ++it)
                sets.append(ident(it.key()) + QStringLiteral(" = pgrst_b.") + ident(it.key()));
            if (sets.isEmpty()) {
                // Nothing to change: answer with the rows as they are.
                HttpResponse response;
                response.status = prefer.representation ? 200 : 204;
                if (prefer.representation) {
                    const auto rows = m_db.queryBytes(QStringLiteral("SELECT pgrst_page.n, pgrst_page.body FROM ") +
                                                          page(tableSql(*table), filter, false, b),
                                                      b.params());
                    reply(response, cellNumber(rows, 0), cellText(rows, 1));
                }
                return response;
            }
            write = QStringLiteral("UPDATE ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias +
                    QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                    QStringLiteral(" FROM jsonb_populate_record(NULL::") + tableSql(*table) + QStringLiteral(", ") +
                    b.add(jsonBytes(body)) + QStringLiteral("::jsonb) AS pgrst_b WHERE ") + filter;
        } else {
            write = QStringLiteral("DELETE FROM ") + tableSql(*table) + QStringLiteral(" AS ") + root.alias +
                    QStringLiteral(" WHERE ") + filter;
        }
        // The rows the caller sees under the same filters, counted in the same
        // statement (before the write): rows seen but not changed are refused
        // rather than skipped as if the write had worked.
        const QString seen = QStringLiteral("pgrst_seen AS (SELECT count(*) AS n FROM ") + tableSql(*table) +
                             QStringLiteral(" AS ") + root.alias + QStringLiteral(" WHERE ") + filter +
                             QStringLiteral("), ");
        QString sql;
        if (prefer.representation)
            sql = written(write, seen, QStringLiteral(", (SELECT n FROM pgrst_seen)"), b);
        else
            sql = QStringLiteral("WITH ") + seen + QStringLiteral("pgrst_w AS (") + write +
                  QStringLiteral(" RETURNING 1) ") +
                  QStringLiteral("SELECT (SELECT count(*) FROM pgrst_w), NULL::text, (SELECT n FROM pgrst_seen)");
        const auto result = m_db.queryBytes(sql, b.params());
        const qint64 changed = cellNumber(result, 0);
        if (changed > kMaxAffectedRows)
            throw ApiError::badRequest(
                QStringLiteral("PGRST124"),
                QStringLiteral("The request would change %1 rows; at most %2 may be changed at once")
                    .arg(changed)
                    .arg(kMaxAffectedRows),
                QStringLiteral("Narrow the filters."));
        if (cellNumber(result, 2) > changed)
            throw ApiError::forbidden(QStringLiteral("permission denied for table %1").arg(table->name));
        // A bulk change the caller cannot make whole is not made at all (the
        // request's transaction rolls back), rather than made for the rows it can.
        if (patch && namedRows && changed != *namedRows)
            throw ApiError::postgres(404, QStringLiteral("PGRST116"),
                                     QStringLiteral("%1 of the %2 rows named could not be changed, so none was")
                                         .arg(*namedRows - changed)
                                         .arg(*namedRows));
        HttpResponse response;
        response.status = prefer.representation ? 200 : 204;
        if (prefer.representation)
            reply(response, changed, cellText(result, 1));
        return response;
    }
    throw ApiError::postgres(405, QStringLiteral("PGRST117"),
                             QStringLiteral("Unsupported HTTP method: %1").arg(method));
}
