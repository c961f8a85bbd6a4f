#include "FailureLog.h"

#include <QElapsedTimer>
#include <QHash>

#include <cstdio>
#include <mutex>

namespace FailureLog {

namespace {

struct Kind
{
    qint64 written = 0;
    qint64 leftOut = 0;
};

// Kinds come from error texts: past this many, the oldest record goes.
constexpr qsizetype kMostKinds = 512;

} // namespace

std::optional<QString> admit(const QString &kind, const QString &line, qint64 msecs)
{
    static std::mutex mutex;
    static QHash<QString, Kind> kinds;
    const std::lock_guard lock(mutex);
    auto it = kinds.find(kind);
    if (it != kinds.end() && msecs - it->written < 1000) {
        ++it->leftOut;
        return std::nullopt;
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
    const qint64 leftOut = it->leftOut;
    *it = Kind{msecs, 0};
    return leftOut > 0 ? line + QStringLiteral(" (and %1 more like it left out)").arg(leftOut) : line;
}

void write(const QString &kind, const QString &line)
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    if (const auto text = admit(kind, line, clock.elapsed()))
        std::fprintf(stderr, "%s\n", text->toUtf8().constData());
}

} // namespace FailureLog
