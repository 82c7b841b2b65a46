#pragma once

#include "numeric/SimdLevel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUANDREL_AVX2_KERNELS
#include <immintrin.h>
#endif

// Lane types: one float (ScalarLanes), four (Sse2Lanes) or eight (Avx2Lanes) computed by the same
// operations. A block kernel is written once as a template over a lane type and instantiated for
// each; arithmetic on Float uses the operators (+, −, ×, ÷ round each lane exactly as the scalar
// operators do), everything else the static functions below, which give the same bits in every
// lane type. Masks are what a comparison returns; min and max return the second operand where
// either is NaN, as the vector instructions do.
//
// A function compiled for the baseline instruction set cannot inline AVX2 instructions, so the
// kernels of a source file stand in a template file of their own (no include guard, no includes)
// that numeric/LanesForEachTarget.inl includes twice: in namespace `baseline` (scalar and SSE2
// lane types), and in namespace `avx2` between QUANDREL_BEGIN_AVX2 and QUANDREL_END_AVX2, where
// every function is compiled for AVX2 (never FMA, so each operation rounds as in the baseline).

struct ScalarLanes
{
    static constexpr int width = 1;
    using Float = float;
    using Int = std::int32_t;
    using Mask = bool;

    static Float load(const float* p) { return *p; }
    static void store(float* p, Float v) { *p = v; }
    // p[2k] = even lane k, p[2k + 1] = odd lane k.
    static void storeInterleaved(float* p, Float even, Float odd)
    {
        p[0] = even;
        p[1] = odd;
    }
    static Float splat(float value) { return value; }
    static Float zero() { return 0.0f; }

    static Float min(Float a, Float b) { return a < b ? a : b; }
    static Float max(Float a, Float b) { return a > b ? a : b; }
    static Float abs(Float x) { return std::fabs(x); }

    static Mask greater(Float a, Float b) { return a > b; }
    static Mask less(Float a, Float b) { return a < b; }
    static Mask greaterOrEqual(Float a, Float b) { return a >= b; }
    static Mask notLessOrEqual(Float a, Float b) { return !(a <= b); } // true for NaN
    static Float select(Mask m, Float ifTrue, Float ifFalse) { return m ? ifTrue : ifFalse; }
    static Float keepWhere(Mask m, Float x) { return m ? x : 0.0f; }
    static Float zeroWhere(Mask m, Float x) { return m ? 0.0f : x; }

    static Int splatInt(std::int32_t value) { return value; }
    static Int bitsOf(Float x)
    {
        Int bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    }
    static Float fromBits(Int bits)
    {
        Float x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    // Integer steps wrap around as the vector instructions do.
    static Int addInt(Int a, Int b) { return (Int)((std::uint32_t)a + (std::uint32_t)b); }
    static Int subInt(Int a, Int b) { return (Int)((std::uint32_t)a - (std::uint32_t)b); }
    static Int andInt(Int a, Int b) { return a & b; }
    static Int orInt(Int a, Int b) { return a | b; }
    static Int shiftLeft(Int a, int bits) { return (Int)((std::uint32_t)a << bits); }
    static Int shiftRightLogical(Int a, int bits) { return (Int)((std::uint32_t)a >> bits); }
    static Float toFloat(Int a) { return (Float)a; }
    // To the nearest whole number, ties to even (the current rounding mode).
    static Int roundToInt(Float x)
    {
#if defined(__SSE2__)
        return _mm_cvtss_si32(_mm_set_ss(x));
#else
        return (Int)std::lrint(x);
#endif
    }
};

#if defined(__SSE2__)
struct Sse2Lanes
{
    static constexpr int width = 4;
    using Float = __m128;
    using Int = __m128i;
    using Mask = __m128;

