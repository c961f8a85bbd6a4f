#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

namespace {
QVariantList eventRows(const QList<AuditEventSummary> &events, qsizetype count, const QDateTime &now)
{
    QVariantList rows;
    for (const AuditEventSummary &e : events.mid(0, count))
        rows.append(QVariantMap{{QStringLiteral("id"), e.id},
                                {QStringLiteral("actor"), e.actorName},
                                {QStringLiteral("summary"), t(e.summary)},
                                {QStringLiteral("ago"), t(WidgetFormat::relative(e.occurredAt, now))}});
    return rows;
}
} // namespace

TeamActivitySnapshot TeamActivityProvider::sample()
{
    const auto ago = [](qint64 seconds) { return QDateTime::currentDateTimeUtc().addSecs(-seconds); };
    return {
        {{QStringLiteral("1"), QStringLiteral("Lena V."), QStringLiteral("Moved 24 plants to GH-2"), ago(480)},
         {QStringLiteral("2"), QStringLiteral("Tomas H."), QStringLiteral("Recorded wet weight for Lot 24-112"),
          ago(2520)},
         {QStringLiteral("3"), QStringLiteral("Ines B."), QStringLiteral("Verified Metrc queue batch"), ago(5700)},
         {QStringLiteral("4"), QStringLiteral("Lena V."), QStringLiteral("Started physical count in Flower 1"),
          ago(10800)},
         {QStringLiteral("5"), QStringLiteral("Rafael J."), QStringLiteral("Resolved tag discrepancy"), ago(18000)},
         {QStringLiteral("6"), QStringLiteral("Tomas H."), QStringLiteral("Uploaded water meter reading"), ago(25200)}},
        6,
        48,
        QDateTime::currentDateTimeUtc()};
}

QVariantMap TeamActivityWidgetView::present(const TeamActivityEntry &entry, WidgetFamily family, const QDateTime &now)
{
    if (!entry.snapshot)
        return emptyState(QStringLiteral("person.2"), QStringLiteral("mora"),
                          t(QStringLiteral("Open Tilmora to sync")));
    const TeamActivitySnapshot &s = *entry.snapshot;
    const QString stale = staleBadge(s.updatedAt, now);
    if (family != WidgetFamily::Medium && family != WidgetFamily::Large)
        return {{QStringLiteral("form"), QStringLiteral("small")},
                {QStringLiteral("events"), WidgetFormat::integer(s.eventsToday)},
                {QStringLiteral("eventsLabel"), t(QStringLiteral("events today"))},
                {QStringLiteral("members"), t(s.activeUsersToday == 1 ? QStringLiteral("{0} active team member")
                                                                      : QStringLiteral("{0} active team members"),
                                              {WidgetFormat::integer(s.activeUsersToday)})},
                {QStringLiteral("stale"), stale}};
    if (s.recentEvents.isEmpty())
        return emptyState(QStringLiteral("person.2"), QStringLiteral("mora"), t(QStringLiteral("No recent activity")));
    if (family == WidgetFamily::Medium)
        return {{QStringLiteral("form"), QStringLiteral("medium")},
                {QStringLiteral("header"), t(QStringLiteral("Team activity"))},
                {QStringLiteral("rows"), eventRows(s.recentEvents, 3, now)},
                {QStringLiteral("stale"), stale}};
    return {
        {QStringLiteral("form"), QStringLiteral("large")},
        {QStringLiteral("eventsText"),
         t(s.eventsToday == 1 ? QStringLiteral("{0} event today") : QStringLiteral("{0} events today"),
           {WidgetFormat::integer(s.eventsToday)})},
        {QStringLiteral("activeText"), t(QStringLiteral("{0} active"), {WidgetFormat::integer(s.activeUsersToday)})},
        {QStringLiteral("rows"), eventRows(s.recentEvents, 6, now)},
        {QStringLiteral("stale"), stale}};
}

OperationsWidget TeamActivityWidget::configuration()
{
    return {QStringLiteral("TeamActivityWidget"),
            t(QStringLiteral("Team Activity")),
            t(QStringLiteral("Recent team actions across your premises.")),
            {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large},
            snapshotWidget(SnapshotProvider<TeamActivitySnapshot>{&TeamActivityProvider::sample},
                           &TeamActivityWidgetView::present)};
}
