// The processor's signal path: preparation for a sample rate and block size, and the per-block
// driver from the host's buffer to the output.

#include "processor/QuandrelAudioProcessor.h"

#include "dynamics/TanhApprox.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shelf's design corner. prepareShelves lowers it at low sample rates.
constexpr float shelfCornerHz = 19400.0f;
constexpr float shelfQuality = 0.37f;
constexpr float shelfGainBelow46kHz = 1.1481537f; // +1.2 dB
constexpr float shelfGainBelow60kHz = 1.0592537f; // +0.5 dB
// Sample rates below this get the +1.2 dB shelf, and rates from here up to shelfOffFromHz get the
// +0.5 dB one. At 60 kHz and above, shelfGainForRate returns unity and runChannels skips the shelf
// altogether.
constexpr double shelfMiddleBandHz = 46000.0;
constexpr double shelfOffFromHz = 60000.0;
constexpr float highestShelfCornerFraction = 0.45f; // of the sample rate, for low rates

constexpr float outputMatcherTimeConstantSeconds = 6.0f;
constexpr float outputMatcherMaxGainDb = 10.0f;
constexpr float outputMatcherMinGainDb = -10.0f;
constexpr float outputMatcherMaxRateDbPerSecond = 0.15f;
// updateOutputMatcherGain runs only while input loudness is above this, so during silence the
// matcher's gain values are not updated.
constexpr float outputMatcherFreezeLoudness = -120.0f;
constexpr float outputMatcherLimitedErrorDb = 2.0f;
constexpr float matcherResetMixBelow = 0.01f;

// Seconds of processed audio, summed in latencyTimer by advanceLatencyReport, that must pass
// before a pending latency change is reported from the audio thread.
constexpr float latencyReportDelaySeconds = 4.0f;
constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 1024;
constexpr float decibelsToNepers = 0.115129254f;
constexpr float largestInputSample = 1.0e6f;

float gainFromDb(float db)
{
    // exp(db · ln10 / 20) equals 10^(db / 20): +6 dB gives about 1.995 and −6 dB about 0.501.
    return std::exp(db * decibelsToNepers);
}

// Multiplies samples by a gain moving linearly from startGain (first sample) towards endGain.
void applyLinearRamp(float* samples, int numSamples, float startGain, float endGain)
{
    // The last sample gets startGain plus (n − 1)/n of the change, not endGain: n = 4 from 1 to 2
    // gives 1, 1.25, 1.5, 1.75.
    const float step = (endGain - startGain) * (1.0f / (float)numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= startGain + (float)i * step;
}

void encodeMidSide(float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // The halving here and the plain sums in decodeMidSide make the pair inverse up to
        // rounding: L = 1, R = 0.5 gives mid 0.75, side 0.25, which decodes back to 1 and 0.5.
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (left[i] - right[i]);
        left[i] = mid;
        right[i] = side;
    }
}

void decodeMidSide(float* mid, float* side, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float left = mid[i] + side[i];
        const float right = mid[i] - side[i];
        mid[i] = left;
        side[i] = right;
    }
}

// Treats NaN and infinite samples as silence, and limits absurdly large ones (+120 dBFS) so that
// sums of squares in the level meters cannot overflow.
void sanitiseInput(float* samples, int numSamples)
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
    // The view holds the buffer's own channel pointer, offset by channel, so processing it writes
    // straight into that channel of the buffer.
    return juce::dsp::AudioBlock<float>(buffer.getArrayOfWritePointers() + channel, 1,
                                        (size_t)numSamples);
}

float shelfGainForRate(double rate)
{
    // 44.1 kHz gets +1.2 dB, 48 kHz gets +0.5 dB, and 96 kHz gets unity.
    if (rate < shelfMiddleBandHz)
        return shelfGainBelow46kHz;
    if (rate < shelfOffFromHz)
        return shelfGainBelow60kHz;
    return 1.0f;
}
} // namespace

void QuandrelAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A NaN, infinite, zero or negative rate falls back to 44.1 kHz, and a non-positive block size
    // to 1024 samples, so every size prepared below is positive.
    const bool usableRate = std::isfinite(newSampleRate) && newSampleRate > 0.0;
    const int outputs = getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
    const int mainInputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    // Input channels beyond the main bus are sidechain candidates, capped at the output count and
    // floored at 0 below. Stereo main plus stereo sidechain into stereo out gives 4 − 2 = 2.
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

    // With the parameter in charge the sidechain state follows its value. Otherwise it is on
    // exactly when extra input channels exist.
    if (sidechainFollowsParameter())
        sidechainOn = (int)currentParameterValue((int)ParameterIndex::sidechain);
    else
        sidechainOn = sidechainCandidates > 0 ? 1 : 0;

    // Scratch storage for the dry signal, the internal sidechain copy and the wet copy, each sized
    // to the largest piece processBlock hands to processPiece.
    dryBuffer.setSize(numChannels, maxBlockSize);
    sidechainBuffer.setSize(sidechainChannels, maxBlockSize);
    wetBuffer.setSize(numChannels, maxBlockSize);

    const juce::dsp::ProcessSpec spec{sampleRate, (juce::uint32)maxBlockSize,
                                      (juce::uint32)std::max(numChannels, 1)};
    dryDelay.reset();
    dryDelay.prepare(spec);
    // The alignment delay always has two channels, one for each of the two channels runChannels
    // can process.
    alignmentDelay.prepare({sampleRate, (juce::uint32)maxBlockSize, 2});
    alignmentDelay.reset();

    prepareShelves();

    for (int role = 0; role < 2; ++role)
    {
        // Saturation is enabled exactly when the external sidechain is off.
        channels[role].saturatorEnabled = sidechainOn == 0 ? 1 : 0;
        channels[role].prepare(sampleRate, maxBlockSize, role);
        channels[role].prepareOversampling();
    }

    // The latency reported below reads channel 0's lookahead and oversampling latency as they
    // stand after this refresh.
    refreshAllParameters();

    outputMatcher.prepare(numChannels, maxBlockSize, sampleRate, outputMatcherTimeConstantSeconds,
                          outputMatcherMaxGainDb, outputMatcherMinGainDb,
                          outputMatcherMaxRateDbPerSecond);
    wetLoudness.prepare(numChannels, maxBlockSize, sampleRate);
    // Set before the latency report. Until this is 1, processBlock returns at once and
    // advanceLatencyReport reports nothing.
    prepared = 1;

    reportLatency(false);
    publishDisplayValues();
}

void QuandrelAudioProcessor::prepareShelves()
{
    shelfGain = shelfGainForRate(sampleRate);
    shelfFrequency = shelfCornerHz;
    shelfQ = shelfQuality;

    // Below 38.8 kHz the corner would lie above half the sample rate, where the design is
    // unstable: keep it inside the band there.
    const float rate = (float)sampleRate;
    // At 44.1 kHz, 0.45 · 44100 = 19845 Hz leaves the 19.4 kHz corner as it is. At 32 kHz the
    // corner drops to 14.4 kHz.
    const float designCornerHz = std::min(shelfFrequency, highestShelfCornerFraction * rate);

    for (auto& filter : shelfFilters)
    {
        // Each shelf is mono, one filter per channel role, run on a single-channel view in
        // runChannels.
        filter.prepare({sampleRate, (juce::uint32)maxBlockSize, 1});
        filter.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf(
            rate, designCornerHz, shelfQ, shelfGain);
        // Reset after the new coefficients, so no filter state from a previous preparation carries
        // over.
        filter.reset();
    }
}

void QuandrelAudioProcessor::reportLatency(bool fromAudioThread)
{
    // Latency follows channel 0 only. Its lookahead plus oversampling latency is rounded to whole
    // samples with the current rounding mode, so 96 + 23.4 gives 119.
    latencySamples = channels[0].lookaheadSamples + channels[0].oversamplingLatency;
    const int rounded = (int)std::nearbyint((double)latencySamples);
    latencySamplesRounded = (float)rounded;
    // Only the dry delay is clamped to its capacity; the rounded value itself goes to the host.
    dryDelay.setDelay((float)std::clamp(rounded, 0, dryDelayCapacitySamples));

    // The dry path follows at once; the host hears of it from the message thread.
    if (fromAudioThread)
        latencyReporter.request(rounded);
    else
        setLatencySamples(rounded);
}

void QuandrelAudioProcessor::releaseResources() {}

void QuandrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int totalSamples = buffer.getNumSamples();
    // An unprepared processor, or a buffer with too few channels, leaves the host buffer
    // untouched, so the input passes through as it came.
    if (totalSamples <= 0 || prepared == 0)
        return;
    if (buffer.getNumChannels() < std::max(getTotalNumInputChannels(), numChannels))
        return;

    // Only input channels are sanitised. All later loudness sums and processing read these cleaned
    // samples.
    for (int channel = 0; channel < getTotalNumInputChannels(); ++channel)
        sanitiseInput(buffer.getWritePointer(channel), totalSamples);

    // Blocks longer than the prepared size run in pieces that views of the host's channels hold.
    for (int start = 0; start < totalSamples; start += maxBlockSize)
    {
        // With maxBlockSize 512, a host block of 1200 samples runs as pieces of 512, 512 and 176.
        const int pieceLength = std::min(maxBlockSize, totalSamples - start);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                       start, pieceLength);
        processPiece(piece);
    }

    // Display values are published once per host block, after all its pieces.
    publishDisplayValues();
}

void QuandrelAudioProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    // Queued parameter changes land before any of this piece's audio is touched, and the first
    // piece also gets one full refresh.
    applyPendingParameterChanges();
    if (initialRefreshDone == 0)
    {
        refreshAllParameters();
        initialRefreshDone = 1;
    }

    // The dry bypass at the end of this piece uses this value of active.
    wasActive = active;
    const int n = buffer.getNumSamples();
    auto main = getBusBuffer(buffer, true, 0);
    const int mainChannels = std::min(main.getNumChannels(), numChannels);

    // With the sidechain off the view is an empty buffer, and runChannels uses each channel as its
    // own detector.
    auto sidechain = sidechainOn != 0 ? sidechainView(buffer, main, n) : juce::AudioBuffer<float>();

    // The dry copy is taken before mid/side encoding and holds at most two channels, still in
    // left/right form.
    for (int k = 0; k < std::min(mainChannels, 2); ++k)
        copyChannel(dryBuffer, k, main, k, n);

    // Advances by this piece's duration, so a pending latency report can fire in the middle of a
    // host block.
    advanceLatencyReport(n);

    if (outputMatcher.prepared != 0)
    {
        // Input loudness is measured on the left/right input before encoding. Output loudness is
        // measured after decoding, so both compare the same representation.
        outputMatcher.inputLoudnessWindow.push(main);
        outputMatcher.inputLoudness = outputMatcher.inputLoudnessWindow.readLoudness();
    }

    const bool stereo = numChannels >= 2 && mainChannels >= 2;
    if (stereo)
        encodeMidSide(main.getWritePointer(0), main.getWritePointer(1), n);
    // The sidechain is encoded only when it has at least two channels and the view matches
    // sidechainChannels. Otherwise it is used as it is.
    if (sidechainOn != 0 && stereo && sidechainChannels >= 2 &&
        sidechainChannels == sidechain.getNumChannels())
        encodeMidSide(sidechain.getWritePointer(0), sidechain.getWritePointer(1), n);

    runChannels(main, sidechain, mainChannels, n);

    // The wet copy is taken while still mid/side, so the make-up removal in makeWetCopy applies
    // per role before decoding.
    makeWetCopy(main, mainChannels, n);
    if (stereo)
    {
        decodeMidSide(main.getWritePointer(0), main.getWritePointer(1), n);
        decodeMidSide(wetBuffer.getWritePointer(0), wetBuffer.getWritePointer(1), n);
    }

    // Output matching acts on main only; wetBuffer never receives it.
    matchOutputLoudness(main, mainChannels, n);

    juce::AudioBuffer<float> wetView(wetBuffer.getArrayOfWritePointers(), mainChannels, n);
    // Wet loudness is measured after the stage-1 make-up is taken out and after decoding.
    wetLoudness.push(wetView);

    // With make-up off, the output becomes the wet copy, replacing the loudness-matched main
    // signal.
    if (makeupOn == 0)
        for (int k = 0; k < mainChannels; ++k)
            main.copyFrom(k, 0, wetBuffer, k, 0, n);

    // The dry path always runs through its delay line (a delay of 0 passes the input), so a
    // latency that appears later starts from the recent input instead of stale audio.
    auto dryBlock = juce::dsp::AudioBlock<float>(dryBuffer).getSubBlock(0, (size_t)n);
    dryDelay.process(juce::dsp::ProcessContextReplacing<float>(dryBlock));

    // When inactive, the output is the delayed dry input, delayed by the rounded latency set in
    // reportLatency.
    if (wasActive == 0)
        for (int k = 0; k < mainChannels; ++k)
            main.copyFrom(k, 0, dryBuffer, k, 0, n);
}

