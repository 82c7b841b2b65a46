#include "processor/QuandrelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlockSize = 512;

// One channel processing a programme-like signal (a tone with a slow level swing) in place,
// with the signal as its own detector. Reported per host-rate sample. The processor prepares
// the channel and writes the parameter defaults into it, as in a host.
void processOneChannel(benchmark::State& state, bool saturatorOn)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuandrelAudioProcessor processor;
    processor.prepareToPlay(benchRate, benchBlockSize);
    DynamicsChannel& channel = processor.channels[0];
    channel.saturatorEnabled = saturatorOn ? 1 : 0;
    channel.setLookahead(channel.lookaheadMs);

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

    const juce::ScopedNoDenormals noDenormals; // as in the processor's block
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
