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

// The argument is the host's block size.
static void processBlockStereoDefaults(benchmark::State& state)
{
    const int hostBlockSize = static_cast<int>(state.range(0));
    juce::ScopedJuceInitialiser_GUI juce;
    QuandrelAudioProcessor processor;
    processor.prepareToPlay(sampleRate, hostBlockSize);

    // Sixteen different blocks of noise, cycled, so the compressor keeps working.
    std::vector<juce::AudioBuffer<float>> inputs;
    for (unsigned i = 0; i < 16; ++i)
    {
        inputs.emplace_back(2, hostBlockSize);
        fillNoise(inputs.back(), i);
    }
    juce::AudioBuffer<float> buffer(2, hostBlockSize);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (auto _ : state)
    {
        // Copying a block in costs well under 1 % of processing it.
        buffer.makeCopyOf(inputs[next++ % inputs.size()], true);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportPerFrame(state, hostBlockSize);
}
BENCHMARK(processBlockStereoDefaults)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond);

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
