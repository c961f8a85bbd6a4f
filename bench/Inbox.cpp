// Notification inbox: a long-kept inbox against the demo one.

#include "BenchSupport.h"

#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Notifications/NotificationsInboxViewModel.h"
#include "backend/ScreenCache.h"
#include "shell/AppModel.h"

#include <QElapsedTimer>

namespace {

// The first page of the demo owner's inbox and a mark-all, each a median, with
// `extra` unread notices added to the demo ones.
std::pair<double, double> inboxTimes(const Options &options, int extra)
{
    LocalBackend backend;
    startBackend(backend, 0);
    AppModel app;
    signIn(backend, app);
    const auto addUnread = [&] {
        Database db(backend.databaseUrl());
        db.exec(QStringLiteral("UPDATE notifications SET read_at = NULL WHERE user_id = $1"), {app.userId()});
        if (extra > 0)
            db.exec(
                QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body, created_at) "
                               "SELECT $1, $2, 'org_notice', 'Notice ' || n, 'A notice kept for the benchmark.', "
                               "now() - n * interval '1 minute' FROM generate_series(1, $3) n"),
                {app.orgId(), app.userId(), extra});
        // A long-kept inbox grew over months, and autovacuum analysed the table as it grew; the
        // notices written at once here would otherwise be read with the statistics of the demo
        // inbox for the minute before autovacuum catches up, and the planner would sort them all.
        db.exec(QStringLiteral("ANALYZE notifications"));
    };
    addUnread();
    const double firstPage = medianMs(options.runs, [&] {
        NotificationsInboxViewModel inbox;
        awaitTask(inbox.loadNotices());
        if (inbox.notices()->count() == 0)
            fail(QStringLiteral("the inbox showed nothing"));
    });
    QList<double> marks;
    for (int i = 0; i < options.runs; ++i) {
        Database(backend.databaseUrl())
            .exec(QStringLiteral("UPDATE notifications SET read_at = NULL WHERE user_id = $1"), {app.userId()});
        NotificationsInboxViewModel inbox;
        awaitTask(inbox.loadNotices());
        QElapsedTimer timer;
        timer.start();
        awaitTask(inbox.writeAllRead());
        marks.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return {firstPage, median(marks)};
}

} // namespace

void benchInbox(const Options &options)
{
    const int extra = options.quick ? 1000 : 10000;
    const auto [demoPage, demoMark] = inboxTimes(options, 0);
    const auto [bigPage, bigMark] = inboxTimes(options, extra);
    row(QStringLiteral("notification inbox first page, %1 notices").arg(extra), bigPage, QStringLiteral("ms"),
        QStringLiteral("the demo inbox"), demoPage, QStringLiteral("<= 1.2x"));
    row(QStringLiteral("mark all read, %1 unread notices").arg(extra), bigMark, QStringLiteral("ms"),
        QStringLiteral("the demo inbox"), demoMark, QStringLiteral("<= 300 ms"));
    ScreenCache::waitForBackgroundWork();
}
