// The processor's per-block driver, from the host's buffer to the output: sanitising, mid/side,
// the dynamics channels, the wet copy, the dry path and the fades between processed and bypassed.
// Preparation, the shelf, the latency and the loudness matching each have a file of their own
// beside this one.

#include "processor/QuandrelAudioProcessor.h"

#include "numeric/LevelMath.h"
#include "numeric/TanhApprox.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float largestInputSample = 1.0e6f;

QUANDREL_SCALAR_CLONES void encodeMidSide(float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (left[i] - right[i]);
        left[i] = mid;
        right[i] = side;
    }
}

QUANDREL_SCALAR_CLONES void decodeMidSide(float* mid, float* side, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float left = mid[i] + side[i];
        const float right = mid[i] - side[i];
        mid[i] = left;
        side[i] = right;
    }
}

// Moves `mix` toward `targetMix` (0 or 1) by `stepPerSample` every sample and blends each sample
// of `samples` toward `alternative` by it: 0 keeps `samples`, 1 gives `alternative`. Returns the
// mix reached at the end of the block.
float blendTowards(float* samples, const float* alternative, int numSamples, float mix,
                   float targetMix, float stepPerSample)
{
    if (mix == targetMix)
    {
        if (mix >= 1.0f)
            std::copy(alternative, alternative + numSamples, samples);
        return mix;
    }

    const float step = targetMix > mix ? stepPerSample : -stepPerSample;
    for (int i = 0; i < numSamples; ++i)
    {
        mix = juce::jlimit(0.0f, 1.0f, mix + step);
        if (mix >= 1.0f)
            samples[i] = alternative[i];
        else if (mix > 0.0f)
            samples[i] += mix * (alternative[i] - samples[i]);
    }
    return mix;
}

// Treats NaN and infinite samples as silence, and limits absurdly large ones (+120 dBFS) so that
// sums of squares in the level meters cannot overflow.
QUANDREL_SCALAR_CLONES void sanitiseInput(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        if (!std::isfinite(x))
            samples[i] = 0.0f;
        else if (std::abs(x) > largestInputSample)
            samples[i] = std::copysign(largestInputSample, x);
    }
}

void copyChannel(juce::AudioBuffer<float>& destination, int destinationChannel,
                 const juce::AudioBuffer<float>& source, int sourceChannel, int numSamples)
{
    if (source.hasBeenCleared())
        destination.clear(destinationChannel, 0, numSamples);
    else
        destination.copyFrom(destinationChannel, 0, source, sourceChannel, 0, numSamples);
}

juce::dsp::AudioBlock<float> singleChannelView(juce::AudioBuffer<float>& buffer, int channel,
                                               int numSamples)
{
    return juce::dsp::AudioBlock<float>(buffer.getArrayOfWritePointers() + channel, 1,
                                        (size_t)numSamples);
}
} // namespace

void QuandrelAudioProcessor::releaseResources() {}

void QuandrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int totalSamples = buffer.getNumSamples();
    if (totalSamples <= 0 || prepared == 0)
        return;
    if (buffer.getNumChannels() < std::max(getTotalNumInputChannels(), numChannels))
        return;

    // Sidechain channels are cleaned piece by piece, and only while the sidechain is on.
    const int mainInputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    for (int channel = 0; channel < mainInputs; ++channel)
        sanitiseInput(buffer.getWritePointer(channel), totalSamples);

    // Blocks longer than the prepared size run in pieces that views of the host's channels hold.
    for (int start = 0; start < totalSamples; start += maxBlockSize)
    {
        const int pieceLength = std::min(maxBlockSize, totalSamples - start);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                       start, pieceLength);
        processPiece(piece);
    }

    publishDisplayValues();
}

void QuandrelAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                  juce::MidiBuffer& midi)
{
    hostBypassed = 1;
    processBlock(buffer, midi);
    hostBypassed = 0;
}

void QuandrelAudioProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    // The first block takes every parameter's value, then the changes queued since: a wrapper
    // may have queued a value that the parameters' listeners have not heard of yet.
    if (initialRefreshDone == 0)
    {
        refreshAllParameters();
        initialRefreshDone = 1;
    }
    applyPendingParameterChanges();

    // Either bypass passes the input delayed by the latency; the engine runs on regardless.
    wasActive = (active != 0 && hostBypassed == 0) ? 1 : 0;

    if (startingAfterPreparation != 0)
    {
        // Settings that arrived before the first block belong to the session from its start,
        // and the block starts in the current bypass state, without a fade.
        reportLatencyNowIfPending();
        bypassMix = wasActive != 0 ? 0.0f : 1.0f;
    }
    const int n = buffer.getNumSamples();
    auto main = getBusBuffer(buffer, true, 0);
    const int mainChannels = std::min(main.getNumChannels(), numChannels);

    auto sidechain = sidechainOn != 0 ? sidechainView(buffer, main, n) : juce::AudioBuffer<float>();

    for (int k = 0; k < std::min(mainChannels, 2); ++k)
        copyChannel(dryBuffer, k, main, k, n);

    advanceLatencyReport(n);

    // A stereo input is measured later, beside the output, from its copy in the dry buffer.
    if (outputMatcher.prepared != 0 && !loudnessMeasuredTogether(mainChannels))
    {
        outputMatcher.inputLoudnessWindow.push(main);
        outputMatcher.inputLoudness = outputMatcher.inputLoudnessWindow.readLoudness();
    }

    const bool stereo = numChannels >= 2 && mainChannels >= 2;
    if (stereo)
        encodeMidSide(main.getWritePointer(0), main.getWritePointer(1), n);
    if (sidechainOn != 0 && stereo && sidechainChannels >= 2 &&
        sidechainChannels == sidechain.getNumChannels())
        encodeMidSide(sidechain.getWritePointer(0), sidechain.getWritePointer(1), n);

    runChannels(main, sidechain, mainChannels, n);

    makeWetCopy(main, mainChannels, n);
    if (stereo)
    {
        decodeMidSide(main.getWritePointer(0), main.getWritePointer(1), n);
        decodeMidSide(wetBuffer.getWritePointer(0), wetBuffer.getWritePointer(1), n);
    }

    matchOutputLoudness(main, mainChannels, n);

    measureWetLoudness(mainChannels, n);

    if (makeupOn == 0)
        for (int k = 0; k < mainChannels; ++k)
            main.copyFrom(k, 0, wetBuffer, k, 0, n);

    delayDryPath(n);
    chooseOutput(main, mainChannels, n);
    startingAfterPreparation = 0;
}

// The dry path always runs through its delay line (a delay of 0 passes the input), so a latency
// that appears later starts from the recent input instead of stale audio. Its delayed output is
// only read while bypassed or fading.
void QuandrelAudioProcessor::delayDryPath(int n)
{
    const bool dryHeard = wasActive == 0 || bypassMix != 0.0f;

    const int delayedChannels = std::min(dryDelay.getNumChannels(), dryBuffer.getNumChannels());
    for (int k = 0; k < delayedChannels; ++k)
    {
        if (dryHeard)
            dryDelay.process(k, dryBuffer.getWritePointer(k), n);
        else
            dryDelay.write(k, dryBuffer.getReadPointer(k), n);
    }
}

// The processed signal, or while bypassed the delayed input; a change of bypass fades from one
// to the other over the fade time.
void QuandrelAudioProcessor::chooseOutput(juce::AudioBuffer<float>& main, int mainChannels, int n)
{
    const float targetMix = wasActive != 0 ? 0.0f : 1.0f;
    float mixAtEnd = bypassMix;
    for (int k = 0; k < mainChannels; ++k)
        mixAtEnd = blendTowards(main.getWritePointer(k), dryBuffer.getReadPointer(k), n, bypassMix,
                                targetMix, fadeStepPerSample);
    bypassMix = mixAtEnd;
}

