/*
 * Replaces the C allocation entry points with versions that bump a thread-local count and forward
 * to glibc's own functions. A counter records that count when it is constructed and raises the
 * thread's active-counter level; count() returns the growth since then, so nested counters each
 * see their own span. Allocations on other threads, or made while no counter lives on this thread,
 * are not counted, and frees never are. Sanitizer builds compile the replacements out, and
 * isAvailable reports that.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUANDREL_COUNT_ALLOCATIONS 0
#else
#define QUANDREL_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local std::size_t threadAllocations = 0;
thread_local int activeCounters = 0;

inline void noteAllocation()
{
    if (activeCounters > 0)
        ++threadAllocations;
}
} // namespace

AllocationCounter::AllocationCounter() : startCount(threadAllocations)
{
    ++activeCounters;
}
AllocationCounter::~AllocationCounter()
{
    --activeCounters;
}
bool AllocationCounter::isAvailable()
{
    return QUANDREL_COUNT_ALLOCATIONS != 0;
}
std::size_t AllocationCounter::count() const
{
    return threadAllocations - startCount;
}

#if QUANDREL_COUNT_ALLOCATIONS
// glibc's own entry points; the replacements below count and forward to them.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        // Every realloc call counts once, whatever the size.
        noteAllocation();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    // posix_memalign reports failure through its return value and leaves *result untouched.
    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif
