#pragma once

#include <QString>

#include <QtGlobal>
#include <functional>

// Where a load's time goes, for the benchmark: every request's send, first and
// last byte, every reply's decoding, and a screen's apply and snapshot. Nothing
// is recorded, and a mark costs one atomic read, until a sink is set.
namespace LoadTrace {

struct Span
{
    QString phase; // "send", "first byte", "last byte", "decode", "apply", "snapshot", "load"
    QString what;  // the request's path ("rest/v1/premises", "rest/v1/rpc/...") or the screen
    qint64 startNs = 0;
    qint64 endNs = 0;
};

using Sink = std::function<void(const Span &)>;

// Called from any thread, one span at a time; an empty sink turns tracing off.
void setSink(Sink sink);
bool enabled();
// Nanoseconds on one monotonic clock shared by every thread.
qint64 now();
void record(const QString &phase, const QString &what, qint64 startNs, qint64 endNs);

// Records the span from its construction to its destruction.
class Timed
{
public:
    Timed(QString phase, QString what)
        : m_on(enabled()), m_phase(std::move(phase)), m_what(std::move(what)), m_start(m_on ? now() : 0)
    {
    }
    ~Timed()
    {
        if (m_on)
            record(m_phase, m_what, m_start, now());
    }
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;

private:
    bool m_on;
    QString m_phase;
    QString m_what;
    qint64 m_start;
};

} // namespace LoadTrace
