#include "numeric/LevelConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "numeric/SimdLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUANDREL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace
{
constexpr int simdWidth = 4;
constexpr int avxWidth = 8;

constexpr std::uint32_t signMask = 0x80000000u;
constexpr std::uint32_t mantissaMask = 0x007fffffu;
constexpr std::uint32_t exponentOfOne = 0x3f800000u;
constexpr int mantissaBits = 23;
constexpr int exponentBias = 127;

constexpr float sqrtTwo = 1.41421356f;
constexpr float dbPerNeper = 8.68588963806503655f;    // 20 / ln(10)
constexpr float nepersPerDb = 0.115129254649702284f;  // ln(10) / 20
constexpr float octavesPerDb = 0.166096404744368118f; // 1 / (20·log10(2))
// 20·log10(2) = dbPerOctaveHigh + dbPerOctaveLow; the high part has 13 significant bits, so
// its product with any whole octave count of a float is exact.
constexpr float dbPerOctaveHigh = 6.0205078125f;
constexpr float dbPerOctaveLow = 9.21007796e-5f;

// ln(1 + t) = t − t²/2 + t³·P(t) for t in [√½ − 1, √2 − 1] (Cephes' single-precision log).
constexpr float logCoeffs[] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                               -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                               2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
// e^t = 1 + t + t²·Q(t) for |t| ≤ ln(2)/2 (Cephes' single-precision exp).
constexpr float expCoeffs[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                               4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

float floatFromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsFromFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float usableFloor(float floorAmplitude)
{
    return std::max(floorAmplitude, std::numeric_limits<float>::min());
}

float logOnePlusScalar(float t)
{
    float p = logCoeffs[0];
    for (size_t i = 1; i < std::size(logCoeffs); ++i)
        p = p * t + logCoeffs[i];
    const float tSquared = t * t;
    return t + (p * t * tSquared - 0.5f * tSquared);
}

float expScalar(float t)
{
    float q = expCoeffs[0];
    for (size_t i = 1; i < std::size(expCoeffs); ++i)
        q = q * t + expCoeffs[i];
    return q * (t * t) + t + 1.0f;
}

#if defined(__SSE2__)
__m128 select(__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

__m128 logOnePlusSse2(__m128 t)
{
    __m128 p = _mm_set1_ps(logCoeffs[0]);
    for (size_t i = 1; i < std::size(logCoeffs); ++i)
        p = _mm_add_ps(_mm_mul_ps(p, t), _mm_set1_ps(logCoeffs[i]));
    const __m128 tSquared = _mm_mul_ps(t, t);
    const __m128 correction =
        _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(p, t), tSquared), _mm_mul_ps(_mm_set1_ps(0.5f), tSquared));
    return _mm_add_ps(t, correction);
}

__m128 expSse2(__m128 t)
{
    __m128 q = _mm_set1_ps(expCoeffs[0]);
    for (size_t i = 1; i < std::size(expCoeffs); ++i)
        q = _mm_add_ps(_mm_mul_ps(q, t), _mm_set1_ps(expCoeffs[i]));
    const __m128 sum = _mm_add_ps(_mm_mul_ps(q, _mm_mul_ps(t, t)), t);
    return _mm_add_ps(sum, _mm_set1_ps(1.0f));
}

__m128 levelDbSse2(__m128 samples, __m128 floorAmplitude)
{
    const __m128 magnitude =
        _mm_andnot_ps(_mm_castsi128_ps(_mm_set1_epi32((int)signMask)), samples);
    // Operand order keeps a NaN magnitude instead of replacing it by the floor.
    const __m128 floored = _mm_max_ps(floorAmplitude, magnitude);

    const __m128i bits = _mm_castps_si128(floored);
    __m128 octaves = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_srli_epi32(bits, mantissaBits), _mm_set1_epi32(exponentBias)));
    __m128 mantissa =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32((int)mantissaMask)),
                                      _mm_set1_epi32((int)exponentOfOne)));

    const __m128 aboveSqrtTwo = _mm_cmpgt_ps(mantissa, _mm_set1_ps(sqrtTwo));
    mantissa = select(aboveSqrtTwo, _mm_mul_ps(mantissa, _mm_set1_ps(0.5f)), mantissa);
    octaves = _mm_add_ps(octaves, _mm_and_ps(aboveSqrtTwo, _mm_set1_ps(1.0f)));

    const __m128 logMantissa = logOnePlusSse2(_mm_sub_ps(mantissa, _mm_set1_ps(1.0f)));
    const __m128 fineDb = _mm_add_ps(_mm_mul_ps(octaves, _mm_set1_ps(dbPerOctaveLow)),
                                     _mm_mul_ps(logMantissa, _mm_set1_ps(dbPerNeper)));
    const __m128 levelDb = _mm_add_ps(_mm_mul_ps(octaves, _mm_set1_ps(dbPerOctaveHigh)), fineDb);

    const __m128 notFinite = _mm_cmpnle_ps(floored, _mm_set1_ps(std::numeric_limits<float>::max()));
    return select(notFinite, floored, levelDb);
}

