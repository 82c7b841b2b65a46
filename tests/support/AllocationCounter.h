#pragma once

#include <cstddef>

// Counts heap allocations (malloc, calloc, realloc, aligned allocations and therefore every
// operator new) made by the current thread while an AllocationCounter is alive.
// Sanitizer builds bring their own allocator, so counting is unavailable there.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    static bool isAvailable();
    std::size_t count() const;

private:
    std::size_t startCount;
};
