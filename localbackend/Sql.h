#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// Numbered parameters ($1, $2, ...) so that SQL fragments can be built in any
// order and joined; identifiers are quoted names taken from the schema.
class Binder
{
public:
    QString add(const QVariant &value)
    {
        m_params.append(value);
        return QStringLiteral("$%1").arg(m_params.size());
    }
    // "($1,$2)" for a list of values, or nullopt-like empty string when the list is empty.
    QString list(const QVariantList &values)
    {
        QStringList parts;
        for (const QVariant &v : values)
            parts.append(add(v));
        return QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    const QVariantList &params() const { return m_params; }

private:
    QVariantList m_params;
};

inline QString ident(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}
inline QString qualified(const QString &alias, const QString &column)
{
    return alias + QLatin1Char('.') + ident(column);
}
