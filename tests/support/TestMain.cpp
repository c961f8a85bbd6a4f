// The main of every test program: runs the one test class named by the first
// argument in a fresh application, as QTEST_MAIN would for a program of its
// own. The remaining arguments go to QtTest (test functions, -o, -v2 ...).

#include "TestMain.h"
#include "codecs/AsanDefaults.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(TilmoraPlugin)
Q_IMPORT_QML_PLUGIN(TilmoraLabsPlugin)
Q_IMPORT_QML_PLUGIN(TilmoraWidgetsPlugin)

namespace {

struct Registered
{
    TestMain::AppKind app;
    TestMain::MakeTest make;
    const char *sourceFile;
};

// A function-local map: registrations run during static initialisation, in
// no particular order across files.
std::map<std::string, Registered> &registry()
{
    static std::map<std::string, Registered> tests;
    return tests;
}

int usage(const char *program, const char *problem)
{
    if (problem)
        std::fprintf(stderr, "%s\n", problem);
    std::fprintf(stderr, "usage: %s TestClass [QtTest options and test functions]\ntest classes:\n", program);
    for (const auto &[name, test] : registry())
        std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
}

} // namespace

bool TestMain::registerTest(const char *name, AppKind app, MakeTest make, const char *sourceFile)
{
    const bool fresh = registry().emplace(name, Registered{app, make, sourceFile}).second;
    if (!fresh)
        std::fprintf(stderr, "test class %s is registered twice\n", name);
    return fresh;
}

int main(int argc, char *argv[])
{
    if (argc < 2 || argv[1][0] == '-')
        return usage(argv[0], nullptr);
    const auto found = registry().find(argv[1]);
    if (found == registry().end())
        return usage(argv[0], (std::string("no test class ") + argv[1] + " in this program").c_str());
    const Registered &test = found->second;

    // QtTest sees the program name and everything after the class name.
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;

    std::unique_ptr<QCoreApplication> app;
    if (test.app == TestMain::AppKind::Gui)
        app = std::make_unique<QGuiApplication>(count, args.data());
    else
        app = std::make_unique<QCoreApplication>(count, args.data());
    app->setAttribute(Qt::AA_Use96Dpi, true);
    QTest::setMainSourcePath(test.sourceFile);

    const std::unique_ptr<QObject> object(test.make());
    return QTest::qExec(object.get(), count, args.data());
}
