// The processor's signal path: preparation for a sample rate and block size, and the per-block
// driver from the host's buffer to the output.

#include "processor/QuandrelAudioProcessor.h"

#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"
#include "numeric/TanhApprox.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float shelfCornerHz = 19400.0f;
constexpr float shelfQuality = 0.37f;
constexpr float shelfGainBelow46kHz = 1.1481537f; // +1.2 dB
constexpr float shelfGainBelow60kHz = 1.0592537f; // +0.5 dB
constexpr double shelfMiddleBandHz = 46000.0;
constexpr double shelfOffFromHz = 60000.0;
constexpr float highestShelfCornerFraction = 0.45f; // of the sample rate, for low rates

constexpr float outputMatcherTimeConstantSeconds = 6.0f;
constexpr float outputMatcherMaxGainDb = 10.0f;
constexpr float outputMatcherMinGainDb = -10.0f;
constexpr float outputMatcherMaxRateDbPerSecond = 0.15f;
constexpr float outputMatcherFreezeLoudness = -120.0f;
constexpr float outputMatcherLimitedErrorDb = 2.0f;
constexpr float matcherResetMixBelow = 0.01f;

constexpr float latencyReportDelaySeconds = 4.0f;
constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 1024;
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

float shelfGainForRate(double rate)
{
    if (rate < shelfMiddleBandHz)
        return shelfGainBelow46kHz;
    if (rate < shelfOffFromHz)
        return shelfGainBelow60kHz;
    return 1.0f;
}
} // namespace

void QuandrelAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const bool usableRate = std::isfinite(newSampleRate) && newSampleRate > 0.0;
    const int outputs = getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
    const int mainInputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    const int sidechainCandidates = std::min(getTotalNumInputChannels() - mainInputs, outputs);

    sampleRate = usableRate ? newSampleRate : fallbackSampleRate;
    maxBlockSize =
        maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : fallbackBlockSize;
    numChannels = outputs;
    sidechainChannels = std::max(sidechainCandidates, 0);

    // Changes queued so far are all contained in the values the refresh below reads, and the
    // latency is reported below.
    pendingChanges.clear();
    latencyReporter.discardPending();
    latencyUpdatePending = 0;
    latencyTimer = 0.0f;

    if (sidechainFollowsParameter())
        sidechainOn = (int)currentParameterValue((int)ParameterIndex::sidechain);
    else
        sidechainOn = sidechainCandidates > 0 ? 1 : 0;

    display.numChannels.store(numChannels, DisplayValues::order);
    display.sidechainChannels.store(sidechainChannels, DisplayValues::order);
    switchChangeCount.fetch_add(1);
    publishSwitchStates();

    dryBuffer.setSize(numChannels, maxBlockSize);
    sidechainBuffer.setSize(sidechainChannels, maxBlockSize);
    wetBuffer.setSize(numChannels, maxBlockSize);
    unprocessedBuffer.setSize(2, maxBlockSize);

    fadeStepPerSample = (float)(1.0 / std::max(fadeSeconds * sampleRate, 1.0));
    startingAfterPreparation = 1;

    prepareShelves();

    for (int role = 0; role < 2; ++role)
    {
        channels[role].saturatorEnabled = sidechainOn == 0 ? 1 : 0;
        channels[role].prepare(sampleRate, maxBlockSize, role);
        channels[role].prepareOversampling();
    }

    latencyCapacitySamples = longestLatencySamples();
    dryDelay.prepare(std::max(numChannels, 1), latencyCapacitySamples, maxBlockSize);
    alignmentDelay.prepare(2, latencyCapacitySamples, maxBlockSize);

    refreshAllParameters();
    oversamplerLatencySamples =
        channels[0].oversamplingOrder > 0 ? channels[0].oversampler.getLatencyInSamples() : 0.0f;

    outputMatcher.prepare(numChannels, maxBlockSize, sampleRate, outputMatcherTimeConstantSeconds,
                          outputMatcherMaxGainDb, outputMatcherMinGainDb,
                          outputMatcherMaxRateDbPerSecond);
    wetLoudness.prepare(numChannels, maxBlockSize, sampleRate);
    wetLoudnessSamples = 0;
    prepared = 1;

    reportLatency(false);
    publishDisplayValues();
}

void QuandrelAudioProcessor::clearAudioHistory()
{
    for (auto& channel : channels)
        channel.clearAudioHistory();
    for (auto& filter : shelfFilters)
        filter.reset();
    dryDelay.reset();
    alignmentDelay.reset();
    startingAfterPreparation = 1;
}

