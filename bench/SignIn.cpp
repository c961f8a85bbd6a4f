// Sign-in and crew unlock: from the press to the overview loaded.

#include "BenchSupport.h"

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "Overview/OverviewViewModel.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "crew/CrewSessionManager.h"
#include "shell/AppModel.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

// Runs `step` and then the overview's load as the shell does once the session
// changed: the overview starts when the app model says it may (signed in, or a
// new session epoch), beside whatever `step` still awaits. Milliseconds from
// the press until both are done.
double untilOverviewLoaded(AppModel &app, QCoro::Task<> step, const std::function<bool()> &overviewMayStart)
{
    QElapsedTimer timer;
    timer.start();
    while (!overviewMayStart() && !step.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!overviewMayStart())
        awaitTask(std::move(step)); // rethrows the step's failure
    if (!overviewMayStart())
        fail(QStringLiteral("the session did not change"));
    OverviewViewModel overview;
    awaitTask(overview.load());
    if (!step.isReady())
        awaitTask(std::move(step));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!overview.errorText().isEmpty())
        fail(QStringLiteral("the overview did not load: ") + overview.errorText());
    if (app.phase() != AppModel::SignedIn)
        fail(QStringLiteral("the app is not signed in"));
    return ms;
}

} // namespace

void benchSignIn(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
    LocalBackend::Credential owner;
    for (const auto &c : backend.credentials())
        if (c.role == QLatin1String("Owner"))
            owner = c;
    if (owner.email.isEmpty())
        fail(QStringLiteral("no demo owner among the seeded sign-ins"));

    // The overview alone, signed in: the reference of both rows.
    double overviewAlone = 0;
    {
        AppModel app;
        awaitTask(app.signInAsync(owner.email, owner.password));
        OverviewViewModel overview;
        overviewAlone = medianMs(options.runs, [&] { awaitTask(overview.load()); });
        app.signOut();
    }

    // A password sign-in from the sign-in screen, each from signed out with nothing cached.
    const double signIn = medianMs(options.runs, [&] {
        AppModel app;
        ScreenCache::clearAll();
        untilOverviewLoaded(app, app.signInAsync(owner.email, owner.password),
                            [&app] { return app.phase() == AppModel::SignedIn; });
        ScreenCache::waitForBackgroundWork();
        app.signOut();
    });
    row(QStringLiteral("password sign-in to the overview loaded"), signIn, QStringLiteral("ms"),
        QStringLiteral("the overview's load alone"), overviewAlone, QStringLiteral("<= 1000 ms"));

    // A crew operator's PIN at the lock, until the overview under the operator's session is
    // loaded; signed in as the first demo sign-in, whose organization has the crew device.
    const LocalBackend::Credential administrator = backend.credentials().value(0);
    AppModel app;
    awaitTask(app.signInAsync(administrator.email, administrator.password));
    CrewSessionManager &crew = CrewSessionManager::shared();
    awaitTask(crew.refreshOperators());
    QString operatorId;
    for (const CrewOperator &op : crew.roster())
        if (op.id != crew.adminOperatorId())
            operatorId = op.id;
    if (operatorId.isEmpty())
        fail(QStringLiteral("the demo has no crew operator (%1 on the roster) %2")
                 .arg(crew.roster().size())
                 .arg(crew.operatorsError()));
    const QString pin = backend.crewPin();
    const double unlock = medianMs(options.runs, [&] {
        // The lock's own reloads (the administrator's context back, then the roster)
        // settle first: they are not part of the unlock.
        const bool hadOperator = SupabaseClient::shared().operatorSession().has_value();
        const int locked = app.sessionEpoch();
        crew.presentLock();
        QDeadlineTimer settle(20000);
        while (((hadOperator && app.sessionEpoch() == locked) || crew.loadingOperators()) && !settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int epoch = app.sessionEpoch();
        untilOverviewLoaded(app, crew.unlock(operatorId, pin), [&app, epoch] { return app.sessionEpoch() != epoch; });
        if (crew.locked() || !SupabaseClient::shared().operatorSession())
            fail(QStringLiteral("the crew operator was not unlocked"));
        ScreenCache::waitForBackgroundWork();
    });
    row(QStringLiteral("crew unlock to the overview loaded"), unlock, QStringLiteral("ms"),
        QStringLiteral("the overview's load alone"), overviewAlone, QStringLiteral("<= 1000 ms"));
    crew.reset();
    app.signOut();
}
