// Work handed to the thread pool: its result reaches the caller from the
// event loop, also when the work ended before the wait for it began, and its
// exception is rethrown there.
#include "TestMain.h"
#include "backend/OffThread.h"

#include <QObject>
#include <QTest>

#include <stdexcept>

class OffThreadTest : public QObject
{
    Q_OBJECT

private slots:
    // A worker faster than its caller: the result still lands later, never
    // inside the call that started the work (a paint that asked for a layer).
    void aFinishedFutureResumesFromTheEventLoop()
    {
        QPromise<int> promise;
        QFuture<int> future = promise.future();
        promise.start();
        promise.addResult(7);
        promise.finish();
        int got = 0;
        QObject context;
        QCoro::connect(awaitFuture(future), &context, [&](int value) { got = value; });
        QCOMPARE(got, 0);
        QTRY_COMPARE(got, 7);
    }

    void resultAndFailureOfTheWork()
    {
        int got = 0;
        QObject context;
        QCoro::connect(offThread([] { return 41 + 1; }), &context, [&](int value) { got = value; });
        QTRY_COMPARE(got, 42);

        bool rethrown = false;
        const auto failing = [](bool &caught) -> QCoro::Task<> {
            try {
                co_await offThread([]() -> int { throw std::runtime_error("no"); });
            } catch (const std::runtime_error &) {
                caught = true;
            }
        };
        QCoro::connect(failing(rethrown), &context, [] {});
        QTRY_VERIFY(rethrown);
    }
};

TL_TEST_MAIN(OffThreadTest)
#include "tst_offthread.moc"
