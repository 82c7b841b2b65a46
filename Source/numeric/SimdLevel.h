#pragma once

#include <atomic>

// The widest vector instruction set the block kernels may use on this machine.
//
// SSE2 is the x86-64 baseline and is compiled in unconditionally there. AVX2 kernels are
// compiled for x86-64 with GCC or Clang as separate functions and chosen at run time, only on
// processors (and operating systems) that support them; they never use FMA, so each lane
// rounds exactly as the SSE2 and scalar paths do and every path gives the same results.
class SimdLevel
{
public:
    enum Level
    {
        scalar = 0,
        sse2 = 1,
        avx2 = 2
    };

    // What the kernels use: what the processor offers, capped by limitTo.
    static Level current()
    {
        const int cap = limit.load(std::memory_order_relaxed);
        return cap < detected ? static_cast<Level>(cap) : detected;
    }

    // Caps the level for the whole process (tests run every path this way); avx2 removes the
    // cap. Safe to call from any thread; a block in progress may finish on the old level.
    static void limitTo(Level level);

    // The widest level this build and this processor support.
    static Level available() { return detected; }

private:
    static const Level detected; // found when the library loads
    static std::atomic<int> limit;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUANDREL_AVX2_KERNELS 1
#define QUANDREL_TARGET_AVX2 __attribute__((target("avx2")))
// Every function defined between the two is compiled for AVX2 (see numeric/Lanes.h).
#if defined(__clang__)
#define QUANDREL_BEGIN_AVX2                                                                        \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUANDREL_END_AVX2 _Pragma("clang attribute pop")
#else
#define QUANDREL_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUANDREL_END_AVX2 _Pragma("GCC pop_options")
#endif
// A scalar loop compiled twice, for the baseline and for AVX2, the loader choosing the version
// once for the processor. The AVX2 version only gains three-operand instructions (fewer register
// copies); without FMA every operation rounds as in the baseline version.
#if defined(QUANDREL_NO_FUNCTION_CLONES)
#define QUANDREL_SCALAR_CLONES
#else
#define QUANDREL_SCALAR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#else
#define QUANDREL_AVX2_KERNELS 0
#define QUANDREL_SCALAR_CLONES
#endif
