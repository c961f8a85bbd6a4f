// Helpers every scenario of the benchmark program shares: the options, the
// medians, the row a scenario prints, and a signed-in app or backend to
// measure against.
#pragma once

#include <QList>
#include <QString>

#include <httplib.h>

#include <functional>
#include <string>

class AppModel;
class LocalBackend;

struct Options
{
    bool quick = false;
    int runs = 7;
};

[[noreturn]] void fail(const QString &what);
double median(QList<double> values);
double percentile(QList<double> values, double p);
// The median of `runs` timed calls in milliseconds, after one untimed warm-up.
double medianMs(int runs, const std::function<void()> &call);
// Prints one row: what, value, unit, reference, reference value, ratio, target.
void row(const QString &what, double value, const QString &unit, const QString &reference, double referenceValue,
         const QString &target);
// The app's client and app model signed in to `backend` as its demo owner.
void signIn(LocalBackend &backend, AppModel &app);
// `tagStock`: the large tag inventory's size with the added plants (0: the backend's own, 30,000).
void startBackend(LocalBackend &backend, int extraPlants, int tagStock = 0);

// A signed-in caller of the gateway's HTTP API.
struct GatewaySession
{
    std::string apiKey;
    std::string bearer;
    std::string org;
    QString userId;
};

httplib::Headers headers(const GatewaySession &session);

// The scenarios, one file each.
void benchSignIn(const Options &options);
void benchOverview(const Options &options);
void benchBackend(const Options &options);
void benchDurability(const Options &options);
void benchRegister(const Options &options);
void benchInbox(const Options &options);
void benchWidgets(const Options &options);
void benchSitePlan(const Options &options);
void benchTapScan(const Options &options);
void benchHostileInput(const Options &options);
void benchScene3D(const Options &options);
void benchPlanReading(const Options &options);
