#pragma once

#include <cstddef>

// Counts the mutex locks (pthread_mutex_lock and pthread_mutex_trylock, which every library
// lock here ends in) taken by the current thread while a LockCounter is alive. Sanitizer
// builds intercept these calls themselves, so counting is unavailable there.
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    static bool isAvailable();
    std::size_t count() const;

private:
    std::size_t startCount;
};
