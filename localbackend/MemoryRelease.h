#pragma once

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

// Gives back when it goes out of scope.
struct GiveBackAtEnd
{
    GiveBackAtEnd() = default;
    GiveBackAtEnd(const GiveBackAtEnd &) = delete;
    GiveBackAtEnd &operator=(const GiveBackAtEnd &) = delete;
    ~GiveBackAtEnd() { giveBack(); }
};

} // namespace MemoryRelease
