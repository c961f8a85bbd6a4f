// A screen model's busy flag and load state while several works overlap: a
// load overtaken by a newer one often ends first, and the screen is still
// reading then.
#include "ScreenModel.h"
#include "TestMain.h"

#include <QCoroSignal>
#include <QPointer>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Opens when told: each work waits on its own gate.
class WorkGate : public QObject
{
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

class ProbeScreen : public ScreenModel
{
public:
    using ScreenModel::start;
};

// Ends (or fails) once its gate opens; `ended` tells the test it has.
QCoro::Task<> gatedWork(QPointer<WorkGate> gate, bool fail, std::shared_ptr<bool> ended)
{
    co_await qCoro(gate.data(), &WorkGate::opened);
    *ended = true;
    if (fail)
        throw std::runtime_error("the read failed");
}

// Opens the gate and waits until its work has ended and the model has heard of it.
bool endWork(WorkGate &gate, const std::shared_ptr<bool> &ended)
{
    gate.open();
    if (!QTest::qWaitFor([&] { return *ended; }, 5000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class TestScreenModelWork : public QObject
{
    Q_OBJECT

private slots:
    // Two loads: the older one ends first (overtaken, or failing), then the newer.
    void busyUntilTheLastWorkEnds_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<bool>("newerFails");
        QTest::addColumn<ScreenModel::State>("settled");
        QTest::newRow("both land") << false << false << ScreenModel::State::Ready;
        QTest::newRow("the older fails") << true << false << ScreenModel::State::Ready;
        QTest::newRow("the newer fails") << false << true << ScreenModel::State::Failed;
    }
    void busyUntilTheLastWorkEnds()
    {
        QFETCH(bool, olderFails);
        QFETCH(bool, newerFails);
        QFETCH(ScreenModel::State, settled);
        ProbeScreen screen;
        WorkGate older, newer;
        const auto olderEnded = std::make_shared<bool>(false);
        const auto newerEnded = std::make_shared<bool>(false);
        screen.start(gatedWork(&older, olderFails, olderEnded), true);
        screen.start(gatedWork(&newer, newerFails, newerEnded), true);
        QVERIFY(screen.busy());
        QCOMPARE(screen.state(), ScreenModel::State::Loading);

        QVERIFY(endWork(older, olderEnded));
        QVERIFY2(screen.busy(), "busy went off while the newer load still reads");
        QCOMPARE(screen.state(), ScreenModel::State::Loading);

        QVERIFY(endWork(newer, newerEnded));
        QVERIFY(!screen.busy());
        QCOMPARE(screen.state(), settled);
    }

    // An action beside a load: busy holds until both ended, and only the load
    // settles the state.
    void anActionBesideALoad()
    {
        ProbeScreen screen;
        WorkGate load, action;
        const auto loadEnded = std::make_shared<bool>(false);
        const auto actionEnded = std::make_shared<bool>(false);
        screen.start(gatedWork(&load, false, loadEnded), true);
        screen.start(gatedWork(&action, false, actionEnded));
        QVERIFY(endWork(load, loadEnded));
        QCOMPARE(screen.state(), ScreenModel::State::Ready);
        QVERIFY(screen.busy());
        QVERIFY(endWork(action, actionEnded));
        QVERIFY(!screen.busy());
    }
};

TL_TEST_MAIN(TestScreenModelWork)
#include "tst_screenmodelwork.moc"
