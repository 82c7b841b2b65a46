// The whole processor, the way a host runs it: stereo, 48 kHz, defaults, 512- and 64-sample
// blocks. Reports nanoseconds per stereo sample frame and the real-time factor, beside the cost
// of the 2x oversampler alone (up and down, one channel) in the same run.
// bench/processor-instructions.sh counts the instructions of the same runs with callgrind.

#include "processor/QuandrelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void fillNoise(juce::AudioBuffer<float>& buffer, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, noise(random));
}

// Seconds per sample frame (shown with an SI prefix, e.g. "250n") and seconds of audio per
// second of processing.
void reportPerFrame(benchmark::State& state, int framesPerIteration)
{
    state.counters["per_frame"] =
        benchmark::Counter(framesPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(
        framesPerIteration / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

// The argument is the host's block size. Every run processes the same 60 s of programme, so
// that instruction counts (bench/processor-instructions.sh) compare across block sizes and runs:
// a noise loop of about 1.4 s, read in consecutive blocks.

constexpr int programmeLoopFrames = 65536;
constexpr double programmeSeconds = 60.0;

static void processBlockStereoDefaults(benchmark::State& state)
{
    const int hostBlockSize = static_cast<int>(state.range(0));
    juce::ScopedJuceInitialiser_GUI juce;
    QuandrelAudioProcessor processor;
    processor.prepareToPlay(sampleRate, hostBlockSize);

    juce::AudioBuffer<float> programme(2, programmeLoopFrames);
    fillNoise(programme, 1);
    juce::AudioBuffer<float> buffer(2, hostBlockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        // Copying a block in costs well under 1 % of processing it. The loop length is a multiple
        // of every block size measured, so no block wraps.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, programme, ch, position, hostBlockSize);
        position = (position + hostBlockSize) % programmeLoopFrames;

        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportPerFrame(state, hostBlockSize);
}
BENCHMARK(processBlockStereoDefaults)
    ->Arg(512)
    ->Iterations(static_cast<long>(programmeSeconds* sampleRate / 512))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockStereoDefaults)
    ->Arg(64)
    ->Iterations(static_cast<long>(programmeSeconds* sampleRate / 64))
    ->Unit(benchmark::kMicrosecond);

static void oversamplerAloneOneChannel(benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler(
        1, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    oversampler.initProcessing(blockSize);
    juce::AudioBuffer<float> buffer(1, blockSize);
    fillNoise(buffer, 99);
    juce::dsp::AudioBlock<float> block(buffer);

    for (auto _ : state)
    {
        auto up = oversampler.processSamplesUp(block);
        benchmark::DoNotOptimize(up.getChannelPointer(0));
        oversampler.processSamplesDown(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportPerFrame(state, blockSize);
}
BENCHMARK(oversamplerAloneOneChannel)->Unit(benchmark::kMicrosecond);
