#include "Rest.h"

#include "ApiError.h"
#include "Policies.h"
#include "References.h"
#include "RowSecurity.h"
#include "Sql.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <vector>

namespace {

// Limits that keep a request's SQL small: how deep embeds and and/or groups nest,
// how many columns a select list yields, and how many values an `in` list holds.
constexpr int kMaxEmbedDepth = 4;
constexpr int kMaxLogicDepth = 8;
constexpr int kMaxOutputs = 200;
constexpr int kMaxListValues = 10000;
// A client's PATCH or DELETE changes at most this many rows at once, so that no
// request holds the write lock for long.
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
                                   QStringLiteral("is"),   QStringLiteral("cs"),    QStringLiteral("cd")};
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

QJsonArray parseArrayOperand(const QString &operand, LogicalType elementType)
{
    if (operand.startsWith(QLatin1Char('['))) {
        const auto parsed = Values::parseJson(operand);
        if (!parsed || !parsed->isArray())
            parseError(QStringLiteral("\"failed to parse array (%1)\"").arg(operand));
        return parsed->toArray();
    }
    if (!operand.startsWith(QLatin1Char('{')) || !operand.endsWith(QLatin1Char('}')))
        parseError(QStringLiteral("\"failed to parse array (%1)\"").arg(operand));
    QJsonArray out;
    const QString inner = operand.mid(1, operand.size() - 2);
    if (inner.trimmed().isEmpty())
        return out;
    for (const QString &v : splitTop(inner, QLatin1Char(','))) {
        const QString item = unquote(v.trimmed());
        if (elementType == LogicalType::Integer || elementType == LogicalType::Real)
            out.append(item.toDouble());
        else
            out.append(item);
    }
    return out;
}

// ---- bound relations ---------------------------------------------------------------

struct Rel
{
    const TableInfo *table = nullptr;
    const TablePolicy *policy = nullptr;
    QString name;  // how filters name it (alias or table name)
    QString alias; // SQL alias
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

class Builder
{
public:
    Builder(const Schema &schema, const RowSecurity &rls) : m_schema(schema), m_rls(rls) {}

    Rel bindRoot(const TableInfo &table, const TablePolicy &policy, const QString &select)
    {
        Rel rel;
        rel.table = &table;
        rel.policy = &policy;
        rel.name = table.name;
        rel.alias = nextAlias();
        bindOutputs(rel, parseSelect(select.isEmpty() ? QStringLiteral("*") : select));
        return rel;
    }

    // Adds a filter to the root or, for a dotted key, to an embedded resource;
    // true when it filters the root rows.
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

    QString selectList(const Rel &rel, Binder &b)
    {
        QStringList parts;
        for (const auto &out : rel.outputs) {
            if (out.column)
                parts.append(qualified(rel.alias, out.column->name));
            else
                parts.append(QLatin1Char('(') + embedQuery(rel, rel.embeds.at(out.embed), b) + QLatin1Char(')'));
        }
        if (parts.isEmpty())
            parts.append(QStringLiteral("NULL"));
        return parts.join(QStringLiteral(", "));
    }

    // Row-level security, filters and the inner embeds of a relation.
    QString where(const Rel &rel, Verb verb, Binder &b)
    {
        QStringList parts;
        parts.append(m_rls.predicate(*rel.policy, verb, rel.alias, b));
        for (const Cond &c : rel.filters)
            parts.append(condSql(c, rel, b));
        for (const Rel &e : rel.embeds)
            if (e.inner)
                parts.append(QStringLiteral("EXISTS (SELECT 1 FROM ") + ident(e.table->name) + QStringLiteral(" AS ") +
                             e.alias + QStringLiteral(" WHERE ") + joinCondition(rel, e) + QStringLiteral(" AND ") +
                             where(e, Verb::Read, b) + QLatin1Char(')'));
        return parts.join(QStringLiteral(" AND "));
    }

