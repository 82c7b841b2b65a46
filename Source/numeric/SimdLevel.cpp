#include "numeric/SimdLevel.h"

#include <atomic>

namespace
{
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
} // namespace

// Detected when the library loads, so that no audio thread waits on a first-use guard.
const SimdLevel::Level SimdLevel::detected = detectAvailable();
std::atomic<int> SimdLevel::limit{SimdLevel::avx2};

void SimdLevel::limitTo(Level level)
{
    limit.store(level, std::memory_order_relaxed);
}