    static Float load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, Float v) { _mm_storeu_ps(p, v); }
    static void storeInterleaved(float* p, Float even, Float odd)
    {
        _mm_storeu_ps(p, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even, odd));
    }
    static Float splat(float value) { return _mm_set1_ps(value); }
    static Float zero() { return _mm_setzero_ps(); }

    static Float min(Float a, Float b) { return _mm_min_ps(a, b); }
    static Float max(Float a, Float b) { return _mm_max_ps(a, b); }
    static Float abs(Float x)
    {
        return _mm_andnot_ps(_mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u)), x);
    }

    static Mask greater(Float a, Float b) { return _mm_cmpgt_ps(a, b); }
    static Mask less(Float a, Float b) { return _mm_cmplt_ps(a, b); }
    static Mask greaterOrEqual(Float a, Float b) { return _mm_cmpge_ps(a, b); }
    static Mask notLessOrEqual(Float a, Float b) { return _mm_cmpnle_ps(a, b); }
    static Float select(Mask m, Float ifTrue, Float ifFalse)
    {
        return _mm_or_ps(_mm_and_ps(m, ifTrue), _mm_andnot_ps(m, ifFalse));
    }
    static Float keepWhere(Mask m, Float x) { return _mm_and_ps(m, x); }
    static Float zeroWhere(Mask m, Float x) { return _mm_andnot_ps(m, x); }

    static Int splatInt(std::int32_t value) { return _mm_set1_epi32(value); }
    static Int bitsOf(Float x) { return _mm_castps_si128(x); }
    static Float fromBits(Int bits) { return _mm_castsi128_ps(bits); }
    static Int addInt(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int subInt(Int a, Int b) { return _mm_sub_epi32(a, b); }
    static Int andInt(Int a, Int b) { return _mm_and_si128(a, b); }
    static Int orInt(Int a, Int b) { return _mm_or_si128(a, b); }
    static Int shiftLeft(Int a, int bits) { return _mm_slli_epi32(a, bits); }
    static Int shiftRightLogical(Int a, int bits) { return _mm_srli_epi32(a, bits); }
    static Float toFloat(Int a) { return _mm_cvtepi32_ps(a); }
    static Int roundToInt(Float x) { return _mm_cvtps_epi32(x); }
};
#endif

#if QUANDREL_AVX2_KERNELS
QUANDREL_BEGIN_AVX2
struct Avx2Lanes
{
    static constexpr int width = 8;
    using Float = __m256;
    using Int = __m256i;
    using Mask = __m256;

    static Float load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Float v) { _mm256_storeu_ps(p, v); }
    static void storeInterleaved(float* p, Float even, Float odd)
    {
        // Interleave within each 128-bit half, then put the halves in order.
        const Float low = _mm256_unpacklo_ps(even, odd);
        const Float high = _mm256_unpackhi_ps(even, odd);
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    static Float splat(float value) { return _mm256_set1_ps(value); }
    static Float zero() { return _mm256_setzero_ps(); }

    static Float min(Float a, Float b) { return _mm256_min_ps(a, b); }
    static Float max(Float a, Float b) { return _mm256_max_ps(a, b); }
    static Float abs(Float x)
    {
        return _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u)), x);
    }

    static Mask greater(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static Mask less(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static Mask greaterOrEqual(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static Mask notLessOrEqual(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
    static Float select(Mask m, Float ifTrue, Float ifFalse)
    {
        return _mm256_blendv_ps(ifFalse, ifTrue, m);
    }
    static Float keepWhere(Mask m, Float x) { return _mm256_and_ps(m, x); }
    static Float zeroWhere(Mask m, Float x) { return _mm256_andnot_ps(m, x); }

    static Int splatInt(std::int32_t value) { return _mm256_set1_epi32(value); }
    static Int bitsOf(Float x) { return _mm256_castps_si256(x); }
    static Float fromBits(Int bits) { return _mm256_castsi256_ps(bits); }
    static Int addInt(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int subInt(Int a, Int b) { return _mm256_sub_epi32(a, b); }
    static Int andInt(Int a, Int b) { return _mm256_and_si256(a, b); }
    static Int orInt(Int a, Int b) { return _mm256_or_si256(a, b); }
    static Int shiftLeft(Int a, int bits) { return _mm256_slli_epi32(a, bits); }
    static Int shiftRightLogical(Int a, int bits) { return _mm256_srli_epi32(a, bits); }
    static Float toFloat(Int a) { return _mm256_cvtepi32_ps(a); }
    static Int roundToInt(Float x) { return _mm256_cvtps_epi32(x); }
};
QUANDREL_END_AVX2
#endif
