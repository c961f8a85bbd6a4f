#include "MemoryRelease.h"

#include <QThread>

#include <algorithm>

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
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace MemoryRelease
