#include "overview/OverviewSearch.h"

#include "backend/FilterText.h"

namespace OverviewSearch {

bool isSearching(const QString &text)
{
    return !text.trimmed().isEmpty();
}

QString queryText(const QString &text)
{
    QString q = text.trimmed();
    q.remove(QLatin1Char(','));
    q.remove(QLatin1Char('('));
    q.remove(QLatin1Char(')'));
    return q;
}

QString permission(Kind kind)
{
    switch (kind) {
    case Kind::Plants:
        return QStringLiteral("plants.read");
    case Kind::Harvests:
        return QStringLiteral("harvests.read");
    case Kind::Spaces:
        return QStringLiteral("locations.read");
    }
    return {};
}

QString table(Kind kind)
{
    switch (kind) {
    case Kind::Plants:
        return QStringLiteral("plants");
    case Kind::Harvests:
        return QStringLiteral("harvest_batches");
    case Kind::Spaces:
        return QStringLiteral("locations");
    }
    return {};
}

OverviewReads::Query query(Kind kind, const OverviewReads::Scope &scope, const QString &q)
{
    const QString pattern = FilterText::ilikeContains(q);
    OverviewReads::Query items;
    switch (kind) {
    case Kind::Plants:
        items = {{QStringLiteral("select"),
                  QStringLiteral("id,official_uid,lifecycle_stage,premises_id,location_id,planting_date")},
                 {QStringLiteral("organization_id"), QStringLiteral("eq.") + scope.orgId},
                 {QStringLiteral("official_uid"), pattern},
                 {QStringLiteral("order"), QStringLiteral("official_uid")}};
        break;
    case Kind::Harvests:
        items = {{QStringLiteral("select"), QStringLiteral("id,batch_name,status,premises_id,harvest_location_id,"
                                                           "initiated_at,source_plant_count,selected_wet_weight_g")},
                 {QStringLiteral("organization_id"), QStringLiteral("eq.") + scope.orgId},
                 {QStringLiteral("batch_name"), pattern},
                 {QStringLiteral("order"), QStringLiteral("initiated_at.desc")}};
        break;
    case Kind::Spaces:
        items = {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
                 {QStringLiteral("organization_id"), QStringLiteral("eq.") + scope.orgId},
                 {QStringLiteral("name"), pattern},
                 {QStringLiteral("order"), QStringLiteral("name")}};
        break;
    }
    items.append({QStringLiteral("limit"), QStringLiteral("8")});
    items += scope.farmScopeFilter;
    return items;
}

QString capitalizedWords(const QString &text)
{
    QString out = text.toLower();
    bool atWordStart = true;
    for (QChar &c : out) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return out;
}

QString statusLabel(const QString &status)
{
    QString s = status;
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (s.contains(QLatin1Char(' '))) {
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        return s;
    }
    return capitalizedWords(s);
}

QString joinParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept.append(p);
    }
    return kept.join(QStringLiteral(" \u00b7 "));
}

} // namespace OverviewSearch
