// The test program's main: runs the one test class named by the first
// argument in a fresh application, as QTEST_MAIN would for a program of its
// own. The remaining arguments go to QtTest (test functions, -o, -v2 ...).

#include "TestMain.h"
#include "codecs/AsanDefaults.h"

#ifdef TL_ASAN_DEFAULTS
#include <sanitizer/lsan_interface.h>
#endif

#include <QApplication>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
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

// Waits, a second at most, until no thread of this process has the name.
void waitForThreadToEnd(std::string_view name)
{
    const auto running = [name] {
        std::error_code error;
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                return true;
        }
        return false;
    };
    for (int i = 0; i < 1000 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

    int result = 0;
    {
        std::unique_ptr<QCoreApplication> app;
        if (test.app == TestMain::AppKind::Gui)
            app = std::make_unique<QApplication>(count, args.data());
        else
            app = std::make_unique<QCoreApplication>(count, args.data());
        app->setAttribute(Qt::AA_Use96Dpi, true);
        // Qt's raster engine hands every fill of more than about a hundred rows
        // to the global thread pool in pieces and waits for them, each piece
        // waking a pool thread. A test program shares the machine's cores with
        // the other tests of the run, so those handoffs only cost: the scan
        // preview's animated canvas spent a fifth of its CPU time on them. One
        // pool thread, one wake per fill; the app's background work still runs
        // off the GUI thread.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QTest::setMainSourcePath(test.sourceFile);

        const std::unique_ptr<QObject> object(test.make());
        result = QTest::qExec(object.get(), count, args.data());
    }
    // The leak check, here rather than at exit: a thread Qt ends frees its
    // thread data only as the thread exits, after whoever waited for it has
    // moved on, and a check running meanwhile finds that block referenced by
    // nothing and counts it as lost (a quick test on a busy machine, now and
    // then). QtTest's watchdog ends with the test; the D-Bus connection's
    // thread (a notification test asks the session bus) with the program's
    // static data, after main. So: the watchdog waited for, and the check run
    // with the application and the test object gone but the static data
    // still there.
    waitForThreadToEnd("QtTest Watchdog");
#ifdef TL_ASAN_DEFAULTS
    __lsan_do_leak_check();
#endif
    return result;
}
