#include "FilterText.h"

namespace FilterText {

QString likeLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c == QLatin1Char('*') ? QLatin1Char('_') : c;
    }
    return out;
}

QString ilikeContains(const QString &text)
{
    return QStringLiteral("ilike.*") + likeLiteral(text) + QLatin1Char('*');
}

QString quoted(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString inList(const QStringList &values)
{
    QString out = QStringLiteral("in.(");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += quoted(values.at(i));
    }
    return out + QLatin1Char(')');
}

QStringList listValues(const QString &filter)
{
    if (!filter.startsWith(QLatin1String("in.(")) || !filter.endsWith(QLatin1Char(')')))
        return {};
    const QString inner = filter.mid(4, filter.size() - 5);
    QStringList values;
    QString current;
    bool inQuotes = false;
    bool wasQuoted = false;
    const auto finish = [&] {
        const QString value = wasQuoted ? current : current.trimmed();
        if (wasQuoted || !value.isEmpty())
            values.append(value);
        current.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < inner.size())
                current += inner.at(++i);
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            finish();
        } else if (!wasQuoted) {
            current += c;
        }
    }
    finish();
    return values;
}

} // namespace FilterText
