#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <qcorofuture.h>
#include <qcorosignal.h>
#include <qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

// Runs `work` on the shared thread pool; the awaiting coroutine resumes on its
// own thread, from its event loop, with work's result or rethrowing its
// exception. `work` must own everything it reads (bytes, copies of implicitly
// shared containers) and touch no QObject, QML engine or main-thread state.
template <typename Result> QCoro::Task<Result> awaitFuture(QFuture<Result> future)
{
    // Waited for through a watcher, which tells of a future finished already
    // from the event loop as well: awaiting the future itself resumes at once
    // when the work ended before the wait began, inside the call that started it.
    QFutureWatcher<Result> watcher;
    watcher.setFuture(future);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    co_return future.result();
}

// Not a coroutine itself: GCC 12 destroys coroutine parameters moved into a
// lambda's captures twice.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> offThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return awaitFuture(std::move(future));
}