juce::AudioBuffer<float> QuandrelAudioProcessor::sidechainView(juce::AudioBuffer<float>& buffer,
                                                               const juce::AudioBuffer<float>& main,
                                                               int n)
{
    // The second input bus counts only if it exists and its layout is enabled.
    const bool busUsable = getBusCount(true) >= 2 && getBus(true, 1) != nullptr &&
                           !getChannelLayoutOfBus(true, 1).isDisabled();
    if (busUsable)
        return getBusBuffer(buffer, true, 1);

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
    // A pending report waits until latencyTimer exceeds 4 s, which is 375 pieces of 512 samples at
    // 48 kHz.
    if (latencyUpdatePending != 0 && latencyTimer > latencyReportDelaySeconds)
    {
        latencyUpdatePending = 0;
        // fromAudioThread is true, so the dry delay changes at once and the host hears through
        // latencyReporter.
        if (prepared != 0)
            reportLatency(true);
    }
}

int QuandrelAudioProcessor::channelDelaySamples() const
{
    const float delay = channels[0].lookaheadSamples + channels[0].oversamplingLatency;
    // Same sum and rounding as reportLatency, but clamped to the alignment line's capacity.
    return std::clamp((int)std::nearbyint((double)delay), 0, alignmentCapacitySamples);
}

void QuandrelAudioProcessor::runChannels(juce::AudioBuffer<float>& main,
                                         juce::AudioBuffer<float>& sidechain, int mainChannels,
                                         int n)
{
    const int alignDelay = channelDelaySamples();

    for (int k = 0; k < std::min(mainChannels, 2); ++k)
    {
        // In stereo, channel 0 is mid and channel 1 side. With one main channel only channel 0
        // runs, under midOn.
        const bool enabled = (k == 0 ? midOn : sideOn) != 0;
        // With the external sidechain, a channel runs only if the sidechain view has a channel
        // with the same index.
        const bool hasDetector =
            sidechainOn == 0 || k < std::min(sidechainChannels, sidechain.getNumChannels());
        const bool processed = enabled && hasDetector;

        // Every channel feeds the alignment delay, so a channel that is not processed leaves
        // delayed like a processed one and the whole output keeps one timeline.
        float* samples = main.getWritePointer(k);
        for (int i = 0; i < n; ++i)
        {
            // Processed channels push too and only discard the popped sample, so the line always
            // holds recent audio if the channel stops being processed.
            alignmentDelay.pushSample(k, samples[i]);
            const float delayed = alignmentDelay.popSample(k, (float)alignDelay);
            if (!processed)
                samples[i] = delayed;
        }

        // Recorded for makeWetCopy, which ramps the make-up removal only for channels that ran in
        // this piece.
        channelProcessed[k] = processed;
        if (!processed)
            continue;

        auto audio = singleChannelView(main, k, n);
        if (sidechainOn == 0)
        {
            channels[k].process(audio, audio, n);
        }
        else
        {
            auto detector = singleChannelView(sidechain, k, n);
            channels[k].process(audio, detector, n);
        }

        // The high shelf runs only while saturation is on and the rate is under 60 kHz. snapToZero
        // then rounds denormal filter state to zero.
        if (channels[k].saturatorEnabled != 0 && sampleRate < shelfOffFromHz)
        {
            shelfFilters[k].process(juce::dsp::ProcessContextReplacing<float>(audio));
            shelfFilters[k].snapToZero();
        }
    }
}

void QuandrelAudioProcessor::makeWetCopy(const juce::AudioBuffer<float>& main, int mainChannels,
                                         int n)
{
    for (int k = 0; k < mainChannels; ++k)
        copyChannel(wetBuffer, k, main, k, n);

    // Take the channels' stage-1 make-up gain out again, scaled by the mix.
    const float mix = channels[0].wetMix;
    // Both roles use channel 0's mix. With mix 0.5 and a 6 dB make-up, the copy ends at −3 dB, a
    // gain of about 0.708.
    for (int k = 0; k < std::min(mainChannels, 2); ++k)
    {
        // A channel that was not processed did not move its make-up gain in this block: its
        // removal gain stays flat instead of repeating an old ramp.
        const auto& matcher = channels[k].compressorMatcher;
        // A processed channel ramps from its previous to its current make-up. An unprocessed one
        // uses the current value at both ends.
        const float startGainDb =
            channelProcessed[k] ? matcher.previousGainDb[0] : matcher.gainDb[0];
        const float previousGain = gainFromDb(-mix * startGainDb);
        const float currentGain = gainFromDb(-mix * matcher.gainDb[0]);
        applyLinearRamp(wetBuffer.getWritePointer(k), n, previousGain, currentGain);
    }
}

