/*
 * Defines the reference renders: every pairing of two test signals, three sample rates and three
 * parameter settings, 18 cases ordered by signal, then rate, then setting.
 * synthesiseReferenceInput builds a deterministic input for a case and adds a stereo sidechain
 * when the setting asks for one. renderReference feeds that input through a newly made processor
 * in blocks of the setting's size, collecting the main output and the reported latency. fileName
 * names a case's output from the same three parts.
 */
#include "ReferenceCases.h"

#include "DefaultProgramme.h"

#include "processor/QuandrelAudioProcessor.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double programmeExcerptStartSeconds = 4.5; // groove, near-silent break, loud ending
constexpr double sweepStartHz = 20.0;
constexpr double sweepEndHz = 20000.0;
constexpr double segmentSeconds = 0.25;
constexpr double segmentLevelsDb[] = {-6.0, -30.0, 0.0, -50.0, -12.0, -3.0, -70.0, -1.0};
constexpr double noiseBelowSweepDb = -14.0;
constexpr double sidechainLeftGain = 1.6;
constexpr double sidechainRightGain = 0.4;
constexpr int mainChannels = 2;
constexpr int sidechainChannels = 2;

// Deterministic white noise in [-1, 1).
class Noise
{
public:
    explicit Noise(std::uint64_t seed) : state(seed) {}

    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // state >> 40 keeps the top 24 bits; dividing by 2^23 maps them onto [0, 2), and the
        // subtraction maps that onto [-1, 1). The same seed always gives the same sequence.
        return (double)(state >> 40) / (double)(1ULL << 23) - 1.0;
    }

private:
    std::uint64_t state;
};

double gainFromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// A logarithmic sweep over the whole time in steps of level, with independent noise on each
// side and the sweep at half the amplitude and shifted in phase on the right, so that the side
// signal carries sound too.
juce::AudioBuffer<float> sweepAndNoise(double sampleRate, int length)
{
    juce::AudioBuffer<float> buffer(mainChannels, length);
    Noise leftNoise(0x9e3779b97f4a7c15ULL);
    Noise rightNoise(0x2545f4914f6cdd1dULL);
    const double noiseGain = gainFromDb(noiseBelowSweepDb);
    // Makes the instantaneous frequency, sweepStartHz x exp(sweepRate x t), reach sweepEndHz at t
    // = referenceSeconds. The phase below is 2 pi times its integral.
    const double sweepRate = std::log(sweepEndHz / sweepStartHz) / referenceSeconds;
    const int numSegments = (int)std::size(segmentLevelsDb);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double phase = twoPi * sweepStartHz * (std::exp(sweepRate * t) - 1.0) / sweepRate;
        // The level steps every 0.25 s and holds the last entry, -1 dB, once all eight segments
        // have passed.
        const int segment = std::min((int)(t / segmentSeconds), numSegments - 1);
        const double level = gainFromDb(segmentLevelsDb[segment]);
        const double left = std::sin(phase) + noiseGain * leftNoise.next();
        const double right = 0.5 * std::sin(phase + 1.0) + noiseGain * rightNoise.next();
        // Dividing by 1 + noiseGain (about 1.2) keeps each sample within the segment's level,
        // because the sine stays within 1 and the noise within noiseGain.
        buffer.setSample(0, i, (float)(level * left / (1.0 + noiseGain)));
        buffer.setSample(1, i, (float)(level * right / (1.0 + noiseGain)));
    }
    return buffer;
}

juce::AudioBuffer<float> programmeExcerpt(double sampleRate, int length)
{
    const auto programme = synthesiseDefaultProgramme(sampleRate);
    // At 44100 Hz the excerpt starts at sample 198450.
    const int start = (int)(programmeExcerptStartSeconds * sampleRate);
    juce::AudioBuffer<float> buffer(mainChannels, length);
    for (int ch = 0; ch < mainChannels; ++ch)
        buffer.copyFrom(ch, 0, programme, std::min(ch, programme.getNumChannels() - 1), start,
                        length);
    return buffer;
}