__m128 gainSse2(__m128 levelDb)
{
    // Clamping keeps NaN (min and max return their second operand when either is NaN).
    const __m128 clamped =
        _mm_max_ps(_mm_set1_ps(LevelConversion::minimumGainDb),
                   _mm_min_ps(_mm_set1_ps(LevelConversion::maximumGainDb), levelDb));
    const __m128i wholeOctaves = _mm_cvtps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(octavesPerDb)));
    const __m128 octaves = _mm_cvtepi32_ps(wholeOctaves);

    const __m128 remainderDb =
        _mm_sub_ps(_mm_sub_ps(clamped, _mm_mul_ps(octaves, _mm_set1_ps(dbPerOctaveHigh))),
                   _mm_mul_ps(octaves, _mm_set1_ps(dbPerOctaveLow)));
    const __m128 fraction = expSse2(_mm_mul_ps(remainderDb, _mm_set1_ps(nepersPerDb)));
    const __m128 scale = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_add_epi32(wholeOctaves, _mm_set1_epi32(exponentBias)), mantissaBits));
    const __m128 gain = _mm_mul_ps(fraction, scale);

    const __m128 belowRange = _mm_cmplt_ps(levelDb, _mm_set1_ps(LevelConversion::minimumGainDb));
    const __m128 aboveRange = _mm_cmpgt_ps(levelDb, _mm_set1_ps(LevelConversion::maximumGainDb));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    return select(aboveRange, infinity, _mm_andnot_ps(belowRange, gain));
}
#endif

#if QUANDREL_AVX2_KERNELS
// The SSE2 steps above, eight lanes wide.
QUANDREL_TARGET_AVX2 __m256 selectAvx2(__m256 mask, __m256 ifTrue, __m256 ifFalse)
{
    return _mm256_or_ps(_mm256_and_ps(mask, ifTrue), _mm256_andnot_ps(mask, ifFalse));
}

QUANDREL_TARGET_AVX2 __m256 logOnePlusAvx2(__m256 t)
{
    __m256 p = _mm256_set1_ps(logCoeffs[0]);
    for (size_t i = 1; i < std::size(logCoeffs); ++i)
        p = _mm256_add_ps(_mm256_mul_ps(p, t), _mm256_set1_ps(logCoeffs[i]));
    const __m256 tSquared = _mm256_mul_ps(t, t);
    const __m256 correction = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(p, t), tSquared),
                                            _mm256_mul_ps(_mm256_set1_ps(0.5f), tSquared));
    return _mm256_add_ps(t, correction);
}

