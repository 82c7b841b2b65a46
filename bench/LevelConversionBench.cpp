/*
 * Times two conversions over 1024-sample blocks of seeded noise: samples to dB levels, and dB
 * levels to linear gains. Each pits a per-sample C library loop against a LevelConversion block
 * kernel, with items counted as samples.
 */
#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int benchBlockSize = 1024; // the saturator's oversampled block
// Magnitudes are floored here before the logarithm, so a zero sample gives 20 · log10(1e-21) =
// −420 dB instead of minus infinity.
constexpr float floorAmplitude = 1.0e-21f;

std::vector<float> makeNoise(float scale)
{
    std::vector<float> samples(benchBlockSize);
    juce::Random random(1);
    for (auto& s : samples)
        s = (random.nextFloat() * 2.0f - 1.0f) * scale;
    return samples;
}

void countSamples(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * benchBlockSize);
    state.counters["timePerSample"] =
        benchmark::Counter((double)state.iterations() * benchBlockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// The C library's conversion, for comparison with the block kernels: log10f of the floored
// magnitude, then a factor 20.
static void levelsDbLibm(benchmark::State& state)
{
    const auto samples = makeNoise(1.0f);
    std::vector<float> levels(benchBlockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < benchBlockSize; ++i)
            levels[(size_t)i] = std::log10(std::max(std::abs(samples[(size_t)i]), floorAmplitude));
        // The factor 20 is applied in one vector pass after the log loop.
        juce::FloatVectorOperations::multiply(levels.data(), 20.0f, benchBlockSize);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(levelsDbLibm);

static void levelsDbBlock(benchmark::State& state)
{
    const auto samples = makeNoise(1.0f);
    std::vector<float> levels(benchBlockSize);
    for (auto _ : state)
    {
        // Same input and floor as levelsDbLibm, so the two timings compare the same work.
        LevelConversion::levelsDbFromSamples(samples.data(), levels.data(), benchBlockSize,
                                             floorAmplitude);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(levelsDbBlock);

static void gainsLibm(benchmark::State& state)
{
    // Noise scaled by 60 stands for levels between −60 and +60 dB.
    const auto levels = makeNoise(60.0f);
    std::vector<float> gains(benchBlockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < benchBlockSize; ++i)
            gains[(size_t)i] = std::exp(levels[(size_t)i] * nepersPerDb);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(gainsLibm);

static void gainsBlock(benchmark::State& state)
{
    const auto levels = makeNoise(60.0f);
    std::vector<float> gains(benchBlockSize);
    for (auto _ : state)
    {
        LevelConversion::gainsFromDb(levels.data(), gains.data(), benchBlockSize);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(gainsBlock);
