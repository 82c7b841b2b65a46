/*
 * Converts blocks of samples to dB levels and dB levels to gains. Each block passes through up to
 * three kernels in turn: AVX2, then SSE2, then scalar. Each kernel takes the start index and
 * returns where it stopped, so a narrower kernel picks up the samples a wider one left. The
 * single-value functions use the scalar kernels alone.
 */
#include "numeric/LevelConversion.h"

#include "numeric/Lanes.h"
#include "numeric/LevelMath.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace
{
#define QUANDREL_LANE_KERNELS "numeric/LevelConversionLanes.inl"
#include "numeric/LanesForEachTarget.inl"

float usableFloor(float floorAmplitude)
{
    // A zero, negative or denormal floor becomes the smallest normal float, about 1.18e-38, so the
    // logarithm never sees zero or a denormal. For a floor of 0 the level bottoms out near −758
    // dB.
    return std::max(floorAmplitude, std::numeric_limits<float>::min());
}
} // namespace

float LevelConversion::levelDbFromSample(float sample, float floorAmplitude)
{
    // The same scalar steps as the tail of a block, so a single value matches the block result for
    // that sample.
    return baseline::levelDb<ScalarLanes>(sample, usableFloor(floorAmplitude));
}

float LevelConversion::gainFromDb(float levelDb)
{
    return baseline::gainOf<ScalarLanes>(levelDb);
}

void LevelConversion::levelsDbFromSamples(const float* samples, float* levelsDb, int numSamples,
                                          float floorAmplitude)
{
    const float floorValue = usableFloor(floorAmplitude);
    // The level is read once, so the whole block uses one level even if limitTo is called from
    // another thread during it.
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = avx2::levelsDbSteps<Avx2Lanes>(samples, levelsDb, i, numSamples, floorValue);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        i = baseline::levelsDbSteps<Sse2Lanes>(samples, levelsDb, i, numSamples, floorValue);
#endif
    // Always runs, starting from whatever index the vector kernels reached; with neither vector
    // path compiled in, it does the whole block.
    baseline::levelsDbSteps<ScalarLanes>(samples, levelsDb, i, numSamples, floorValue);
}

void LevelConversion::gainsFromDb(const float* levelsDb, float* gains, int numSamples)
{
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = avx2::gainsSteps<Avx2Lanes>(levelsDb, gains, i, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        i = baseline::gainsSteps<Sse2Lanes>(levelsDb, gains, i, numSamples);
#endif
    baseline::gainsSteps<ScalarLanes>(levelsDb, gains, i, numSamples);
}
