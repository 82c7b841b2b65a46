// The processor's preparation for a sample rate and block size, and the clearing of its audio
// history between renders.

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Used when the host passes a rate that is not finite and positive, or a block size of zero or
// less.
constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 1024;
} // namespace

void QuandrelAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const bool usableRate = std::isfinite(newSampleRate) && newSampleRate > 0.0;
    const int outputs = getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
    const int mainInputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    // Input channels beyond the main bus, at most one per output: a stereo main bus with a stereo
    // sidechain gives min(4 - 2, 2) = 2. Fewer inputs in total than the main bus has would go
    // negative, which is clamped to 0 below.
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
    // Two channels because runChannels processes at most the first two main channels.
    unprocessedBuffer.setSize(2, maxBlockSize);

    // The max keeps the step at 1 or less, so a zero fade time switches within one sample instead
    // of dividing by zero.
    fadeStepPerSample = (float)(1.0 / std::max(fadeSeconds * sampleRate, 1.0));
    // Makes the next processPiece report pending latency and start the bypass and channel mixes at
    // their targets, without a fade.
    startingAfterPreparation = 1;

    prepareShelves();

    for (int role = 0; role < 2; ++role)
    {
        // With the sidechain on, the saturator is off, and runShelves then filters a copy instead
        // of the channel itself.
        channels[role].saturatorEnabled = sidechainOn == 0 ? 1 : 0;
        channels[role].prepare(sampleRate, maxBlockSize, role);
        channels[role].prepareOversampling();
    }
    oversamplerLatencySamples =
        channels[0].oversamplingOrder > 0 ? channels[0].oversampler.getLatencyInSamples() : 0.0f;

    latencyCapacitySamples = longestLatencySamples();
    // The dry delay gets at least one channel even when there are no outputs.
    dryDelay.prepare(std::max(numChannels, 1), latencyCapacitySamples, maxBlockSize);
    alignmentDelay.prepare(2, latencyCapacitySamples, maxBlockSize);

    refreshAllParameters();
    prepareLoudness();
    // Set last: processBlock does nothing until this is 1.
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
