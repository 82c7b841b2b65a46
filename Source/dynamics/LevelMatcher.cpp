/*
 * A make-up gain is kept per channel. measureInput and measureOutput feed PowerWindows with the
 * block before and after a stage, applyGain ramps the buffer from previousGainDb to gainDb, and
 * updateGain moves gainDb by a tanh-limited step toward the input minus output level. All four do
 * nothing until prepare has run. prepare rebuilds the vectors and windows only when the layout or
 * rate changes, so gains survive repeated calls with the same settings.
 */
#include "dynamics/LevelMatcher.h"

#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"
#include "numeric/TanhApprox.h"

#include <algorithm>
#include <cmath>

namespace
{
// Channels whose input reads at or below this keep their gain unchanged.
constexpr float silenceThresholdDb = -120.0f;
} // namespace

void LevelMatcher::prepare(int newNumChannels, int newBlockSize, double newSampleRate,
                           float timeConstantSeconds, float newMaxGainDb, float newMinGainDb,
                           float newMaxRateDbPerSecond)
{
    // A negative channel count is treated as zero channels.
    newNumChannels = std::max(newNumChannels, 0);

    if (newNumChannels != numChannels || (double)sampleRate != newSampleRate ||
        newBlockSize != blockSize)
        needsReset = 1;

    numChannels = newNumChannels;
    sampleRate = (float)newSampleRate;
    blockSize = newBlockSize;

    // This is recomputed on every call, even without a reset; for example, 6 s at 48 kHz gives
    // about 3.47e-6.
    smoothingCoeff = 1.0f - std::exp(-1.0f / (timeConstantSeconds * sampleRate));
    maxGainDb = newMaxGainDb;
    minGainDb = newMinGainDb;
    maxRateDbPerSecond = newMaxRateDbPerSecond;

    // Only here are the level and gain vectors sized to numChannels; the other methods index them
    // up to numChannels.
    if (prepared == 0 || needsReset == 1)
    {
        inputLevelDb.assign((size_t)numChannels, silenceDb);
        outputLevelDb.assign((size_t)numChannels, silenceDb);
        gainDb.assign((size_t)numChannels, 0.0f);
        previousGainDb.assign((size_t)numChannels, 0.0f);
        gainCaches.assign((size_t)numChannels, GainCache{});
        inputLoudnessWindow.prepare(numChannels, blockSize, newSampleRate);
        outputLoudnessWindow.prepare(numChannels, blockSize, newSampleRate);
        inputWindow.prepare(numChannels, newSampleRate);
        outputWindow.prepare(numChannels, newSampleRate);
    }

    needsReset = 0;
    prepared = 1;
}

void LevelMatcher::measureInput(const float* const* channelData, int numSamples)
{
    if (prepared == 0)
        return;

    inputWindow.push(channelData, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        inputLevelDb[(size_t)channel] = inputWindow.readLevelDb(channel);
}

QUANDREL_SCALAR_CLONES void LevelMatcher::applyGain(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    // A buffer flagged as cleared holds only zeros, so a gain would change nothing.
    if (prepared == 0 || numSamples <= 0 || buffer.hasBeenCleared())
        return;

    // Only channels present both here and in the buffer are ramped.
    const int channels = std::min(numChannels, buffer.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        auto& cache = gainCaches[(size_t)channel];
        // When updateGain skipped a silent channel, both gains are unchanged, so the same ramp is
        // repeated.
        applyGainRamp(buffer.getWritePointer(channel), numSamples,
                      cache.gainFromDb(previousGainDb[(size_t)channel]),
                      cache.gainFromDb(gainDb[(size_t)channel]));
    }
}

void LevelMatcher::measureOutput(const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    // The window reads numChannels channel pointers.
    jassert(buffer.getNumChannels() >= numChannels);
    // jassert stops only debug builds, so this return guards the window from reading too few
    // pointers.
    if (buffer.getNumChannels() < numChannels)
        return;

    outputWindow.push(buffer.getArrayOfReadPointers(), buffer.getNumSamples());

    for (int channel = 0; channel < numChannels; ++channel)
        outputLevelDb[(size_t)channel] = outputWindow.readLevelDb(channel);
}

void LevelMatcher::updateGain(int numSamples)
{
    if (prepared == 0 || numSamples <= 0)
        return;

    // The rate and step are per block, so they depend on this block's length.
    blocksPerSecond = sampleRate / (float)numSamples;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto ch = (size_t)channel;
        if (inputLevelDb[ch] <= silenceThresholdDb)
            continue; // near silence: keep the gain and repeat the previous ramp

        previousGainDb[ch] = gainDb[ch];
        maxStepDb = maxRateDbPerSecond / blocksPerSecond;
        const float errorDb = inputLevelDb[ch] - outputLevelDb[ch];
        // The maximum step is maxRate × numSamples / sampleRate. For example, 0.2 dB/s with 512
        // samples at 48 kHz gives about 0.00213 dB. A 3 dB error with a coefficient of 3.47e-6
        // gives x ≈ 2.5 and tanh ≈ 0.987, so the step is about 0.0021 dB. Small x gives roughly
        // the one-pole correction error × numSamples × coefficient.
        const float x = errorDb * (float)numSamples * smoothingCoeff / maxStepDb;
        lastStepDb = maxStepDb * tanhApprox(x);
        // A level that overflowed to infinity gives no usable step; the gain stays put.
        if (std::isfinite(lastStepDb))
            gainDb[ch] = std::max(std::min(gainDb[ch] + lastStepDb, maxGainDb), minGainDb);
    }
}
