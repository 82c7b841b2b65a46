#pragma once

#include "numeric/SimdLevel.h"

#include <string>

// Runs the kernels at no more than the given vector level for the lifetime of the object.
class ScopedSimdLevel
{
public:
    explicit ScopedSimdLevel(SimdLevel::Level level) { SimdLevel::limitTo(level); }
    ~ScopedSimdLevel() { SimdLevel::limitTo(SimdLevel::avx2); }

    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

    // Whether this build on this processor has the level, so that a test of it means something.
    static bool runsHere(SimdLevel::Level level) { return level <= SimdLevel::available(); }

    static std::string name(SimdLevel::Level level)
    {
        switch (level)
        {
        case SimdLevel::scalar:
            return "Scalar";
        case SimdLevel::sse2:
            return "Sse2";
        case SimdLevel::avx2:
            return "Avx2";
        }
        return "Unknown";
    }
};