QUANDREL_TARGET_AVX2 __m256 expAvx2(__m256 t)
{
    __m256 q = _mm256_set1_ps(expCoeffs[0]);
    for (size_t i = 1; i < std::size(expCoeffs); ++i)
        q = _mm256_add_ps(_mm256_mul_ps(q, t), _mm256_set1_ps(expCoeffs[i]));
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(q, _mm256_mul_ps(t, t)), t);
    return _mm256_add_ps(sum, _mm256_set1_ps(1.0f));
}

QUANDREL_TARGET_AVX2 __m256 levelDbAvx2(__m256 samples, __m256 floorAmplitude)
{
    const __m256 magnitude =
        _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_set1_epi32((int)signMask)), samples);
    const __m256 floored = _mm256_max_ps(floorAmplitude, magnitude);

    const __m256i bits = _mm256_castps_si256(floored);
    __m256 octaves = _mm256_cvtepi32_ps(
        _mm256_sub_epi32(_mm256_srli_epi32(bits, mantissaBits), _mm256_set1_epi32(exponentBias)));
    __m256 mantissa = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32((int)mantissaMask)),
                        _mm256_set1_epi32((int)exponentOfOne)));

    const __m256 aboveSqrtTwo = _mm256_cmp_ps(mantissa, _mm256_set1_ps(sqrtTwo), _CMP_GT_OQ);
    mantissa = selectAvx2(aboveSqrtTwo, _mm256_mul_ps(mantissa, _mm256_set1_ps(0.5f)), mantissa);
    octaves = _mm256_add_ps(octaves, _mm256_and_ps(aboveSqrtTwo, _mm256_set1_ps(1.0f)));

    const __m256 logMantissa = logOnePlusAvx2(_mm256_sub_ps(mantissa, _mm256_set1_ps(1.0f)));
    const __m256 fineDb = _mm256_add_ps(_mm256_mul_ps(octaves, _mm256_set1_ps(dbPerOctaveLow)),
                                        _mm256_mul_ps(logMantissa, _mm256_set1_ps(dbPerNeper)));
    const __m256 levelDb =
        _mm256_add_ps(_mm256_mul_ps(octaves, _mm256_set1_ps(dbPerOctaveHigh)), fineDb);

    // Not less than or equal: true for +inf and NaN, like SSE2's cmpnle.
    const __m256 notFinite =
        _mm256_cmp_ps(floored, _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_NLE_UQ);
    return selectAvx2(notFinite, floored, levelDb);
}

QUANDREL_TARGET_AVX2 __m256 gainAvx2(__m256 levelDb)
{
    const __m256 clamped =
        _mm256_max_ps(_mm256_set1_ps(LevelConversion::minimumGainDb),
                      _mm256_min_ps(_mm256_set1_ps(LevelConversion::maximumGainDb), levelDb));
    const __m256i wholeOctaves =
        _mm256_cvtps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(octavesPerDb)));
    const __m256 octaves = _mm256_cvtepi32_ps(wholeOctaves);

    const __m256 remainderDb = _mm256_sub_ps(
        _mm256_sub_ps(clamped, _mm256_mul_ps(octaves, _mm256_set1_ps(dbPerOctaveHigh))),
        _mm256_mul_ps(octaves, _mm256_set1_ps(dbPerOctaveLow)));
    const __m256 fraction = expAvx2(_mm256_mul_ps(remainderDb, _mm256_set1_ps(nepersPerDb)));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(
        _mm256_add_epi32(wholeOctaves, _mm256_set1_epi32(exponentBias)), mantissaBits));
    const __m256 gain = _mm256_mul_ps(fraction, scale);

    const __m256 belowRange =
        _mm256_cmp_ps(levelDb, _mm256_set1_ps(LevelConversion::minimumGainDb), _CMP_LT_OQ);
    const __m256 aboveRange =
        _mm256_cmp_ps(levelDb, _mm256_set1_ps(LevelConversion::maximumGainDb), _CMP_GT_OQ);
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    return selectAvx2(aboveRange, infinity, _mm256_andnot_ps(belowRange, gain));
}