void QuandrelAudioProcessor::prepareShelves()
{
    shelfGain = shelfGainForRate(sampleRate);
    shelfFrequency = shelfCornerHz;
    shelfQ = shelfQuality;

    // Below 38.8 kHz the corner would lie above half the sample rate, where the design is
    // unstable: keep it inside the band there.
    const float rate = (float)sampleRate;
    const float designCornerHz = std::min(shelfFrequency, highestShelfCornerFraction * rate);

    shelfCoefficients =
        juce::dsp::IIR::Coefficients<float>::makeHighShelf(rate, designCornerHz, shelfQ, shelfGain);
    const float* designed = shelfCoefficients->getRawCoefficients();
    for (auto& filter : shelfFilters)
    {
        filter.setCoefficients(designed[0], designed[1], designed[2], designed[3], designed[4]);
        filter.reset();
    }
}

int QuandrelAudioProcessor::latencyFromDelays(float lookaheadSamples, float oversamplingLatency)
{
    return (int)std::nearbyint((double)(lookaheadSamples + oversamplingLatency));
}

// The longest latency the parameters' ranges allow at the prepared rate: the longest look-ahead
// plus the saturator's oversampler. Needs the channels prepared.
int QuandrelAudioProcessor::longestLatencySamples() const
{
    const float longestLookaheadMs = descriptionOf(ParameterIndex::lookahead).maximum;
    const auto& channel = channels[0];
    const float oversamplerLatency =
        channel.oversamplingOrder > 0 ? channel.oversampler.getLatencyInSamples() : 0.0f;
    return latencyFromDelays(DynamicsChannel::samplesFromMs(longestLookaheadMs, sampleRate),
                             oversamplerLatency);
}

int QuandrelAudioProcessor::channelLatencySamples() const
{
    return latencyFromDelays(channels[0].lookaheadSamples, channels[0].oversamplingLatency);
}

// The latency the current parameter values give, worked out from the values alone, for the
// message thread (the engine's own settings belong to the audio thread).
int QuandrelAudioProcessor::latencyForParameterValues() const
{
    const float lookaheadMs = currentParameterValue((int)ParameterIndex::lookahead);
    const float lookaheadSamples = DynamicsChannel::samplesFromMs(lookaheadMs, sampleRate);
    const float saturatorLatency = sidechainOnForParameters() ? 0.0f : oversamplerLatencySamples;
    return latencyFromDelays(lookaheadSamples, saturatorLatency);
}

void QuandrelAudioProcessor::reportLatency(bool fromAudioThread)
{
    latencySamples = channels[0].lookaheadSamples + channels[0].oversamplingLatency;
    const int rounded = channelLatencySamples();
    latencySamplesRounded = (float)rounded;
    dryDelay.setDelay(std::clamp(rounded, 0, latencyCapacitySamples));

    if (!fromAudioThread)
    {
        setLatencySamples(rounded);
        return;
    }

    // The dry path follows at once, and so does latencySamplesRounded, which the LV2 wrapper
    // copies into its latency port after every block; the other wrappers hear of it from the
    // message thread.
    latencyReporter.request(rounded);
}

void QuandrelAudioProcessor::reportLatencyNowIfPending()
{
    if (latencyUpdatePending == 0 || prepared == 0)
        return;

    latencyUpdatePending = 0;
    reportLatency(true);
}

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

void QuandrelAudioProcessor::advanceLatencyReport(int n)
{
    latencyTimer += (float)((double)n / sampleRate);
    if (latencyUpdatePending != 0 && latencyTimer > latencyReportDelaySeconds)
    {
        latencyUpdatePending = 0;
        if (prepared != 0)
            reportLatency(true);
    }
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

// The high shelf lifts a channel while its saturator runs, below 60 kHz. While the saturator is
// off (external sidechain) the filter still runs, on a copy, to keep its state current. A stereo
// pair runs through both filters in one pass.
void QuandrelAudioProcessor::runShelves(juce::AudioBuffer<float>& main, int processedChannels,
                                        int n)
{
    if (sampleRate >= shelfOffFromHz)
        return;

    float* shelved[2] = {};
    for (int k = 0; k < processedChannels; ++k)
    {
        shelved[k] = main.getWritePointer(k);
        if (channels[k].saturatorEnabled == 0)
        {
            shelved[k] = wetBuffer.getWritePointer(k); // free until the wet copy is made
            std::copy(main.getReadPointer(k), main.getReadPointer(k) + n, shelved[k]);
        }
    }

    if (processedChannels == 2)
        Biquad::processPair(shelfFilters[0], shelved[0], shelfFilters[1], shelved[1], n);
    else if (processedChannels == 1)
        shelfFilters[0].process(shelved[0], n);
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
