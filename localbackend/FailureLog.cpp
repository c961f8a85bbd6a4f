#include "FailureLog.h"

#include <QHash>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace FailureLog {

namespace {

using Clock = std::chrono::steady_clock;

struct Kind
{
    Clock::time_point written;
    qint64 leftOut = 0;
};

// Kinds come from error texts: past this many, the oldest record goes.
constexpr qsizetype kMostKinds = 512;

} // namespace

void write(const QString &kind, const QString &line)
{
    static std::mutex mutex;
    static QHash<QString, Kind> kinds;
    const Clock::time_point now = Clock::now();
    qint64 leftOut = 0;
    {
        const std::lock_guard lock(mutex);
        auto it = kinds.find(kind);
        if (it != kinds.end() && now - it->written < std::chrono::seconds(1)) {
            ++it->leftOut;
            return;
        }
        if (it == kinds.end()) {
            if (kinds.size() >= kMostKinds) {
                auto oldest = kinds.begin();
                for (auto k = kinds.begin(); k != kinds.end(); ++k)
                    if (k->written < oldest->written)
                        oldest = k;
                kinds.erase(oldest);
            }
            it = kinds.insert(kind, {});
        }
        leftOut = it->leftOut;
        *it = Kind{now, 0};
    }
    const QByteArray text = line.toUtf8();
    if (leftOut > 0)
        std::fprintf(stderr, "%s (and %lld more like it left out)\n", text.constData(),
                     static_cast<long long>(leftOut));
    else
        std::fprintf(stderr, "%s\n", text.constData());
}

} // namespace FailureLog