// Converts whole steps of eight from the start; returns how many were converted.
QUANDREL_TARGET_AVX2 int levelsDbAvx2(const float* samples, float* levelsDb, int numSamples,
                                      float floorAmplitude)
{
    const __m256 floorValue = _mm256_set1_ps(floorAmplitude);
    int i = 0;
    for (; i + avxWidth <= numSamples; i += avxWidth)
        _mm256_storeu_ps(levelsDb + i, levelDbAvx2(_mm256_loadu_ps(samples + i), floorValue));
    return i;
}

QUANDREL_TARGET_AVX2 int gainsAvx2(const float* levelsDb, float* gains, int numSamples)
{
    int i = 0;
    for (; i + avxWidth <= numSamples; i += avxWidth)
        _mm256_storeu_ps(gains + i, gainAvx2(_mm256_loadu_ps(levelsDb + i)));
    return i;
}
#endif
} // namespace

float LevelConversion::levelDbFromSample(float sample, float floorAmplitude)
{
    const float magnitude = std::fabs(sample);
    const float floorValue = usableFloor(floorAmplitude);
    const float floored = floorValue > magnitude ? floorValue : magnitude; // NaN stays
    if (!(floored <= std::numeric_limits<float>::max()))
        return floored;

    const std::uint32_t bits = bitsFromFloat(floored);
    float octaves = (float)((int)(bits >> mantissaBits) - exponentBias);
    float mantissa = floatFromBits((bits & mantissaMask) | exponentOfOne);
    if (mantissa > sqrtTwo)
    {
        mantissa *= 0.5f;
        octaves += 1.0f;
    }

    const float logMantissa = logOnePlusScalar(mantissa - 1.0f);
    const float fineDb = octaves * dbPerOctaveLow + logMantissa * dbPerNeper;
    return octaves * dbPerOctaveHigh + fineDb;
}

float LevelConversion::gainFromDb(float levelDb)
{
    if (levelDb < minimumGainDb)
        return 0.0f;
    if (levelDb > maximumGainDb)
        return std::numeric_limits<float>::infinity();
    if (std::isnan(levelDb))
        return levelDb;

    const int wholeOctaves = (int)std::lrint(levelDb * octavesPerDb);
    const float octaves = (float)wholeOctaves;
    const float remainderDb = (levelDb - octaves * dbPerOctaveHigh) - octaves * dbPerOctaveLow;
    const float fraction = expScalar(remainderDb * nepersPerDb);
    const float scale = floatFromBits((std::uint32_t)(wholeOctaves + exponentBias) << mantissaBits);
    return fraction * scale;
}

void LevelConversion::levelsDbFromSamples(const float* samples, float* levelsDb, int numSamples,
                                          float floorAmplitude)
{
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = levelsDbAvx2(samples, levelsDb, numSamples, usableFloor(floorAmplitude));
#endif
#if defined(__SSE2__)
    const __m128 floorValue = _mm_set1_ps(usableFloor(floorAmplitude));
    if (level >= SimdLevel::sse2)
        for (; i + simdWidth <= numSamples; i += simdWidth)
            _mm_storeu_ps(levelsDb + i, levelDbSse2(_mm_loadu_ps(samples + i), floorValue));
#endif
    for (; i < numSamples; ++i)
        levelsDb[i] = levelDbFromSample(samples[i], floorAmplitude);
}

void LevelConversion::gainsFromDb(const float* levelsDb, float* gains, int numSamples)
{
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = gainsAvx2(levelsDb, gains, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        for (; i + simdWidth <= numSamples; i += simdWidth)
            _mm_storeu_ps(gains + i, gainSse2(_mm_loadu_ps(levelsDb + i)));
#endif
    for (; i < numSamples; ++i)
        gains[i] = gainFromDb(levelsDb[i]);
}
