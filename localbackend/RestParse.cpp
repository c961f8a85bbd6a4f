#include "RestParse.h"

#include "ApiError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cctype>

namespace {

// Limits that keep a request's SQL small: how deep embeds and and/or groups nest,
// and how many values an `in` list holds.
constexpr int kMaxEmbedDepth = 4;
constexpr int kMaxLogicDepth = 8;
constexpr int kMaxListValues = 10000;

} // namespace

namespace RestParse {

bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

[[noreturn]] void parseError(const QString &message, const QString &details)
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

QList<SelectItem> parseSelect(const QString &text, int depth)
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

Cond parseGroup(Cond::Kind kind, bool negate, const QString &inner, int depth)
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

// ---- request helpers ------------------------------------------------------------------

Prefer parsePrefer(const QString &header)
{
    // Compiled once: every request of the gateway passes here.
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    Prefer p;
    for (QString token : header.split(separators, Qt::SkipEmptyParts)) {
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

namespace {

// The first number of `json` (outside its strings) written as a whole number
// past what 64 bits hold; empty when there is none.
QByteArray wholeNumberPast64Bits(const QByteArray &json)
{
    bool inString = false, escaped = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        qsizetype end = i + 1;
        bool whole = true;
        while (end < json.size() &&
               (std::isdigit(static_cast<unsigned char>(json.at(end))) || json.at(end) == '.' || json.at(end) == 'e' ||
                json.at(end) == 'E' || json.at(end) == '+' || json.at(end) == '-')) {
            whole = whole && std::isdigit(static_cast<unsigned char>(json.at(end)));
            ++end;
        }
        const QByteArray number = json.mid(i, end - i);
        bool fits = false;
        number.toLongLong(&fits);
        if (whole && !fits && number != "-")
            return number;
        i = end - 1;
    }
    return {};
}

} // namespace

QJsonDocument bodyJson(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ApiError::badRequest(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                                   error.errorString());
    const QByteArray past = wholeNumberPast64Bits(body);
    if (!past.isEmpty())
        throw ApiError::postgres(
            400, QStringLiteral("22003"),
            QStringLiteral("The number %1 is larger than a 64-bit whole number holds, and would be stored rounded. "
                           "Send it as a string to keep every digit.")
                .arg(QString::fromLatin1(past.left(40))));
    return doc;
}

QList<QJsonObject> bodyRows(const QByteArray &body)
{
    const QJsonDocument doc = bodyJson(body);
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

} // namespace RestParse
