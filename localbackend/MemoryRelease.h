#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// An image read takes hundreds of megabytes for a second or two. The C
// library's allocator keeps what is freed for later use: in an arena per
// worker thread, and in the heap once a large block has raised its mapping
// threshold. Left so, the gateway rests near its peak after a few reads. These
// make freed memory go back to the system.

namespace MemoryRelease {

// At start, before any thread: blocks of 4 MB and more (decoded images, a
// decoder's buffers; few answers are as large) are mapped on
// their own and unmapped when freed, the heap is trimmed only past 16 MB free,
// and the threads share as many arenas as there are cores.
void configure();

// What the allocator holds free, given back (after a heavy run).
void giveBack();

// Asks for what the allocator holds free to be given back soon, off the
// caller's thread (a request that held a large body or answer has ended).
void giveBackSoon();

// While it lives, a thread gives back what the allocator holds free soon after
// giveBackSoon(), and once the gateway has rested for a few seconds after
// serving (`served` counts what it has served so far). Freed memory left with
// the allocator otherwise stays with the process while it rests.
class Background
{
public:
    explicit Background(std::function<std::uint64_t()> served);
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    static constexpr int kRestSeconds = 3;

private:
    std::function<std::uint64_t()> m_served;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::thread m_thread;
};

// Gives back when it goes out of scope.
struct GiveBackAtEnd
{
    GiveBackAtEnd() = default;
    GiveBackAtEnd(const GiveBackAtEnd &) = delete;
    GiveBackAtEnd &operator=(const GiveBackAtEnd &) = delete;
    ~GiveBackAtEnd() { giveBack(); }
};

} // namespace MemoryRelease
