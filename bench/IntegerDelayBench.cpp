/*
 * Times a fixed 96-sample delay on 512-sample blocks of constant input, comparing JUCE's DelayLine
 * with linear and Thiran interpolation against IntegerDelay. Items are counted as samples.
 */
#include "signal/IntegerDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int benchBlockSize = 512;
constexpr int capacitySamples = 8192;
constexpr int lookaheadSamples = 96; // 2 ms at 48 kHz

void countSamples(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * benchBlockSize);
    state.counters["timePerSample"] =
        benchmark::Counter((double)state.iterations() * benchBlockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The way the compressor drives its look-ahead and level lines: push, then pop with the delay.
template <typename Interpolator> void juceDelayLine(benchmark::State& state)
{
    // Capacity of 8192 samples, the same as the IntegerDelay below, far above the 96-sample delay
    // used.
    juce::dsp::DelayLine<float, Interpolator> delay(capacitySamples);
    delay.prepare({48000.0, benchBlockSize, 1});
    std::vector<float> samples(benchBlockSize, 0.25f);

    for (auto _ : state)
    {
        for (auto& s : samples)
        {
            delay.pushSample(0, s);
            // Push then pop for each sample, with the delay given as a whole number of samples.
            s = delay.popSample(0, (float)lookaheadSamples);
        }
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
} // namespace

static void delayLinearJuce(benchmark::State& state)
{
    juceDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear>(state);
}
BENCHMARK(delayLinearJuce);

static void delayThiranJuce(benchmark::State& state)
{
    juceDelayLine<juce::dsp::DelayLineInterpolationTypes::Thiran>(state);
}
BENCHMARK(delayThiranJuce);

static void delayIntegerRing(benchmark::State& state)
{
    IntegerDelay delay;
    delay.prepare(capacitySamples, benchBlockSize);
    std::vector<float> samples(benchBlockSize, 0.25f);

    for (auto _ : state)
    {
        // The delay is set again before each block, so its cost is timed together with the block.
        delay.setDelay(lookaheadSamples);
        delay.process(samples.data(), benchBlockSize);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(delayIntegerRing);
