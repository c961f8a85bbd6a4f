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

} // namespace FilterText
