#include "MemoryRelease.h"

#include "AddressSanitizer.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MemoryRelease {

void configure()
{
#ifdef __GLIBC__
    // A fixed threshold also ends the allocator's habit of raising it to the
    // size of each large block freed, which is what kept decoded images in the heap.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // A fixed mapping threshold also leaves the trim threshold at its default of
    // 128 KB, so the heap shrank after every answer of a few hundred rows and was
    // faulted in again for the next (tens of page faults a request). Ordinary
    // answers keep what they freed up to this much; heavy runs give all back.
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_ARENA_MAX, std::max(2, QThread::idealThreadCount()));
#endif
}

void giveBack()
{
    // Under the address sanitizer the sanitizer's allocator serves the program (and
    // keeps freed memory in quarantine by design); the C library's holds only the
    // library's own few blocks. Trimming it gives back nothing worth having, and its
    // malloc_trim crashed a gateway in a test run (a read at address 8 in mtrim).
#if defined(__GLIBC__) && !defined(TL_ADDRESS_SANITIZER)
    malloc_trim(0);
#endif
}

namespace {

std::atomic<bool> g_wanted{false};

} // namespace

void giveBackSoon()
{
    g_wanted = true;
}

Background::Background(std::function<std::uint64_t()> served) : m_served(std::move(served))
{
    m_thread = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        std::uint64_t seen = m_served();
        Clock::time_point lastServed = Clock::now();
        bool servedSinceGiven = false;
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; })) {
            const Clock::time_point now = Clock::now();
            const std::uint64_t served = m_served();
            if (served != seen) {
                seen = served;
                lastServed = now;
                servedSinceGiven = true;
            }
            const bool rested = servedSinceGiven && now - lastServed >= std::chrono::seconds(kRestSeconds);
            if (g_wanted.exchange(false) || rested) {
                lock.unlock();
                giveBack();
                lock.lock();
                servedSinceGiven = false;
            }
        }
    });
}

Background::~Background()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace MemoryRelease
