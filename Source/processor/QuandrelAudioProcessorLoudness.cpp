// The output's loudness matching, the processed signal's loudness for the meters, and the
// meter values published to the editor and the wrappers after every block.

#include "processor/QuandrelAudioProcessor.h"

#include "numeric/LevelMath.h"
#include "numeric/TanhApprox.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float outputMatcherTimeConstantSeconds = 6.0f;
constexpr float outputMatcherMaxGainDb = 10.0f;
constexpr float outputMatcherMinGainDb = -10.0f;
constexpr float outputMatcherMaxRateDbPerSecond = 0.15f;
constexpr float outputMatcherFreezeLoudness = -120.0f;
constexpr float outputMatcherLimitedErrorDb = 2.0f;
constexpr float matcherResetMixBelow = 0.01f;
} // namespace

void QuandrelAudioProcessor::prepareLoudness()
{
    outputMatcher.prepare(numChannels, maxBlockSize, sampleRate, outputMatcherTimeConstantSeconds,
                          outputMatcherMaxGainDb, outputMatcherMinGainDb,
                          outputMatcherMaxRateDbPerSecond);
    wetLoudness.prepare(numChannels, maxBlockSize, sampleRate);
    wetLoudnessSamples = 0;
}

// Whether the input and output loudness windows are pushed together, after processing: for a
// stereo input, whose copy the dry buffer keeps until the dry path is delayed.
bool QuandrelAudioProcessor::loudnessMeasuredTogether(int mainChannels) const
{
    return mainChannels == 2 && outputMatcher.numChannels == 2 && dryBuffer.getNumChannels() >= 2;
}

void QuandrelAudioProcessor::matchOutputLoudness(juce::AudioBuffer<float>& main, int mainChannels,
                                                 int n)
{
    auto& matcher = outputMatcher;
    if (matcher.prepared == 0)
        return;

    for (int k = 0; k < std::min(mainChannels, matcher.numChannels); ++k)
        applyGainRamp(main.getWritePointer(k), n,
                      outputGainCache.gainFromDb(matcher.previousGainDb[(size_t)k]),
                      outputGainCache.gainFromDb(matcher.gainDb[(size_t)k]));

    if (loudnessMeasuredTogether(mainChannels))
    {
        // The input's copy in the dry buffer is still undelayed here.
        juce::AudioBuffer<float> input(dryBuffer.getArrayOfWritePointers(), 2, n);
        LoudnessWindow::pushTwo(matcher.inputLoudnessWindow, input, matcher.outputLoudnessWindow,
                                main);
        matcher.inputLoudness = matcher.inputLoudnessWindow.readLoudness();
    }
    else
    {
        matcher.outputLoudnessWindow.push(main);
    }
    matcher.outputLoudness = matcher.outputLoudnessWindow.readLoudness();

    // With the external sidechain and a dry mix the matcher starts afresh.
    if (channels[0].wetMix < matcherResetMixBelow && channels[0].saturatorEnabled == 0)
    {
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), 0.0f);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), 0.0f);
    }

    if (matcher.inputLoudness > outputMatcherFreezeLoudness)
        updateOutputMatcherGain(n);
}

// One gain for all channels: a first-order approach with the matcher's time constant, rate
// limited only while the loudness error is below 2 dB.
void QuandrelAudioProcessor::updateOutputMatcherGain(int n)
{
    auto& matcher = outputMatcher;
    matcher.blocksPerSecond = matcher.sampleRate / (float)n;
    matcher.previousGainDb[0] = matcher.gainDb[0];

    const float errorDb = matcher.inputLoudness - matcher.outputLoudness;
    float stepDb = (float)n * matcher.smoothingCoeff * errorDb;
    matcher.maxStepDb = matcher.maxRateDbPerSecond / matcher.blocksPerSecond;
    if (std::abs(errorDb) < outputMatcherLimitedErrorDb)
        stepDb = matcher.maxStepDb * tanhApprox(stepDb / matcher.maxStepDb);
    matcher.lastStepDb = stepDb;

    matcher.gainDb[0] =
        std::max(std::min(matcher.gainDb[0] + stepDb, matcher.maxGainDb), matcher.minGainDb);

    for (size_t k = 1; k < matcher.gainDb.size(); ++k)
    {
        matcher.gainDb[k] = matcher.gainDb[0];
        matcher.previousGainDb[k] = matcher.previousGainDb[0];
    }
}

// Only while someone reads it; a measurement that resumes starts afresh rather than from a
// window of old audio.
void QuandrelAudioProcessor::measureWetLoudness(int mainChannels, int n)
{
    const bool wanted = display.wetLoudnessReaders.load(DisplayValues::order) > 0;
    if (wanted)
    {
        if (wetLoudnessMeasured == 0)
        {
            wetLoudness.restart();
            wetLoudnessSamples = 0;
        }
        juce::AudioBuffer<float> wetView(wetBuffer.getArrayOfWritePointers(), mainChannels, n);
        wetLoudness.push(wetView);
        wetLoudnessSamples = std::min(wetLoudnessSamples + n, wetLoudness.samplesUntilFull());
    }
    wetLoudnessMeasured = wanted ? 1 : 0;
}

void QuandrelAudioProcessor::publishDisplayValues()
{
    constexpr auto order = DisplayValues::order;
    display.inputLoudness.store(outputMatcher.inputLoudness, order);
    display.outputLoudness.store(outputMatcher.outputLoudness, order);
    display.outputGainDb.store(outputMatcher.gainDb[0], order);
    if (wetLoudnessMeasured != 0)
        display.wetLoudness.store(wetLoudness.readLoudness(), order);
    const bool wetWindowFull =
        wetLoudnessMeasured != 0 && wetLoudnessSamples >= wetLoudness.samplesUntilFull();
    display.wetLoudnessFull.store(wetWindowFull ? 1 : 0, order);
    display.hostBypassed.store(hostBypassed, order);

    for (int k = 0; k < 2; ++k)
    {
        auto& published = display.channels[(size_t)k];
        published.gainReductionDb.store(channels[k].gainReductionDb, order);
        published.gateGainDb.store(channels[k].gateGainDb, order);
        published.compressorGainDb.store(channels[k].compressorMatcher.gainDb[0], order);
        published.saturatorGainDb.store(channels[k].saturatorMatcher.gainDb[0], order);
    }
}
