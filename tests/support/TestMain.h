#pragma once

// Every folder of tests/ builds one program from its tst_*.cpp files; each file
// ends with one of these lines instead of QTEST_MAIN, and CTest runs the
// program once per class, naming the class as the first argument:
//
//     TL_TEST_MAIN(TestPlantSheets)           // needs a QApplication
//     TL_TEST_GUILESS_MAIN(TestTagArithmetic) // a QCoreApplication is enough

#include <QObject>

namespace TestMain {

enum class AppKind { Core, Gui };

using MakeTest = QObject *(*)();

// Records a test class under its name; the value only lets the macros run it
// during static initialisation.
bool registerTest(const char *name, AppKind app, MakeTest make, const char *sourceFile);

} // namespace TestMain

#define TL_TEST_REGISTER(TestClass, kind)                                                                              \
    [[maybe_unused]] static const bool tl_registered_##TestClass = TestMain::registerTest(                             \
        #TestClass, TestMain::AppKind::kind, []() -> QObject * { return new TestClass; }, __FILE__);

#define TL_TEST_MAIN(TestClass) TL_TEST_REGISTER(TestClass, Gui)
#define TL_TEST_GUILESS_MAIN(TestClass) TL_TEST_REGISTER(TestClass, Core)
