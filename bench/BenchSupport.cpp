#include "BenchSupport.h"

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = qsizetype(std::ceil(p * double(values.size()))) - 1;
    return values[std::clamp<qsizetype>(index, 0, values.size() - 1)];
}

// The median of `runs` timed calls in milliseconds, after one untimed warm-up.
double medianMs(int runs, const std::function<void()> &call)
{
    call();
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

void row(const QString &what, double value, const QString &unit, const QString &reference, double referenceValue,
         const QString &target)
{
    const QString ratio = referenceValue > 0 ? QString::number(value / referenceValue, 'f', 2) : QStringLiteral("-");
    std::printf("row\t%s\t%.2f\t%s\t%s\t%.2f\t%s\t%s\n", qPrintable(what), value, qPrintable(unit),
                qPrintable(reference), referenceValue, qPrintable(ratio), qPrintable(target));
    std::fflush(stdout);
}

// The app's client and app model signed in to `backend` as its demo owner.
void signIn(LocalBackend &backend, AppModel &app)
{
    SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
    for (const auto &c : backend.credentials()) {
        if (c.role == QLatin1String("Owner")) {
            awaitTask(app.signInAsync(c.email, c.password));
            if (app.phase() != AppModel::SignedIn)
                fail(QStringLiteral("the demo owner could not sign in"));
            return;
        }
    }
    fail(QStringLiteral("no demo owner among the seeded sign-ins"));
}

// `tagStock`: the large tag inventory's size with the added plants (0: the backend's own, 30,000).
void startBackend(LocalBackend &backend, int extraPlants, int tagStock)
{
    // Sessions warmed and passwords hashed as the gateway serves the app, not as
    // under the tests (the seeded sign-ins' cheap hashes are hashed again at the
    // first sign-in, which then costs what a standard one does). The many-clients
    // row's fifty clients share one account: the per-person bound on requests in
    // flight (16 in a deployment) is lifted so the row measures throughput.
    QStringList args{QStringLiteral("--session-warmup"),      QStringLiteral("on"),
                     QStringLiteral("--password-hashing"),    QStringLiteral("standard"),
                     QStringLiteral("--requests-per-person"), QStringLiteral("64")};
    if (extraPlants > 0)
        args << QStringLiteral("--plants") << QString::number(extraPlants);
    if (extraPlants > 0 && tagStock > 0)
        args << QStringLiteral("--tag-stock") << QString::number(tagStock);
    if (!backend.start(args))
        fail(QStringLiteral("the local backend did not start"));
}

httplib::Headers headers(const GatewaySession &session)
{
    return {{"apikey", session.apiKey}, {"Authorization", "Bearer " + session.bearer}};
}