std::vector<ReferenceSetting> referenceSettings()
{
    // No parameter values, so every parameter keeps its default.
    ReferenceSetting defaults{"defaults", 512, false, {}};

    // Everything at its fastest and strongest: longest look-ahead, full compression, wet and
    // gating, detector filters open, blocks of an odd size.
    ReferenceSetting extreme{"extreme",
                             67,
                             false,
                             {{"tMOT", 100.0f},
                              {"ratio", 4.0f},
                              {"HPF", 0.0f},
                              {"LPF", 22000.0f},
                              {"lookahead", 10.0f},
                              {"attack", 0.1f},
                              {"release", 10.0f},
                              {"floor", 6.0f},
                              {"compmix", 100.0f}}};

    // An external sidechain (the saturators off), the side channel unprocessed and aligned, no
    // look-ahead, slow times and no loudness matching.
    ReferenceSetting sidechain{"sidechain",
                               256,
                               true,
                               {{"tMOT", 40.0f},
                                {"ratio", 1.5f},
                                {"HPF", 20.0f},
                                {"LPF", 1000.0f},
                                {"lookahead", 0.0f},
                                {"attack", 75.0f},
                                {"release", 300.0f},
                                {"floor", 0.0f},
                                {"compmix", 60.0f},
                                {"side", 0.0f},
                                {"makeupgain", 0.0f}}};

    return {defaults, extreme, sidechain};
}

void setParameter(QuandrelAudioProcessor& processor, const std::string& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(juce::String(id));
    jassert(parameter != nullptr);
    // Plain values pass through the parameter's own range to 0..1, so the settings can be written
    // in real units.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}
} // namespace

std::string ReferenceCase::fileName() const
{
    // For example, programme-44100-defaults.flac; the rate is truncated to an integer.
    return signalName + "-" + std::to_string((int)sampleRate) + "-" + setting.name + ".flac";
}

std::vector<ReferenceCase> referenceCases()
{
    std::vector<ReferenceCase> cases;
    for (const char* signal : {"programme", "sweep-noise"})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (const auto& setting : referenceSettings())
                cases.push_back({signal, rate, setting});
    return cases;
}

juce::AudioBuffer<float> synthesiseReferenceInput(const ReferenceCase& referenceCase)
{
    const double rate = referenceCase.sampleRate;
    const int length = (int)(referenceSeconds * rate);
    const auto main = referenceCase.signalName == "programme" ? programmeExcerpt(rate, length)
                                                              : sweepAndNoise(rate, length);
    if (!referenceCase.setting.sidechainBus)
        return main;

    // The sidechain hears the main signal with its sides swapped and at other levels.
    juce::AudioBuffer<float> input(mainChannels + sidechainChannels, length);
    // Cleared first because addFrom adds onto the samples already there.
    input.clear();
    for (int ch = 0; ch < mainChannels; ++ch)
        input.copyFrom(ch, 0, main, ch, 0, length);
    // Sidechain left is the main right at 1.6 times, and sidechain right is the main left at 0.4
    // times.
    input.addFrom(mainChannels, 0, main, 1, 0, length, (float)sidechainLeftGain);
    input.addFrom(mainChannels + 1, 0, main, 0, 0, length, (float)sidechainRightGain);
    return input;
}

RenderedReference renderReference(const ReferenceCase& referenceCase)
{
    const auto& setting = referenceCase.setting;
    const auto input = synthesiseReferenceInput(referenceCase);
    const int length = input.getNumSamples();

    QuandrelAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    // The sidechain bus is always in the layout but is disabled when the setting doesn't use it.
    layout.inputBuses.add(setting.sidechainBus ? juce::AudioChannelSet::stereo()
                                               : juce::AudioChannelSet::disabled());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    const bool layoutAccepted = processor.setBusesLayout(layout);
    jassertquiet(layoutAccepted);

    for (const auto& [id, value] : setting.parameterValues)
        setParameter(processor, id, value);

    processor.setRateAndBufferSizeDetails(referenceCase.sampleRate, setting.blockSize);
    processor.prepareToPlay(referenceCase.sampleRate, setting.blockSize);

    RenderedReference rendered;
    // Read after prepareToPlay, which is where the processor receives the rate and block size.
    rendered.latencySamples = processor.getLatencySamples();
    rendered.output.setSize(mainChannels, length);

    // 4 channels with the stereo sidechain (4 in, 2 out), and 2 without it.
    const int hostChannels =
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> host(hostChannels, setting.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += setting.blockSize)
    {
        const int n = std::min(setting.blockSize, length - start);
        // The last block can be shorter. Resizing with avoidReallocating keeps the allocation, and
        // clear zeroes any channels the input doesn't fill.
        host.setSize(hostChannels, n, false, false, true);
        host.clear();
        for (int ch = 0; ch < std::min(hostChannels, input.getNumChannels()); ++ch)
            host.copyFrom(ch, 0, input, ch, start, n);
        processor.processBlock(host, midi);
        for (int ch = 0; ch < mainChannels; ++ch)
            rendered.output.copyFrom(ch, start, host, ch, 0, n);
    }
    return rendered;
}
