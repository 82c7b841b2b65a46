/*
 * Times 2x oversampling of one channel, up and back down, comparing JUCE's half-band equiripple
 * FIR oversampler with HalfBandOversampler on the same 512 samples of seeded noise. Both report
 * host-rate samples as items and a timePerSample counter.
 */
#include "signal/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int benchBlockSize = 512;

std::vector<float> makeNoise()
{
    std::vector<float> samples(benchBlockSize);
    // A fixed seed gives every run the same noise.
    juce::Random random(1);
    for (auto& s : samples)
        s = random.nextFloat() * 2.0f - 1.0f;
    return samples;
}

void countSamples(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * benchBlockSize);
    // kIsRate divides the sample count by elapsed time, and kInvert turns that into seconds per
    // sample.
    state.counters["timePerSample"] =
        benchmark::Counter((double)state.iterations() * benchBlockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// One channel, 512 host-rate samples up and down per iteration; items are host-rate samples.
static void oversamplerUpDownJuce(benchmark::State& state)
{
    // Factor 1 means one 2x stage. true asks for the maximum-quality filters, and false allows a
    // non-integer latency.
    juce::dsp::Oversampling<float> oversampling(
        1, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    oversampling.initProcessing(benchBlockSize);
    auto samples = makeNoise();
    float* channels[] = {samples.data()};
    juce::dsp::AudioBlock<float> block(channels, 1, benchBlockSize);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        oversampling.processSamplesUp(block);
        oversampling.processSamplesDown(block);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(oversamplerUpDownJuce);

static void oversamplerUpDownHalfBand(benchmark::State& state)
{
    HalfBandOversampler oversampler;
    oversampler.prepare(benchBlockSize);
    auto samples = makeNoise();
    // Twice the block length, for the doubled rate.
    std::vector<float> oversampled(2 * benchBlockSize);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        oversampler.processUp(samples.data(), oversampled.data(), benchBlockSize);
        // processDown writes back into samples, so each iteration works on the previous
        // iteration's output.
        oversampler.processDown(oversampled.data(), samples.data(), benchBlockSize);
        benchmark::ClobberMemory();
    }
    countSamples(state);
}
BENCHMARK(oversamplerUpDownHalfBand);
