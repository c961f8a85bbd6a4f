#include "LoadTrace.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

namespace {

std::mutex &sinkLock()
{
    static std::mutex lock;
    return lock;
}

LoadTrace::Sink &sinkSlot()
{
    static LoadTrace::Sink sink;
    return sink;
}

std::atomic<bool> &tracing()
{
    static std::atomic<bool> on{false};
    return on;
}

} // namespace

namespace LoadTrace {

void setSink(Sink sink)
{
    std::lock_guard guard(sinkLock());
    tracing() = bool(sink);
    sinkSlot() = std::move(sink);
}

bool enabled()
{
    return tracing().load(std::memory_order_relaxed);
}

qint64 now()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

void record(const QString &phase, const QString &what, qint64 startNs, qint64 endNs)
{
    if (!enabled())
        return;
    std::lock_guard guard(sinkLock());
    if (sinkSlot())
        sinkSlot()(Span{phase, what, startNs, endNs});
}

} // namespace LoadTrace
