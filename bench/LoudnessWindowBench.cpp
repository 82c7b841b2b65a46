#include "signal/LoudnessWindow.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int benchBlockSize = 512;
constexpr int benchChannels = 2;
constexpr double benchSampleRate = 48000.0;

juce::AudioBuffer<float> makeNoiseBlock()
{
    juce::AudioBuffer<float> block(benchChannels, benchBlockSize);
    juce::Random random(1);
    for (int c = 0; c < benchChannels; ++c)
        for (int i = 0; i < benchBlockSize; ++i)
            block.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
    return block;
}
} // namespace

// Stereo, 48 kHz, 512-sample blocks. The items counted are sample frames (one sample per
// channel), so the reported time per item is the cost of push per stereo sample.
static void LoudnessWindowPush(benchmark::State& state)
{
    LoudnessWindow window;
    window.prepare(benchChannels, benchBlockSize, benchSampleRate);
    const auto block = makeNoiseBlock();
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        window.push(block);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed(state.iterations() * benchBlockSize);
    state.counters["timePerFrame"] =
        benchmark::Counter((double)state.iterations() * benchBlockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LoudnessWindowPush);

// One reading sums 600 slots per channel; the editor pays this on every refresh.
static void LoudnessWindowRead(benchmark::State& state)
{
    LoudnessWindow window;
    window.prepare(benchChannels, benchBlockSize, benchSampleRate);
    const auto block = makeNoiseBlock();
    for (int b = 0; b < 400; ++b)
        window.push(block);

    for (auto _ : state)
        benchmark::DoNotOptimize(window.readLoudness());
}
BENCHMARK(LoudnessWindowRead);
