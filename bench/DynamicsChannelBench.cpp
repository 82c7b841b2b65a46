#include "dynamics/DynamicsChannel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlockSize = 512;

float onePole(double timeMs, double rate)
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (timeMs * 0.001 * rate)));
}

// The settings the processor writes at the parameter defaults.
void applyProcessorDefaults(DynamicsChannel& channel)
{
    const double rate = channel.sampleRate;
    const float compressionPercent = 79.0f;
    channel.compressionDb = 0.17999999f * compressionPercent;
    channel.stageOffset2Db = 0.01f * compressionPercent * 7.2f;
    channel.stageOffset3Db = 0.01f * compressionPercent * 12.6f;
    channel.ratio = 3.18f;
    channel.setHighPass(170.0f);
    channel.setLowPass(5500.0f);
    channel.setLookahead(2.0f);
    channel.attackMs = 55.0f;
    channel.attackDelayMs = 2.75f;
    channel.attackDelaySamples = static_cast<float>(std::nearbyint(0.00275 * rate));
    channel.attackCoeff = onePole(52.25, rate);
    channel.releaseCoeff = onePole(52.6, rate);
    channel.wetMix = 0.25f;
    channel.gateEnabled = 1;
    channel.gateDepthDb = 1.5f;
    channel.gateOffsetDb = 42.5f;
    channel.saturatorTrimDb = 0.03594970703125f;
    channel.peakFallPerSample = static_cast<float>(650.0 / rate);
    channel.saturatorThresholdDb = -26.0f;
    channel.saturatorMix = 0.3f;
    channel.saturatorReleaseDb = static_cast<float>(-20.0 * std::log10(1.0 - 650.0 / rate));
}

// One channel processing a programme-like signal (a tone with a slow level swing) in place,
// with the signal as its own detector. Reported per host-rate sample.
void processOneChannel(benchmark::State& state, bool saturatorOn)
{
    DynamicsChannel channel;
    channel.attackDelayFraction = 0.05f;
    channel.saturatorEnabled = saturatorOn ? 1 : 0;
    channel.prepare(benchRate, benchBlockSize, 0);
    channel.prepareOversampling();
    applyProcessorDefaults(channel);

    const int numBlocks = 94; // about one second
    std::vector<float> programme(static_cast<size_t>(numBlocks * benchBlockSize));
    for (size_t i = 0; i < programme.size(); ++i)
    {
        const double t = static_cast<double>(i) / benchRate;
        programme[i] = static_cast<float>((0.3 + 0.25 * std::sin(6.283185307179586 * 2.0 * t)) *
                                          std::sin(6.283185307179586 * 440.0 * t));
    }

    std::vector<float> block(benchBlockSize);
    int blockIndex = 0;

    for (auto _ : state)
    {
        const float* source = programme.data() + blockIndex * benchBlockSize;
        std::copy(source, source + benchBlockSize, block.begin());
        float* channels[] = {block.data()};
        juce::dsp::AudioBlock<float> audio(channels, 1, benchBlockSize);
        channel.process(audio, audio, benchBlockSize);
        benchmark::DoNotOptimize(block.data());
        blockIndex = (blockIndex + 1) % numBlocks;
    }

    // Seconds per sample, printed with an SI prefix (for example "45n" = 45 ns per sample).
    state.counters["time_per_sample"] =
        benchmark::Counter(benchBlockSize, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void dynamicsChannelWithSaturator(benchmark::State& state)
{
    processOneChannel(state, true);
}
void dynamicsChannelWithoutSaturator(benchmark::State& state)
{
    processOneChannel(state, false);
}
} // namespace

BENCHMARK(dynamicsChannelWithSaturator);
BENCHMARK(dynamicsChannelWithoutSaturator);
