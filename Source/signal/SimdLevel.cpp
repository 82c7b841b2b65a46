#include "signal/SimdLevel.h"

#include <atomic>

namespace
{
std::atomic<int> levelLimit{SimdLevel::avx2};

SimdLevel::Level detectAvailable()
{
#if QUANDREL_AVX2_KERNELS
    __builtin_cpu_init();
    // The compiler's check also confirms that the operating system saves the AVX registers.
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::avx2;
#endif
#if defined(__SSE2__)
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
}
// Detected when the library loads, so that no audio thread waits on a first-use guard.
const SimdLevel::Level detectedLevel = detectAvailable();
} // namespace

SimdLevel::Level SimdLevel::available()
{
    return detectedLevel;
}

SimdLevel::Level SimdLevel::current()
{
    const int limit = levelLimit.load(std::memory_order_relaxed);
    const Level detected = available();
    return limit < detected ? static_cast<Level>(limit) : detected;
}

void SimdLevel::limitTo(Level level)
{
    levelLimit.store(level, std::memory_order_relaxed);
}
