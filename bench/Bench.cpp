// Side-by-side measurements of the app's screen loads and the local backend.
// Every row is a median over several runs next to a reference measured in the
// same run on the same backend, so the ratio means something on a shared,
// noisy machine even where the absolute times do not.
//
//   tilmora-bench [--quick] [--runs N] [overview] [signin] [backend] [register] [siteplan] ...
//
// Each scenario lives in a file of its own (Overview.cpp, Backend.cpp, ...);
// `backend` also times create_plants with a tag per plant in one call;
// `planreader` reads generated plans and gives how many labels and types it
// read right.
//
// Each row goes to standard output as one tab-separated line:
//   row, what, value, unit, reference, reference value, ratio, target
// `--quick` shrinks every size so that a run only shows the programs still
// work (CI); its numbers mean nothing.

#include "BenchSupport.h"
#include "codecs/AsanDefaults.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMap>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TilmoraBench"));
    QCoreApplication::setApplicationName(QStringLiteral("TilmoraBench"));
    QStandardPaths::setTestModeEnabled(true);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("Small sizes and one run: a check only."));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs per median (default 7)."),
                                  QStringLiteral("n"));
    parser.addOptions({quick, runs});
    parser.addPositionalArgument(
        QStringLiteral("parts"),
        QStringLiteral(
            "overview, signin, backend, register, siteplan, tapscan, scene3d, inbox, widgets, planreader (all of "
            "these), durability, hostile"));
    parser.process(application);

    Options options;
    options.quick = parser.isSet(quick);
    options.runs = options.quick ? 1 : std::max(1, parser.value(runs).toInt());
    if (!options.quick && !parser.isSet(runs))
        options.runs = 7;
    QStringList parts = parser.positionalArguments();
    if (parts.isEmpty())
        parts = {QStringLiteral("overview"),  QStringLiteral("signin"),   QStringLiteral("backend"),
                 QStringLiteral("register"),  QStringLiteral("siteplan"), QStringLiteral("tapscan"),
                 QStringLiteral("scene3d"),   QStringLiteral("inbox"),    QStringLiteral("widgets"),
                 QStringLiteral("planreader")};

    const QMap<QString, std::function<void(const Options &)>> benches = {
        {QStringLiteral("overview"), benchOverview},    {QStringLiteral("signin"), benchSignIn},
        {QStringLiteral("backend"), benchBackend},      {QStringLiteral("register"), benchRegister},
        {QStringLiteral("inbox"), benchInbox},          {QStringLiteral("durability"), benchDurability},
        {QStringLiteral("siteplan"), benchSitePlan},    {QStringLiteral("widgets"), benchWidgets},
        {QStringLiteral("scene3d"), benchScene3D},      {QStringLiteral("tapscan"), benchTapScan},
        {QStringLiteral("hostile"), benchHostileInput}, {QStringLiteral("planreader"), benchPlanReading},
    };
    try {
        for (const QString &part : parts) {
            const auto bench = benches.value(part);
            if (!bench)
                fail(QStringLiteral("unknown part ") + part);
            bench(options);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tilmora-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