    QString orderBy(const Rel &rel, const QString &order)
    {
        QStringList parts;
        if (!order.isEmpty()) {
            for (const QString &raw : splitTop(order, QLatin1Char(','))) {
                QStringList bits = raw.trimmed().split(QLatin1Char('.'));
                const QString column = requireIdentifier(bits.takeFirst(), QStringLiteral("order (%1)").arg(order));
                columnOf(*rel.table, column);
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
                parts.append(qualified(rel.alias, column) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
                             (first ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST")));
            }
        }
        parts.append(tieBreaker(rel));
        return parts.join(QStringLiteral(", "));
    }

    QString tieBreaker(const Rel &rel) const
    {
        if (rel.table->hasRowid)
            return rel.alias + QStringLiteral(".rowid");
        QStringList parts;
        for (const ColumnInfo &c : rel.table->columns)
            parts.append(qualified(rel.alias, c.name) + QStringLiteral(" ASC NULLS LAST"));
        return parts.join(QStringLiteral(", "));
    }

    QJsonObject rowObject(const Rel &rel, const QVariantList &row) const
    {
        QJsonObject obj;
        for (int i = 0; i < rel.outputs.size(); ++i) {
            const auto &out = rel.outputs.at(i);
            const QVariant v = row.value(i);
            if (out.column) {
                obj.insert(out.key, Values::toJson(out.column->type, v));
            } else {
                const Rel &e = rel.embeds.at(out.embed);
                if (v.isNull()) {
                    obj.insert(out.key, e.toMany ? QJsonValue(QJsonArray()) : QJsonValue::Null);
                } else {
                    const auto parsed = Values::parseJson(v.toString());
                    obj.insert(out.key, parsed.value_or(QJsonValue::Null));
                }
            }
        }
        return obj;
    }

private:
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
        const TablePolicy *policy = Policies::find(item.name);
        auto noRelationship = [&]() {
            return ApiError::badRequest(
                QStringLiteral("PGRST200"),
                QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                    .arg(parent.table->name, item.name));
        };
        if (!target || !policy)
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
        child.policy = policy;
        child.name = item.alias.isEmpty() ? item.name : item.alias;
        child.alias = nextAlias();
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

    QString jsonValue(const Rel &rel, const Rel::Out &out, Binder &b)
    {
        if (!out.column)
            return QStringLiteral("json((") + embedQuery(rel, rel.embeds.at(out.embed), b) + QStringLiteral("))");
        const QString c = qualified(rel.alias, out.column->name);
        switch (out.column->type) {
        case LogicalType::Boolean:
            return QStringLiteral("json(CASE WHEN %1 IS NULL THEN 'null' WHEN %1 THEN 'true' ELSE 'false' END)").arg(c);
        case LogicalType::Json:
            return QStringLiteral("json(%1)").arg(c);
        case LogicalType::Timestamp:
            return QStringLiteral("tl_ts(%1)").arg(c);
        case LogicalType::Date:
            return QStringLiteral("substr(%1, 1, 10)").arg(c);
        default:
            return c;
        }
    }

    QString jsonObject(const Rel &rel, Binder &b)
    {
        // SQLite limits a function to 127 arguments: wide rows are built in chunks.
        QStringList pairs;
        for (const auto &out : rel.outputs)
            pairs.append(QLatin1Char('\'') + out.key + QStringLiteral("', ") + jsonValue(rel, out, b));
        QString expr = QStringLiteral("json_object(") + pairs.mid(0, 60).join(QStringLiteral(", ")) + QLatin1Char(')');
        for (qsizetype start = 60; start < pairs.size(); start += 60) {
            QStringList inserts;
            for (qsizetype i = start; i < qMin(pairs.size(), start + 60); ++i) {
                const auto &out = rel.outputs.at(i);
                inserts.append(QStringLiteral("'$.") + out.key + QStringLiteral("', ") +
                               pairs.at(i).mid(out.key.size() + 4));
            }
            expr = QStringLiteral("json_insert(") + expr + QStringLiteral(", ") + inserts.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
        }
        return expr;
    }

    QString embedQuery(const Rel &parent, const Rel &child, Binder &b)
    {
        const QString from = QStringLiteral(" FROM ") + ident(child.table->name) + QStringLiteral(" AS ") +
                             child.alias + QStringLiteral(" WHERE ") + joinCondition(parent, child) +
                             QStringLiteral(" AND ") + where(child, Verb::Read, b);
        if (!child.toMany)
            return QStringLiteral("SELECT ") + jsonObject(child, b) + from + QStringLiteral(" LIMIT 1");
        return QStringLiteral("SELECT json_group_array(json(x)) FROM (SELECT ") + jsonObject(child, b) +
               QStringLiteral(" AS x") + from + QStringLiteral(" ORDER BY ") + tieBreaker(child) + QLatin1Char(')');
    }

    QString condSql(const Cond &c, const Rel &rel, Binder &b)
    {
        if (c.kind != Cond::Leaf) {
            QStringList parts;
            for (const Cond &child : c.children)
                parts.append(condSql(child, rel, b));
            const QString joined = parts.isEmpty() ? (c.kind == Cond::And ? QStringLiteral("1") : QStringLiteral("0"))
                                                   : QLatin1Char('(') +
                                                         parts.join(c.kind == Cond::And ? QStringLiteral(" AND ")
                                                                                        : QStringLiteral(" OR ")) +
                                                         QLatin1Char(')');
            return c.negate ? QStringLiteral("NOT ") + joined : joined;
        }
        const ColumnInfo &column = columnOf(*rel.table, c.column);
        const QString col = qualified(rel.alias, column.name);
        const bool pattern = c.op == QLatin1String("like") || c.op == QLatin1String("ilike");
        const bool containment = c.op == QLatin1String("cs") || c.op == QLatin1String("cd");
        if ((pattern && column.type != LogicalType::Text) || (containment && column.type != LogicalType::Json))
            throw ApiError::badRequest(QStringLiteral("42883"),
                                       QStringLiteral("operator does not exist: %1 %2 %3")
                                           .arg(column.declaredType.toLower(), c.op, QStringLiteral("unknown")),
                                       QStringLiteral("column %1.%2").arg(rel.table->name, column.name));
        QString sql;
        static const QHash<QString, QString> comparisons{
            {QStringLiteral("eq"), QStringLiteral("=")}, {QStringLiteral("neq"), QStringLiteral("<>")},
            {QStringLiteral("gt"), QStringLiteral(">")}, {QStringLiteral("gte"), QStringLiteral(">=")},
            {QStringLiteral("lt"), QStringLiteral("<")}, {QStringLiteral("lte"), QStringLiteral("<=")}};
        if (comparisons.contains(c.op)) {
            sql = col + QLatin1Char(' ') + comparisons.value(c.op) + QLatin1Char(' ') +
                  b.add(Values::fromText(column.type, c.operand, column.name));
        } else if (c.op == QLatin1String("like") || c.op == QLatin1String("ilike")) {
            QString pattern = c.operand;
            pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
            sql = QStringLiteral("tl_like(%1, %2, %3)")
                      .arg(col, b.add(pattern),
                           c.op == QLatin1String("ilike") ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (c.op == QLatin1String("in")) {
            QVariantList values;
            for (const QString &v : parseList(c.operand))
                values.append(Values::fromText(column.type, v, column.name));
            sql = values.isEmpty() ? QStringLiteral("0") : col + QStringLiteral(" IN ") + b.list(values);
        } else if (c.op == QLatin1String("is")) {
            const QString v = c.operand.toLower();
            if (v == QLatin1String("null") || v == QLatin1String("unknown"))
                sql = col + QStringLiteral(" IS NULL");
            else if (v == QLatin1String("true"))
                sql = col + QStringLiteral(" = 1");
            else if (v == QLatin1String("false"))
                sql = col + QStringLiteral(" = 0");
            else
                parseError(QStringLiteral("\"failed to parse filter (is.%1)\"").arg(c.operand));
        } else if (c.op == QLatin1String("cs") || c.op == QLatin1String("cd")) {
            const LogicalType element = column.declaredType.toUpper().startsWith(QLatin1String("INT"))
                                            ? LogicalType::Integer
                                            : LogicalType::Text;
            const QString given = b.add(Values::jsonText(parseArrayOperand(c.operand, element)));
            if (c.op == QLatin1String("cs"))
                sql =
                    QStringLiteral("(%1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM json_each(%2) v WHERE v.value NOT IN "
                                   "(SELECT w.value FROM json_each(%1) w)))")
                        .arg(col, given);
            else
                sql =
                    QStringLiteral("(%1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM json_each(%1) w WHERE w.value NOT IN "
                                   "(SELECT v.value FROM json_each(%2) v)))")
                        .arg(col, given);
        }
        return c.negate ? QStringLiteral("NOT (") + sql + QLatin1Char(')') : sql;
    }

    const Schema &m_schema;
    const RowSecurity &m_rls;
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

QByteArray toJsonBytes(const QJsonArray &rows)
{
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QString rowidList(const QList<qint64> &rowids, Binder &b)
{
    QVariantList values;
    for (qint64 id : rowids)
        values.append(id);
    return values.isEmpty() ? QStringLiteral("(NULL)") : b.list(values);
}

} // namespace

Rest::Rest(Database &db, const Schema &schema, const Caller &caller) : m_db(db), m_schema(schema), m_caller(caller) {}

HttpResponse Rest::handle(const HttpRequest &request, const QString &tableName)
{
    const TableInfo *table = m_schema.table(tableName);
    const TablePolicy *policy = Policies::find(tableName);
    if (!table || !policy || !isIdentifier(tableName))
        throw ApiError::postgres(
            404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));

    RowSecurity rls(m_db, m_schema, m_caller.userId);
    Builder builder(m_schema, rls);
    const Prefer prefer = parsePrefer(request.header(QStringLiteral("prefer")));
    const QString method = request.method;
    const bool wantsObject =
        request.header(QStringLiteral("accept")).contains(QLatin1String("application/vnd.pgrst.object+json"));

    Rel root = builder.bindRoot(*table, *policy, request.queryValue(QStringLiteral("select")));
    bool hasRootFilters = false;
    QString embeddedFilter;
    for (const auto &[key, value] : request.query) {
        if (reservedKeys().contains(key))
            continue;
        if (builder.addFilter(root, key, value))
            hasRootFilters = true;
        else if (embeddedFilter.isEmpty())
            embeddedFilter = key;
    }
    const auto limit = nonNegative(request, QStringLiteral("limit"));
    const auto offset = nonNegative(request, QStringLiteral("offset"));

    auto readRows = [&](const std::function<QString(Binder &)> &extraCondition, bool useFilters) {
        Binder b;
        Rel rel = root;
        if (!useFilters)
            rel.filters.clear();
        QString sql = QStringLiteral("SELECT ") + builder.selectList(rel, b) + QStringLiteral(" FROM ") +
                      ident(table->name) + QStringLiteral(" AS ") + rel.alias + QStringLiteral(" WHERE ") +
                      builder.where(rel, Verb::Read, b);
        if (extraCondition)
            sql += QStringLiteral(" AND ") + extraCondition(b);
        sql += QStringLiteral(" ORDER BY ") + builder.orderBy(rel, request.queryValue(QStringLiteral("order")));
        if (useFilters && (limit || offset))
            sql += QStringLiteral(" LIMIT ") + b.add(limit.value_or(-1)) + QStringLiteral(" OFFSET ") +
                   b.add(offset.value_or(0));
        QJsonArray out;
        for (const QVariantList &row : m_db.queryRaw(sql, b.params()))
            out.append(builder.rowObject(rel, row));
        return out;
    };
    auto objectReply = [&](HttpResponse &response, const QJsonArray &rows) {
        if (rows.size() != 1)
            throw ApiError::postgres(406, QStringLiteral("PGRST116"),
                                     QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                     QStringLiteral("The result contains %1 rows").arg(rows.size()));
        response.body = QJsonDocument(rows.first().toObject()).toJson(QJsonDocument::Compact);
    };

    if (method == QLatin1String("GET") || method == QLatin1String("HEAD")) {
        const bool head = method == QLatin1String("HEAD");
        HttpResponse response;
        std::optional<qint64> total;
        if (head || prefer.countExact) {
            Binder b;
            const QString sql = QStringLiteral("SELECT count(*) FROM ") + ident(table->name) + QStringLiteral(" AS ") +
                                root.alias + QStringLiteral(" WHERE ") + builder.where(root, Verb::Read, b);
            total = m_db.queryRaw(sql, b.params()).value(0).value(0).toLongLong();
        }
        qint64 shown = 0;
        const qint64 first = offset.value_or(0);
        if (head) {
            shown = qMax<qint64>(0, qMin(*total - first, limit.value_or(*total)));
        } else {
            const QJsonArray rows = readRows({}, true);
            shown = rows.size();
            if (wantsObject)
                objectReply(response, rows);
            else
                response.body = toJsonBytes(rows);
        }
        const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
        const QByteArray range =
            shown > 0 ? QByteArray::number(first) + '-' + QByteArray::number(first + shown - 1) : QByteArray("*");
        response.headers.append({"Content-Range", range + '/' + totalText});
        return response;
    }

    if (table->isView)
        throw ApiError::postgres(405, QStringLiteral("42809"),
                                 QStringLiteral("cannot change rows of the view \"%1\"").arg(table->name));
    auto refuse = [&]() {
        return ApiError::forbidden(QStringLiteral("permission denied for table %1").arg(table->name));
    };
    auto checkActorColumns = [&](const QJsonObject &row) {
        QStringList columns = Policies::actorColumns();
        if (policy->scope == TablePolicy::Scope::OwnUser)
            columns.append(policy->userColumn);
        for (const QString &c : columns)
            if (row.contains(c) && !row.value(c).isNull() && row.value(c).toString().toLower() != m_caller.userId)
                throw ApiError::forbidden(
                    QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table->name));
    };
    // WITH CHECK: the written rows must still be rows the caller may write.
    auto withCheck = [&](const QList<qint64> &rowids, Verb verb) {
        if (rowids.isEmpty())
            return;
        Binder b;
        const QString alias = QStringLiteral("chk");
        const QString sql = QStringLiteral("SELECT count(*) FROM ") + ident(table->name) + QStringLiteral(" AS ") +
                            alias + QStringLiteral(" WHERE ") + alias + QStringLiteral(".rowid IN ") +
                            rowidList(rowids, b) + QStringLiteral(" AND NOT ") + rls.predicate(*policy, verb, alias, b);
        if (m_db.queryRaw(sql, b.params()).value(0).value(0).toLongLong() > 0)
            throw ApiError::forbidden(
                QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table->name));
    };
    auto snapshot = [&](const QList<qint64> &rowids) {
        QHash<qint64, QJsonObject> out;
        if (!policy->audited || rowids.isEmpty() || !m_schema.table(QStringLiteral("audit_events")))
            return out;
        Binder b;
        const auto rows = m_db.query(QStringLiteral("SELECT rowid AS tl_rowid, * FROM ") + ident(table->name) +
                                         QStringLiteral(" WHERE rowid IN ") + rowidList(rowids, b),
                                     b.params());
        for (const QJsonValue &v : rows) {
            QJsonObject row = v.toObject();
            const qint64 id = row.take(QStringLiteral("tl_rowid")).toInteger();
            for (const char *secret : {"token", "pin_hash", "password_hash"})
                row.remove(QString::fromLatin1(secret));
            out.insert(id, row);
        }
        return out;
    };
    auto audit = [&](const QString &action, const QHash<qint64, QJsonObject> &before,
                     const QHash<qint64, QJsonObject> &after) {
        if (!policy->audited || !m_schema.table(QStringLiteral("audit_events")))
            return;
        QSet<qint64> ids;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            ids.insert(it.key());
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            ids.insert(it.key());
        for (qint64 id : ids) {
            const QJsonObject row = after.contains(id) ? after.value(id) : before.value(id);
            QString org = row.value(QStringLiteral("organization_id")).toString();
            if (org.isEmpty() && policy->scope == TablePolicy::Scope::Parent) {
                const TablePolicy *parent = Policies::find(policy->parentTable);
                if (parent && parent->scope == TablePolicy::Scope::Organization)
                    org = m_db.scalar(QStringLiteral("SELECT organization_id FROM ") + ident(policy->parentTable) +
                                          QStringLiteral(" WHERE id = ?"),
                                      {row.value(policy->parentColumn).toString()})
                              .toString();
            }
            if (org.isEmpty())
                continue;
            m_db.exec(QStringLiteral(
                          "INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, "
                          "entity_id, created_at, before_snapshot, after_snapshot) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {Database::newId(), org, m_caller.userId, table->name + QLatin1Char('.') + action, table->name,
                       row.value(QStringLiteral("id")).toVariant(), Database::now(),
                       before.contains(id) ? QVariant(Values::jsonText(before.value(id))) : QVariant(),
                       after.contains(id) ? QVariant(Values::jsonText(after.value(id))) : QVariant()});
        }
    };
    // Columns a client may overwrite in an existing row (PATCH, merging upsert).
    auto updatable = [&](const QString &column) {
        return policy->updatableColumns.isEmpty()
                   ? column != QLatin1String("id") && column != QLatin1String("organization_id")
                   : policy->updatableColumns.contains(column);
    };
    // Every write runs in one transaction that first fixes the caller's rights as
    // they were before the write (a row granting a role must not count toward its
    // own permission check) and defers foreign keys to the commit, so that the
    // organization check below answers a missing and a foreign id alike.
    auto beginWrite = [&]() {
        rls.grants();
        m_db.execScript(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    };
    auto representation = [&](int status, const QList<qint64> &rowids) {
        HttpResponse response;
        response.status = status;
        if (!prefer.representation) {
            response.status = method == QLatin1String("POST") ? 201 : 204;
            return response;
        }
        const QJsonArray rows = readRows(
            [&](Binder &b) { return root.alias + QStringLiteral(".rowid IN ") + rowidList(rowids, b); }, false);
        if (wantsObject)
            objectReply(response, rows);
        else
            response.body = toJsonBytes(rows);
        return response;
    };

    if (method == QLatin1String("POST")) {
        if (!policy->insert)
            throw refuse();
        const bool upsert = prefer.resolution == QLatin1String("merge-duplicates") ||
                            prefer.resolution == QLatin1String("ignore-duplicates");
        if (upsert && !policy->update && prefer.resolution == QLatin1String("merge-duplicates"))
            throw refuse();
        QStringList conflictColumns;
        if (upsert) {
            const QString onConflict = request.queryValue(QStringLiteral("on_conflict"));
            for (const QString &c : onConflict.isEmpty() ? table->primaryKey : onConflict.split(QLatin1Char(',')))
                conflictColumns.append(columnOf(*table, requireIdentifier(c, QStringLiteral("on_conflict"))).name);
        }
        const QList<QJsonObject> rows = bodyRows(request.body);
        Database::Transaction tx(m_db);
        beginWrite();
        QList<qint64> rowids;
        for (QJsonObject row : rows) {
            checkActorColumns(row);
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                if (!table->hasColumn(it.key()))
                    throw ApiError::badRequest(
                        QStringLiteral("PGRST204"),
                        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                            .arg(it.key(), table->name));
            // Defaults the hosted schema gives: a fresh id, now(), the acting user.
            for (const ColumnInfo &c : table->columns) {
                if (row.contains(c.name) || c.hasDefault)
                    continue;
                if (c.primaryKey && c.name == QLatin1String("id") && c.type != LogicalType::Integer)
                    row.insert(c.name, Database::newId());
                else if (c.type == LogicalType::Timestamp &&
                         (c.name == QLatin1String("created_at") || c.name == QLatin1String("updated_at") || c.notNull))
                    row.insert(c.name, Database::now());
                else if (c.name == QLatin1String("created_by") || c.name == QLatin1String("uploaded_by"))
                    row.insert(c.name, m_caller.userId);
            }
            QStringList columns;
            QStringList placeholders;
            Binder b;
            for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
                const ColumnInfo &c = columnOf(*table, it.key());
                columns.append(ident(c.name));
                placeholders.append(b.add(Values::fromJson(c.type, it.value(), c.name)));
            }
            QString sql = QStringLiteral("INSERT INTO ") + ident(table->name) +
                          (columns.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                             : QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
                                                   QStringLiteral(") VALUES (") +
                                                   placeholders.join(QStringLiteral(", ")) + QLatin1Char(')'));
            if (upsert) {
                QStringList conflict;
                for (const QString &c : conflictColumns)
                    conflict.append(ident(c));
                sql += QStringLiteral(" ON CONFLICT (") + conflict.join(QStringLiteral(", ")) + QStringLiteral(") DO ");
                QStringList sets;
                for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                    if (!conflictColumns.contains(it.key()) && updatable(it.key()))
                        sets.append(ident(it.key()) + QStringLiteral(" = excluded.") + ident(it.key()));
                if (prefer.resolution == QLatin1String("ignore-duplicates") || sets.isEmpty())
                    sql += QStringLiteral("NOTHING");
                else
                    sql += QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                           rls.predicate(*policy, Verb::Update, ident(table->name), b);
            }
            sql += QStringLiteral(" RETURNING rowid");
            for (const QVariantList &r : m_db.queryRaw(sql, b.params()))
                rowids.append(r.value(0).toLongLong());
        }
        withCheck(rowids, Verb::Insert);
        References::checkRows(m_db, *table, rowids);
        audit(QStringLiteral("insert"), {}, snapshot(rowids));
        HttpResponse response = representation(201, rowids);
        tx.commit();
        return response;
    }

    if (method == QLatin1String("PATCH") || method == QLatin1String("DELETE")) {
        const bool patch = method == QLatin1String("PATCH");
        const Verb verb = patch ? Verb::Update : Verb::Delete;
        if (!policy->keys(verb))
            throw refuse();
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
        Database::Transaction tx(m_db);
        beginWrite();
        Binder selectBinder;
        const QString targetSql = QStringLiteral("SELECT ") + root.alias + QStringLiteral(".rowid FROM ") +
                                  ident(table->name) + QStringLiteral(" AS ") + root.alias + QStringLiteral(" WHERE ") +
                                  builder.where(root, verb, selectBinder);
        QList<qint64> rowids;
        for (const QVariantList &r : m_db.queryRaw(targetSql, selectBinder.params()))
            rowids.append(r.value(0).toLongLong());
        if (rowids.size() > kMaxAffectedRows)
            throw ApiError::badRequest(QStringLiteral("PGRST124"),
                                       QStringLiteral("The request would change %1 rows; at most %2 may be changed at once")
                                           .arg(rowids.size())
                                           .arg(kMaxAffectedRows),
                                       QStringLiteral("Narrow the filters."));
        // Rows the caller sees but may not change are refused, rather than skipped
        // as if the write had worked.
        Binder readBinder;
        const QString readableSql = QStringLiteral("SELECT count(*) FROM ") + ident(table->name) +
                                    QStringLiteral(" AS ") + root.alias + QStringLiteral(" WHERE ") +
                                    builder.where(root, Verb::Read, readBinder);
        if (m_db.queryRaw(readableSql, readBinder.params()).value(0).value(0).toLongLong() > rowids.size())
            throw refuse();
        const auto before = snapshot(rowids);
        if (patch) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            QJsonObject body = doc.object();
            checkActorColumns(body);
            Binder b;
            QStringList sets;
            for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
                if (!table->hasColumn(it.key()))
                    throw ApiError::badRequest(
                        QStringLiteral("PGRST204"),
                        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                            .arg(it.key(), table->name));
                if (!updatable(it.key()))
                    throw ApiError::forbidden(
                        QStringLiteral("permission denied for column %1 of table %2").arg(it.key(), table->name));
                const ColumnInfo &c = columnOf(*table, it.key());
                sets.append(ident(c.name) + QStringLiteral(" = ") +
                            b.add(Values::fromJson(c.type, it.value(), c.name)));
            }
            const ColumnInfo *updatedAt = table->column(QStringLiteral("updated_at"));
            if (updatedAt && updatedAt->type == LogicalType::Timestamp && !body.contains(QStringLiteral("updated_at")))
                sets.append(ident(updatedAt->name) + QStringLiteral(" = ") + b.add(Database::now()));
            if (!sets.isEmpty() && !rowids.isEmpty())
                m_db.exec(QStringLiteral("UPDATE ") + ident(table->name) + QStringLiteral(" SET ") +
                              sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid IN ") +
                              rowidList(rowids, b),
                          b.params());
            withCheck(rowids, Verb::Update);
            References::checkRows(m_db, *table, rowids, body.keys());
            const auto after = snapshot(rowids);
            if (policy->afterUpdate)
                for (qint64 id : rowids)
                    policy->afterUpdate(m_db, m_caller, before.value(id), after.value(id));
            audit(QStringLiteral("update"), before, after);
            HttpResponse response = representation(200, rowids);
            tx.commit();
            return response;
        }
        HttpResponse response = representation(200, rowids);
        if (!rowids.isEmpty()) {
            Binder b;
            m_db.exec(QStringLiteral("DELETE FROM ") + ident(table->name) + QStringLiteral(" WHERE rowid IN ") +
                          rowidList(rowids, b),
                      b.params());
        }
        audit(QStringLiteral("delete"), before, {});
        tx.commit();
        return response;
    }
    throw ApiError::postgres(405, QStringLiteral("PGRST117"),
                             QStringLiteral("Unsupported HTTP method: %1").arg(method));
}