void QuandrelAudioProcessor::matchOutputLoudness(juce::AudioBuffer<float>& main, int mainChannels,
                                                 int n)
{
    auto& matcher = outputMatcher;
    // With the matcher unprepared, main passes with no gain and the loudness values keep their
    // last readings.
    if (matcher.prepared == 0)
        return;

    // Each channel ramps from the gain before the last update to the current one, so an update
    // computed in one piece is heard over the next.
    for (int k = 0; k < std::min(mainChannels, matcher.numChannels); ++k)
        applyLinearRamp(main.getWritePointer(k), n, gainFromDb(matcher.previousGainDb[(size_t)k]),
                        gainFromDb(matcher.gainDb[(size_t)k]));

    matcher.outputLoudnessWindow.push(main);
    matcher.outputLoudness = matcher.outputLoudnessWindow.readLoudness();

    // With the external sidechain and a dry mix the matcher starts afresh.
    if (channels[0].wetMix < matcherResetMixBelow && channels[0].saturatorEnabled == 0)
    {
        // Both arrays go to 0 dB, so the next piece applies unity from start to end.
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), 0.0f);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), 0.0f);
    }

    // The update comes after the output was measured, and its result is applied in the following
    // piece.
    if (matcher.inputLoudness > outputMatcherFreezeLoudness)
        updateOutputMatcherGain(n);
}

// One gain for all channels: a first-order approach with the matcher's time constant, rate
// limited only while the loudness error is below 2 dB.
void QuandrelAudioProcessor::updateOutputMatcherGain(int n)
{
    auto& matcher = outputMatcher;
    // At 48 kHz with 512-sample pieces this is 93.75 blocks per second, so maxStepDb = 0.15 /
    // 93.75 = 0.0016 dB.
    matcher.blocksPerSecond = matcher.sampleRate / (float)n;
    // The value before this update becomes the ramp start of the next piece.
    matcher.previousGainDb[0] = matcher.gainDb[0];

    // Positive when the output is quieter than the input, which raises the gain.
    const float errorDb = matcher.inputLoudness - matcher.outputLoudness;
    float stepDb = (float)n * matcher.smoothingCoeff * errorDb;
    matcher.maxStepDb = matcher.maxRateDbPerSecond / matcher.blocksPerSecond;
    if (std::abs(errorDb) < outputMatcherLimitedErrorDb)
        stepDb = matcher.maxStepDb * tanhApprox(stepDb / matcher.maxStepDb);
    matcher.lastStepDb = stepDb;

    // Clamped to the matcher's range, which prepareToPlay sets to −10 to +10 dB.
    matcher.gainDb[0] =
        std::max(std::min(matcher.gainDb[0] + stepDb, matcher.maxGainDb), matcher.minGainDb);

    // Every other channel copies channel 0's gain and ramp start.
    for (size_t k = 1; k < matcher.gainDb.size(); ++k)
    {
        matcher.gainDb[k] = matcher.gainDb[0];
        matcher.previousGainDb[k] = matcher.previousGainDb[0];
    }
}

void QuandrelAudioProcessor::publishDisplayValues()
{
    // Each value is stored on its own with this memory order, so a reader can see fields from
    // different blocks.
    constexpr auto order = DisplayValues::order;
    display.inputLoudness.store(outputMatcher.inputLoudness, order);
    display.outputLoudness.store(outputMatcher.outputLoudness, order);
    display.outputGainDb.store(outputMatcher.gainDb[0], order);
    display.wetLoudness.store(wetLoudness.readLoudness(), order);

    // Both roles are published even when numChannels is below 2.
    for (int k = 0; k < 2; ++k)
    {
        auto& published = display.channels[(size_t)k];
        published.gainReductionDb.store(channels[k].gainReductionDb, order);
        published.gateGainDb.store(channels[k].gateGainDb, order);
        published.compressorGainDb.store(channels[k].compressorMatcher.gainDb[0], order);
        published.saturatorGainDb.store(channels[k].saturatorMatcher.gainDb[0], order);
    }

    display.active.store(active, order);
    display.makeupOn.store(makeupOn, order);
    display.midOn.store(midOn, order);
    display.sideOn.store(sideOn, order);
    display.numChannels.store(numChannels, order);
    display.sidechainOn.store(sidechainOn, order);
    display.sidechainChannels.store(sidechainChannels, order);
}
