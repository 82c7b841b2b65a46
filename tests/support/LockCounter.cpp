/*
 * Interposes pthread_mutex_lock and pthread_mutex_trylock so that each call on a thread with a
 * live LockCounter bumps a thread-local count before forwarding to the next definition of the
 * symbol. Counters work as nested spans: each one remembers the count at construction, and count()
 * returns the growth since then. Unlocks are not counted.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUANDREL_COUNT_LOCKS 0
#else
#define QUANDREL_COUNT_LOCKS 1
#endif

namespace
{
thread_local std::size_t threadLocks = 0;
thread_local int activeCounters = 0;
} // namespace

LockCounter::LockCounter() : startCount(threadLocks)
{
    ++activeCounters;
}

LockCounter::~LockCounter()
{
    --activeCounters;
}

bool LockCounter::isAvailable()
{
    return QUANDREL_COUNT_LOCKS != 0;
}

std::size_t LockCounter::count() const
{
    return threadLocks - startCount;
}

#if QUANDREL_COUNT_LOCKS
namespace
{
using LockFunction = int (*)(pthread_mutex_t*);

// The C library's own function of that name, looked up at its first use (the loader's own
// locks do not come through these symbols).
LockFunction nextFunction(LockFunction& cached, const char* name)
{
    // dlsym runs only on the first call of each function; later calls reuse the cached pointer.
    if (cached == nullptr)
        cached = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
    return cached;
}

LockFunction realLock = nullptr;
LockFunction realTryLock = nullptr;

void noteLock()
{
    if (activeCounters > 0)
        ++threadLocks;
}
} // namespace

extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        noteLock();
        return nextFunction(realLock, "pthread_mutex_lock")(mutex);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        // A trylock that fails to take the mutex still counts.
        noteLock();
        return nextFunction(realTryLock, "pthread_mutex_trylock")(mutex);
    }
}
#endif