juce::AudioBuffer<float> QuandrelAudioProcessor::sidechainView(juce::AudioBuffer<float>& buffer,
                                                               const juce::AudioBuffer<float>& main,
                                                               int n)
{
    const bool busUsable = getBusCount(true) >= 2 && getBus(true, 1) != nullptr &&
                           !getChannelLayoutOfBus(true, 1).isDisabled();
    if (busUsable)
    {
        auto sidechain = getBusBuffer(buffer, true, 1);
        for (int k = 0; k < sidechain.getNumChannels(); ++k)
            sanitiseInput(sidechain.getWritePointer(k), n);
        return sidechain;
    }

    // No sidechain bus: the detectors listen to a copy of the main input in own storage.
    const int copied = std::min(std::min(main.getNumChannels(), 2), sidechainChannels);
    for (int k = 0; k < copied; ++k)
        copyChannel(sidechainBuffer, k, main, k, n);
    return juce::AudioBuffer<float>(sidechainBuffer.getArrayOfWritePointers(), sidechainChannels,
                                    n);
}

void QuandrelAudioProcessor::runChannels(juce::AudioBuffer<float>& main,
                                         juce::AudioBuffer<float>& sidechain, int mainChannels,
                                         int n)
{
    alignmentDelay.setDelay(std::clamp(channelLatencySamples(), 0, latencyCapacitySamples));
    const int sidechainDetectors =
        sidechainOn != 0 ? std::min(sidechainChannels, sidechain.getNumChannels()) : 0;

    const int processedChannels = std::min(mainChannels, 2);
    float targetMixes[2] = {1.0f, 1.0f};
    for (int k = 0; k < processedChannels; ++k)
    {
        float* samples = main.getWritePointer(k);

        const bool enabled = (k == 0 ? midOn : sideOn) != 0;
        const bool hasDetector = sidechainOn == 0 || k < sidechainDetectors;
        const float targetMix = enabled && hasDetector ? 0.0f : 1.0f;
        targetMixes[k] = targetMix;
        if (startingAfterPreparation != 0)
            unprocessedMix[k] = targetMix;
        unprocessedMixAtStart[k] = unprocessedMix[k];

        // The input delayed like a processed channel, for a channel whose processed signal is
        // not used, so the whole output keeps one timeline. A channel processed throughout the
        // block only feeds the line.
        float* unprocessed = unprocessedBuffer.getWritePointer(k);
        if (targetMix == 0.0f && unprocessedMix[k] == 0.0f)
        {
            alignmentDelay.write(k, samples, n);
        }
        else
        {
            std::copy(samples, samples + n, unprocessed);
            alignmentDelay.process(k, unprocessed, n);
        }

        // Every channel runs, used or not: its delay lines, filters and trackers then hold the
        // present signal, and a channel switched back on continues from it without replaying
        // what it held when it was switched off.
        auto audio = singleChannelView(main, k, n);
        if (k < sidechainDetectors)
        {
            auto detector = singleChannelView(sidechain, k, n);
            channels[k].process(audio, detector, n);
        }
        else
        {
            channels[k].process(audio, audio, n);
        }
    }

    runShelves(main, processedChannels, n);

    // A channel switched off or on fades between its processed and unprocessed signals.
    for (int k = 0; k < processedChannels; ++k)
        unprocessedMix[k] =
            blendTowards(main.getWritePointer(k), unprocessedBuffer.getReadPointer(k), n,
                         unprocessedMix[k], targetMixes[k], fadeStepPerSample);
}

void QuandrelAudioProcessor::makeWetCopy(const juce::AudioBuffer<float>& main, int mainChannels,
                                         int n)
{
    for (int k = 0; k < mainChannels; ++k)
        copyChannel(wetBuffer, k, main, k, n);

    // Take the channels' stage-1 make-up gain out again, scaled by the mix. An unprocessed
    // channel's signal carries no make-up, so nothing is taken out of it; while a channel fades
    // between the two, the removal fades with it.
    const float wetMix = channels[0].wetMix;
    for (int k = 0; k < std::min(mainChannels, 2); ++k)
    {
        const auto& matcher = channels[k].compressorMatcher;
        auto& cache = wetRemovalGainCaches[k];
        const float previousRemoval = cache.gainFromDb(-wetMix * matcher.previousGainDb[0]);
        const float currentRemoval = cache.gainFromDb(-wetMix * matcher.gainDb[0]);
        const float startGain = juce::jmap(unprocessedMixAtStart[k], previousRemoval, 1.0f);
        const float endGain = juce::jmap(unprocessedMix[k], currentRemoval, 1.0f);
        applyGainRamp(wetBuffer.getWritePointer(k), n, startGain, endGain);
    }
}
